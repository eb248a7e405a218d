// StubRuntime: the program's own versions of two parts of the C++ runtime, linked into the program
// only (the tests keep the library's). The library's throw helpers construct the standard exception
// classes, whose text members bring a second string implementation and its instantiations along, and
// its terminate handler brings a symbol demangler: together about 100 KB of a program whose budget is
// 300 KB. The helpers here throw the same standard classes where those carry no text, and a small
// exception with the same message where they do; the program catches std::exception throughout.
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// The message of a failed check of a container or string, formatted as the library formats it ("%s",
// "%zu" and "%%"; anything else stands as it is), at most kSize - 1 characters.
class RuntimeCheckError : public std::exception {
public:
    RuntimeCheckError(const char* format, va_list args)
    {
        for (const char* f = format ? format : ""; *f; ++f) {
            if (f[0] == '%' && f[1] == 's') {
                const char* text = va_arg(args, const char*);
                Append(text ? text : "");
                ++f;
            } else if (f[0] == '%' && f[1] == 'z' && f[2] == 'u') {
                AppendNumber(va_arg(args, size_t));
                f += 2;
            } else if (f[0] == '%' && f[1] == '%') {
                Put('%');
                ++f;
            } else {
                Put(f[0]);
            }
        }
    }

    explicit RuntimeCheckError(const char* message) { Append(message ? message : ""); }

    const char* what() const noexcept override { return text_; }

private:
    static constexpr size_t kSize = 256;

    void Put(char c)
    {
        if (used_ + 1 < kSize) {
            text_[used_++] = c;
            text_[used_] = '\0';
        }
    }
    void Append(const char* text)
    {
        while (*text)
            Put(*text++);
    }
    void AppendNumber(size_t value)
    {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            Put(digits[--n]);
    }

    char text_[kSize] = {};
    size_t used_ = 0;
};

} // namespace

namespace std {

void __throw_bad_exception()
{
    throw bad_exception();
}

void __throw_bad_alloc()
{
    throw bad_alloc();
}

void __throw_bad_array_new_length()
{
    throw bad_array_new_length();
}

void __throw_bad_cast()
{
    throw bad_cast();
}

void __throw_bad_typeid()
{
    throw bad_typeid();
}

void __throw_logic_error(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_domain_error(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_invalid_argument(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_length_error(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_out_of_range(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_out_of_range_fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const RuntimeCheckError error(format, args);
    va_end(args);
    throw error;
}

void __throw_runtime_error(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_range_error(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_overflow_error(const char* message)
{
    throw RuntimeCheckError(message);
}

void __throw_underflow_error(const char* message)
{
    throw RuntimeCheckError(message);
}

} // namespace std

namespace __gnu_cxx {

// An exception that nothing catches ends the program as the library's handler does, without its
// message on standard error (which a windowed program does not show) and without the demangler.
void __verbose_terminate_handler()
{
    std::abort();
}

} // namespace __gnu_cxx

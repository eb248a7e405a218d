// What the two stand-in programs of the system tests share: their command-line split, the record file
// they append to, and small text helpers. Header only; the stand-ins use nothing of the product.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin {

inline std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// The command line split at blanks outside double quotes, the quotes removed; item 0 is the program.
inline std::vector<std::string> SplitArgs(const std::string& line)
{
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args.push_back(current);
    return args;
}

// The value of the first argument "/NAME=value" (letter case ignored), or fallback.
inline std::string SwitchValue(const std::vector<std::string>& args, const std::string& name,
                               const std::string& fallback = "")
{
    for (size_t i = 1; i < args.size(); ++i)
        if (StartsWithNoCase(args[i], "/" + name + "="))
            return args[i].substr(name.size() + 2);
    return fallback;
}

inline std::string EnvValue(const char* name)
{
    char buf[32768];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

inline std::string OwnPath()
{
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return std::string(buf, n);
}

inline std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

inline std::string CurrentFolder()
{
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    return std::string(buf, n);
}

// One record line "key=value"; line breaks in the value become blanks so that a line stays a line.
inline void AddLine(std::string& block, const std::string& key, const std::string& value)
{
    std::string clean = value;
    for (char& c : clean)
        if (c == '\r' || c == '\n')
            c = ' ';
    block += key + "=" + clean + "\r\n";
}

// Appends a whole block in one write, so that blocks of several processes never interleave.
inline void AppendRecord(const std::string& path, const std::string& block)
{
    if (path.empty())
        return;
    HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    CloseHandle(f);
}

// The show command this process was started with: "none" when the starter set none, else its number.
inline std::string StartShowCommand()
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    GetStartupInfoA(&si);
    return (si.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(si.wShowWindow) : std::string("none");
}

} // namespace standin

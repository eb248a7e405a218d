// ZLibOpen: a thin wrapper over zlib's inflate: the result check that turns zlib's error codes into
// EZLibError with zlib's own texts, the stream set-up with the memory routines handed to zlib, and an
// in-memory inflate for small data. The extraction streams its records through the same pieces. The
// module also defines zlib's crc32, which keeps zlib's larger one out of the program.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

// Raised with zlib's text for a result that is an error. It keeps its text itself rather than in a
// std::runtime_error, whose text member would bring a second string implementation into the program.
class EZLibError : public std::exception {
public:
    explicit EZLibError(const std::string& message) : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// zlib's text for a result code: "stream end", "need dictionary", "file error" ... "incompatible
// version"; "unknown zlib error <code>" for a code zlib does not have.
std::string ZLibResultText(int code);

// The code when it is 0 or more; a negative code raises EZLibError with its text.
int CheckZLibResult(int code);

// Memory routines handed to zlib: blocks from the process heap (null when items x size overflows
// or the heap has no room), and a plain byte copy.
voidpf AllocZMem(voidpf opaque, uInt items, uInt size);
void FreeZMem(voidpf opaque, voidpf block);
void CopyZMem(void* destination, const void* source, size_t count);

// Sets the stream's memory routines and initialises it for inflating (version "1.1.4", whose
// stream record zlib still accepts); returns zlib's result. The caller ends the stream.
int InitInflateStream(z_stream& stream);

// Owns an initialised inflate stream and ends it when it goes away.
class InflateStream {
public:
    InflateStream();  // raises EZLibError when zlib cannot set the stream up
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    z_stream& get() { return stream_; }
    // Makes the stream ready for the next zlib stream.
    void Reset();
    // Ends the stream through CheckZLibResult (the destructor then does nothing).
    void End();

private:
    z_stream stream_{};
    bool open_ = false;
};

// One inflate pass that treats everything but "ok" and "stream end" as an error, "need dictionary"
// (there is no dictionary to give) and a pass that neither takes input nor gives output included.
// Returns Z_OK or Z_STREAM_END.
int InflatePass(z_stream& stream);

// The largest result the in-memory inflate builds: larger data goes through the streaming extraction.
constexpr size_t kInflateMemoryLimit = 64u << 20;

// Inflates one whole zlib stream held in memory into output (replaced) and returns its length. The
// output starts at estimate bytes (0: the input length rounded up to 256) and doubles while the
// stream goes on, up to maxOutput; a longer result raises EZLibError ("insufficient memory"), as does
// a damaged or cut stream (with zlib's text). Messages are pumped after every pass.
size_t InflateBuffer(const void* input, size_t inputBytes, std::string& output, size_t estimate,
                     size_t maxOutput = kInflateMemoryLimit);
std::string InflateString(const std::string& compressed);

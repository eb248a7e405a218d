// ZLibOpen: zlib inflate wrapper (see ZLibOpen.h).
#include "ZLibOpen.h"

#include <windows.h>

#include <cstring>

#include "Utils_diag.h"
#include "Utils_text.h"

namespace {

// The version whose stream record the packages' reader was built against; zlib accepts any 1.x.
const char* const kInflateVersion = "1.1.4";

} // namespace

std::string ZLibResultText(int code)
{
    // zlib's own texts of the codes Z_NEED_DICT down to Z_VERSION_ERROR ("" for Z_OK).
    if (code <= Z_NEED_DICT && code >= Z_VERSION_ERROR)
        return zError(code);
    return "unknown zlib error " + std::to_string(code);
}

namespace {

// Raises EZLibError with the text of code; one place for every throw of this module.
[[noreturn, gnu::noinline]] void ThrowZLibError(int code)
{
    throw EZLibError(ZLibResultText(code));
}

} // namespace

int CheckZLibResult(int code)
{
    if (code < 0)
        ThrowZLibError(code);
    return code;
}

voidpf AllocZMem(voidpf /*opaque*/, uInt items, uInt size)
{
    const uint64_t bytes = static_cast<uint64_t>(items) * size;
    if (bytes == 0 || bytes > 0x7FFFFFFF)
        return Z_NULL;
    return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(bytes));
}

void FreeZMem(voidpf /*opaque*/, voidpf block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

void CopyZMem(void* destination, const void* source, size_t count)
{
    if (count)
        std::memcpy(destination, source, count);
}

// zlib's CRC-32, in place of zlib's own: inflate calls it only for gzip streams (the packages hold
// zlib streams, checked with Adler-32), and zlib's, with its tables, would add 8 KB to the program.
// Same values, a bit at a time. A link that also needs zlib's other CRC functions fails with a
// duplicate definition of crc32 rather than mixing the two.
uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len)
{
    if (!buf)
        return 0;
    uint32_t c = ~static_cast<uint32_t>(crc);
    for (; len > 0; --len) {
        c ^= *buf++;
        for (int k = 0; k < 8; ++k)
            c = c >> 1 ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

int InitInflateStream(z_stream& stream)
{
    stream.zalloc = AllocZMem;
    stream.zfree = FreeZMem;
    stream.opaque = Z_NULL;
    return inflateInit_(&stream, kInflateVersion, static_cast<int>(sizeof(z_stream)));
}

InflateStream::InflateStream()
{
    CheckZLibResult(InitInflateStream(stream_));
    open_ = true;
}

InflateStream::~InflateStream()
{
    if (open_)
        inflateEnd(&stream_);
}

void InflateStream::Reset()
{
    CheckZLibResult(inflateReset(&stream_));
}

void InflateStream::End()
{
    if (!open_)
        return;
    open_ = false;
    CheckZLibResult(inflateEnd(&stream_));
}

int InflatePass(z_stream& stream)
{
    const uInt inBefore = stream.avail_in;
    const uInt outBefore = stream.avail_out;
    const int result = CheckZLibResult(inflate(&stream, Z_NO_FLUSH));
    if (result != Z_OK && result != Z_STREAM_END)
        ThrowZLibError(result);
    if (result == Z_OK && stream.avail_in == inBefore && stream.avail_out == outBefore)
        ThrowZLibError(Z_BUF_ERROR);
    return result;
}

size_t InflateBuffer(const void* input, size_t inputBytes, std::string& output, size_t estimate, size_t maxOutput)
{
    output.clear();
    if (inputBytes > 0xFFFFFFFFu)
        ThrowZLibError(Z_MEM_ERROR);
    size_t size = estimate ? estimate : (inputBytes + 255) / 256 * 256;
    if (size == 0)
        size = 256;
    size = static_cast<size_t>(Min64(static_cast<int64_t>(size), static_cast<int64_t>(maxOutput)));
    if (size == 0)
        ThrowZLibError(Z_MEM_ERROR);
    output.resize(size);

    InflateStream stream;
    z_stream& z = stream.get();
    z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    z.avail_in = static_cast<uInt>(inputBytes);
    size_t produced = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(&output[produced]);
        z.avail_out = static_cast<uInt>(output.size() - produced);
        const uInt room = z.avail_out;
        const int result = InflatePass(z);
        produced += room - z.avail_out;
        if (result == Z_STREAM_END)
            break;
        PumpMessagesIfDue();
        if (produced == output.size()) {
            if (output.size() >= maxOutput)
                ThrowZLibError(Z_MEM_ERROR);
            output.resize(static_cast<size_t>(Min64(static_cast<int64_t>(output.size()) * 2,
                                                    static_cast<int64_t>(maxOutput))));
        }
    }
    stream.End();
    output.resize(produced);
    return produced;
}

std::string InflateString(const std::string& compressed)
{
    std::string output;
    InflateBuffer(compressed.data(), compressed.size(), output, 0);
    return output;
}

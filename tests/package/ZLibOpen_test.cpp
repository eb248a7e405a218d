// The inflate wrapper: zlib's error texts, the in-memory inflate with its growth and bound, and the
// strict passes that the streaming extraction relies on.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "ZLibOpen.h"

namespace {

// Compresses data into a zlib stream at level 6 with one Z_FINISH call. The output buffer is sized
// by deflateBound so that one call can finish, and it is then cut down to total_out. A non-empty
// dictionary makes the stream ask for a preset dictionary, which the inflate side has to refuse.
std::string Deflate(const std::string& data, const std::string& dictionary = "")
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    // The dictionary has to be set after deflateInit and before the first deflate call, so this
    // step cannot move below the input setup.
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Runs body and returns the message of the EZLibError it throws, or "(none)" if it returns
// normally; exceptions of any other type reach the test unchanged.
std::string ErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const EZLibError& e) {
        return e.what();
    }
    return "(none)";
}

TEST(ZLibOpen, ResultCodes)
{
    // Each negative code both throws and has a fixed text. -7 is not a zlib code, so it gets the
    // generic text with the number in it.
    const struct {
        int code;
        const char* text;
    } errors[] = {{-1, "file error"},          {-2, "stream error"}, {-3, "data error"},
                  {-4, "insufficient memory"}, {-5, "buffer error"}, {-6, "incompatible version"},
                  {-7, "unknown zlib error -7"}};
    for (const auto& e : errors) {
        EXPECT_EQ(ErrorOf([&] { CheckZLibResult(e.code); }), e.text);
        EXPECT_EQ(ZLibResultText(e.code), e.text);
    }
    // Codes of zero and above pass through CheckZLibResult unchanged and do not throw.
    for (int code : {0, 1, 2, 5})
        EXPECT_EQ(CheckZLibResult(code), code);
    // Z_NEED_DICT is positive, so it passes the check above, but ZLibResultText still gives it its
    // own text.
    EXPECT_EQ(ZLibResultText(Z_NEED_DICT), "need dictionary");
}

TEST(ZLibOpen, MemoryRoutines)
{
    void* block = AllocZMem(nullptr, 1000, 7);
    ASSERT_NE(block, nullptr);
    CopyZMem(block, "abcdef", 6);
    EXPECT_EQ(std::string(static_cast<char*>(block), 6), "abcdef");
    FreeZMem(nullptr, block);
    EXPECT_EQ(AllocZMem(nullptr, 0x10000, 0x10000), nullptr);  // items x size overflows 32 bits
    z_stream z{};
    // InitInflateStream puts the module's allocator into the stream before it initialises it, and
    // the zalloc check below confirms this.
    EXPECT_EQ(InitInflateStream(z), Z_OK);
    EXPECT_EQ(z.zalloc, &AllocZMem);
    EXPECT_EQ(inflateEnd(&z), Z_OK);
}

TEST(ZLibOpen, InflateInMemory)
{
    std::string text;
    // 20000 numbered CRLF lines make over 200 KB of text that compresses well but not trivially.
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(InflateString(Deflate(text)), text);
    // Even an empty input deflates to a complete stream, and it must inflate back to an empty
    // string.
    EXPECT_EQ(InflateString(Deflate("")), "");
    // Far more output than input: the buffer grows from the input size.
    const std::string zeros(5 << 20, '\0');
    const std::string packed = Deflate(zeros);
    ASSERT_LT(packed.size(), 10000u);
    EXPECT_EQ(InflateString(packed), zeros);
    std::string out;
    // With the exact result size, 5242880, as the fourth argument, the call fills out and returns
    // the inflated length.
    EXPECT_EQ(InflateBuffer(packed.data(), packed.size(), out, zeros.size()), zeros.size());
    EXPECT_EQ(out, zeros);
    // The bound: one byte short of the result is too little.
    EXPECT_EQ(ErrorOf([&] { InflateBuffer(packed.data(), packed.size(), out, 0, zeros.size() - 1); }),
              "insufficient memory");
    // A bound equal to the result size succeeds, so the limit is inclusive.
    EXPECT_EQ(InflateBuffer(packed.data(), packed.size(), out, 0, zeros.size()), zeros.size());
}

TEST(ZLibOpen, StreamsThatDoNotInflate)
{
    // The last four bytes of a zlib stream are its Adler-32 check. Flipping bits in the final byte
    // leaves the deflate data intact but makes the check fail.
    const std::string good = Deflate(std::string(100000, 'a') + "tail");
    std::string badCheck = good;
    badCheck.back() ^= 0x55;
    // Inputs that run out before the stream end give buffer errors. Bad headers and bad check
    // values give data errors.
    const struct {
        const char* what;
        std::string input;
        const char* error;
    } cases[] = {
        {"empty input", "", "buffer error"},
        {"cut in half", good.substr(0, good.size() / 2), "buffer error"},
        {"wrong check value", badCheck, "data error"},
        {"not zlib", "plain text, not a stream", "data error"},
        {"preset dictionary", Deflate("words words words", "words"), "need dictionary"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { InflateString(c.input); }), c.error) << c.what;
}

TEST(ZLibOpen, Crc32)
{
    // The module's own crc32, which zlib's inflate calls for gzip streams.
    const auto crc = [](const std::string& data, uLong start = 0) {
        return crc32(start, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    };
    std::string bytes;
    // static_cast<char>(i) wraps every 256, so the buffer holds all 256 byte values four times
    // over.
    for (int i = 0; i < 1024; ++i)
        bytes += static_cast<char>(i);
    EXPECT_EQ(crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crc(bytes), 0xB70B4C26u);
    EXPECT_EQ(crc(bytes.substr(700), crc(bytes.substr(0, 700))), 0xB70B4C26u);  // in pieces
    // An empty buffer leaves the starting value 0 unchanged.
    EXPECT_EQ(crc(""), 0u);
    EXPECT_EQ(crc32(0x12345678, Z_NULL, 10), 0u);  // no buffer: the initial value

    // A gzip stream made by another compressor: inflate checks its CRC-32 with the module's crc32.
    const unsigned char gzip[] = {
        0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x0b, 0xc9, 0x48, 0x55, 0x28, 0x2c,
        0xcd, 0x4c, 0xce, 0x56, 0x48, 0x2a, 0xca, 0x2f, 0xcf, 0x53, 0x48, 0xcb, 0xaf, 0x50, 0xc8, 0x2a,
        0xcd, 0x2d, 0x28, 0x56, 0xc8, 0x2f, 0x4b, 0x2d, 0x52, 0x28, 0x01, 0x4a, 0xe7, 0x24, 0x56, 0x55,
        0x2a, 0xa4, 0xe4, 0xa7, 0x03, 0x00, 0x39, 0xa3, 0x4f, 0x41, 0x2b, 0x00, 0x00, 0x00};
    // With window bits 16 + MAX_WBITS, inflate expects a gzip header and trailer and checks the
    // trailer's CRC-32. The 43-byte text fits in the 256-byte buffer, so one Z_FINISH call can
    // finish.
    const auto gunzip = [](std::string packed, std::string& out) {
        z_stream z{};
        z.zalloc = AllocZMem;
        z.zfree = FreeZMem;
        EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
        char buffer[256];
        z.next_in = reinterpret_cast<Bytef*>(&packed[0]);
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int result = inflate(&z, Z_FINISH);
        // The output is copied whatever the result was, so a failed call still reports what it
        // produced.
        out.assign(buffer, z.total_out);
        inflateEnd(&z);
        return result;
    };
    std::string packed(reinterpret_cast<const char*>(gzip), sizeof gzip), out;
    EXPECT_EQ(gunzip(packed, out), Z_STREAM_END);
    EXPECT_EQ(out, "The quick brown fox jumps over the lazy dog");
    packed[sizeof gzip - 8] ^= 1;  // the stored CRC-32
    EXPECT_EQ(gunzip(packed, out), Z_DATA_ERROR);
}

TEST(ZLibOpen, StrictPasses)
{
    // Passes with nowhere to put the output soon stop making progress: an error, not an endless loop.
    const std::string packed = Deflate("abc");
    // InflateStream owns the z_stream that get exposes, and Reset and End act on that same stream.
    InflateStream stream;
    z_stream& z = stream.get();
    char out[16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out);
    // With zero output space inflate cannot make progress, and each pass sees the same state.
    z.avail_out = 0;
    EXPECT_EQ(ErrorOf([&] {
                  // Within twenty such passes, InflatePass must throw rather than keep returning.
                  for (int pass = 0; pass < 20; ++pass)
                      InflatePass(z);
              }),
              "buffer error");
    // After the error, giving the same stream output space lets it finish the data.
    z.avail_out = sizeof out;
    EXPECT_EQ(InflatePass(z), Z_STREAM_END);
    EXPECT_EQ(std::string(out, z.total_out), "abc");
    // Reset starts the stream over, so the same packed input inflates again from its first byte.
    stream.Reset();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    EXPECT_EQ(InflatePass(z), Z_STREAM_END);
    stream.End();
}

} // namespace

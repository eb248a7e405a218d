// Transfer-rate texts (with an injected clock) and the HTML error page test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommUtils.h"
#include "TestSupport.h"

using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// The clock that every TBytesRate in this file is built with; each test sets it before a call that
// reads the time, so every rate depends only on the ticks given here.
uint32_t fakeTick = 0;

uint32_t FakeTicks()
{
    return fakeTick;
}

TEST(TBytesRate, PushSampleShiftsAndGivesSpanOrBytes)
{
    std::vector<uint32_t> ticks = {10, 20, 30, 40, 50};
    // The front element is dropped and 60 appended, and the result is the span from the new front
    // to the new back: 60 - 20 = 40.
    EXPECT_EQ(TBytesRate::PushSample(ticks, 60u, 0), 40);  // 60 - 20
    EXPECT_EQ(ticks, (std::vector<uint32_t>{20, 30, 40, 50, 60}));

    std::vector<int32_t> bytes = {1, 2, 3, 4, 5};
    // After the shift the bytes are {2,3,4,5,6}; the result sums them without the front, so
    // 3+4+5+6 = 18.
    EXPECT_EQ(TBytesRate::PushSample(bytes, 6, 1), 3 + 4 + 5 + 6);

    // The span stays right when the tick count wraps.
    std::vector<uint32_t> wrapping = {0xFFFFFFF0u, 0xFFFFFFF4u, 0xFFFFFFF8u, 0xFFFFFFFCu, 0};
    // After the shift the ticks are {..F4, ..F8, ..FC, 0, 4}; the unsigned difference 4 -
    // 0xFFFFFFF4 wraps to 16.
    EXPECT_EQ(TBytesRate::PushSample(wrapping, 4u, 0), 16);

    std::vector<uint32_t> one = {5};
    // With one sample or none there is no span to measure, so both give 0.
    EXPECT_EQ(TBytesRate::PushSample(one, 9u, 0), 0);
    std::vector<int32_t> none;
    EXPECT_EQ(TBytesRate::PushSample(none, 9, 1), 0);
}

// Feeds chunks of 8192 bytes at the given ticks; returns the rate text after each.
std::vector<std::string> Feed(TBytesRate& rate, const std::vector<uint32_t>& ticks)
{
    std::vector<std::string> texts;
    for (uint32_t t : ticks) {
        fakeTick = t;
        texts.push_back(rate.Update(8192));
    }
    return texts;
}

TEST(TBytesRate, FirstRateAfterFiveChunksThenAtMostTwiceASecond)
{
    // The start tick 0, a small one, and ticks above 2^31 (a machine up for more than 24.8 days).
    for (uint32_t start : {0u, 1000u, 0x80000000u, 0xFFFFFF00u}) {
        // At index 4, four chunks after the first make 32768 bytes (32 KB) in 400 ms, which gives
        // 80 KB/s. At start + 700, only 300 ms have passed since that rate, so it is kept. At
        // start + 1000 the window runs from +200 to +1000, which gives 32 KB in 0.8 s, or 40.
        // Starting at 0xFFFFFF00 makes the ticks wrap during the run.
        TBytesRate rate(true, false, FakeTicks);
        const auto texts = Feed(rate, {start, start + 100, start + 200, start + 300, start + 400,
                                       start + 700, start + 1000});
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(texts[i], "") << start << " chunk " << i;
        EXPECT_EQ(texts[4], "80.00") << start;  // 32768 bytes in 400 ms
        EXPECT_EQ(texts[5], "80.00") << start;  // 300 ms later: not yet recomputed
        EXPECT_EQ(texts[6], "40.00") << start;  // 32768 bytes in 800 ms
    }
}

TEST(TBytesRate, NoRateWhileTheWindowSpansNoTimeAndResetStartsOver)
{
    TBytesRate rate(false, false, FakeTicks);
    // Six chunks at the same tick leave a window that spans 0 ms, so no rate text is given.
    EXPECT_EQ(Feed(rate, {500, 500, 500, 500, 500, 500}).back(), "");
    EXPECT_EQ(Feed(rate, {503}).back(), "10666.67");  // 32768 bytes in 3 ms
    rate.Reset();
    EXPECT_EQ(rate.RateText, "");
    // Reset drops the old samples: three chunks are too few for a rate. The next two complete
    // five, spanning 600 to 604.
    EXPECT_EQ(Feed(rate, {600, 601, 602}).back(), "");
    EXPECT_EQ(Feed(rate, {603, 604}).back(), "8000.00");  // 32768 bytes in 4 ms
}

TEST(TBytesRate, ProgressTextInBytesKilobytesOrMegabytesWithRate)
{
    struct Case {
        bool kb, mb;
        int32_t total, done;
        std::string expected;
    };
    // The mb flag wins when both are set; 1536000 / 1024 gives 1,500.0 KB and 512 gives 0.5. No
    // rate is appended before five chunks.
    const Case cases[] = {
        {false, false, 1000, 100, "100/1000 BytesArr"},
        {true, false, 1536000, 512, "0.5/1,500.0 KB"},
        {false, true, 20971520, 1572864, "1.5/20.0 MB"},
        {true, true, 20971520, 1572864, "1.5/20.0 MB"},
    };
    for (const Case& c : cases) {
        TBytesRate rate(c.kb, c.mb, FakeTicks);
        fakeTick = 7;
        EXPECT_EQ(rate.FormatProgress(c.total, c.done, 8192), c.expected);
    }

    TBytesRate rate(false, false, FakeTicks);
    // Four chunks go in here, and FormatProgress adds the fifth at 1400. That is 32 KB in 400 ms,
    // so 80.00 KB/Sec follows the counts.
    Feed(rate, {1000, 1100, 1200, 1300});
    fakeTick = 1400;
    EXPECT_EQ(rate.FormatProgress(50000, 40960, 8192), "40960/50000 BytesArr   -   80.00 KB/Sec");
}

const std::string kExplanation =
    "<B>404 File Not Found...</B><P><P>URL:  http://h/f.exe."
    "<P><P>Please make sure the file is available and access is allowed to this file.";

TEST(Http404Page, PageTexts)
{
    struct Case {
        std::string text;
        bool isPage;
    };
    // The title must close within the first 1000 characters: 990 spaces plus 18 characters end at
    // 1008, while 980 plus 18 end at 998.
    const Case cases[] = {
        {"<html><head><title>404 Not Found</title></head><body></body></html>", true},
        {"<TITLE>Error 404</TITLE>", true},
        {"<HTML><HEAD><TITLE>Welcome</TITLE></HEAD>", true},  // any well-formed page head
        {"<html>\r\n<head>\r\n<title>Moved</title>", true},
        {"404 <TITLE>Not here</TITLE>", false},               // 404 before the title, no page head
        {"<TITLE>404", false},                                // title not closed
        {"<HEAD><HTML><TITLE>x</TITLE>", false},              // head before html
        {"MZ\x90\0\x03\0\0\0", false},
        {"", false},
        {std::string(990, ' ') + "<TITLE>404</TITLE>", false},  // beyond the first 1000 characters
        {std::string(980, ' ') + "<TITLE>404</TITLE>", true},
    };
    // An empty path leaves only the text to judge.
    for (const Case& c : cases)
        EXPECT_EQ(IsHttp404Page("", c.text), c.isPage) << c.text.substr(0, 60);
}

TEST(Http404Page, FileWinsOverTextAndTheMessageExplainsOrGivesDefault)
{
    TempDir dir("c404");
    const std::string page = dir / "page.exe";
    const std::string program = dir / "program.exe";
    ASSERT_TRUE(WriteBytes(page, "<HTML><HEAD><TITLE>Not Found</TITLE></HEAD>" + std::string(2000, 'x')));
    ASSERT_TRUE(WriteBytes(program, std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(5000, '\0')));

    // An existing file is judged by its own bytes and the text is ignored; a missing file falls
    // back to the text.
    EXPECT_TRUE(IsHttp404Page(page, "plain"));
    EXPECT_FALSE(IsHttp404Page(program, "<TITLE>404</TITLE>"));
    EXPECT_TRUE(IsHttp404Page(dir / "missing.exe", "<TITLE>404</TITLE>"));

    // The explanation comes only when the file is judged a page; otherwise the caller's default is
    // returned unchanged.
    EXPECT_EQ(BuildHttp404Message(page, "", "http://h/f.exe", "default"), kExplanation);
    EXPECT_EQ(BuildHttp404Message(program, "", "http://h/f.exe", "default"), "default");
    EXPECT_EQ(Http404Explanation("http://h/f.exe"), kExplanation);
}

} // namespace

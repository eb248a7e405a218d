// CommUtils: transfer-rate text and the HTML error page test (see CommUtils.h).
#include "CommUtils.h"

#include <windows.h>

#include <algorithm>

#include "Files.h"
#include "Utils_numbers.h"
#include "Utils_text.h"

namespace {

// Default tick source; PushSample's unsigned subtraction keeps the span right when GetTickCount
// wraps.
uint32_t SystemTicks()
{
    return GetTickCount();
}

} // namespace

// A null tickSource falls back to SystemTicks, so Update can always call tickSource_ without
// checking it.
TBytesRate::TBytesRate(bool kbMode, bool mbMode, TickSource tickSource)
    : KBMode(kbMode), MBMode(mbMode),
      tickSource_(tickSource ? tickSource : SystemTicks)
{
    Reset();
}

void TBytesRate::Reset()
{
    TickWindow.fill(0);
    ByteWindow.fill(0);
    RateText.clear();
    LastUpdateTick = 0;
    RateComputed = false;
    SamplesSeen = 0;
}

// The span runs from the oldest to the newest of the five ticks, while the bytes add up only the
// four newest chunks. For ticks 0, 250, 500, 750, 1000 with 1000-byte chunks, that is 4000 bytes
// over 1000 ms, giving 4000 / 1.0 / 1024 = "3.91".
std::string TBytesRate::Update(int32_t chunkBytes)
{
    const uint32_t now = tickSource_();
    const int32_t span = PushSample(TickWindow, now, 0);
    const int32_t bytes = PushSample(ByteWindow, chunkBytes, 1);
    if (SamplesSeen < static_cast<int>(TickWindow.size()))
        ++SamplesSeen;
    const bool windowFull = SamplesSeen >= static_cast<int>(TickWindow.size());
    // The signed difference of the unsigned ticks still measures the 500 ms correctly across a
    // wrap, and the first computation is always due.
    const bool due = !RateComputed || static_cast<int32_t>(now - LastUpdateTick) > 500;
    // A span of zero, from chunks that all arrived in one tick, would divide by zero, so the
    // earlier text is kept instead.
    if (windowFull && span > 0 && due) {
        LastUpdateTick = now;
        RateComputed = true;
        const double rate = static_cast<double>(bytes) / (span / 1000.0) / 1024.0;
        RateText = FloatToFixedSep(rate, 2, false, '.');  // exactly two decimals, no grouping
    }
    return RateText;
}

std::string TBytesRate::FormatProgress(int32_t total, int32_t done, int32_t chunkBytes)
{
    std::string text;
    if (MBMode || KBMode) {
        const int64_t unit = MBMode ? 1048576 : 1024;
        AssignConcat(text, {FormatScaled(true, 1, done, unit), "/", FormatScaled(true, 1, total, unit),
                            MBMode ? " MB" : " KB"});
    } else {
        AssignConcat(text, {DecimalText(done), "/", DecimalText(total), " BytesArr"});
    }
    // Each call records its chunk, so the rate only moves forward as progress is formatted.
    const std::string rate = Update(chunkBytes);
    if (!rate.empty())
        AssignConcat(text, {text, "   -   ", rate, " KB/Sec"});
    return text;
}

bool IsHttp404Page(const std::string& fileName, std::string_view pageText)
{
    std::string text = !fileName.empty() && IsExistingFile(fileName)
                           ? ReadFileToString(fileName, 1000, false, 0)
                           : std::string(pageText);
    // pageText may be longer than 1000 characters, so it is cut to the same length a read file
    // gets.
    if (text.size() > 1000)
        text.resize(1000);

    const int title = PosNoCase("<TITLE", text);
    const int code = PosNoCase("404", text);
    const int titleEnd = PosNoCase("</TITLE>", text);
    // Every position must be above zero and strictly increasing, so a missing or misplaced marker
    // fails the test.
    if (title > 0 && title < code && code < titleEnd)
        return true;

    const int html = PosNoCase("<HTML>", text);
    const int head = PosNoCase("<HEAD>", text);
    const int title2 = PosNoCase("<TITLE>", text);
    return html > 0 && html < head && head < title2 && title2 < titleEnd;
}

std::string Http404Explanation(const std::string& url)
{
    return Concat({"<B>404 File Not Found...</B><P><P>URL:  ", VerbatimText(url),
                   ".<P><P>Please make sure the file is available and access is allowed to this file."});
}

std::string BuildHttp404Message(const std::string& fileName, std::string_view pageText, const std::string& url,
                                std::string_view def)
{
    return IsHttp404Page(fileName, pageText) ? Http404Explanation(url) : std::string(def);
}

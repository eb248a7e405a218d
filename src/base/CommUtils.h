// CommUtils: what a download shows and checks besides its data: the transfer-rate text of the
// chunks received (TBytesRate) and the test whether a downloaded file is an HTML error page, with
// the marked-up message that explains it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Turns a stream of received chunks into a progress text of done and total with a rate in kilobytes
// per second, computed over the last five chunks and refreshed at most twice a second.
class TBytesRate {
public:
    // The millisecond tick source; GetTickCount unless a test injects another.
    using TickSource = uint32_t (*)();

    TBytesRate(bool kbMode, bool mbMode, TickSource tickSource = nullptr);

    void Reset();
    // Drops the oldest entry of window and stores newValue as the newest. mode 0: the newest minus the
    // (new) oldest entry, i.e. the time spanned; mode 1: the sum of all entries but the oldest, i.e.
    // the bytes that arrived within that span. 0 for a window of one entry or none.
    template <typename Window>
    static int32_t PushSample(Window& window, typename Window::value_type newValue, int mode);
    // Records one chunk; returns the rate text ("85.33"), possibly an earlier one, or empty before
    // five chunks have been seen.
    std::string Update(int32_t chunkBytes);
    // "done/total MB" (or KB, or "BytesArr" for plain counts), with "   -   <rate> KB/Sec" once a
    // rate is known.
    std::string FormatProgress(int32_t total, int32_t done, int32_t chunkBytes);

    std::array<uint32_t, 5> TickWindow;  // tick counts of the last five chunks, oldest first
    std::array<int32_t, 5> ByteWindow;   // their sizes in bytes
    bool KBMode;
    bool MBMode;                       // wins over KBMode
    std::string RateText;
    uint32_t LastUpdateTick = 0;
    // Whether a rate has been computed: any tick value, 0 and values above 2^31 included, can be the
    // time of the last computation, so the start is marked separately.
    bool RateComputed = false;
    int SamplesSeen = 0;

private:
    TickSource tickSource_;
};

template <typename Window>
int32_t TBytesRate::PushSample(Window& window, typename Window::value_type newValue, int mode)
{
    const size_t n = window.size();
    if (n <= 1)
        return 0;
    for (size_t i = 0; i + 1 < n; ++i)
        window[i] = window[i + 1];
    window[n - 1] = newValue;
    if (mode == 0)
        return static_cast<int32_t>(static_cast<uint32_t>(newValue) - static_cast<uint32_t>(window[0]));
    uint32_t sum = 0;  // wraps like the 32-bit count it stands for
    for (size_t i = 1; i < n; ++i)
        sum += static_cast<uint32_t>(window[i]);
    return static_cast<int32_t>(sum);
}

// Whether the file (when fileName names an existing file) or else pageText is an HTML page: a title
// holding "404", or a well-formed page head (<HTML>, <HEAD>, <TITLE>, </TITLE> in that order). Only
// the first 1000 characters count.
bool IsHttp404Page(const std::string& fileName, std::string_view pageText);
// The explanation of a missing file at url when IsHttp404Page holds, else def.
std::string BuildHttp404Message(const std::string& fileName, std::string_view pageText, const std::string& url,
                                std::string_view def);
// The explanation itself (message-box mark-up, the URL shown as written), also given for a 404 status.
std::string Http404Explanation(const std::string& url);

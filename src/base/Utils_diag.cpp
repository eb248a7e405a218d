// Utils, diagnostics: exception lines, pumped waits, the millisecond clock and the system's error
// texts (see Utils_diag.h).
#include "Utils_diag.h"

#include "Handles.h"
#include "KDebug.h"

namespace {

// The parts of an exception line: " --- ", then " [ ", label, content, " ] " per non-empty field.
size_t ExceptionLineParts(std::string_view errMsg, std::string_view method, std::string_view remark,
                          std::string_view (&parts)[13]) noexcept
{
    size_t n = 0;
    parts[n++] = " --- ";
    const std::pair<std::string_view, std::string_view> fields[] = {
        {"Method = ", method}, {"Remark = ", remark}, {"ErrMsg = ", errMsg}};
    for (const auto& [label, content] : fields)
        if (!content.empty()) {
            parts[n++] = " [ ";
            parts[n++] = label;
            parts[n++] = content;
            parts[n++] = " ] ";
        }
    return n;
}

} // namespace

std::string FormatExceptionLine(std::string_view errMsg, std::string_view method, std::string_view remark)
{
    std::string_view parts[13];
    const size_t n = ExceptionLineParts(errMsg, method, remark, parts);
    std::string line;
    for (size_t i = 0; i < n; ++i)
        line += parts[i];
    return line;
}

void LogException(std::string_view errMsg, std::string_view method, std::string_view remark) noexcept
{
    std::string_view parts[13];
    DebugWriteLineParts(parts, ExceptionLineParts(errMsg, method, remark, parts));
}

void LogException(const std::exception& e, std::string_view method, std::string_view remark) noexcept
{
    LogException(std::string_view(e.what()), method, remark);
}

void LogCaughtException(const char* errMsg, const char* method) noexcept
{
    LogException(std::string_view(errMsg ? errMsg : ""), std::string_view(method ? method : ""), "");
}

void YieldX(unsigned ms)
{
    // No exception of a window procedure can arrive here: it cannot unwind through the system's frames
    // that DispatchMessageA runs it from, so every procedure keeps its own (CatchInCallback).
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Sleep(ms);
}

DWORD PumpedWait(HANDLE handle, DWORD ms)
{
    const DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result == WAIT_OBJECT_0 + 1)
        YieldX(0);
    return result;
}

void PumpMessagesIfDue()
{
    // The millisecond clock, not the tick count: the tick count moves in steps of about 16 ms on
    // Windows, and under Wine it was seen standing still across a 15 ms sleep, so a pump due after
    // 10 ms could come much later.
    static int64_t lastPump = 0;
    static bool pumped = false;
    if (pumped && PerfMilliseconds() - lastPump < kPumpIntervalMs)
        return;
    YieldX(0);
    lastPump = PerfMilliseconds();
    pumped = true;
}

unsigned DefaultYieldStep(int64_t totalMs)
{
    const int64_t step = totalMs / 10;
    return static_cast<unsigned>(step < 1 ? 1 : step > 25 ? 25 : step);
}

void WaitYielding(unsigned stepMs, int64_t totalMs)
{
    if (stepMs == 0)
        stepMs = DefaultYieldStep(totalMs);
    const int64_t deadline = PerfMilliseconds() + totalMs;
    do
        YieldX(stepMs);
    while (PerfMilliseconds() < deadline);
}

int64_t PerfMilliseconds()
{
    static double factor = 0;  // milliseconds per count; 0 until computed
    static bool useTicks = false;
    if (factor == 0 && !useTicks) {
        LARGE_INTEGER freq;
        if (QueryPerformanceFrequency(&freq) && freq.QuadPart > 0)
            factor = 1000.0 / static_cast<double>(freq.QuadPart);
        else
            useTicks = true;
    }
    if (useTicks) {
        // The 32-bit tick count wraps after 49 days; carry the wraps into the high part.
        static DWORD last = 0;
        static int64_t high = 0;
        const DWORD now = GetTickCount();
        if (now < last)
            high += int64_t(1) << 32;
        last = now;
        return high + now;
    }
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<int64_t>(static_cast<double>(count.QuadPart) * factor);
}

std::string GetLastErrorText(DWORD errorCode)
{
    try {
        char* message = nullptr;
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, errorCode, 0, reinterpret_cast<char*>(&message), 0, nullptr);
        const LocalMemoryHandle buffer(message);
        std::string text = n > 0 && message ? std::string(message, n) : std::string();
        while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
            text.pop_back();
        return text;
    } catch (const std::exception&) {
        return "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"";
    }
}

// Utils, diagnostics: exception lines, pumped waits, the millisecond clock, the guard of system
// callbacks and the system's error texts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Writes " --- " and a " [ label value ] " field for each non-empty of method, remark and message.
// The line is written without building it in memory: writing it never throws.
void LogException(const std::exception& e, std::string_view method, std::string_view remark) noexcept;
void LogException(std::string_view errMsg, std::string_view method, std::string_view remark) noexcept;
std::string FormatExceptionLine(std::string_view errMsg, std::string_view method, std::string_view remark);

// Dispatches every waiting message of the calling thread, then sleeps ms milliseconds.
void YieldX(unsigned ms);
// YieldX(stepMs) until totalMs have passed on the millisecond clock; at least once. stepMs 0 means
// totalMs div 10, held between 1 and 25.
void WaitYielding(unsigned stepMs, int64_t totalMs);
unsigned DefaultYieldStep(int64_t totalMs);
// Milliseconds from the performance counter (the tick count where it has no frequency).
int64_t PerfMilliseconds();
// YieldX(0) when the last pump of this function is kPumpIntervalMs or more ago, else nothing. Long
// loops (reads, inflate passes, progress reports) call it as often as they like: a look at the
// message queue is a round trip to the system, and asked after every block it would cost a large
// share of the work, while the windows need their messages only every few milliseconds.
constexpr unsigned kPumpIntervalMs = 10;
void PumpMessagesIfDue();
// Waits at most ms for handle, the thread's messages dispatched (YieldX(0)) when they come first; the
// wait's result (WAIT_OBJECT_0: handle signalled, WAIT_OBJECT_0 + 1: messages came).
DWORD PumpedWait(HANDLE handle, DWORD ms);

// LogException that never throws itself (a failure to write the line is dropped).
void LogCaughtException(const char* errMsg, const char* method) noexcept;
// Runs the body of a window procedure (or any other system callback) so that nothing it throws leaves
// the callback: on this target an exception cannot unwind through the system's frames and would end
// the process. What is caught is written as an exception line under procName; the callback then
// answers onError.
template <typename Body>
LRESULT CatchInCallback(const char* procName, LRESULT onError, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        LogCaughtException(e.what(), procName);
    } catch (...) {
        LogCaughtException("unknown exception", procName);
    }
    return onError;
}

// The body of a window procedure, run as CatchInCallback runs it. A message that the body leaves to
// the system (an empty answer) or whose handling threw gets the default procedure's answer, so that
// creation, painting and closing still happen.
template <typename Body>
LRESULT GuardedWindowProc(const char* procName, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                          Body&& body) noexcept
{
    std::optional<LRESULT> answer;
    CatchInCallback(procName, 0, [&]() -> LRESULT {
        answer = body();
        return 0;
    });
    return answer ? *answer : DefWindowProcA(wnd, msg, wParam, lParam);
}

// The system's message for an error code, without the trailing blanks, line breaks and dot. Pass the
// code captured right after the failing call when other system calls run in between.
std::string GetLastErrorText(DWORD errorCode = GetLastError());

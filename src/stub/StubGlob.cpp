// StubGlob: the state that the stub's start-up, main window, setup run and update agent share, the
// log file, the monitor notifications and the progress display (see StubGlob.h).
#include "StubGlob.h"

#include <commctrl.h>

#include "Files.h"
#include "Handles.h"
#include "KProgBar.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"

TGFileInfo* g_OwnPackage = nullptr;

bool ThisIs_AutoUpdateProg = false;
bool LogFileOn = false;
bool TestMode = false;
std::string TestModeURL;
int32_t StopCountdown = -1;
bool ForceShot = false;
int32_t CycleMode = 0;
bool UserCycleQueued = false;
int32_t AutoUpdateTimerCount = -3;
bool JustDownloadInfoFile = false;
HWND MonitorWnd = nullptr;
uint32_t MonitorMsg = 0;
TProgBar* StubProgBar = nullptr;
std::string LogIndent = "   ";
HWND MainWnd = nullptr;
HWND StatusLabel = nullptr;
HWND MainBar = nullptr;
HWND BusyBar = nullptr;
int32_t BusyBarPos = 0;
uint32_t g_ProcessExitCode = 0;
bool SetupRunActive = false;
bool SetupRunCancelled = false;
bool SetupRunStopped = false;

// began_ records whether this scope started the run. A scope made while a run is already active
// leaves all three flags as they are, so a close or stop request taken by the outer run is not
// wiped by an inner scope.
SetupRunScope::SetupRunScope() : began_(!SetupRunActive)
{
    if (began_) {
        SetupRunActive = true;
        SetupRunCancelled = false;
        SetupRunStopped = false;
    }
}

// Clearing began_ makes a second End, such as the one the destructor makes after an explicit End,
// do nothing. Only the scope that began the run turns SetupRunActive off.
void SetupRunScope::End()
{
    if (began_)
        SetupRunActive = false;
    began_ = false;
}

// ---- Log file ------------------------------------------------------------------------------------

namespace {

std::string g_LogFilePath;

// OVERLAPPED takes the 64-bit lock offset as two halves: 0x7FFFFFFFFFFFFFFE splits into low
// 0xFFFFFFFE and high 0x7FFFFFFF.
constexpr DWORD kLogLockOffsetLow = static_cast<DWORD>(kLogLockOffset);
constexpr DWORD kLogLockOffsetHigh = static_cast<DWORD>(kLogLockOffset >> 32);

// Null means LockLog calls LockFileEx; SetLogLockFunction puts another in.
LogLockFn g_LockLogFile = nullptr;  // LockFileEx

// The outcome of taking the writers' lock.
enum class LogLock { Held, Unsupported, Busy };

// Polls a one-byte exclusive lock with LOCKFILE_FAIL_IMMEDIATELY instead of a blocking lock, so
// the wait is bounded by kLogLockWaitMs from the first try. region is filled again each round and
// left set for the caller's unlock.
LogLock LockLog(HANDLE file, OVERLAPPED& region)
{
    const LogLockFn lock = g_LockLogFile ? g_LockLogFile : LockFileEx;
    const int64_t start = PerfMilliseconds();
    for (int round = 0;; ++round) {
        region = OVERLAPPED{};
        region.Offset = kLogLockOffsetLow;
        region.OffsetHigh = kLogLockOffsetHigh;
        if (lock(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region))
            return LogLock::Held;
        const DWORD error = GetLastError();
        // Any other failure: the file system has no byte-range locks (a redirector without them).
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return LogLock::Unsupported;
        // The deadline is measured from the first try, so a line waits at most about two seconds
        // plus one sleep.
        if (PerfMilliseconds() - start >= kLogLockWaitMs)
            return LogLock::Busy;
        // The other writer holds the lock for one write: give it the processor, then a millisecond.
        Sleep(round < 4 ? 0 : 1);
    }
}

// OPEN_ALWAYS lets the first line create the file, and the share flags let readers and the other
// writer keep it open meanwhile. A failed open drops the line.
void AppendLockedLine(const std::string& path, const std::string& line)
{
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    OVERLAPPED region;
    const LogLock lock = LockLog(file.get(), region);
    // Only Busy drops the line; Unsupported falls through and writes without a lock.
    if (lock == LogLock::Busy)
        return;
    // The seek to the end happens after the lock is taken, so a writer finds the end that includes
    // the other writer's last line rather than an end read before it wrote.
    if (SeekFile64(file.get(), kSeekEnd, 0) >= 0) {
        DWORD written = 0;
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    // Only a lock actually held is released; an Unsupported write has nothing to unlock.
    if (lock != LogLock::Held)
        return;
    // The offsets are set again so the unlock names the same byte that LockLog locked.
    region.Offset = kLogLockOffsetLow;
    region.OffsetHigh = kLogLockOffsetHigh;
    UnlockFileEx(file.get(), 0, 1, 0, &region);
}

} // namespace

void SetLogLockFunction(LogLockFn lock)
{
    g_LockLogFile = lock;
}

// Example: "C:\a\Agent.exe" gives folder "C:\a\", prefix "X_" and base "Agent", so
// "C:\a\X_Agent.log". "C:\a\X_Agent.exe" gives the same path.
std::string LogFilePathFor(const std::string& programPath)
{
    const std::string name = ExtractFileName(programPath);
    const std::string_view folder = std::string_view(programPath).substr(0, programPath.size() - name.size());
    const std::string_view prefix = StartsWithText("X_", name, false) ? "" : "X_";
    return Concat({folder, prefix, ExtractBaseName(name, false), ".log"});
}

namespace {

// Cached after the first call; the shared state is single-threaded, so no lock guards the cache.
const std::string& LogFilePath()
{
    if (g_LogFilePath.empty())
        g_LogFilePath = LogFilePathFor(GetExeName(false));
    return g_LogFilePath;
}

} // namespace

std::string GetLogFilePath()
{
    return LogFilePath();
}

void SetLogIndent(std::string_view text)
{
    LogIndent = text;
}

// Example: stamp "T", thread 42, indent three blanks, message "go" gives "T    42   go".
std::string FormatLogLine(const std::string& stamp, uint32_t threadId, std::string_view indent,
                          std::string_view message)
{
    return Concat({stamp, " ", PadLeft(std::to_string(threadId), 5, ' '), indent, message});
}

void WriteLogLine(std::string_view message) noexcept
{
    WriteLogLine({message});
}

void WriteLogLine(const char* message) noexcept
{
    WriteLogLine({message});
}

// LogFileOn is tested first, so the parts are never joined when logging is off. The prefix is
// built with an empty message and each part appended to it.
void WriteLogLine(std::initializer_list<std::string_view> parts) noexcept
{
    if (!LogFileOn)
        return;
    try {
        std::string line = FormatLogLine(FormatTimestamp(false, -1), GetCurrentThreadId(), LogIndent, "");
        for (const std::string_view part : parts)
            AppendUnmarked(line, part);
        line += "\r\n";
        AppendLockedLine(LogFilePath(), line);
    } catch (const std::exception& e) {
        // A lost line must not stop the caller, which may be a window procedure.
        LogCaughtException(e.what(), "WriteLogLine");
    }
}

// ---- Monitor -------------------------------------------------------------------------------------

void NotifyMonitor(uint32_t code, int32_t detail)
{
    // The detail is sign-extended into LPARAM, so a negative detail arrives negative.
    if (MonitorWnd && MonitorMsg)
        PostMessageA(MonitorWnd, MonitorMsg, static_cast<WPARAM>(code), static_cast<LPARAM>(detail));
}

// ---- Progress bars -------------------------------------------------------------------------------

namespace {

// The busy bar's range is 0..5, six positions.
constexpr int32_t kBusyBarMax = 5;

int64_t (*g_BarClock)() = PerfMilliseconds;

// What the bars are to show, and what they were last told.
struct BarState {
    int32_t max = 0;         // MainBar's range is 0..max
    int32_t position = 0;
    int32_t step = 0;
    int32_t barWidth = 0;    // MainBar's inner width in pixels, read at each new range
    int32_t drawnPosition = 0;
    int32_t drawnBusyPos = 0;
    bool busyWasVisible = false;
    int64_t lastDrawMs = 0;
};

BarState g_Bars;

// The inner width of a bar: the control draws its fill inside a one-pixel frame.
int32_t InnerBarWidth(HWND bar)
{
    // Example: a client width of 100 gives 98; a width of 2 or less gives 0.
    RECT client;
    if (!bar || !GetClientRect(bar, &client))
        return 0;
    return client.right - client.left > 2 ? client.right - client.left - 2 : 0;
}

// A negative max becomes 0, and position is clamped into 0..max, so max 100 with position 150
// draws 100. The drawn fields are set to what was just sent, so StepBars compares against them.
// The bar width is read only here.
void SetNewRange(int max, int position, int step)
{
    BarState& s = g_Bars;
    s.max = max > 0 ? max : 0;
    s.position = static_cast<int32_t>(ClampInt64(position, 0, s.max));
    s.step = step;
    s.barWidth = InnerBarWidth(MainBar);
    // The 32-bit form: the 16-bit range message would cut a range above 65535.
    SendMessageA(MainBar, PBM_SETRANGE32, 0, s.max);
    SendMessageA(MainBar, PBM_SETPOS, static_cast<WPARAM>(s.position), 0);
    SendMessageA(MainBar, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
    SendMessageA(BusyBar, PBM_SETRANGE32, 0, kBusyBarMax);
    SendMessageA(BusyBar, PBM_SETPOS, 0, 0);
    SendMessageA(BusyBar, PBM_SETSTEP, 1, 0);
    s.drawnPosition = s.position;
    s.drawnBusyPos = 0;
    // Recorded so that a busy bar made visible later counts as just shown in StepBars.
    s.busyWasVisible = BusyBar && IsWindowVisible(BusyBar);
    s.lastDrawMs = g_BarClock();
}

void StepBars()
{
    BarState& s = g_Bars;
    // The wrap is judged on the unfolded sum, before StepBarPosition folds it back into the range.
    const int64_t next = static_cast<int64_t>(s.position) + s.step;
    const bool wrapped = next > s.max || next < 0;
    s.position = StepBarPosition(s.position, s.step, s.max);
    // Cycles 0 to 5, then from 5 back to 0.
    BusyBarPos = BusyBarPos + 1 > kBusyBarMax ? 0 : BusyBarPos + 1;

    const bool mainChanged = s.position != s.drawnPosition;
    // Only a change of filled pixels is drawn. With max 1000 and width 100, positions 0 to 3 all
    // fill 0 pixels, so steps among them send nothing; 10 fills 1 pixel.
    const bool mainDue = mainChanged && BarFilledWidth(s.position, s.max, s.barWidth) !=
                                            BarFilledWidth(s.drawnPosition, s.max, s.barWidth);
    const bool busyVisible = BusyBar && IsWindowVisible(BusyBar);
    const bool busyShown = busyVisible && !s.busyWasVisible;
    s.busyWasVisible = busyVisible;
    const bool busyDue = busyVisible && BusyBarPos != s.drawnBusyPos;

    // The end of a range, a wrap and a busy bar just shown cannot wait for the next event: there may
    // be none for a while.
    const bool urgentMain = mainChanged && (wrapped || s.position == s.max);
    const int64_t now = g_BarClock();
    const bool frameDue = now - s.lastDrawMs >= kBarFrameMs;
    // An urgent or just-shown case draws at once; an ordinary change waits for kBarFrameMs since
    // the last drawing.
    if (!(urgentMain || busyShown || ((mainDue || busyDue) && frameDue)))
        return;
    if (mainDue || urgentMain) {
        SendMessageA(MainBar, PBM_SETPOS, static_cast<WPARAM>(s.position), 0);
        s.drawnPosition = s.position;
    }
    if (busyDue) {
        SendMessageA(BusyBar, PBM_SETPOS, static_cast<WPARAM>(BusyBarPos), 0);
        s.drawnBusyPos = BusyBarPos;
    }
    // Any drawing restarts the frame interval, urgent ones included.
    s.lastDrawMs = now;
}

} // namespace

// Example with max 100: 95 plus 10 gives 105, which wraps to 5; 2 minus 5 gives -3, which wraps to
// 97. A sum equal to max stays at max.
int32_t StepBarPosition(int32_t position, int32_t step, int32_t max)
{
    if (max <= 0)
        return 0;
    const int64_t next = static_cast<int64_t>(position) + step;
    if (next > max)
        return static_cast<int32_t>(next % max);
    if (next < 0)
        return static_cast<int32_t>(next % max + max);
    return static_cast<int32_t>(next);
}

// MulDiv keeps position times barWidth from overflowing 32 bits; position 50 of 100 in 98 pixels
// gives 49.
int32_t BarFilledWidth(int32_t position, int32_t max, int32_t barWidth)
{
    if (max <= 0 || barWidth <= 0)
        return 0;
    return MulDiv(position, barWidth, max);
}

void SetBarClock(int64_t (*clock)())
{
    // Null puts PerfMilliseconds back.
    g_BarClock = clock ? clock : PerfMilliseconds;
}

void UpdateProgressBars(int kind, int reserved, int max, int position, int step, const std::string& text)
{
    (void)reserved;
    (void)text;
    if (kind == 0)
        SetNewRange(max, position, step);
    else if (kind == 1)
        StepBars();
}

void CreateGlobalProgBar()
{
    if (!StubProgBar)
        StubProgBar = new TProgBar(UpdateProgressBars);
}

// StubGlob: the state that the stub's start-up, main window, setup run and update agent share, and
// three small services on top of it: the agent's log file, the notifications to a monitor program,
// and the display procedure that turns progress events into the main window's two progress bars.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class TGFileInfo;
class TProgBar;

// The package description of the program's own file. The program body makes it at its start and
// frees it at its end; null outside that span, where callers answer as for a file without package.
extern TGFileInfo* g_OwnPackage;

// ---- Shared state (one set per process, one thread) ----------------------------------------------

extern bool ThisIs_AutoUpdateProg;      // this program file is an update agent
extern bool LogFileOn;                  // log lines are written (agent with the file-log flag)
extern bool TestMode;                   // the agent runs in test mode
extern std::string TestModeURL;         // folder used in test mode in place of the update location
extern int32_t StopCountdown;           // ticks left until the agent ends; -1 never
extern bool ForceShot;                  // run an update check on the next tick
extern int32_t CycleMode;               // 0 timer cycle, 2 user-requested cycle pending, 1 running
extern bool UserCycleQueued;            // a user-requested cycle asked for while one runs (next)
extern int32_t AutoUpdateTimerCount;    // agent tick counter; checks start once it reaches 1
extern bool JustDownloadInfoFile;       // the next tick only downloads the update information
extern HWND MonitorWnd;                 // the window that receives notifications
extern uint32_t MonitorMsg;             // the message id of the notifications
extern TProgBar* StubProgBar;           // the progress reporter of the downloads
extern std::string LogIndent;           // between the thread id and the message of a log line
extern HWND MainWnd;                    // the hidden main window
extern HWND StatusLabel;                // the static text above the bars
extern HWND MainBar;                    // the progress bar of the current job
extern HWND BusyBar;                    // the small five-step busy bar, created hidden
extern int32_t BusyBarPos;              // position of the busy bar, 0 to 5

// ---- The setup run's hold on its work folder ------------------------------------------------------

// True while a setup run fills and uses the work folder: the setup file's whole run (a web package's
// download, the waits after it and its token check included) or the agent's install of an update,
// from its download to the end of ExtractAndRun. The main window's destruction then leaves the folder
// to the run, which removes it once every file in it is closed.
extern bool SetupRunActive;
// A close request came during the run (cleared when a run begins). Before the started program runs,
// the run stops (the extraction at its next block), starts nothing and ends with kExitUserCancelled;
// after that it changes nothing.
extern bool SetupRunCancelled;
// A stop request reached the agent during the run (cleared when a run begins): before the started
// program runs, the run stops as on a close (the extraction at its next block), asks nothing more and
// starts nothing; the process exit code stays as it was.
extern bool SetupRunStopped;

// A setup run from its first step to its end: begins one (SetupRunActive on, SetupRunCancelled and
// SetupRunStopped off) unless one is on already, which it is then a part of; ends the run it began when it goes or at End.
class SetupRunScope {
public:
    SetupRunScope();
    ~SetupRunScope() { End(); }
    SetupRunScope(const SetupRunScope&) = delete;
    SetupRunScope& operator=(const SetupRunScope&) = delete;
    void End();

private:
    bool began_;
};

// ---- Process exit code ---------------------------------------------------------------------------

// The code the process ends with: the program's entry returns it. 0 unless a run sets it.
extern uint32_t g_ProcessExitCode;

// The stub's own codes (a started setup program's code is passed on as it is):
// the user declined or cancelled a run that therefore started nothing (the space question, a disk
// prompt);
constexpr uint32_t kExitUserCancelled = 1602;
// the run failed: the main window could not be made, the launcher could not make or start its copy,
// the plain agent ended without its copy running or could not forward a command to it, or a setup
// run started nothing (a damaged package, a failed write, no file marked to start, a failed start).
constexpr uint32_t kExitRunFailed = 1603;
// Another process of this program runs already (a window of the same class), so this one did nothing.
constexpr uint32_t kExitAlreadyRunning = 1618;

// ---- Log file ------------------------------------------------------------------------------------

// The program's folder + "X_" + the program's file name with ".log" in place of its extension; the
// "X_" is left out when the name already begins with it, so the plain agent and its X_ copy share
// one file. Computed on first use and kept.
std::string GetLogFilePath();
void SetLogIndent(std::string_view text);
// When LogFileOn: appends one line (time stamp, thread id, indent, message, CR LF) to the log file.
// Seek and write run under an exclusive lock on the file, so that the lines of the agent and its
// copy, written at the same moments, never overwrite each other; where the file system has no
// byte-range locks (the lock call fails for another reason than a lock held elsewhere) the line is
// written without the lock. A line that cannot get the lock within a short wait, or cannot be
// written, is lost without report. The second form writes the
// parts one after the other as one message (and joins them only when the log is on).
void WriteLogLine(std::string_view message) noexcept;
void WriteLogLine(const char* message) noexcept;
void WriteLogLine(std::initializer_list<std::string_view> parts) noexcept;

// The byte of the log file that a writer locks: far past any real end, so that the lock never covers
// data that a reader (an editor, a viewer) wants while the agent runs.
constexpr uint64_t kLogLockOffset = 0x7FFFFFFFFFFFFFFEull;
// How long a line waits for another writer's lock before it is given up.
constexpr int64_t kLogLockWaitMs = 2000;

// ---- Monitor -------------------------------------------------------------------------------------

// Posts MonitorMsg to MonitorWnd with wParam code and lParam detail, when both are set; no wait.
void NotifyMonitor(uint32_t code, int32_t detail);

// ---- Progress bars -------------------------------------------------------------------------------

// The stub's progress procedure (a TProgBarProc). kind 0: MainBar gets the range 0..max, position and
// step, BusyBar the range 0..5 at 0; kind 1: MainBar advances one step (wrapping past its end as the
// control's own step does), BusyBarPos goes 1, 2, 3, 4, 5, 0, 1, ... Other kinds and the text are
// ignored. A bar is messaged only when what it draws changes (MainBar's filled width in pixels;
// BusyBar's position, and only while it is visible), at most once per kBarFrameMs: a new range, a
// range's end and a wrap are drawn at once, a held-back position with the next event.
void UpdateProgressBars(int kind, int reserved, int max, int position, int step, const std::string& text);
// Creates StubProgBar with UpdateProgressBars as its procedure on the first call; never freed.
void CreateGlobalProgBar();

// The shortest time between two drawings of the bars (about 30 a second): a repaint costs one to two
// milliseconds under Wine, and a download reports every 8 KiB.
constexpr int64_t kBarFrameMs = 33;

// ---- Pure parts, open to the tests ---------------------------------------------------------------

// One log line without its line break: stamp, a blank, the thread id right-aligned in at least five
// places, the indent and the message.
std::string FormatLogLine(const std::string& stamp, uint32_t threadId, std::string_view indent,
                          std::string_view message);
// The log file's path for a program file.
std::string LogFilePathFor(const std::string& programPath);
// Where a progress bar of range 0..max stands after one step of step from position, as the control's
// own step moves it: past either end it wraps around the range.
int32_t StepBarPosition(int32_t position, int32_t step, int32_t max);
// The filled width in pixels of a bar whose inner width is barWidth, at position of 0..max.
int32_t BarFilledWidth(int32_t position, int32_t max, int32_t barWidth);
// The clock (milliseconds) that paces the bars; null restores the system's.
void SetBarClock(int64_t (*clock)());
// The lock call of the log writer (LockFileEx unless a test puts in another); null restores it.
using LogLockFn = BOOL(WINAPI*)(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                                LPOVERLAPPED region);
void SetLogLockFunction(LogLockFn lock);

// ProcessViewer: finds a running program by the name of its executable file, finds its main window,
// asks it to close, makes it quit or terminates it, and waits until a program or a window is gone.
//
// Every operation takes the name trimmed and without the double quotes around it. A name is a file
// name or a full path; names compare trimmed and without regard to ASCII letter case, and a path also
// matches by its short (8.3) form. fullPathOnly: a process matches only by its full image path (or its
// short form), never by its bare file name. firstMatch: of several matching processes the first in the
// system's listing order wins, otherwise the last.
//
// How processes are listed depends on the Windows version:
//   finding the main window: "tasklist.exe" on NT 6.2 and later, PsAPI on older NT, Toolhelp on 9x;
//   testing and terminating:  PsAPI on XP, a Toolhelp snapshot on other NT versions and on 9x.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The exit code of a program that KillExe terminates: not 0, so that whoever waits for the program does
// not take it for a clean end.
constexpr UINT kKilledExitCode = 255;
// How long the tasklist lookup lets "tasklist.exe" run before it gives up on it.
constexpr DWORD kTasklistTimeLimitMs = 30000;

bool IsExeRunning(const std::string& exeName);
// Returns once FindWindowA(className, windowName) finds no window (either may be nullptr), dispatching
// the thread's messages every 100 ms meanwhile. No time limit.
void WaitWindowGone(const char* className, const char* windowName);
// Returns once the program no longer runs or timeoutMs (0 means 1000) have passed, dispatching the
// thread's messages meanwhile; the name is tested at least once.
void WaitExeGone(const std::string& exeName, uint32_t timeoutMs);
// The main window of the program: of its top-level windows the one with the best score (see
// TAnalizer); nullptr when it runs no window that scores.
HWND FindMainWindow(const std::string& exeName, bool fullPathOnly, bool firstMatch);
// Posts the message to the main window of the program (the last match); false when none was found.
bool PostProcessMessage(const std::string& exeName, bool fullPathOnly, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts WM_CLOSE (15, 255) to the main window; waits for the program to end when waitMs is above 0.
bool CloseExe(const std::string& exeName, bool fullPathOnly, int32_t waitMs);
// Posts WM_QUIT (15, 255) to the main window.
bool QuitExe(const std::string& exeName, bool fullPathOnly);
// Terminates the program (the last match) with kKilledExitCode; does not wait for its end.
bool KillExe(const std::string& exeName, bool fullPathOnly);

// ---- The lookups behind them; each gives a process id or 0 ------------------------------------------

// Runs the tasklist program given (the system's in the product, see TasklistProgram) with "/FO csv"
// and matches its lines by file name; with fullPathOnly each matching process is checked by its
// image path.
DWORD FindPidByTasklist(const std::string& tasklistProgram, const std::string& exeName, bool fullPathOnly,
                        bool firstMatch);
DWORD FindPidByToolhelp(const std::string& exeName, bool fullPathOnly, bool firstMatch);
DWORD FindPidByPsApi(const std::string& exeName, bool fullPathOnly, bool firstMatch);
// Searches every process of GetProcessList: by file name, or with fullPathOnly by full path.
DWORD FindPidInProcessList(const std::string& exeName, bool fullPathOnly, bool firstMatch);
bool IsExeRunningToolhelp(const std::string& exeName);

// The ids of every process from PsAPI, in the system's order; empty without PsAPI.
std::vector<DWORD> GetProcessIdList();
// The image path of the process (its file name unless fullPath); empty when it cannot be read.
std::string GetProcessImageName(DWORD pid, bool fullPath);
// A delimited list of every process from PsAPI: name=pid items with withPids, else names.
std::string BuildPsApiProcessList(bool fullPath, bool withPids);
// Every running process: from PsAPI on Windows XP, from a Toolhelp snapshot elsewhere.
std::string GetProcessList(bool fullPath, bool withPids);

// "tasklist.exe" of the system folder, by full path: a program of that name in the program's own or
// the current folder never runs in its place.
std::string TasklistProgram();
// Points the tasklist lookup at another program, for tests; an empty path restores the system's.
void SetTasklistProgramForTests(const std::string& path);

// The process ids of the data lines of tasklist's "/FO csv" output (after its header line) whose
// image name equals fileName, in the output's order. Fields are quoted, "" standing for a quote.
std::vector<DWORD> ParseTasklistPids(const std::string& output, const std::string& fileName);

// ---- Main window choice ---------------------------------------------------------------------------

// The top-level windows of one process and their scores. A window scores 4 for each listed window
// whose root owner it is (itself included when it has no owner), 2 for a caption and 1 for being
// visible; the first window of the best score above 0 is the main window.
class TAnalizer {
public:
    std::vector<HWND> Windows;      // in EnumWindows order (top of the z-order first)
    std::vector<uint32_t> Scores;   // one for each listed window
    int32_t Count = 0;
    uint32_t ProcessId = 0;

    void Clear();
    void ScoreWindows();
    HWND PickMainWindow();
};

// The enumeration callback that lists the windows of the analyser's process; analyser is the TAnalizer.
BOOL CALLBACK CollectProcessWindow(HWND wnd, LPARAM analyser);

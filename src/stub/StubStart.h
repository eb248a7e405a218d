// StubStart: the program's start-up. The program body reads the package of the program's own file,
// names the main window class, keeps to one process per class and runs the process in one of five
// modes: a setup file, the spanned-CD launcher and its Y_ copy in the work folder, the installed
// update agent (plain file) that makes and starts its X_ copy and forwards its command-line commands
// to it, and the X_ copy, which runs the agent. The command lines of the copies are built here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Process entry: initialises the modules that need it (the debug device first), then runs DoRunStub.
// The program's entry then returns g_ProcessExitCode.
void StubMain();
// The program body: the package description, the agent flag and log switch, the log's first lines,
// DoRunStubWin, the last lines.
void DoRunStub();
// Class name, single instance, mode, and the forwarding of a plain agent's commands.
void DoRunStubWin();

// A window of the X_ copy's class whose process runs the X_ file of this program's folder exists.
bool X_ExeIsRunning();
// That window, or nullptr. Only it counts and only it is posted to: a same-named agent in another
// folder is another product's, and of the copy's windows an open box could outrank the main window.
HWND FindAgentWindow();
// The agent flag is set and the program's file name is UpdateInfo.AgentExeName (or "X_" + it).
bool ThisIs_Plain_AutoUpdate_Exe();
bool ThisIs_X_AutoUpdate_Exe();
// The spanned-CD flag is set and "/SpanCdLvl=" is 1 (absent or not a number counts as 1).
bool IsSpanCdLauncher();
// "/SpanCdLvl=" is 2.
bool IsSpanCdCopy();

// Plain agent: makes the X_ copy (after "/WAIT=" seconds) and starts it hidden, unless one runs and
// "/_ZZ=" is not "99"; then waits for its window (kAgentWindowWaitMs, longer while the copy still
// starts). The process exit code becomes kExitRunFailed when no copy's window stands at the end.
// A restart ("/_ZZ=99") holds the agent's stop event from its start: a stop that sets it ends the wait
// and the restart without a copy (exit code 0), or, once the copy has started, is handed on to it.
void CreateAndRun_X_Exe();
// Spanned-CD launcher: copies the program to "Y_" + its name in the work folder and starts it hidden
// with level 2, the first volume and the origin. A copy that cannot be made or started is reported
// (an error box unless the run is hidden) and the exit code becomes kExitRunFailed.
void CreateAndRun_Y_Exe();
// Plain agent: forwards "/STOP=", "/WM_MSG=" and "/TEST=" to the running X_ copy's window.
// xWasRunning: X_ExeIsRunning as it was before this process started a copy. A stop also sets the stop
// event of a successor that waits (SignalAgentStop), which delivers it as well. A command that cannot
// be delivered sets the exit code to kExitRunFailed.
void HandleParamOK(bool xWasRunning);

// How long the plain agent waits for its copy's window after the start, checking every
// kAgentWindowPollMs with the messages pumped; and how long in all while the started copy still
// runs without a window (a slow start on a busy system).
constexpr int64_t kAgentWindowWaitMs = 3000;
constexpr int64_t kAgentStartWaitMs = 30000;
constexpr unsigned kAgentWindowPollMs = 200;
// How long a restarting plain agent ("/_ZZ=99") waits for the old copy to go before it gives up, and
// of that how long for the old file to be deleted after the old window went.
constexpr int64_t kOldCopyWaitMs = 30000;
constexpr int64_t kOldFileGoneWaitMs = 3000;

// ---- Pure parts, open to the tests -----------------------------------------------------------------

enum StubMode { Mode_PlainAgent, Mode_X_Copy, Mode_SpanLauncher, Mode_Y_Copy, Mode_SetupStub };

// ownName equals prefix + agentExeName, both trimmed, letter case ignored; never for an empty agent name.
bool IsAgentFileName(const std::string& ownName, const std::string& agentExeName, std::string_view prefix);
// The mode of a process from its trailer flags, its file name, the package's agent name and its
// arguments. Only a file whose name begins with "Y_" is the Y_ copy (it deletes itself at its end);
// any other file started with "/SpanCdLvl=2" is a setup file.
StubMode DecideStubMode(bool agentFlag, bool spanCdFlag, const std::string& ownName,
                        const std::string& agentExeName, const std::string& args);
// ".AutoUpdate." + the file name without its last extension when the agent flag is set, else the
// program's full path; through MainClassNameFor.
std::string MainClassNameOf(bool agentFlag, const std::string& programPath);
// ".AutoUpdate.X_" + the agent's name without its last extension, through MainClassNameFor.
std::string AgentCopyClassName(const std::string& agentExeName);

// The X_ copy's command line: its quoted path, " /TRANSIENTx=" + transient and " /SleepX=" + delay,
// each only when not empty.
std::string XCopyCommandLine(const std::string& copyPath, const std::string& transient, const std::string& delay);
// The Y_ copy's command line: its quoted path, then the launcher's arguments less their span switches,
// " /SpanCdLvl=2", " /SpanDiskFName1=" with the launcher's quoted path + ".001" and " /OriginExe="
// with its quoted path.
std::string YCopyCommandLine(const std::string& copyPath, const std::string& launcherArgs,
                             const std::string& launcherPath);
// args without any "/SpanCdLvl=" and "/SpanDiskFName1=" switch (any letter case, "/" or "-") and their
// values (up to the next switch outside quotes), so that the first occurrence the Y_ copy reads is
// the level its launcher adds.
std::string RemoveSpanSwitches(const std::string& args);

// One message that the plain agent forwards, with its log texts.
struct ForwardPost {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string name;    // "wm_ShutDown" ...
    std::string detail;  // what follows the target in the log line ("" or " - " + ...)
    bool stop = false;   // the stop of "/STOP=" (not the end after a "/TEST=" check)
};
// The posts for the arguments, in order: "/STOP=", "/WM_MSG=", "/TEST=" (and its wm_ShutDown).
std::vector<ForwardPost> PlanForwardPosts(const std::string& args, bool xWasRunning);

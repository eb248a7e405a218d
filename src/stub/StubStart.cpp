// StubStart: the program's start-up, modes and copies (see StubStart.h).
#include "StubStart.h"

#include <algorithm>

#include "Files.h"
#include "Handles.h"
#include "KDebug.h"
#include "KSUB.h"
#include "PackX.h"
#include "ProcessViewer.h"
#include "StubAU.h"
#include "StubGlob.h"
#include "StubSettings.h"
#include "StubSetup.h"
#include "StubUtil.h"
#include "StubWin.h"
#include "Utils_cmdline.h"
#include "Utils_diag.h"
#include "Utils_msgbox.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"
#include "Utils_version.h"
#include "Win64.h"

namespace {

const char* const kXPrefix = "X_";
const char* const kYPrefix = "Y_";

// Debug line: the process id, text, detail and tail. Never throws: a line that cannot be made is
// dropped.
[[gnu::noinline]] void DebugNote(const char* text, std::string_view detail = {}, const char* tail = "") noexcept
{
    try {
        DebugWriteLine(Concat({std::to_string(GetCurrentProcessId()), text, detail, tail}));
    } catch (...) {
    }
}

// Log line: text, then detail.
[[gnu::noinline]] void Log(const char* text, std::string_view detail) noexcept
{
    WriteLogLine({text, detail});
}

// A switch of the program's command line: its value ("" when absent) or its number.
[[gnu::noinline]] std::string SwitchText(const char* name)
{
    return GetSwitchValue(name, "");
}

[[gnu::noinline]] int64_t SwitchNumber(const char* name, int64_t def)
{
    return GetSwitchInt64(name, def);
}

std::string RawCommandLine()
{
    const char* line = GetCommandLineA();
    return line ? line : "";
}

std::string OwnFileName()
{
    return ExtractFileName(GetExeName(false));
}

std::string OwnAgentExeName()
{
    return g_OwnPackage ? TrimText(g_OwnPackage->GetAgentExeName()) : std::string();
}

// This program's file name is the agent's name with prefix before it.
[[gnu::noinline]] bool OwnNameIsAgent(const char* prefix)
{
    return IsAgentFileName(OwnFileName(), OwnAgentExeName(), prefix);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsSwitchPrefix(char c)
{
    return c == '/' || c == '-';
}

std::string ShortPathOf(const std::string& path)
{
    char buffer[MAX_PATH * 2];
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Nothing but characters of codes 0..32 (what trimming removes).
bool IsBlankText(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

// Two spellings of one program file: equal but for letter case, or with equal short (8.3) forms.
bool SameProgramFile(const std::string& a, const std::string& b)
{
    if (IsBlankText(a) || IsBlankText(b))
        return false;
    if (SameTrimmedText(a, b))
        return true;
    const std::string shortA = ShortPathOf(a);
    return !shortA.empty() && SameTrimmedText(shortA, ShortPathOf(b));
}

// The first top-level window of the class whose process runs programPath.
HWND FindWindowOfProgram(const std::string& className, const std::string& programPath)
{
    HWND wnd = nullptr;
    while ((wnd = FindWindowExA(nullptr, wnd, className.c_str(), nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(wnd, &pid);
        if (pid != 0 && SameProgramFile(GetProcessImageName(pid, true), programPath))
            return wnd;
    }
    return nullptr;
}

// The path of this folder's X_ copy of the agent.
std::string AgentCopyPath()
{
    return Concat({GetExeDir(true), kXPrefix, OwnAgentExeName()});
}

StubMode CurrentMode()
{
    if (!g_OwnPackage)
        return Mode_SetupStub;
    return DecideStubMode(ThisIs_AutoUpdateProg, g_OwnPackage->GetSpanCD(), OwnFileName(), OwnAgentExeName(),
                          GetCmdLineArgs());
}

// Single instance: a window of the own class exists. The X_ copy's class is shared by every agent of
// that name, so there only a window of this very file counts.
bool OwnClassWindowExists(StubMode mode)
{
    if (mode == Mode_X_Copy)
        return FindAgentWindow() != nullptr;
    return FindWindowA(g_MainClassName.c_str(), nullptr) != nullptr;
}

// Starts a program hidden, its path given as the application name too; its process handle, or none
// with the system's error code.
FileHandle StartHidden(const std::string& programPath, const std::string& commandLine, DWORD& error)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    if (!CreateProcessA(programPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        error = GetLastError();
        return FileHandle();
    }
    CloseHandle(pi.hThread);
    error = 0;
    return FileHandle(pi.hProcess);
}

bool IsRunning(const FileHandle& process)
{
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// What a wait asks, given what it needs.
using WaitTest = bool (*)(const void* context);

// Waits, pumping messages, while done(context) is false and timeoutMs have not passed, asking every
// kAgentWindowPollMs; done is asked at least once and once more at the end. One routine for every
// wait of the start-up.
[[gnu::noinline]] bool WaitUntil(int64_t timeoutMs, WaitTest done, const void* context = nullptr)
{
    const int64_t start = PerfMilliseconds();
    bool timedOut = false;
    for (;;) {
        if (done(context))
            return true;
        if (timedOut)
            return false;
        timedOut = PerfMilliseconds() - start > timeoutMs;
        if (!timedOut)
            YieldX(kAgentWindowPollMs);
    }
}

bool AgentWindowStands(const void*)
{
    return FindAgentWindow() != nullptr;
}

// Copies paths[0] over paths[1].
bool CopyOver(const void* context)
{
    const std::string* const* paths = static_cast<const std::string* const*>(context);
    return CopyFileA(paths[0]->c_str(), paths[1]->c_str(), FALSE) != FALSE;
}

// The X_ copy applies the overrides that the agent it replaces handed on.
void ApplyTransientSwitch()
{
    const std::string list = SwitchText("/TRANSIENTx=");
    if (list.empty())
        return;
    ParseTransientList(list);
    Log("TRANSIENTx applied: ", BuildTransientList());
}

bool StopSignalled(const void*)
{
    return AgentStopSignalled();
}

// A restart that a stop reached ends here: true (logged) when the stop event is set.
bool RestartStopped()
{
    if (!AgentStopSignalled())
        return false;
    WriteLogLine("Stop asked: no X_ copy made");
    return true;
}

// Makes and starts the copy; false when a stop ended a restart before the copy ran.
bool MakeAndStartAgentCopy(bool restart)
{
    // A day at most: the milliseconds stay far from overflowing.
    const int64_t waitSeconds = std::max<int64_t>(0, std::min<int64_t>(SwitchNumber("/WAIT=", 0), 86400));
    WriteLogLine({"Wait ", std::to_string(waitSeconds), " SEC"});
    if (restart) {
        // The old copy made the stop event before it started this process; holding it from here on, a
        // stop reaches this restart whichever process it was given to.
        HoldAgentStopEvent();
        WaitUntil(waitSeconds * 1000, StopSignalled);
        if (RestartStopped())
            return false;
    } else {
        WaitYielding(0, waitSeconds * 1000);
    }

    const std::string own = GetExeName(false);
    const std::string copyPath = AgentCopyPath();
    const std::string* const paths[] = {&own, &copyPath};
    bool copied = false;
    if (restart) {
        // The copy that restarts this agent ends by itself. Its window goes when its process ends;
        // its self-deletion then removes the old file within a second or two. The new file is
        // written after that (so that the old batch cannot delete it), retried while the ending
        // process still holds the file.
        const int64_t start = PerfMilliseconds();
        const auto left = [&] { return std::max<int64_t>(0, kOldCopyWaitMs - (PerfMilliseconds() - start)); };
        WaitUntil(kOldCopyWaitMs, [](const void*) { return !AgentWindowStands(nullptr) || AgentStopSignalled(); });
        WaitUntil(std::min<int64_t>(left(), kOldFileGoneWaitMs),
                  [](const void* path) { return !IsExistingFile(*static_cast<const std::string*>(path)); },
                  &copyPath);
        if (RestartStopped())
            return false;
        copied = WaitUntil(left(), CopyOver, paths);
    } else {
        copied = CopyOver(paths);
    }
    if (!copied) {
        // Starting the file that stands there would run an old or a cut copy, or one that finds the old
        // window and ends: nothing is started.
        const DWORD error = GetLastError();
        WriteLogLine({"Create X_ File failed: ", copyPath, " - ", GetLastErrorText(error)});
        return true;
    }
    Log("Create X_ File ", copyPath);

    const std::string commandLine = XCopyCommandLine(copyPath, SwitchText("/TRANSIENT="), SwitchText("/DELAY="));
    Log("WinExec: ", commandLine);
    DWORD error = 0;
    const FileHandle process = StartHidden(copyPath, commandLine, error);
    if (!process) {
        Log("WinExec failed: ", GetLastErrorText(error));
        DeleteFileA(copyPath.c_str());  // no copy runs to delete itself
        return true;
    }
    if (!WaitUntil(kAgentWindowWaitMs, AgentWindowStands)) {
        // A copy that still starts on a busy system is waited for while it runs, up to a limit: the
        // commands to forward need its window.
        static_assert(kAgentWindowWaitMs == 3000, "the line below names the wait");
        WriteLogLine("X_ window not there after 3000 ms");
        WaitUntil(
            kAgentStartWaitMs - kAgentWindowWaitMs,
            [](const void* copy) { return AgentWindowStands(nullptr) || !IsRunning(*static_cast<const FileHandle*>(copy)); },
            &process);
    }
    if (restart && AgentStopSignalled()) {
        // The stop came while the copy started: it goes on to the copy, which then ends.
        const HWND copy = FindAgentWindow();
        WriteLogLine("Stop asked: handed on to the X_ copy");
        if (!copy || !PostMessageA(copy, wm_ShutDown, 0, 0)) {
            // No window to tell: the copy is ended, and its file goes, which it cannot delete itself.
            TerminateProcess(process.get(), kKilledExitCode);
            WaitForSingleObject(process.get(), 5000);
            DeleteFileA(copyPath.c_str());
        }
    }
    return true;
}

void ReportLauncherFailure(const char* what, const std::string& path, DWORD error)
{
    const std::string detail = Concat({what, " ", path, ": ", GetLastErrorText(error)});
    Log("CreateAndRun_Y_Exe: ", detail);
    DebugNote(" CreateAndRun_Y_Exe: ", detail);
    g_ProcessExitCode = kExitRunFailed;
    const bool hidden = HasSwitch("/hide") || (g_OwnPackage && g_OwnPackage->GetSilentFlag());
    if (hidden || !g_OwnPackage)
        return;
    const TGFileInfo& package = *g_OwnPackage;
    ShowErrorBox(0, "The setup could not be prepared in the temporary folder.<P><P>" + VerbatimText(detail),
                 package.GetLangText("Error", "Error"), package.GetLangText("BtnText", kDefaultButtonCaptions),
                 package.GetCharset());
}

// A run that ended with an exception: its lines, and the exit code of a failed run unless one is set.
[[gnu::noinline]] void ReportRunFailure(const std::exception& e) noexcept
{
    try {
        LogException(e, "DoRunStub", "");
    } catch (...) {
    }
    Log("DoRunStub: ", e.what());
    if (g_ProcessExitCode == 0)
        g_ProcessExitCode = kExitRunFailed;
}

} // namespace

// ---- Start-up ----------------------------------------------------------------------------------------

void StubMain()
{
    InstallDebugDevice();
    PreloadSystemLibraries();
    DoRunStub();
}

void DoRunStub()
{
    const std::string commandLine = RawCommandLine();
    const std::string own = GetExeName(false);
    DebugNote(" ==== STUB START ====> ", commandLine, "<");
    try {
        TGFileInfo package(own);
        g_OwnPackage = &package;
        struct Release {
            ~Release() { g_OwnPackage = nullptr; }
        } release;

        ThisIs_AutoUpdateProg = package.GetIsAUAgent();
        LogFileOn = ThisIs_AutoUpdateProg && package.GetFileLogOn();
        if (ThisIs_X_AutoUpdate_Exe())
            SetLogIndent(" X ");
        WriteLogLine("");
        WriteLogLine("");
        Log("=== START === ", own);
        Log("CommandLine=", commandLine);
        Log("Agent Version=", GetExeVersion("", 0, 4));
        DebugNote(" ==== ThisIs_AutoUpdateProg=", BoolText(ThisIs_AutoUpdateProg));

        DoRunStubWin();
    } catch (const std::exception& e) {
        ReportRunFailure(e);
    }
    DebugNote(" ==== STUB END ====> ", commandLine, "<");
    DebugWriteLine("");
    Log("=== EXIT === ", own);
    WriteLogLine("");
}

void DoRunStubWin()
{
    WriteLogLine("DoRunStubWin() --- Start");
    g_MainClassName = MainClassNameOf(ThisIs_AutoUpdateProg, GetExeName(false));
    SetMainTimerHandlers(RunStubSetup, HandleAgentTimer);

    const bool xWasRunning = X_ExeIsRunning();
    Log("X_ExeIsRunning=", BoolText(xWasRunning));
    Log("ThisIs_Plain_AutoUpdate_Exe=", BoolText(ThisIs_Plain_AutoUpdate_Exe()));
    Log("ThisIs_X_AutoUpdate_Exe=", BoolText(ThisIs_X_AutoUpdate_Exe()));

    const StubMode mode = CurrentMode();
    if (OwnClassWindowExists(mode)) {
        Log("Already running: ", g_MainClassName);
        g_ProcessExitCode = kExitAlreadyRunning;
    } else {
        switch (mode) {
        case Mode_PlainAgent:
            CreateAndRun_X_Exe();
            break;
        case Mode_X_Copy:
            WriteLogLine("CheckTestMode");
            CheckTestMode(true);
            ApplyTransientSwitch();
            WriteLogLine("WinMain");
            StubWin::WinMain();
            EndSuccessorOnStop();
            WriteLogLine("DeleteMySelf");
            DeleteMySelf(false);
            break;
        case Mode_SpanLauncher:
            CreateAndRun_Y_Exe();
            break;
        case Mode_Y_Copy:
            StubWin::WinMain();
            DeleteMySelf(true);
            break;
        case Mode_SetupStub:
            StubWin::WinMain();
            break;
        }
    }
    if (mode == Mode_PlainAgent)
        HandleParamOK(xWasRunning);
    WriteLogLine("DoRunStubWin() --- End");
}

// ---- Modes ---------------------------------------------------------------------------------------------

HWND FindAgentWindow()
{
    const std::string agent = OwnAgentExeName();
    if (agent.empty())
        return nullptr;
    return FindWindowOfProgram(AgentCopyClassName(agent), AgentCopyPath());
}

bool X_ExeIsRunning()
{
    return FindAgentWindow() != nullptr;
}

bool ThisIs_Plain_AutoUpdate_Exe()
{
    return ThisIs_AutoUpdateProg && OwnNameIsAgent("");
}

bool ThisIs_X_AutoUpdate_Exe()
{
    return ThisIs_AutoUpdateProg && OwnNameIsAgent(kXPrefix);
}

bool IsSpanCdLauncher()
{
    return g_OwnPackage && g_OwnPackage->GetSpanCD() && SwitchNumber("/SpanCdLvl=", 1) == 1;
}

bool IsSpanCdCopy()
{
    return SwitchNumber("/SpanCdLvl=", 1) == 2;
}

// ---- Copies ----------------------------------------------------------------------------------------------

void CreateAndRun_X_Exe()
{
    WriteLogLine("CreateAndRun_X_Exe() --- Start");
    const std::string zz = SwitchText("/_ZZ=");
    DebugNote(" CreateAndRun_X_Exe-1 ", zz);
    const bool restart = zz == "99";
    if (ThisIs_AutoUpdateProg && (restart || !X_ExeIsRunning()) && OwnNameIsAgent("")) {
        DebugNote(" CreateAndRun_X_Exe-2");
        if (!MakeAndStartAgentCopy(restart)) {
            WriteLogLine("CreateAndRun_X_Exe() --- End");
            return;  // a stopped restart: no copy is to run
        }
    }
    if (!X_ExeIsRunning()) {
        WriteLogLine("No X_ copy runs");
        g_ProcessExitCode = kExitRunFailed;
    }
    WriteLogLine("CreateAndRun_X_Exe() --- End");
}

void CreateAndRun_Y_Exe()
{
    const std::string own = GetExeName(false);
    const std::string copyPath = Concat({GetSetupTempDir(), "\\", kYPrefix, ExtractFileName(own)});
    if (!CopyFileA(own.c_str(), copyPath.c_str(), FALSE)) {
        const DWORD error = GetLastError();
        RemoveSetupTempDir();
        ReportLauncherFailure("Cannot copy the setup to", copyPath, error);
        return;
    }
    const std::string commandLine = YCopyCommandLine(copyPath, GetCmdLineArgs(), own);
    DebugNote(" CreateAndRun_Y_Exe ", commandLine);
    DWORD error = 0;
    const FileHandle copy = StartHidden(copyPath, commandLine, error);
    if (!copy) {
        RemoveSetupTempDir();
        ReportLauncherFailure("Cannot start", copyPath, error);
        return;
    }
    // The copy runs from the folder and its self-deletion removes it: the copy holds it from here on,
    // as this process did, until it ends.
    ShareWorkFolderHold(copy.get());
}

void HandleParamOK(bool xWasRunning)
{
    WriteLogLine("HandleParamOK() --- Start");
    const std::string target = Concat({GetExeDir(true), kXPrefix, OwnFileName()});
    const std::vector<ForwardPost> posts = PlanForwardPosts(GetCmdLineArgs(), xWasRunning);
    if (!posts.empty()) {
        const HWND agent = IsExistingFile(target) ? FindAgentWindow() : nullptr;
        for (const ForwardPost& post : posts) {
            WriteLogLine({"PostProcessMessage(", post.name, ") to: ", target, post.detail});
            // A stop also reaches a successor that waits to make its copy: the copy that gets the
            // message may be just going.
            const bool signalled = post.stop && SignalAgentStop(true);
            const bool posted = agent && PostMessageA(agent, post.msg, post.wParam, post.lParam);
            if (!posted && !signalled) {
                Log("Not delivered: ", post.name);
                g_ProcessExitCode = kExitRunFailed;
            }
        }
    }
    WriteLogLine("HandleParamOK() --- End");
}

// ---- Pure parts --------------------------------------------------------------------------------------

bool IsAgentFileName(const std::string& ownName, const std::string& agentExeName, std::string_view prefix)
{
    const std::string agent = TrimText(agentExeName);
    return !agent.empty() && SameTrimmedText(ownName, Concat({prefix, agent}));
}

StubMode DecideStubMode(bool agentFlag, bool spanCdFlag, const std::string& ownName,
                        const std::string& agentExeName, const std::string& args)
{
    if (agentFlag && IsAgentFileName(ownName, agentExeName, ""))
        return Mode_PlainAgent;
    if (agentFlag && IsAgentFileName(ownName, agentExeName, kXPrefix))
        return Mode_X_Copy;
    const int64_t level = SwitchInt64Of(args, "/SpanCdLvl=", 1);
    if (spanCdFlag && level == 1)
        return Mode_SpanLauncher;
    if (level == 2 && StartsWithText(kYPrefix, TrimText(ownName), false))
        return Mode_Y_Copy;
    return Mode_SetupStub;
}

std::string MainClassNameOf(bool agentFlag, const std::string& programPath)
{
    return MainClassNameFor(agentFlag ? Concat({".AutoUpdate.", ExtractBaseName(programPath, false)}) : programPath);
}

std::string AgentCopyClassName(const std::string& agentExeName)
{
    return MainClassNameFor(Concat({".AutoUpdate.", kXPrefix, ExtractBaseName(TrimText(agentExeName), false)}));
}

std::string XCopyCommandLine(const std::string& copyPath, const std::string& transient, const std::string& delay)
{
    const std::string_view transientSwitch = transient.empty() ? "" : " /TRANSIENTx=";
    const std::string_view delaySwitch = delay.empty() ? "" : " /SleepX=";
    return Concat({"\"", copyPath, "\"", transientSwitch, transient, delaySwitch, delay});
}

std::string YCopyCommandLine(const std::string& copyPath, const std::string& launcherArgs,
                             const std::string& launcherPath)
{
    const std::string args = Concat({RemoveSpanSwitches(launcherArgs), " /SpanCdLvl=2 /SpanDiskFName1=\"", launcherPath,
                                     ".001\" /OriginExe=\"", launcherPath, "\""});
    return Concat({"\"", copyPath, "\" ", TrimText(args)});
}

std::string RemoveSpanSwitches(const std::string& args)
{
    static const char* const kNames[] = {"SpanCdLvl=", "SpanDiskFName1="};
    const auto isSpanSwitchAt = [&](size_t i) {
        if (!IsSwitchPrefix(args[i]) || (i > 0 && !IsBlank(args[i - 1])))
            return false;
        for (const char* name : kNames)
            if (StartsWithText(name, args.substr(i + 1), true))
                return true;
        return false;
    };
    std::string out;
    bool quoted = false;
    size_t i = 0;
    while (i < args.size()) {
        if (!quoted && isSpanSwitchAt(i)) {
            // The value runs to the next switch outside quotes; the blanks before that switch go too.
            bool inValueQuotes = false;
            size_t j = i + 1;
            for (; j < args.size(); ++j) {
                if (args[j] == '"')
                    inValueQuotes = !inValueQuotes;
                else if (!inValueQuotes && IsBlank(args[j]) && j + 1 < args.size() && IsSwitchPrefix(args[j + 1]))
                    break;
            }
            while (j < args.size() && IsBlank(args[j]))
                ++j;
            i = j;
            continue;
        }
        if (args[i] == '"')
            quoted = !quoted;
        out += args[i++];
    }
    return TrimText(out);
}

std::vector<ForwardPost> PlanForwardPosts(const std::string& args, bool xWasRunning)
{
    std::vector<ForwardPost> posts;
    const auto add = [&posts](UINT msg, WPARAM wParam, LPARAM lParam, const char* name, std::string detail) {
        ForwardPost& post = posts.emplace_back();
        post.msg = msg;
        post.wParam = wParam;
        post.lParam = lParam;
        post.name = name;
        post.detail = std::move(detail);
    };
    // The window takes both numbers as 32-bit values: a larger one is read as the largest, never wrapped
    // (to 0, a stop at once, or to a negative, no stop at all).
    const int64_t stop = std::min<int64_t>(SwitchInt64Of(args, "/STOP=", -1), INT32_MAX);
    if (stop >= 0) {
        add(wm_ShutDown, static_cast<WPARAM>(stop), 0, "wm_ShutDown", "");
        posts.back().stop = true;
    }
    const std::string monitor = SwitchValueOf(args, "/WM_MSG=", "");
    if (!monitor.empty()) {
        const std::string enclosed = Concat({":", monitor, ":"});
        const int64_t window = SUB::GetInt64(enclosed, 0, 0);
        const int64_t messageId = SUB::GetInt64(enclosed, 1, 0);
        add(wm_LocalMsg, static_cast<WPARAM>(window), static_cast<LPARAM>(messageId), "wm_LocalMsg",
            Concat({" - ", enclosed}));
    }
    const int64_t test = std::min<int64_t>(SwitchInt64Of(args, "/TEST=", -1), INT32_MAX);
    if (test >= 0) {
        add(wm_AgentMsg, AU_PerformUpdateCycle, static_cast<LPARAM>(test), "wm_AgentMsg",
            Concat({" - AU_PerformUpdateCycle (", std::to_string(test), ")"}));
        if (!xWasRunning && test > 0)
            add(wm_ShutDown, 2, 0, "wm_ShutDown", "");
    }
    return posts;
}

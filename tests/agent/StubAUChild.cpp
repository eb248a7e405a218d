// The update agent's steps run for real (see StubAUChild.h).
#include "StubAUChild.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <commctrl.h>

#include "Common.h"
#include "KDebug.h"
#include "KMsgBox.h"
#include "MsgBoxDriver.h"
#include "PackX.h"
#include "ProcessViewer.h"
#include "InetHTTP.h"
#include "StubAU_cycle.h"
#include "StubAU_inform.h"
#include "StubAU_update.h"
#include "StubGlob.h"
#include "StubInformDlg.h"
#include "StubSettings.h"
#include "StubWin.h"
#include "StubWindowStandIn.h"
#include "TestSupport.h"
#include "Utils.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace stub_au_test {

namespace {

// The message id the monitor window below takes its notifications on; the child names it as
// MonitorMsg, so each notification the agent posts reaches MonitorProc as this message.
constexpr UINT kMonitorMsg = WM_APP + 0x41;
constexpr char kTrapAbove[] = "Program.exe";  // beside "Program Dir"
constexpr char kTrapBeside[] = "My.exe";      // beside "My Prod"

// The buffer has room for the largest environment value. GetEnvironmentVariableA returns the
// length without the terminator when the value fits, the needed size when it does not, and 0 when
// the variable is missing, so only n < size is kept and every other case gives "".
std::string EnvText(const char* name)
{
    std::string value(32768, '\0');
    const DWORD n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(n < value.size() ? n : 0);
    return value;
}

// Empty text gives no items rather than one empty item, so an unset AU_ANSWERS means no answers.
// Otherwise empty fields are kept: "a||b" gives "a", "", "b", and a trailing delimiter gives a
// trailing "".
std::vector<std::string> Split(const std::string& text, char delimiter)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(delimiter, from);
        items.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return items;
        from = at + 1;
    }
}

// Line breaks become a literal "\n" so that a value stays on its one report line, and tabs become
// spaces because tabs separate a box line's fields; RunStep turns "\n" back into line breaks.
std::string OneLine(const std::string& text)
{
    std::string line = ReplaceAll(text, "\r\n", "\n");
    line = ReplaceAll(line, "\n", "\\n");
    return ReplaceChar(line, '\t', ' ');
}

// ---- The child ----

// Records the monitor notifications that reach it.
std::vector<std::string> g_notifications;
int g_destroyPosts = 0;
WNDPROC g_standInProc = nullptr;

// Each notification is recorded as "wParam:lParam"; for example, the start of the info download is
// "40:1".
LRESULT CALLBACK MonitorProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kMonitorMsg) {
        g_notifications.push_back(std::to_string(wParam) + ":" + std::to_string(lParam));
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// A stop that arrives while the step runs (AU_STOP_AFTER_MS): the countdown set to 0, as wm_ShutDown does.
void CALLBACK StopArrives(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The timer is a one-shot: it is killed before the stop is set. Being a thread timer, it only
    // fires while the step's thread pumps messages.
    KillTimer(nullptr, timer);
    StopCountdown = 0;
}

// Counts the WM_DESTROY messages that reach the main window: the child ends without destroying it, so
// each of them was posted. A close request is handled as the main window handles it.
LRESULT CALLBACK CountingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY)
        ++g_destroyPosts;
    // A stop goes to the stub's own handler, as the main window's does.
    if (msg == wm_ShutDown) {
        // The countdown comes in wParam, as with the real main window.
        RequestAgentStop(static_cast<int32_t>(wParam));
        return 0;
    }
    // A close request goes to the stub's own handler, which refuses the first one as the main window does.
    if (msg == WM_CLOSE && !CloseMainWindow())
        return 0;
    return CallWindowProcA(g_standInProc, wnd, msg, wParam, lParam);
}

// Each round ends one process found at path and waits up to 5 s for it to go. It returns once none
// is found, giving up after 20 rounds.
void KillProduct(const std::string& path)
{
    for (int i = 0; i < 20; ++i) {
        const DWORD pid = FindPidInProcessList(path, true, false);
        if (pid == 0)
            return;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
}

// Answers every box and announcement window of the step's thread, in order, and watches whether the
// main window ever shows.
class Answerer {
public:
    // The watching thread starts at once, so the answerer must be made before the step runs.
    // AU_STOP_AT and the log path are read only here.
    Answerer(DWORD threadId, std::vector<std::string> answers, const std::string& productPath)
        : threadId_(threadId), answers_(std::move(answers)), productPath_(productPath),
          stopAt_(EnvText("AU_STOP_AT")), logPath_(GetLogFilePath())
    {
        thread_ = std::thread([this] { Loop(); });
    }
    ~Answerer() { Stop(); }

    // The loop checks stop_ on each round, so join waits at most for the box being answered. A
    // second call, as the destructor makes, finds the thread no longer joinable.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The lines are copied under the lock because the watching thread may still be appending.
    std::vector<std::string> Lines() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool MainShown() const { return mainShown_; }
    // How many boxes or windows stayed open after their answer, so that the answerer closed them.
    int Forced() const { return forced_; }
    // The main bar's states while the step ran, as "position/maximum", each change once.
    std::string BarStates() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return barStates_;
    }
    // What a second program's attempt to put AU_SWAP_WITH in place of AU_SWAP_TARGET came to ("" when
    // no answer asked for it).
    std::string Swap() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return swap_;
    }

private:
    // The 50 ms timeouts keep a busy step thread from holding up the watcher; a missed reading is
    // simply skipped. PBM_GETRANGE with FALSE gives the upper limit. Only changes are appended, so
    // readings 0/100, 0/100, 40/100 give "0/100,40/100".
    void WatchBar()
    {
        if (!MainBar)
            return;
        DWORD_PTR position = 0, maximum = 0;
        if (!SendMessageTimeoutA(MainBar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 50, &position) ||
            !SendMessageTimeoutA(MainBar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 50, &maximum))
            return;
        const std::string state = std::to_string(static_cast<int>(position)) + "/" + std::to_string(static_cast<int>(maximum));
        const std::lock_guard<std::mutex> lock(mutex_);
        if (state != lastBar_)
            barStates_ += (barStates_.empty() ? "" : ",") + state;
        lastBar_ = state;
    }

    // A stop (an uninstaller's "/STOP=0") posted to the agent once its log holds a message that
    // begins with AU_STOP_AT.
    void StopWhenLogged()
    {
        // Once its message has been seen, stopAt_ is emptied, so the stop is posted once.
        if (stopAt_.empty())
            return;
        // The whole log is read again on each round of the loop.
        for (const std::string& line : Split(ReplaceAll(ReadBytes(logPath_), "\r\n", "\n"), '\n')) {
            // The message stands after the time stamp, the thread id and the indent "|".
            const size_t bar = line.find('|');
            if (bar != std::string::npos && line.compare(bar + 1, stopAt_.size(), stopAt_) == 0) {
                PostMessageA(MainWnd, wm_ShutDown, 0, 0);
                stopAt_.clear();
                return;
            }
        }
    }

    // next indexes answers_, which are used one per box or window, in the order they appear.
    void Loop()
    {
        size_t next = 0;
        while (!stop_) {
            StopWhenLogged();
            // mainShown_ is only ever set, so it records whether the window showed at any time,
            // while the report's mainVisible is read at the end.
            if (MainWnd && IsWindowVisible(MainWnd))
                mainShown_ = true;
            WatchBar();
            std::string kind = "box";
            // A message box is looked for first and an announcement window only when none is open.
            HWND box = FindMsgBoxOfThread(threadId_, kMsgBoxClass);
            if (!box) {
                kind = "inform";
                box = FindMsgBoxOfThread(threadId_, kInformClass);
            }
            if (!box) {
                Sleep(5);
                continue;
            }
            DWORD_PTR ignored = 0;
            // WM_NULL with a long timeout returns only once the box's thread has handled what it
            // had queued, so the box is built before its title, buttons and text are read.
            SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
            const MsgBoxView view(box, threadId_);
            std::string buttons;
            std::vector<HWND> buttonWindows = view.Buttons();
            for (HWND button : buttonWindows) {
                std::string caption = GetWindowCaption(button);
                caption = ReplaceAll(caption, "&", "");
                buttons += (buttons.empty() ? "" : "|") + caption;
            }
            // Once the answers run out, each further box gets "close!", which Act closes with
            // WM_CLOSE unless a button has that caption.
            const std::string answer = next < answers_.size() ? answers_[next++] : "close!";
            // The fields are kind, title, whether the close command is grey, button captions
            // joined by "|", the answer and the text; RunStep needs all six.
            const std::string line = kind + "\t" + view.Title() + "\t" + (view.CloseCommandGrey() ? "1" : "0") + "\t" +
                                     buttons + "\t" + answer + "\t" + OneLine(view.PaneText());
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
            Act(view, buttonWindows, answer);
            // A box that is still visible 10 s after its answer is counted as forced and sent
            // WM_CLOSE.
            const DWORD start = GetTickCount();
            while (IsWindow(box) && IsWindowVisible(box) && GetTickCount() - start < 10000)
                Sleep(5);
            if (IsWindow(box) && IsWindowVisible(box)) {
                ++forced_;
                PostMessageA(box, WM_CLOSE, 0, 0);
            }
        }
    }

    // Tries to replace, then delete, then overwrite the target, as another program could; the first
    // that succeeds is reported, "refused" when none does.
    static std::string TrySwap(const std::string& target, const std::string& with)
    {
        // The replacement goes through a staged copy so that the target changes in one move. If
        // the move fails, the staged file is removed before the other attempts.
        const std::string staged = target + ".staged";
        if (CopyFileA(with.c_str(), staged.c_str(), FALSE) &&
            MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return "replaced";
        DeleteFileA(staged.c_str());
        if (DeleteFileA(target.c_str()))
            return "deleted";
        const HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            // "changed" is seven bytes.
            WriteFile(file, "changed", 7, &written, nullptr);
            CloseHandle(file);
            return "written";
        }
        return "refused";
    }

    // Prefixes are taken in this order and combine: "swap+stop+Yes" tries the swap, sends a stop,
    // then clicks Yes. SendMessageTimeout returns only after the main window has handled the stop
    // or close, so the click comes after it.
    void Act(const MsgBoxView& view, const std::vector<HWND>& buttons, std::string answer)
    {
        if (answer.rfind("swap+", 0) == 0) {
            const std::string outcome = TrySwap(EnvText("AU_SWAP_TARGET"), EnvText("AU_SWAP_WITH"));
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                swap_ = outcome;
            }
            answer = answer.substr(5);
        }
        if (answer.rfind("stop+", 0) == 0) {
            // A stop (an uninstaller's "/STOP=0") reaches the agent while the box is open.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(MainWnd, wm_ShutDown, 0, 0, SMTO_NORMAL, 10000, &ignored);
            answer = answer.substr(5);
        }
        if (answer.rfind("close+", 0) == 0) {
            // The user closes the agent's window while the box is open; the box's loop handles it.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(MainWnd, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &ignored);
            answer = answer.substr(6);
        }
        // With "none" the box stays open; only the 10 s wait in Loop then closes it, counted as
        // forced.
        if (answer == "none")
            return;  // nobody answers
        // The product is ended before OK is clicked, so the agent sees it gone once the box
        // returns.
        if (answer == "kill+OK") {
            KillProduct(productPath_);
            answer = "OK";
        }
        // Captions are compared with their "&" accelerators removed, as they are listed in the
        // report.
        for (HWND button : buttons)
            if (ReplaceAll(GetWindowCaption(button), "&", "") == answer) {
                view.Click(button);
                return;
            }
        // When no button has the answer's caption, the box gets a close request instead.
        PostMessageA(view.Box(), WM_CLOSE, 0, 0);
    }

    DWORD threadId_;
    std::vector<std::string> answers_;
    std::string productPath_;
    // The flags and counter are atomic because the test thread reads them while the watcher writes
    // them; the strings and lines below are guarded by mutex_. stopAt_ and next are touched by the
    // watcher alone.
    std::atomic<bool> stop_{false};
    std::atomic<bool> mainShown_{false};
    std::atomic<int> forced_{0};
    std::string stopAt_;
    std::string logPath_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string barStates_, lastBar_;
    std::string swap_;
    std::thread thread_;
};

// The connection test of a machine without a network (Wine always reports one).
bool NoConnection(std::string& errText)
{
    // Always reports no connection, with a fixed error text.
    errText = "The network is down.";
    return false;
}

// Gives 0 when the counters cannot be read. The peak never falls, so peakGrowth is never negative.
SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

// Three rounds with short sleeps, so that messages posted while the step ended, such as
// notifications, reach their windows before the report is made.
void PumpAll()
{
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(20);
    }
}

} // namespace

// Only a child started by RunStep has a report path; otherwise it returns at once and the test
// skips.
void RunAgentChildIfAsked()
{
    const std::string reportPath = ChildReportPath();
    if (reportPath.empty())
        return;
    // The debug lines (written to standard output while no viewer device is installed) go to a file
    // beside the report.
    std::fflush(stdout);
    // Standard output is sent to the ".out" file after flushing, so that no earlier output goes
    // there.
    std::freopen((reportPath + ".out").c_str(), "w", stdout);
    std::string report;
    // Each value is turned into one line, so every key stays on one "key=value" line.
    auto put = [&report](const std::string& key, const std::string& value) {
        report += key + "=" + OneLine(value) + "\r\n";
    };

    // The globals are set from the environment before any window or step runs. AU_STOP defaults to
    // -1, meaning no stop, because a stop is any countdown from 0 up.
    g_OwnPackage = new TGFileInfo(GetExeName(false));
    ThisIs_AutoUpdateProg = true;
    LogFileOn = true;
    SetLogIndent("|");
    TestMode = EnvText("AU_TESTMODE") == "1";
    TestModeURL = EnvText("AU_TESTURL");
    CycleMode = static_cast<int32_t>(TextToInt64Def(EnvText("AU_CYCLE"), 0));
    StopCountdown = static_cast<int32_t>(TextToInt64Def(EnvText("AU_STOP"), -1));
    MainLoopEnded = EnvText("AU_LOOP_ENDED") == "1";
    if (!EnvText("AU_OVERRIDES").empty())
        ParseTransientList(EnvText("AU_OVERRIDES"));

    StubWindowStandIn window(10, 10, false, true);
    g_standInProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = MonitorProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "StubAUChildMonitor";
    RegisterClassA(&wc);
    // A hidden window of this process; naming it as MonitorWnd makes the agent post its
    // notifications here.
    MonitorWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    MonitorMsg = kMonitorMsg;

    const std::string op = EnvText("AU_OP");
    // Timer id 0 with no window makes a new thread timer that calls StopArrives.
    if (!EnvText("AU_STOP_AFTER_MS").empty())
        SetTimer(nullptr, 0, static_cast<UINT>(TextToInt64Def(EnvText("AU_STOP_AFTER_MS"), 0)), StopArrives);
    // Watches this thread's boxes, which the step opens, while the step runs on this thread.
    Answerer answerer(GetCurrentThreadId(), Split(EnvText("AU_ANSWERS"), '|'), EnvText("AU_PRODUCT"));
    if (op == "download") {
        // The text starts non-empty so that the report shows whether the download set or cleared
        // it.
        std::string errText = "not emptied";
        const SIZE_T peakBefore = PeakWorkingSet();
        const bool ok = DownloadFileAU(EnvText("AU_BASE"), EnvText("AU_NAME"),
                                       static_cast<uint8_t>(TextToInt64Def(EnvText("AU_KIND"), 0)), errText);
        put("peakGrowth", std::to_string(PeakWorkingSet() - peakBefore));
        put("result", ok ? "1" : "0");
        put("errText", errText);
    } else if (op == "update") {
        put("result", PerformAutoUpdate() ? "1" : "0");
    } else if (op == "restart") {
        ReStartAutoUpdateExe();
    } else if (op == "inform") {
        put("result", PerformAutoInform() ? "1" : "0");
    } else if (op == "shot") {
        if (EnvText("AU_OFFLINE") == "1")
            SetConnectionTest(NoConnection);
        PerformShot();
    } else if (op == "shutdown") {
        // The folders are set before the product path is resolved.
        SetInstallFolders(GetTargetDir(), GetSharedDir(), GetAuxiliaryDir());
        const std::string path = ResolveProductPath(GetRunningProcess());
        const int64_t start = PerfMilliseconds();
        const std::string closeWait = EnvText("AU_CLOSE_WAIT_MS");
        // Without AU_CLOSE_WAIT_MS the call takes its own default wait.
        const ProductShutDown result =
            closeWait.empty() ? ShutDownProduct(path, GetShutDownMethod())
                              : ShutDownProduct(path, GetShutDownMethod(),
                                                static_cast<uint32_t>(TextToInt64Def(closeWait, 0)));
        put("elapsedMs", std::to_string(PerfMilliseconds() - start));
        put("path", path);
        put("state", std::to_string(result.state));
        put("abandoned", result.abandoned ? "1" : "0");
        if (EnvText("AU_RESTART") == "1")
            put("started", StartProduct(path) ? "1" : "0");
    } else {
        put("error", "unknown step " + op);
    }
    // Messages are pumped before the answerer stops, so late boxes and notifications are still
    // recorded.
    PumpAll();
    answerer.Stop();

    for (const std::string& line : answerer.Lines())
        report += "box=" + line + "\r\n";
    std::string notifications;
    for (const std::string& n : g_notifications)
        notifications += (notifications.empty() ? "" : ",") + n;
    put("notify", notifications);
    put("mainShown", answerer.MainShown() ? "1" : "0");
    put("forced", std::to_string(answerer.Forced()));
    // The main window's visibility at the end, set apart from mainShown.
    put("mainVisible", MainWnd && IsWindowVisible(MainWnd) ? "1" : "0");
    put("bar", answerer.BarStates());
    put("swap", answerer.Swap());
    put("pid", std::to_string(GetCurrentProcessId()));
    put("label", GetWindowCaption(StatusLabel));
    put("phase", std::to_string(GetAUPhase()));
    put("version", std::to_string(GetVersionOriginal()));
    put("destroyPosts", std::to_string(g_destroyPosts));
    WriteBytes(reportPath, report);
    FlushDebugBuffer();
    std::fflush(stdout);
    // The process ends here with code 0 after the report and debug output are written, so the test
    // run in this process goes no further.
    ExitProcess(0);
}

// ---- The test's part ----

std::string FixturePath(const std::string& name)
{
    return SystemRun::Fixture("StubAU\\" + name);
}

// "<missing>" tells an absent key apart from an empty value.
std::string StepResult::Value(const std::string& key) const
{
    const auto it = values.find(key);
    return it == values.end() ? std::string("<missing>") : it->second;
}

// Keeps the lines that begin with the child's pid and a space, without the pid: with pid "4242",
// "4242 |msg" gives " |msg".
std::vector<std::string> StepResult::DebugLines() const
{
    std::vector<std::string> lines;
    const std::string pid = Value("pid");
    for (const std::string& line : debug)
        if (line.rfind(pid + " ", 0) == 0)
            lines.push_back(line.substr(pid.size()));
    return lines;
}

std::string StepResult::Diagnostics() const
{
    std::string text = "exit code " + std::to_string(exitCode) + "\n";
    for (const auto& [key, value] : values)
        text += key + "=" + value + "\n";
    for (const std::string& line : debug)
        text += line + "\n";
    return text;
}

AgentFolder::AgentFolder(const std::string& tag) : run_(tag, 300000)
{
    prod_ = run_.ProgramDir() + "\\My Prod";
    CreateDirectoryA(prod_.c_str(), nullptr);
    const std::string base = ExtractBaseName(OwnProgramPath(), false);
    CopyFileA(FixturePath(base + "_agent.exe").c_str(), AgentPath().c_str(), FALSE);
    CopyFileA(VizavaStandInPath().c_str(), InProd(kAgentName).c_str(), FALSE);
    CopyFileA(VizavaStandInPath().c_str(), (run_.ProgramDir() + "\\" + kTrapBeside).c_str(), FALSE);
    CopyFileA(VizavaStandInPath().c_str(), (run_.Root() + "\\" + kTrapAbove).c_str(), FALSE);
    // VersionOriginal 100 sits below the 200 of UpdateInfoText. The short texts let a test match
    // what a box shows, and the target folder is "My Prod".
    WriteBytes(OriginalPath(), "[OriginalSetup]\r\n"
                               "VersionOriginal=100\r\n"
                               "[Directories]\r\n"
                               "TargetDir=" + prod_ + "\r\n"
                               "[MsgBox]\r\n"
                               "Error=Err Cap\r\n"
                               "Confirm=Conf Cap\r\n"
                               "Attention=Att Cap\r\n"
                               "[AutoUpdate]\r\n"
                               "s3=Stopped.\r\n"
                               "s4=Not there.\r\n"
                               "s5=No download.\r\n"
                               "s11=Get PROG_NAME?\r\n"
                               "s12=<P>Installs at once.\r\n"
                               "s13=<P>Asks again.\r\n"
                               "s18=<P>Forced.\r\n"
                               "s19=<P>Forced, asks again.\r\n"
                               "s14=Install PROG_NAME now?\r\n"
                               "s20=Installing PROG_NAME.\r\n"
                               "s15=Close PROG_NAME first.\r\n"
                               "s16=PROG_NAME is updated.\r\n"
                               "s17=<P>Restart PROG_NAME?\r\n"
                               "s32=Fetching the update\r\n");
}

void AgentFolder::WriteInfo(const std::string& text) const
{
    WriteBytes(InfoPath(), text);
}

void AgentFolder::AppendOriginal(const std::string& text) const
{
    // The text goes at the end of the file, after the sections written by the constructor.
    WriteBytes(OriginalPath(), ReadBytes(OriginalPath()) + text);
}

// Each step gets its own numbered report. The GTEST_FILTER entry makes the started copy run only
// StubAUChild.Run.
StepResult AgentFolder::RunStep(const std::string& op, const ChildEnv& env, const std::vector<std::string>& answers,
                                DWORD timeoutMs)
{
    const std::string reportPath = run_.RecordsDir() + "\\report" + std::to_string(++steps_) + ".txt";
    std::string joined;
    for (const std::string& answer : answers)
        joined += (joined.empty() ? "" : "|") + answer;
    SystemRun::StartOptions options;
    options.env = env;
    options.env.push_back({"GTEST_FILTER", "StubAUChild.*"});
    options.env.push_back({"STUB_CHILD_REPORT", reportPath});
    options.env.push_back({"AU_OP", op});
    options.env.push_back({"AU_ANSWERS", joined});

    StepResult result;
    const ProcessRef process = run_.StartProgram(AgentPath(), "", options);
    // A failed start or a step past timeoutMs gives an empty result, whose values all read
    // "<missing>".
    if (!process.Valid() || !run_.WaitOrKill(process, timeoutMs))
        return result;
    // The exit code is -1 when none could be read.
    result.exitCode = static_cast<long>(process.ExitCode().value_or(static_cast<DWORD>(-1)));
    for (const std::string& line : Split(ReplaceAll(ReadBytes(reportPath + ".out"), "\r\n", "\n"), '\n'))
        result.debug.push_back(line);
    const std::string report = ReadBytes(reportPath);
    // Lines without "=" are skipped, and box lines with fewer than six fields are dropped. A
    // repeated key keeps its last value.
    for (const std::string& line : Split(ReplaceAll(report, "\r\n", "\n"), '\n')) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "box") {
            const std::vector<std::string> f = Split(value, '\t');
            if (f.size() < 6)
                continue;
            BoxSeen box;
            box.kind = f[0];
            box.title = f[1];
            box.grey = f[2] == "1";
            box.buttons = Split(f[3], '|');
            box.answer = f[4];
            box.text = ReplaceAll(f[5], "\\n", "\n");
            result.boxes.push_back(box);
        } else if (key == "notify") {
            result.notifications = Split(value, ',');
        } else {
            result.values[key] = value;
        }
    }
    return result;
}

// Paths are compared without regard to letter case.
std::vector<VizavaRun> AgentFolder::VizavaRunsAt(const std::string& exePath) const
{
    std::vector<VizavaRun> runs;
    for (const VizavaRun& r : run_.VizavaRuns())
        if (UpperText(r.exePath) == UpperText(exePath))
            runs.push_back(r);
    return runs;
}

std::vector<VizavaRun> AgentFolder::TrapRuns() const
{
    std::vector<VizavaRun> runs = VizavaRunsAt(run_.ProgramDir() + "\\" + kTrapBeside);
    for (const VizavaRun& r : VizavaRunsAt(run_.Root() + "\\" + kTrapAbove))
        runs.push_back(r);
    return runs;
}

// Keeps what follows the first "|" of each line, the part StopWhenLogged matches.
std::vector<std::string> AgentFolder::LogMessages() const
{
    std::vector<std::string> messages;
    for (const std::string& line : Split(ReplaceAll(ReadBytes(InProd(kLogName)), "\r\n", "\n"), '\n')) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos)
            messages.push_back(line.substr(bar + 1));
    }
    return messages;
}

bool HasMessage(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m == text)
            return true;
    return false;
}

// Only GET requests are counted; other methods for the name add nothing.
size_t Gets(const ServedFolder& served, const std::string& name)
{
    size_t count = 0;
    for (const ServedRequest& request : served.RequestsFor(name))
        count += request.method == "GET";
    return count;
}

// ---- The update run ----

namespace {

std::string Flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

std::string UpdateInfoText(const std::string& url, const Switches& s)
{
    // Builds the [NewSetup] section of an info file with version 200, which is above the
    // original's 100, and the switches as "1" or "0".
    return "[NewSetup]\r\n"
           "DownloadURL_UPDATE=" + url + "\r\n"
           "NameOfUpdateFile=" + kUpdateName + "\r\n"
           "ProgramName=Widget Pro\r\n"
           "VersionNew=200\r\n"
           "RunningProcess=" + s.runningProcess + "\r\n"
           "ShutDownMethod=" + s.method + "\r\n"
           "RequestConfirmationBeforeDownload=" + Flag(s.confirmDownload) + "\r\n"
           "RequestConfirmationBeforeDownloadForce=" + Flag(s.confirmDownloadForce) + "\r\n"
           "RequestConfirmationBeforeInstall=" + Flag(s.confirmInstall) + "\r\n"
           "RequestConfirmationBeforeInstallForce=" + Flag(s.confirmInstallForce) + "\r\n"
           "InformFinish=" + Flag(s.informFinish) + "\r\n"
           "RestartProcess=" + Flag(s.restart) + "\r\n"
           "BackgroundUpdate=" + Flag(s.background) + "\r\n";
}

Product::Product(AgentFolder& agent, const std::string& folder, const std::string& mode, int closeMs)
    : agent_(agent)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    path_ = folder + "\\Product.exe";
    CopyFileA(ProductStandInPath().c_str(), path_.c_str(), FALSE);
    // With an empty mode the product file is only put in place, not started.
    if (mode.empty())
        return;
    process_ = agent.Run().StartProgram(path_, "/PS_MODE=" + mode + " /PS_CLOSE_MS=" + std::to_string(closeMs));
    WindowQuery query;
    query.processId = process_.Id();
    query.title = "Product Stand-in";
    window_ = WaitForTopWindow(query, 20000);
}

std::vector<ProductStart> Product::Starts(size_t expected) const
{
    std::vector<ProductStart> starts;
    // Polls about every 100 ms, up to 50 times, until expected starts are seen; it returns what it
    // found either way.
    for (int i = 0; i < 50; ++i) {
        starts.clear();
        for (const ProductStart& s : agent_.Run().ProductStarts())
            if (UpperText(s.exePath) == UpperText(path_))
                starts.push_back(s);
        if (starts.size() >= expected)
            break;
        Sleep(100);
    }
    return starts;
}

std::vector<VizavaRun> SetupRuns(AgentFolder& agent)
{
    std::vector<VizavaRun> runs;
    for (const VizavaRun& r : agent.Run().VizavaRuns())
        if (StartsWithText(agent.Run().TempDir() + "\\", r.exePath, true))
            runs.push_back(r);
    return runs;
}

} // namespace stub_au_test

// The entry of the agent copy in each program that uses these helpers: the test runs a copy of its own
// program with this test as the filter.
TEST(StubAUChild, Run)
{
    // In the agent copy this call ends the process; in a plain test run it returns, and the test
    // is skipped.
    stub_au_test::RunAgentChildIfAsked();
    GTEST_SKIP() << "runs only as the agent";
}

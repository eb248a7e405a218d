// The stub state, the log file (in copies of this program named as an agent and its X_ copy, each in
// a folder of its own) and the notifications to a monitor window.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildRun.h"
#include "Handles.h"
#include "KProgBar.h"
#include "StubGlob.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// Reads a variable of this process's environment into a 1024-byte buffer. An unset variable and a
// value too long for the buffer both come back as an empty string. For a long value the call
// returns the size it needs, which is at least 1024.
std::string Env(const char* name)
{
    char buf[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n < sizeof buf ? std::string(buf, n) : std::string();
}

// Cuts text at each CRLF. A tail with no CRLF after it is kept with "<no line end>" appended, so a
// torn last line shows in counts and failure messages. For example "a\r\nb" gives {"a", "b<no line
// end>"}, "a\r\n" gives {"a"} and "" gives nothing.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start) + "<no line end>");
    return lines;
}

// Child: writes an empty log line and then STUB_LOG_LINES lines "<tag> <n>", once the event
// STUB_LOG_GO (when named) is set, having set the event STUB_LOG_READY (when named) just before it
// waits; reports the log path, its thread id and the milliseconds taken.
TEST(ChildProbe, WriteLog)
{
    // An empty report path means the log tests did not start this program, so the probe does
    // nothing.
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of the log tests";
    // The log stays on unless the parent set STUB_LOG_OFF to any non-empty value.
    LogFileOn = Env("STUB_LOG_OFF").empty();
    if (!Env("STUB_LOG_INDENT").empty())
        SetLogIndent(Env("STUB_LOG_INDENT"));
    // READY is set before the wait on GO begins, so a parent that waits for READY and then sets GO
    // knows the child has reached this point.
    if (!Env("STUB_LOG_READY").empty()) {
        FileHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, Env("STUB_LOG_READY").c_str()));
        ASSERT_TRUE(ready.valid());
        SetEvent(ready.get());
    }
    if (!Env("STUB_LOG_GO").empty()) {
        FileHandle go(OpenEventA(SYNCHRONIZE, FALSE, Env("STUB_LOG_GO").c_str()));
        ASSERT_TRUE(go.valid());
        ASSERT_EQ(WaitForSingleObject(go.get(), 20000), WAIT_OBJECT_0);
    }
    // atoi of a missing count gives 0, so only the empty line is written.
    const int count = std::atoi(Env("STUB_LOG_LINES").c_str());
    const std::string tag = Env("STUB_LOG_TAG");
    // The time runs from after the GO wait to the last line, which the lock test reads as the time
    // the line spent waiting for the lock.
    const int64_t start = PerfMilliseconds();
    // Every child writes one empty line first, so the race test expects exactly two empty lines in
    // the shared log.
    WriteLogLine("");
    for (int i = 0; i < count; ++i)
        WriteLogLine(tag + " " + std::to_string(i));
    const int64_t ms = PerfMilliseconds() - start;
    // The report holds the log path, thread id and milliseconds, one per line. It is written to a
    // .tmp file and gets its final name only once complete.
    WriteBytes(report + ".tmp", GetLogFilePath() + "\n" + std::to_string(GetCurrentThreadId()) + "\n" +
                                    std::to_string(ms));
    MoveFileA((report + ".tmp").c_str(), report.c_str());
}

struct ChildReport {
    std::string logPath;
    uint32_t threadId = 0;
    int64_t ms = 0;
};

// Parses the three-line report. With fewer than two newlines it returns an empty path and zeros,
// so the callers' comparisons fail. For "C:\\d\\X_Agent.log\n1234\n57" it yields that path, thread
// 1234 and 57 ms.
ChildReport ReadReport(const std::string& path)
{
    const std::string text = ReadBytes(path);
    ChildReport r;
    const size_t a = text.find('\n'), b = text.find('\n', a + 1);
    if (a == std::string::npos || b == std::string::npos)
        return r;
    r.logPath = text.substr(0, a);
    r.threadId = static_cast<uint32_t>(std::stoul(text.substr(a + 1, b - a - 1)));
    r.ms = std::stoll(text.substr(b + 1));
    return r;
}

// Children started at once; every one still running is ended when the object goes.
class Children {
public:
    // Ends each child still running with code 99, so a test that fails before Wait leaves no probe
    // writing into its temp folder.
    ~Children()
    {
        for (auto& p : processes_)
            if (WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT)
                TerminateProcess(p.get(), 99);
    }
    // Starts exe as a child running ChildProbe.WriteLog and returns false when the process cannot
    // be created. childEnv stays in scope across CreateProcessA, whose null environment argument
    // makes the child take this process's environment.
    bool Start(const std::string& exe, const std::string& report, const ChildEnv& env)
    {
        ChildEnvironment childEnv("ChildProbe.WriteLog", report, env);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        // CreateProcessA takes a writable command line, hence the quoted copy in a non-const
        // string.
        std::string cmd = "\"" + exe + "\"";
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        // Only the process handle is kept, for waiting and for the exit code.
        CloseHandle(pi.hThread);
        processes_.emplace_back(pi.hProcess);
        return true;
    }
    // True when all ended with exit code 0 within timeoutMs.
    bool Wait(DWORD timeoutMs)
    {
        // All children share one deadline: each wait gets what is left of timeoutMs, and once that
        // is spent the wait only polls. With 120000 ms and a first child that took 90000 ms, the
        // second gets 30000 ms.
        const DWORD start = GetTickCount();
        for (auto& p : processes_) {
            const DWORD spent = GetTickCount() - start;
            if (WaitForSingleObject(p.get(), spent < timeoutMs ? timeoutMs - spent : 0) != WAIT_OBJECT_0)
                return false;
            DWORD code = 1;
            if (!GetExitCodeProcess(p.get(), &code) || code != 0)
                return false;
        }
        return true;
    }

private:
    std::vector<FileHandle> processes_;
};

// The log name comes from the program's file name, so a copy named Agent.exe in dir writes
// dir\X_Agent.log. An existing copy is overwritten, and a failed copy yields an empty string.
std::string CopyOfThisProgram(const TempDir& dir, const std::string& name)
{
    const std::string exe = dir / name;
    return CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE) ? exe : std::string();
}

// time stamp "dd/mm/yy HH:NN:SS", blank, thread id right-aligned in five places, indent, message.
const std::regex kLineForm(R"(^(\d\d/\d\d/\d\d \d\d:\d\d:\d\d) ( *\d+)(   | X )(.*)$)");

TEST(StubGlobLog, LineLayout)
{
    const std::string stamp = "24/05/17 13:45:30";
    // Each case is thread id, indent, message and expected line. The id is right-aligned in five
    // places after one blank: 42 gets four spaces, 12345 gets one blank only, and 123456 runs one
    // place wider. An empty message still keeps its indent.
    const std::tuple<uint32_t, std::string, std::string, std::string> cases[] = {
        {42, "   ", "Start", stamp + "    42   Start"},
        {12345, "   ", "m", stamp + " 12345   m"},
        {123456, "   ", "six digits stand unpadded", stamp + " 123456   six digits stand unpadded"},
        {7, " X ", "copy", stamp + "     7 X copy"},
        {42, "   ", "", stamp + "    42   "},
    };
    for (const auto& [id, indent, message, expected] : cases)
        EXPECT_EQ(FormatLogLine(stamp, id, indent, message), expected) << id;
}

TEST(StubGlobLog, FileBesideTheProgramSharedByTheAgentAndItsCopy)
{
    // The name gets an X_ prefix unless it already starts with exactly "X_". Only the last
    // extension becomes .log, so "my.agent.exe" becomes "X_my.agent.log", and a name without an
    // extension gets .log appended.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\p\\Agent.exe", "C:\\p\\X_Agent.log"},
        {"C:\\p\\X_Agent.exe", "C:\\p\\X_Agent.log"},
        {"C:\\p\\x_agent.exe", "C:\\p\\X_x_agent.log"},  // the X_ test minds the letter case
        {"C:\\p\\my.agent.exe", "C:\\p\\X_my.agent.log"},
        {"C:\\p\\Agent", "C:\\p\\X_Agent.log"},
        {"C:\\X_.exe", "C:\\X_.log"},
    };
    for (const auto& [program, log] : cases)
        EXPECT_EQ(LogFilePathFor(program), log) << program;
}

TEST(StubGlobLog, CopiesWriteTheirLinesIntoTheirLogFile)
{
    struct Case {
        std::string exe, indent, logName;
        bool on;
    };
    const Case cases[] = {
        {"Agent.exe", "", "X_Agent.log", true},
        {"X_Agent.exe", " X ", "X_Agent.log", true},
        {"x_agent.exe", "", "X_x_agent.log", true},
        {"Agent.exe", "", "X_Agent.log", false},
    };
    // Each case runs in a fresh temp folder, so no earlier case's lines add to the file being
    // counted.
    for (const Case& c : cases) {
        TempDir dir("log");
        const std::string exe = CopyOfThisProgram(dir, c.exe);
        ASSERT_FALSE(exe.empty());
        const std::string report = dir / "report.txt";
        ChildEnv env = {{"STUB_LOG_LINES", "2"}, {"STUB_LOG_TAG", "line of " + c.exe}};
        if (!c.indent.empty())
            env.emplace_back("STUB_LOG_INDENT", c.indent);
        if (!c.on)
            env.emplace_back("STUB_LOG_OFF", "1");
        // The child is a renamed copy of this program, so the log path it derives comes from
        // c.exe.
        ASSERT_EQ(RunChildTests("\"" + exe + "\"", "ChildProbe.WriteLog", report, env), 0) << c.exe;
        const ChildReport r = ReadReport(report);
        EXPECT_EQ(r.logPath, dir / c.logName) << c.exe;
        if (!c.on) {
            // With the log off, the report still names the path, but nothing may be created there.
            EXPECT_FALSE(FileExists(dir / c.logName)) << "log switched off, yet written";
            continue;
        }
        const std::vector<std::string> lines = SplitLines(ReadBytes(dir / c.logName));
        ASSERT_EQ(lines.size(), 3u) << c.exe;
        // A child given no indent uses the default of three blanks.
        const std::string indent = c.indent.empty() ? "   " : c.indent;
        const std::string messages[] = {"", "line of " + c.exe + " 0", "line of " + c.exe + " 1"};
        for (size_t i = 0; i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, kLineForm)) << lines[i];
            // The time stamp cannot be predicted, so it is taken from the line itself. Everything
            // else must match FormatLogLine with the child's own thread id.
            EXPECT_EQ(lines[i], FormatLogLine(m[1], r.threadId, indent, messages[i]));
        }
    }
}

TEST(StubGlobLog, TheAgentAndItsCopyWritingAtOnceLoseNoLine)
{
    TempDir dir("lograce");
    // The event name carries this process id. The event is manual-reset, so one SetEvent releases
    // both children.
    const std::string go = "StubGlobLogGo_" + std::to_string(GetCurrentProcessId());
    FileHandle goEvent(CreateEventA(nullptr, TRUE, FALSE, go.c_str()));
    ASSERT_TRUE(goEvent.valid());
    constexpr int kLines = 2000;
    Children children;
    for (const char* name : {"Agent.exe", "X_Agent.exe"}) {
        const std::string exe = CopyOfThisProgram(dir, name);
        ASSERT_FALSE(exe.empty());
        ASSERT_TRUE(children.Start(exe, dir / (std::string(name) + ".report"),
                                   {{"STUB_LOG_LINES", std::to_string(kLines)}, {"STUB_LOG_TAG", name},
                                    {"STUB_LOG_GO", go}, {"STUB_LOG_INDENT", name[0] == 'X' ? " X " : ""}}));
    }
    Sleep(300);  // both wait at the event by now
    SetEvent(goEvent.get());
    ASSERT_TRUE(children.Wait(120000));

    // Numbers are kept per tag in a set, which ignores repeats. Each child writes only
    // 0..kLines-1, so a set size of kLines means none is missing.
    std::map<std::string, std::set<int>> seen;
    int empty = 0, broken = 0;
    for (const std::string& line : SplitLines(ReadBytes(dir / "X_Agent.log"))) {
        std::smatch m;
        if (!std::regex_match(line, m, kLineForm)) {
            // Every broken line is counted, but only the first five are reported.
            if (++broken <= 5)
                ADD_FAILURE() << "broken line: " << line;
            continue;
        }
        const std::string message = m[4];
        if (message.empty()) {
            ++empty;
            continue;
        }
        // A message is "<tag> <n>", split at its last blank: "X_Agent.exe 17" gives tag
        // "X_Agent.exe" and number 17.
        const size_t blank = message.rfind(' ');
        seen[message.substr(0, blank)].insert(std::stoi(message.substr(blank + 1)));
        // Only the X_ copy was given the " X " indent, so each line's indent must match the
        // process its tag names.
        EXPECT_EQ(m[3].str(), message[0] == 'X' ? " X " : "   ") << line;
    }
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(empty, 2);
    EXPECT_EQ(seen["Agent.exe"].size(), static_cast<size_t>(kLines));
    EXPECT_EQ(seen["X_Agent.exe"].size(), static_cast<size_t>(kLines));
}

// Holds the writers' lock byte of a log file from another handle, as a second writer would.
class LockHolder {
public:
    // Opens the log for writing with read and write sharing, creating it when missing. It then
    // takes the one-byte exclusive lock at kLogLockOffset. Locked() is false when either step
    // fails.
    explicit LockHolder(const std::string& path)
        : file_(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        Region(region_);
        locked_ = file_.valid() && LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &region_);
    }
    // The releaser thread is joined first so it never outlives the object it captured; then the
    // lock is dropped if still held.
    ~LockHolder()
    {
        if (releaser_.joinable())
            releaser_.join();
        Release();
    }
    bool Locked() const { return locked_; }
    // Releases the lock ms milliseconds later on its own thread, while the caller goes on to wait
    // for the child.
    void ReleaseAfter(DWORD ms)
    {
        releaser_ = std::thread([this, ms] {
            Sleep(ms);
            Release();
        });
    }

private:
    // Splits the 64-bit kLogLockOffset into the low and high halves that OVERLAPPED takes, with
    // every other field zero.
    static void Region(OVERLAPPED& o)
    {
        o = OVERLAPPED{};
        o.Offset = static_cast<DWORD>(kLogLockOffset);
        o.OffsetHigh = static_cast<DWORD>(kLogLockOffset >> 32);
    }
    void Release()
    {
        // exchange makes the unlock happen once, whether the releaser thread or the destructor
        // gets there first.
        if (locked_.exchange(false)) {
            OVERLAPPED o;
            Region(o);
            UnlockFileEx(file_.get(), 0, 1, 0, &o);
        }
    }
    FileHandle file_;
    OVERLAPPED region_;
    // Atomic because the releaser thread and the owner both read and clear it.
    std::atomic<bool> locked_{false};
    std::thread releaser_;
};

TEST(StubGlobLog, ALineWaitsForTheOtherWritersLockAndIsLostAfterTheBound)
{
    TempDir dir("loglock");
    const std::string exe = CopyOfThisProgram(dir, "Agent.exe");
    ASSERT_FALSE(exe.empty());
    const std::string log = dir / "X_Agent.log";
    const std::string go = "StubGlobLockGo_" + std::to_string(GetCurrentProcessId());
    const std::string ready = "StubGlobLockReady_" + std::to_string(GetCurrentProcessId());
    // The child writes one line when the event is set; the lock is released holdMs later (or never).
    // The event is set once the child waits for it: a child that a busy machine starts late would
    // otherwise come after the release.
    auto writeWhileLocked = [&](const std::string& report, DWORD holdMs) {
        // Both events are manual-reset, named with this process id, and created afresh on each
        // call.
        FileHandle goEvent(CreateEventA(nullptr, TRUE, FALSE, go.c_str()));
        FileHandle readyEvent(CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
        ASSERT_TRUE(goEvent.valid() && readyEvent.valid());
        LockHolder holder(log);
        ASSERT_TRUE(holder.Locked());
        Children child;
        // Zero lines means the child writes only its empty line, so the log gains one line exactly
        // when that line gets through.
        ASSERT_TRUE(child.Start(exe, report, {{"STUB_LOG_LINES", "0"}, {"STUB_LOG_GO", go}, {"STUB_LOG_READY", ready}}));
        ASSERT_EQ(WaitForSingleObject(readyEvent.get(), 30000), WAIT_OBJECT_0) << "the child did not start";
        SetEvent(goEvent.get());
        if (holdMs)
            holder.ReleaseAfter(holdMs);
        // On return the child object is destroyed first, then holder, which joins its releaser and
        // drops any lock still held. So the second call's lock lasts until the child has given up.
        ASSERT_TRUE(child.Wait(30000));
    };
    // Held 1.2 s of the 2 s bound: the line waits at least 0.4 s, however late the child wakes.
    writeWhileLocked(dir / "r1.txt", 1200);
    const ChildReport waited = ReadReport(dir / "r1.txt");
    EXPECT_GE(waited.ms, 400) << "the line did not wait for the lock";
    EXPECT_EQ(SplitLines(ReadBytes(log)).size(), 1u) << "the line that waited is written";

    writeWhileLocked(dir / "r2.txt", 0);
    const ChildReport lost = ReadReport(dir / "r2.txt");
    // The line that never gets the lock takes about the whole bound. The 100 ms below it covers
    // timer granularity, and the 3000 ms above covers a slow machine.
    EXPECT_GE(lost.ms, kLogLockWaitMs - 100);
    EXPECT_LT(lost.ms, kLogLockWaitMs + 3000) << "the wait is bounded";
    // Still one line: only the first call's line is in the file, so the second line was dropped,
    // not written late.
    EXPECT_EQ(SplitLines(ReadBytes(log)).size(), 1u) << "the line that did not get the lock is lost";
}

// ---- Monitor and shared state ----

std::vector<std::tuple<UINT, WPARAM, LPARAM>> received;

// Records only messages at WM_APP or above, so the system's own messages to the window never reach
// received.
LRESULT CALLBACK MonitorProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_APP)
        received.emplace_back(msg, wParam, lParam);
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Dispatches every message queued for this thread, so posted notifications reach MonitorProc
// before received is checked.
void PumpAll()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

TEST(StubGlobMonitor, PostsOnlyOnceWindowAndMessageAreNamed)
{
    TestWindow monitor("StubGlobMonitor", MonitorProc);
    ASSERT_NE(monitor.get(), nullptr);
    received.clear();
    NotifyMonitor(40, 1);  // nothing named yet
    MonitorWnd = monitor.get();
    NotifyMonitor(41, 1);  // no message id yet
    MonitorWnd = nullptr;
    MonitorMsg = WM_APP + 5;
    NotifyMonitor(42, 1);  // no window
    PumpAll();
    EXPECT_TRUE(received.empty());

    MonitorWnd = monitor.get();
    // The code goes to wParam and the int32 value to lParam. The expected list shows the handle
    // passed through 32 bits unchanged and -1 still -1, so the value is widened with its sign.
    NotifyMonitor(50, static_cast<int32_t>(reinterpret_cast<INT_PTR>(monitor.get())));
    NotifyMonitor(51, 0x465);
    NotifyMonitor(43, -1);
    PumpAll();
    const std::vector<std::tuple<UINT, WPARAM, LPARAM>> expected = {
        {WM_APP + 5, 50, reinterpret_cast<LPARAM>(monitor.get())},
        {WM_APP + 5, 51, 0x465},
        {WM_APP + 5, 43, -1},
    };
    EXPECT_EQ(received, expected);
    // Both globals are reset so that later tests start with no monitor.
    MonitorWnd = nullptr;
    MonitorMsg = 0;
}

TEST(StubGlobState, InitialValuesAndTheOneProgressReporter)
{
    // These are the globals' starting values, so they hold only while no earlier test in this
    // process has left them changed.
    EXPECT_FALSE(ThisIs_AutoUpdateProg);
    EXPECT_FALSE(LogFileOn);
    EXPECT_EQ(StopCountdown, -1);
    EXPECT_EQ(AutoUpdateTimerCount, -3);
    EXPECT_EQ(CycleMode, 0);
    EXPECT_EQ(LogIndent, "   ");
    EXPECT_EQ(BusyBarPos, 0);

    ASSERT_EQ(StubProgBar, nullptr);
    CreateGlobalProgBar();
    TProgBar* first = StubProgBar;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Proc, &UpdateProgressBars);
    // A second call keeps the first reporter rather than making another. StubProgBar must still be
    // null above, so no earlier test may have created one.
    CreateGlobalProgBar();
    EXPECT_EQ(StubProgBar, first);
}

} // namespace

// The process finder's scenarios with real programs, on each way of listing processes. The Scenario
// tests run directly on the prefix's default version (Windows 7: PsAPI finds the main window, a Toolhelp
// snapshot tests and terminates) and, through the Versions tests, in a copy of this program under Wine's
// per-program version: win98 (Toolhelp throughout), winxp (PsAPI and the XP process list) and win10
// without manifest (6.2: tasklist, here the stand-in fixtures/FakeTasklist.exe, as Wine's prints
// nothing). Programs are copies of the window fixture named with this test's process id.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <functional>

#include "ChildRun.h"
#include "ProcessViewer.h"
#include "Processes.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"
#include "Win64.h"
#include "WineVersion.h"

using namespace testing_support;

namespace {

const bool kEndsDescendants = EndDescendantsAtExit();
const char* const kBranchVariable = "PROCESS_FINDER_BRANCH";

struct Branch {
    const char* tag;
    const char* wineVersion;  // nullptr: the prefix's default
    bool nt, xp, win8;
};
const Branch kBranches[] = {
    {"win7", nullptr, true, false, false},
    {"win98", "win98", false, false, false},
    {"winxp", "winxp", true, true, false},
    {"win10", "win10", true, false, true},
};

const Branch& BranchNamed(const std::string& tag)
{
    for (const Branch& branch : kBranches)
        if (tag == branch.tag)
            return branch;
    return kBranches[0];
}

std::string EnvironmentValue(const char* name)
{
    char value[64] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? value : "";
}

bool WaitUntil(const std::function<bool()>& condition, DWORD ms)
{
    const int64_t deadline = PerfMilliseconds() + ms;
    while (!condition()) {
        if (PerfMilliseconds() > deadline)
            return false;
        Sleep(20);
    }
    return true;
}

std::string ShortPath(const std::string& path)
{
    char buffer[MAX_PATH * 2];
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Of two processes, the one a process snapshot lists first (PsAPI lists in the same order).
DWORD ListedFirst(DWORD a, DWORD b)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD first = 0;
    for (BOOL ok = Process32First(snapshot, &entry); ok && !first; ok = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == a || entry.th32ProcessID == b)
            first = entry.th32ProcessID;
    CloseHandle(snapshot);
    return first;
}

class Scenario : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEndsDescendants);
        const std::string tag = EnvironmentValue(kBranchVariable);
        branch_ = &BranchNamed(tag.empty() ? "win7" : tag);
        // The version really is the one asked for, else every branch would test the same.
        ASSERT_EQ(IsWinNT(), branch_->nt) << branch_->tag;
        ASSERT_EQ(IsWinXP(), branch_->xp) << branch_->tag;
        ASSERT_EQ(IsWin8OrLater(), branch_->win8) << branch_->tag;
        if (branch_->win8) {
            const std::string fake = dir_ / "tasklist.exe";
            ASSERT_TRUE(CopyFileA(FixturePath("FakeTasklist.exe").c_str(), fake.c_str(), FALSE));
            SetTasklistProgramForTests(fake);
        }
    }
    void TearDown() override { SetTasklistProgramForTests(""); }

    std::string Name(const std::string& tag) const
    {
        return "Finder" + std::to_string(GetCurrentProcessId()) + tag + ".exe";
    }
    std::string Exe(const std::string& tag) const { return dir_ / Name(tag); }
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
    // Waits (up to 10 s) until the program has logged the lines.
    static bool Logged(const WindowProgram& program, const std::string& lines)
    {
        return WaitUntil([&] { return program.Log() == lines; }, 10000);
    }

    const Branch* branch_ = nullptr;
    TempDir dir_{"finder"};
};

TEST_F(Scenario, MainWindowGetsTheMessages)
{
    WindowProgram program(Exe("Main"), "Main:vc Dlg1:vc:Main Dlg2:vc:Main");
    ASSERT_TRUE(program.Ready());
    EXPECT_EQ(FindMainWindow(Name("Main"), false, false), program.Window("Main"));
    EXPECT_EQ(FindMainWindow(Exe("Main"), true, true), program.Window("Main"));
    EXPECT_TRUE(IsExeRunning(Name("Main")));
    EXPECT_TRUE(IsExeRunning(Exe("Main")));

    EXPECT_TRUE(PostProcessMessage(Exe("Main"), true, 0x463, 1, 2));
    EXPECT_TRUE(PostProcessMessage(Quoted(Exe("Main")), true, 0x464, 3, 4));
    EXPECT_TRUE(PostProcessMessage(" " + Exe("Main") + " ", true, 0x465, 5, 6));
    EXPECT_TRUE(Logged(program, "0x463 1 2\r\n0x464 3 4\r\n0x465 5 6\r\n")) << program.Log();
}

TEST_F(Scenario, EqualScoresGoToTheFirstInZOrder)
{
    // Hidden windows: nothing activates them, so their z-order stays as made (6, 6 and 4).
    WindowProgram program(Exe("Equal"), "A:c B:c C:");
    ASSERT_TRUE(program.Ready());
    HWND first = nullptr;
    for (HWND wnd = GetTopWindow(nullptr); wnd && !first; wnd = GetWindow(wnd, GW_HWNDNEXT))
        if (wnd == program.Window("A") || wnd == program.Window("B"))
            first = wnd;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FindMainWindow(Exe("Equal"), true, false), first);
}

TEST_F(Scenario, ProgramsWithoutAWindowThatScores)
{
    TestWindow foreignOwner("Scenario.Owner", DefWindowProcA);
    const std::string owner = " --owner=" + std::to_string(reinterpret_cast<uintptr_t>(foreignOwner.get()));
    WindowProgram ownedByOthers(Exe("Owned"), "X1:x X2:x" + owner);
    WindowProgram messageOnly(Exe("Msg"), "M:m");
    WindowProgram windowless(Exe("None"), "");
    ASSERT_TRUE(ownedByOthers.Ready() && messageOnly.Ready() && windowless.Ready());
    for (const std::string tag : {"Owned", "Msg", "None"}) {
        EXPECT_EQ(FindMainWindow(Exe(tag), true, false), nullptr) << tag;
        EXPECT_FALSE(PostProcessMessage(Exe(tag), true, 0x463, 0, 0)) << tag;
        EXPECT_FALSE(CloseExe(Exe(tag), true, 0)) << tag;
        // Found running all the same, not only when they own a top-level window.
        EXPECT_TRUE(IsExeRunning(Name(tag))) << tag;
    }
    EXPECT_EQ(ownedByOthers.Log() + messageOnly.Log(), "");
    EXPECT_FALSE(IsExeRunning(Name("Missing")));
    EXPECT_EQ(FindMainWindow(Exe("Missing"), false, false), nullptr);
}

TEST_F(Scenario, TwoCopiesOfOneNameInTwoFolders)
{
    const std::string first = dir_ / "First Folder", second = dir_ / "Second Folder";
    ASSERT_TRUE(CreateDirectoryA(first.c_str(), nullptr) && CreateDirectoryA(second.c_str(), nullptr));
    const std::string name = Name("LongCopyName");
    const std::string pathA = first + "\\" + name, pathB = second + "\\" + name;
    WindowProgram a(pathA, "A:c");
    WindowProgram b(pathB, "B:c");
    ASSERT_TRUE(a.Ready() && b.Ready());
    const std::string shortA = ShortPath(pathA), shortB = ShortPath(pathB);
    ASSERT_NE(shortA, pathA);
    ASSERT_NE(shortB, pathB);
    ASSERT_NE(shortA, shortB);

    // By full path (long or short, quoted or not) only the named copy.
    const struct {
        std::string name;
        const WindowProgram* program;
    } byPath[] = {{pathA, &a}, {pathB, &b}, {shortA, &a}, {shortB, &b}, {Quoted(pathB), &b}, {UpperText(pathA), &a}};
    for (const auto& c : byPath) {
        for (bool firstMatch : {false, true}) {
            EXPECT_EQ(FindMainWindow(c.name, true, firstMatch), c.program->Window(c.program == &a ? "A" : "B"))
                << c.name << " firstMatch " << firstMatch;
            EXPECT_EQ(FindPidInProcessList(c.name, true, firstMatch), c.program->Pid()) << c.name;
        }
    }
    // A bare name is no full path.
    EXPECT_EQ(FindMainWindow(name, true, false), nullptr);
    EXPECT_EQ(FindPidInProcessList(name, true, false), 0u);
    EXPECT_FALSE(PostProcessMessage(name, true, 0x463, 0, 0));
    EXPECT_FALSE(KillExe(name, true));

    // By file name the first or the last in the system's listing.
    const DWORD listedFirst = ListedFirst(a.Pid(), b.Pid());
    ASSERT_NE(listedFirst, 0u);
    const WindowProgram& firstOne = listedFirst == a.Pid() ? a : b;
    const WindowProgram& lastOne = listedFirst == a.Pid() ? b : a;
    auto mainOf = [&](const WindowProgram& p) { return p.Window(&p == &a ? "A" : "B"); };
    EXPECT_EQ(FindMainWindow(name, false, true), mainOf(firstOne));
    EXPECT_EQ(FindMainWindow(name, false, false), mainOf(lastOne));
    // Without fullPathOnly a path still names one copy, but tasklist shows file names only.
    EXPECT_EQ(FindMainWindow(pathA, false, false), branch_->win8 ? mainOf(lastOne) : mainOf(a));
    EXPECT_EQ(FindPidInProcessList(name, false, true), firstOne.Pid());
    EXPECT_EQ(FindPidInProcessList(name, false, false), lastOne.Pid());

    // Messages and termination reach the named copy only.
    EXPECT_TRUE(PostProcessMessage(shortB, true, 0x464, 7, 8));
    EXPECT_TRUE(Logged(b, "0x464 7 8\r\n")) << b.Log();
    EXPECT_TRUE(KillExe(Quoted(pathA), true));
    EXPECT_EQ(a.Process().WaitExit(5000), static_cast<long>(kKilledExitCode));
    EXPECT_TRUE(b.Process().Running());
    EXPECT_EQ(a.Log(), "");
}

static_assert(kKilledExitCode != 0, "a terminated program must not look cleanly ended");

TEST_F(Scenario, CloseQuitAndKill)
{
    // A program that ignores WM_CLOSE: CloseExe posts and, without a wait, returns at once.
    WindowProgram stubborn(Exe("Stubborn"), "--ignore-close Main:c");
    ASSERT_TRUE(stubborn.Ready());
    int64_t start = PerfMilliseconds();
    EXPECT_NE(FindMainWindow(Exe("Stubborn"), true, false), nullptr);
    const int64_t findMs = PerfMilliseconds() - start;
    start = PerfMilliseconds();
    EXPECT_TRUE(CloseExe(Exe("Stubborn"), true, 0));
    EXPECT_LT(PerfMilliseconds() - start, findMs + 900) << "a wait of 1 s or more";
    EXPECT_TRUE(Logged(stubborn, "WM_CLOSE 15 255\r\n")) << stubborn.Log();
    // With a wait it waits that long for an end that does not come.
    start = PerfMilliseconds();
    EXPECT_TRUE(CloseExe(Exe("Stubborn"), true, 1500));
    EXPECT_GE(PerfMilliseconds() - start, 1500);
    EXPECT_TRUE(stubborn.Process().Running());
    EXPECT_TRUE(KillExe(Quoted(Exe("Stubborn")), true));
    EXPECT_EQ(stubborn.Process().WaitExit(5000), static_cast<long>(kKilledExitCode));
    EXPECT_FALSE(KillExe(Exe("Stubborn"), true));

    // A program that obeys: the wait ends with the program.
    WindowProgram obedient(Exe("Obedient"), "Main:c");
    ASSERT_TRUE(obedient.Ready());
    start = PerfMilliseconds();
    EXPECT_TRUE(CloseExe(Quoted(Exe("Obedient")), true, 10000));
    EXPECT_LT(PerfMilliseconds() - start, 8000);
    EXPECT_FALSE(IsExeRunning(Name("Obedient")));
    EXPECT_EQ(obedient.Process().WaitExit(2000), 0);
    EXPECT_EQ(obedient.Log(), "WM_CLOSE 15 255\r\n");
    EXPECT_FALSE(CloseExe(Exe("Obedient"), true, 0));

    WindowProgram quitter(Exe("Quitter"), "Main:c");
    ASSERT_TRUE(quitter.Ready());
    EXPECT_TRUE(QuitExe(" " + Quoted(Exe("Quitter")), true));
    EXPECT_EQ(quitter.Process().WaitExit(5000), 15);
    EXPECT_EQ(quitter.Log(), "WM_QUIT 15 255\r\n");
    EXPECT_FALSE(QuitExe(Exe("Quitter"), true));

    // Without windows it is still terminated.
    WindowProgram windowless(Exe("Windowless"), "");
    ASSERT_TRUE(windowless.Ready());
    EXPECT_TRUE(KillExe(Name("Windowless"), false));
    EXPECT_EQ(windowless.Process().WaitExit(5000), static_cast<long>(kKilledExitCode));
}

// The caller's timer: counts its ticks and, at tick closeAt, asks the target window to close.
struct {
    int ticks = 0;
    int closeAt = 0;
    HWND target = nullptr;
} timer;

LRESULT CALLBACK TimerHostProc(HWND wnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg != WM_TIMER)
        return DefWindowProcA(wnd, msg, w, l);
    if (++timer.ticks == timer.closeAt)
        PostMessageA(timer.target, WM_CLOSE, 1, 2);
    return 0;
}

TEST_F(Scenario, WaitsPumpTheCallersMessages)
{
    // WaitExeGone with timeout 0 waits about a second for a program that goes on running.
    WindowProgram running(Exe("Running"), "--ignore-close Main:c");
    ASSERT_TRUE(running.Ready());
    int64_t start = PerfMilliseconds();
    WaitExeGone(Quoted(Exe("Running")), 0);
    int64_t took = PerfMilliseconds() - start;
    EXPECT_GE(took, 1000);
    EXPECT_LT(took, 5000);
    start = PerfMilliseconds();
    WaitExeGone(Exe("Missing"), 0);
    EXPECT_LT(PerfMilliseconds() - start, 1000);

    // A timer of the caller fires during the waits and ends what they wait for.
    TestWindow host("Scenario.TimerHost", TimerHostProc);
    ASSERT_TRUE(SetTimer(host.get(), 1, 100, nullptr));

    const std::string className = "FinderClass" + std::to_string(GetCurrentProcessId());
    WindowProgram windowed(Exe("Windowed"), "--class=" + className + " W:c");
    ASSERT_TRUE(windowed.Ready());
    timer = {0, 5, windowed.Window("W")};
    {
        Watchdog watchdog(20000, [&] { windowed.Process().Kill(); });
        WaitWindowGone(className.c_str(), nullptr);
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_GE(timer.ticks, 5);
    EXPECT_EQ(windowed.Process().WaitExit(5000), 0);

    const std::string caption = "FinderCaption" + std::to_string(GetCurrentProcessId());
    WindowProgram captioned(Exe("Captioned"), caption + ":c");
    ASSERT_TRUE(captioned.Ready());
    timer = {0, 3, captioned.Window(caption)};
    {
        Watchdog watchdog(20000, [&] { captioned.Process().Kill(); });
        WaitWindowGone(nullptr, caption.c_str());
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_GE(timer.ticks, 3);

    WindowProgram closing(Exe("Closing"), "Main:c");
    ASSERT_TRUE(closing.Ready());
    timer = {0, 4, closing.Window("Main")};
    start = PerfMilliseconds();
    WaitExeGone(Exe("Closing"), 15000);
    EXPECT_LT(PerfMilliseconds() - start, 10000);
    EXPECT_GE(timer.ticks, 4);
    EXPECT_EQ(closing.Process().WaitExit(2000), 0);
    KillTimer(host.get(), 1);
}

TEST_F(Scenario, SixtyFourBitProgram)
{
    if (!IsWin64())
        GTEST_SKIP() << "32-bit Windows";
    // A copy of the 64-bit notepad runs 64-bit; PsAPI cannot read its modules from this 32-bit program.
    const std::string exe = Exe("Notepad");
    ASSERT_TRUE(CopyFileA("C:\\windows\\sysnative\\notepad.exe", exe.c_str(), FALSE));
    StartedProcess notepad(Quoted(exe));
    ASSERT_TRUE(notepad.Started());
    HWND main = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            DWORD pid = 0;
            for (main = FindWindowExA(nullptr, nullptr, "Notepad", nullptr); main;
                 main = FindWindowExA(nullptr, main, "Notepad", nullptr))
                if (GetWindowThreadProcessId(main, &pid) && pid == notepad.Pid())
                    return true;
            return false;
        },
        10000));
    EXPECT_TRUE(SameTrimmedText(GetProcessImageName(notepad.Pid(), true), exe));
    EXPECT_EQ(FindMainWindow(Name("Notepad"), false, false), main);
    EXPECT_EQ(FindMainWindow(exe, true, false), main);
    EXPECT_EQ(FindPidInProcessList(exe, true, false), notepad.Pid());
    EXPECT_TRUE(IsExeRunning(exe));
    EXPECT_TRUE(KillExe(exe, true));
    EXPECT_EQ(notepad.WaitExit(5000), static_cast<long>(kKilledExitCode));
}

// ---- The other versions, each in a copy of this program ------------------------------------------

class Versions : public ::testing::TestWithParam<const char*> {};

TEST_P(Versions, ScenariosPass)
{
    const Branch& branch = BranchNamed(GetParam());
    TempDir dir("versions");
    const std::string exeName = "Finder" + std::to_string(GetCurrentProcessId()) + "_" + branch.tag + ".exe";
    const std::string exe = dir / exeName;
    ASSERT_TRUE(CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE));
    WineVersionFor version(exeName, branch.wineVersion);
    ASSERT_TRUE(version.ok());
    const long code =
        RunChildTests("\"" + exe + "\"", "Scenario.*", dir / "report.txt", {{kBranchVariable, branch.tag}}, 300000);
    EXPECT_EQ(code, 0) << "the scenarios failed under " << branch.wineVersion << " (their output is above)";
}

INSTANTIATE_TEST_SUITE_P(Versions, Versions, ::testing::Values("win98", "winxp", "win10"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace

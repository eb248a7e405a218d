// The setup run's pure parts by tables (switch removal, start entry, the started program's
// command line, shortcut paths), ForcePrompt on real registry values, and the start and wait of real
// processes: this test program run again as the started program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "ChildRun.h"
#include "RegistryValue.h"
#include "StubSetup.h"
#include "StubSetupChild.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// The child entry for the start-and-wait tests below: when started with a report path,
// RunAsSetupChild records the run and ends the process before the skip.
TEST(StubSetupChild, Program)
{
    RunAsSetupChild();
    GTEST_SKIP() << "runs only as the started program";
}

// RemoveSwitch cuts the first case-sensitive occurrence of name up to the next "/" or the end. In
// "a /SpanCdLvl=2 /b" it removes "/SpanCdLvl=2 ", so the blank before the switch stays and the
// value's trailing blanks go.
TEST(StubSetupSwitches, RemoveSwitchTakesTheFirstOccurrenceUpToTheNextSlash)
{
    struct Case {
        const char* line;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"a /SpanCdLvl=2 /b", "/SpanCdLvl=", "a /b"},                  // blank before stays, after goes
        {"a /SpanCdLvl=2", "/SpanCdLvl=", "a "},                       // at the end
        {"/SpanCdLvl=2  /b", "/SpanCdLvl=", "/b"},                     // at the start
        {"a /SpanDiskFName1=\"R:\\S P\\SETUP.EXE.001\" /c", "/SpanDiskFName1=", "a /c"},
        {"/X=http://h/p /y", "/X=", "//h/p /y"},                       // a value with "/" is cut at it
        {"a /spancdlvl=2 /b", "/SpanCdLvl=", "a /spancdlvl=2 /b"},     // letter case counts
        {"/a=1 /a=2", "/a=", "/a=2"},                                  // only the first
        {"a /b", "/c=", "a /b"},
        {"a /b", "", "a /b"},
        {"", "/a=", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveSwitch(c.line, c.name), c.expected) << c.line << " less " << c.name;

    // RemoveSwitchEverywhere ignores letter case and removes every occurrence, so all three token
    // spellings go and only "/x " is left.
    EXPECT_EQ(RemoveSwitchEverywhere("/TH_ID=_1 /x /th_id=_2 /Th_Id=_3", "/TH_ID="), "/x ");
    EXPECT_EQ(RemoveSwitchEverywhere("/autoupdateprog /x /AutoUpdateProg", "/AutoUpdateProg"), "/x ");
    EXPECT_EQ(RemoveSwitchEverywhere("/x", ""), "/x");
}

// Blanks around the file name and the parameters are trimmed, and only the first star splits, so
// later stars stay in the parameters.
TEST(StubSetupSwitches, StartSpecSplitsAtTheFirstStar)
{
    struct Case {
        const char* spec;
        const char* file;
        const char* params;
    };
    const Case cases[] = {
        {"Vizava.exe", "Vizava.exe", ""},
        {" Vizava.exe * /S /V ", "Vizava.exe", "/S /V"},
        {"Vizava.exe*/a*b", "Vizava.exe", "/a*b"},
        {"Sub Dir\\Set up.exe*", "Sub Dir\\Set up.exe", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const StartSpec spec = SplitStartSpec(c.spec);
        EXPECT_EQ(spec.fileName, c.file) << c.spec;
        EXPECT_EQ(spec.parameters, c.params) << c.spec;
    }
}

// The expected lines show the order: the quoted folder and file joined by exactly one backslash,
// the caller's extras trimmed and without span, token or agent switches, the start parameters as
// written, "/TH_ID=" with the token, then /OriginExe unless the extras already carry one, and
// /AutoUpdateProg last for an agent.
TEST(StubSetupSwitches, CommandLineOfTheStartedProgram)
{
    const std::string own = "C:\\Program Files\\Setup Files\\setup.exe";
    const std::string origin = " /OriginExe=\"" + own + "\"";
    struct Case {
        const char* what;
        const char* folder;
        const char* spec;
        const char* extra;
        bool agent;
        std::string expected;
    };
    const Case cases[] = {
        {"start parameters after the caller's arguments, no doubled blanks", "C:\\t d\\SETUP_1",
         "Vizava.exe*/S  /V", " /hide ", false, "\"C:\\t d\\SETUP_1\\Vizava.exe\" /hide /S  /V /TH_ID=_42" + origin},
        {"no star: the whole entry is the name", "C:\\w", "Vizava.exe", "", false,
         "\"C:\\w\\Vizava.exe\" /TH_ID=_42" + origin},
        {"one backslash after the folder", "C:\\w\\", "Vizava.exe", "", false,
         "\"C:\\w\\Vizava.exe\" /TH_ID=_42" + origin},
        {"span switches go, the Y_ copy's origin stays the only one", "C:\\w", "Vizava.exe",
         "/SpanCdLvl=2 /SpanDiskFName1=\"R:\\SETUP.EXE.001\" /OriginExe=\"R:\\SETUP.EXE\"", false,
         "\"C:\\w\\Vizava.exe\" /OriginExe=\"R:\\SETUP.EXE\" /TH_ID=_42"},
        {"span switches after other arguments: the blank before them stays", "C:\\w", "Vizava.exe",
         "/a /SpanCdLvl=2 /SpanDiskFName1=\"R:\\SETUP.EXE.001\" /b", false,
         "\"C:\\w\\Vizava.exe\" /a /b /TH_ID=_42" + origin},
        {"the caller's token and agent switch never reach the program", "C:\\w", "Vizava.exe",
         "/th_id=_7 /x /AutoUpdateProg /TH_ID=_8", false, "\"C:\\w\\Vizava.exe\" /x /TH_ID=_42" + origin},
        {"an agent adds its switch", "C:\\w", "Vizava.exe*/u", "/OriginalInfoFile=\"C:\\P F\\app.info\"", true,
         "\"C:\\w\\Vizava.exe\" /OriginalInfoFile=\"C:\\P F\\app.info\" /u /TH_ID=_42" + origin +
             " /AutoUpdateProg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildStartCommandLine(c.folder, SplitStartSpec(c.spec), c.extra, "_42", own, c.agent),
                  c.expected)
            << c.what;
}

// Only a final ".lnk" counts, in any letter case. ThreadToken writes "_" followed by the decimal
// id.
TEST(StubSetupSwitches, OnlyLnkFilesAreShortcuts)
{
    EXPECT_TRUE(IsShortcutPath("C:\\Users\\a\\Start Menu\\Programs\\Startup\\App.lnk"));
    EXPECT_TRUE(IsShortcutPath("C:\\x\\App.LNK"));
    EXPECT_FALSE(IsShortcutPath("C:\\x\\App.lnk.txt"));
    EXPECT_FALSE(IsShortcutPath("C:\\Program Files\\App\\app.info"));
    EXPECT_FALSE(IsShortcutPath(""));
    EXPECT_EQ(ThreadToken(4711), "_4711");
}

// Only the exact text "1" turns ForcePrompt on, whether stored as REG_SZ or REG_EXPAND_SZ; blanks,
// a leading zero or a missing value all read as false.
TEST(StubSetupForcePrompt, OnlyTheExactTextOneCounts)
{
    RegistryValue value(HKEY_CURRENT_USER, "Software\\Dorlenth\\Kirvan\\SpanDisk", "ForcePrompt");
    struct Case {
        const char* text;
        DWORD type;
        bool expected;
    };
    const Case cases[] = {
        {"1", REG_SZ, true},   {"1 ", REG_SZ, false}, {" 1", REG_SZ, false}, {"01", REG_SZ, false},
        {"0", REG_SZ, false},  {"", REG_SZ, false},   {"yes", REG_SZ, false},
        {"1", REG_EXPAND_SZ, true},  // read as text, as every registry text is
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(value.Set(c.text, c.type));
        EXPECT_EQ(ReadForcePrompt(), c.expected) << "\"" << c.text << "\"";
    }
    ASSERT_TRUE(value.Remove());
    EXPECT_FALSE(ReadForcePrompt());
}

// ---- Start and wait ------------------------------------------------------------------------------

const char kChildFilter[] = "StubSetupChild.*";

// FALSE lets CopyFileA overwrite an existing target, so the copy can be repeated.
bool CopyOwnProgram(const std::string& to)
{
    return CopyFileA(OwnProgramPath().c_str(), to.c_str(), FALSE) != 0;
}

// The program sits in a folder whose name has a blank, with tmp.exe planted beside that folder.
// The report must still name the quoted program, and the exit code 7 must come from it.
TEST(StubSetupProcess, TheQuotedPathRunsThatProgramNotAPlantedOne)
{
    TempDir dir("start");
    ASSERT_TRUE(CreateDirectoryA((dir / "tmp dir").c_str(), nullptr));
    const std::string program = dir / "tmp dir\\Vizava.exe";
    ASSERT_TRUE(CopyOwnProgram(program));
    ASSERT_TRUE(CopyOwnProgram(dir / "tmp.exe"));  // what an unquoted line would run first
    const std::string report = dir / "report.txt";
    ChildEnvironment env(kChildFilter, report, {{"STUB_CHILD_EXIT", "7"}});

    const std::string line = "\"" + program + "\" /TH_ID=_1";
    FileHandle process = StartProcess(program, line, SW_HIDE);
    ASSERT_TRUE(process.valid());
    WaitProcessEnd(process.get());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, 7u);
    const std::string text = ReadBytes(report);
    EXPECT_EQ(ReportValue(text, "exe"), program) << text;
    EXPECT_EQ(ReportValue(text, "cmdline"), line);
    // StartProcess was given SW_HIDE, which is 0.
    EXPECT_EQ(ReportValue(text, "show"), "0");
}

// Counted by CountTick. A thread timer's callback runs only when this thread dispatches its
// messages, so ticks during the wait show that the wait pumped messages.
int g_Ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_Ticks;
}

TEST(StubSetupProcess, ExitCode259EndsTheWaitAndMessagesRunMeanwhile)
{
    TempDir dir("wait");
    const std::string program = dir / "Vizava.exe";
    ASSERT_TRUE(CopyOwnProgram(program));
    ChildEnvironment env(kChildFilter, dir / "report.txt",
                         {{"STUB_CHILD_EXIT", "259"}, {"STUB_CHILD_RUN_MS", "1500"}});

    g_Ticks = 0;
    // With a 100 ms period and a child that stays about 1500 ms, some 15 ticks are possible; the
    // test asks for at least 5.
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, CountTick);
    const int64_t started = PerfMilliseconds();
    FileHandle process = StartProcess(program, "\"" + program + "\"", SW_SHOW);
    ASSERT_TRUE(process.valid());
    // A wait that took 259 for "still running" would never end: the watchdog ends the child with
    // another code, and the test fails on it instead of hanging.
    const HANDLE child = process.get();
    std::thread watchdog([child] {
        if (WaitForSingleObject(child, 20000) == WAIT_TIMEOUT)
            TerminateProcess(child, 1);
    });
    WaitProcessEnd(process.get());
    const int64_t waited = PerfMilliseconds() - started;
    KillTimer(nullptr, timer);
    watchdog.join();

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, 259u);  // STILL_ACTIVE as an exit code: the wait ended on the process itself
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0);
    // The child sleeps 1500 ms, so 1400 allows for timer slack, and the upper bound stays well
    // below the watchdog's 20000 ms.
    EXPECT_GE(waited, 1400);
    EXPECT_LT(waited, 15000);
    EXPECT_GE(g_Ticks, 5) << "the timer did not run during the wait";
}

TEST(StubSetupProcess, AFileThatIsNoProgramDoesNotStart)
{
    TempDir dir("noprog");
    const std::string file = dir / "Setup.exe";
    ASSERT_TRUE(WriteBytes(file, "this is text, not a program\r\n"));
    FileHandle process = StartProcess(file, "\"" + file + "\"", SW_SHOW);
    // Read at once, before any other call can overwrite the error that StartProcess left.
    const DWORD error = GetLastError();
    EXPECT_FALSE(process.valid());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_FALSE(StartProcess(dir / "missing.exe", "\"" + (dir / "missing.exe") + "\"", SW_SHOW).valid());

    const int64_t started = PerfMilliseconds();
    // A null or invalid handle must make WaitProcessEnd return at once; both calls together must
    // take under 100 ms.
    WaitProcessEnd(nullptr);
    WaitProcessEnd(INVALID_HANDLE_VALUE);
    EXPECT_LT(PerfMilliseconds() - started, 100);
}

} // namespace

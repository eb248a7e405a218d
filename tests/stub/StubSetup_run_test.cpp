// ExtractAndRun in this process, on a stand-in of the stub's main window: real packages (written by
// tests/tools/packwriter.py around a copy of this program, which then acts as the started program),
// real boxes answered as a user would, and the exit code, atom and folders after every way out.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "MsgBoxDriver.h"
#include "StubGlob.h"
#include "StubSetup.h"
#include "StubSetupChild.h"
#include "StubUtil.h"
#include "StubWindowStandIn.h"
#include "UnPack.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// Each case's package name is appended straight to this folder, so package names in the tables
// carry no path of their own.
const std::string kFixtures = TEST_BUILD_DIR "\\fixtures\\StubSetup\\";
// Sentinel written into g_ProcessExitCode before each run; no case expects it, so finding it
// afterwards means the run set no exit code at all.
constexpr DWORD kNotSet = 0xDEADBEEF;

// Entry point for the copy of this program that a package starts: with a child report path in its
// environment, RunAsSetupChild records the run and ends the process, so the skip is reached only
// in an ordinary test run.
TEST(StubSetupChild, Program)
{
    RunAsSetupChild();
    GTEST_SKIP() << "runs only as the started program";
}

// The atom name the stub uses for the calling thread, the prefix followed by the thread token
// (thread 4711 gives the prefix plus "_4711"); the fixture checks it around every case.
std::string AtomName()
{
    return kSetupAtomPrefix + ThreadToken(GetCurrentThreadId());
}

// No alternative drive is ever probed: the work folder of each case is the one the test gives.
class NoAltDrive {
public:
    // An empty root list means no alternative drive is offered, so each run extracts into the work
    // folder that Execute passes.
    NoAltDrive() { SetAltDriveHooks([] { return std::vector<AltDriveRoot>(); }, nullptr); }
    ~NoAltDrive()
    {
        // Clearing the hooks and the remembered drive keeps this object's effect from reaching
        // later tests.
        SetAltDriveHooks(nullptr, nullptr);
        ForgetAltTempDrive();
    }
};

// One ExtractAndRun with its own work folder, child report and answers to the boxes that come.
struct SetupRun {
    // A file name inside kFixtures, for example "run.exe".
    std::string package;
    std::string extraParams;
    bool foreground = true;
    // Variables for the started program, such as STUB_CHILD_EXIT; Execute hands them to
    // ChildEnvironment together with the report path.
    ChildEnv childEnv;
    std::string answer;  // the button to press on a box (without "&"); empty: no box expected

    bool result = false;
    // Copied from g_ProcessExitCode after the run; it stays kNotSet when nothing set a code.
    DWORD exitCode = kNotSet;
    std::string report;           // what the started program recorded; empty when none started
    std::string boxTitle, boxText;
    bool boxFound = false;
    bool boxLeftOpen = false;
    bool secondBox = false;       // a box that no case expects, or a second one
    std::vector<std::string> extracted;
    std::string workFolder;
};

// Names of the files and folders directly inside folder, without "." and "..", in the order the
// system lists them; empty when the folder cannot be opened. Cases compare the result with ordered
// vectors.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

bool IsFolderEmptyHere(const std::string& folder)
{
    return FilesIn(folder).empty();
}

// Fills the result fields of run from one ExtractAndRun. The work folder has a blank in its name,
// and the report path and run.childEnv reach the started program only while env lives, that is,
// for this call.
void Execute(SetupRun& run, const TempDir& dir)
{
    run.workFolder = dir / "work dir";
    ASSERT_TRUE(CreateDirectoryA(run.workFolder.c_str(), nullptr));
    const std::string reportPath = dir / "report.txt";
    ChildEnvironment env("StubSetupChild.*", reportPath, run.childEnv);
    // Reset before every run so that a run which never sets a code shows kNotSet to the case.
    g_ProcessExitCode = kNotSet;

    // A box that no case expects, or a second one, is closed by the watchdog, which the case then sees.
    MsgBoxWatchdog lateBoxes(run.answer.empty() ? 15000 : 45000);
    // The driver exists only when a box is expected. Its callback records the title and text, then
    // clicks the first button whose caption matches run.answer once "&" is removed, so "&Cancel"
    // matches "Cancel".
    std::optional<MsgBoxDriver> driver;
    if (!run.answer.empty())
        driver.emplace(
            [&](const MsgBoxView& box) {
                run.boxTitle = box.Title();
                run.boxText = box.PaneText();
                for (HWND button : box.Buttons()) {
                    std::string caption = GetWindowCaption(button);
                    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
                    if (caption == run.answer) {
                        box.Click(button);
                        return;
                    }
                }
            },
            30000);
    // The package path is kFixtures plus the package name, and the third argument is always empty
    // here.
    run.result = ExtractAndRun(run.workFolder, kFixtures + run.package, "", run.extraParams, run.foreground);
    run.exitCode = g_ProcessExitCode;
    if (driver) {
        // Finish comes before Found and LeftOpen are read, so both describe the whole run.
        driver->Finish();
        run.boxFound = driver->Found();
        run.boxLeftOpen = driver->LeftOpen();
    }
    run.secondBox = lateBoxes.Fired();
    // The report is read after the run; an empty text means no program was started, which the
    // failure cases check.
    run.report = ReadBytes(reportPath);
    run.extracted = FilesIn(run.workFolder);
}

class StubSetupRun : public ::testing::Test {
protected:
    // Asserting that no atom exists beforehand keeps an atom left by earlier code from passing or
    // failing this case's TearDown check.
    void SetUp() override { ASSERT_EQ(GlobalFindAtomA(AtomName().c_str()), 0) << "an atom was left before"; }
    void TearDown() override
    {
        EXPECT_EQ(GlobalFindAtomA(AtomName().c_str()), 0) << "the run left its atom";
    }

    NoAltDrive noAltDrive_;
    StubWindowStandIn window_{10, 10, false, true};
};

// Every case passes a quoted caller argument and "/TH_ID=_1". The expected command line shows that
// the stub drops that token and appends the current thread's token instead.
TEST_F(StubSetupRun, TheStartedProgramGetsItsLineAndItsExitCodeIsTheStubs)
{
    struct Case {
        const char* what;
        const char* package;
        bool foreground;
        ChildEnv env;
        bool result;
        DWORD exitCode;
        const char* show;
    };
    // The show value is the started program's wShowWindow: "5" (SW_SHOW) for a foreground run and
    // "0" (SW_HIDE) for a hidden one. A kept atom turns the result false even when the exit code
    // is 0.
    const Case cases[] = {
        {"success", "run.exe", true, {}, true, 0, "5"},
        {"success with a restart code, hidden", "run.exe", false, {{"STUB_CHILD_EXIT", "3010"}}, true, 3010, "0"},
        {"atom kept", "run.exe", true, {{"STUB_CHILD_EXIT", "3"}, {"STUB_CHILD_KEEP_ATOM", "1"}}, false, 3, "5"},
        {"atom kept, exit 0", "busy.exe", true, {{"STUB_CHILD_KEEP_ATOM", "1"}}, false, 0, "5"},
        {"hidden run of a package asking for the temp-drive note: no question", "note.exe", false, {}, true, 0,
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("run");
        SetupRun run;
        run.package = c.package;
        run.extraParams = "/caller=\"a b\" /TH_ID=_1";
        run.foreground = c.foreground;
        run.childEnv = c.env;
        Execute(run, dir);

        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_FALSE(run.secondBox) << "a box came";
        const std::string program = run.workFolder + "\\Child.exe";
        EXPECT_EQ(ReportValue(run.report, "exe"), program) << run.report;
        // The expected order is the quoted program, the caller's arguments, the package's start
        // parameters "/P1  /P2" with their double blank kept, the fresh token, then /OriginExe
        // naming this test program.
        EXPECT_EQ(ReportValue(run.report, "cmdline"),
                  "\"" + program + "\" /caller=\"a b\" /P1  /P2 /TH_ID=" + ThreadToken(GetCurrentThreadId()) +
                      " /OriginExe=\"" + OwnProgramPath() + "\"");
        // "found" in every case: the stub's atom exists while the started program runs.
        EXPECT_EQ(ReportValue(run.report, "atom"), "found");
        EXPECT_EQ(ReportValue(run.report, "show"), c.show);
        EXPECT_EQ(run.extracted, (std::vector<std::string>{"Child.exe", "readme.txt"}));
        EXPECT_FALSE(IsWindowVisible(window_.Window())) << "the main window stays hidden once the program runs";
        // The busy bar's WS_VISIBLE style is checked directly, and only busy.exe must leave it
        // shown.
        const bool busyShown = (GetWindowLongA(window_.Busy(), GWL_STYLE) & WS_VISIBLE) != 0;
        EXPECT_EQ(busyShown, std::string(c.package) == "busy.exe") << "the busy bar follows the package's flag";
        EXPECT_EQ(GetWindowCaption(window_.Label()), "Unpacking now");
        // Hidden again so the next case starts with the busy bar hidden.
        ShowWindow(window_.Busy(), SW_HIDE);
    }
}

// TearDown still requires the atom to be gone, so after the run no reference may remain, neither
// the two added here nor the run's own.
TEST_F(StubSetupRun, ALeftoverAtomOfTheSameTokenCountsForNothing)
{
    // A killed stub whose thread id came back left its atom, twice referenced.
    GlobalAddAtomA(AtomName().c_str());
    GlobalAddAtomA(AtomName().c_str());
    TempDir dir("left");
    SetupRun run;
    run.package = "run.exe";
    Execute(run, dir);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ReportValue(run.report, "atom"), "found");
}

TEST_F(StubSetupRun, RunsThatStartNothingEndWithTheFailureOrCancelCode)
{
    struct Case {
        const char* what;
        const char* package;
        bool foreground;
        const char* answer;     // button on the box that comes; "" no box
        const char* boxTitle;
        const char* boxText;
        DWORD exitCode;
        std::vector<std::string> extracted;
    };
    // Used where a run must leave the work folder empty.
    const std::vector<std::string> nothing;
    const Case cases[] = {
        {"damaged zlib stream", "zdamaged.exe", true, "OK", "Setup error", "Damaged setup", kExitRunFailed,
         {"Child.exe"}},
        {"record past the trailer", "pasttrailer.exe", true, "OK", "Setup error", "Damaged setup", kExitRunFailed,
         {"Child.exe"}},
        {"damaged, hidden run: the box still comes", "zdamaged.exe", false, "OK", "Setup error", "Damaged setup",
         kExitRunFailed, {"Child.exe"}},
        {"no file marked", "nostart.exe", true, "", "", "", kExitRunFailed, {"readme.txt"}},
        {"the marked file is no program", "notprogram.exe", true, "", "", "", kExitRunFailed, {"Setup.exe"}},
        {"space question declined", "note.exe", true, "No", "Space check", "Go on?", kExitUserCancelled, nothing},
        {"disk prompt cancelled", "twovol.exe", true, "Cancel", "Attention", "Insert disk 2", kExitUserCancelled,
         {"readme.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("fail");
        SetupRun run;
        run.package = c.package;
        run.foreground = c.foreground;
        run.answer = c.answer;
        Execute(run, dir);

        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.report, "") << "a program was started";
        // A box is expected exactly when answer is non-empty; its text is checked only for
        // containing boxText.
        EXPECT_EQ(run.boxFound, *c.answer != '\0');
        EXPECT_FALSE(run.boxLeftOpen);
        EXPECT_FALSE(run.secondBox) << "a second box came";
        if (*c.answer) {
            EXPECT_EQ(run.boxTitle, c.boxTitle);
            EXPECT_NE(run.boxText.find(c.boxText), std::string::npos) << run.boxText;
        }
        EXPECT_EQ(run.extracted, c.extracted);
    }
}

// ---- RunStubSetup: every way out is clean --------------------------------------------------------
//
// This program runs again as a child whose command line names the package ("/SpanDiskFName1="), with
// its own TEMP; the child runs RunStubSetup on a stand-in window and reports how it ended.

const char kRunStubFilter[] = "StubSetupRunStubChild.*";

// Works only in the child that the next test starts with a report path. With STUB_CHILD_THROW=1
// the disk prompt throws an int in the middle of extraction. The child writes its exit code,
// whether WM_QUIT was posted, whether timer 1 survived, the TEMP in use and the atom state.
TEST(StubSetupRunStubChild, Run)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs only as a child";
    NoAltDrive noAltDrive;
    if (ChildEnvText("STUB_CHILD_THROW") == "1") {
        UnPackHooks hooks;
        hooks.diskPrompt = [](const std::string&, const std::string&, const std::string&, int) -> bool {
            throw 42;  // no std::exception: nothing on the way may take it for an ordinary error
        };
        SetUnPackHooks(hooks);
    }
    StubWindowStandIn window(10, 10, false, true);
    // Timer 1 is set before the run; KillTimer failing afterwards shows that RunStubSetup had
    // already removed it.
    SetTimer(window.Window(), 1, 1000, nullptr);
    g_ProcessExitCode = kNotSet;
    RunStubSetup(window.Window());
    MSG msg;
    // PM_REMOVE takes a posted WM_QUIT off the queue, so quit=1 means the run asked the message
    // loop to end.
    const bool quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    const bool timerGone = !KillTimer(window.Window(), 1);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    WriteBytes(report, "exit=" + std::to_string(g_ProcessExitCode) + "\r\nquit=" + (quit ? "1" : "0") +
                           "\r\ntimer=" + (timerGone ? "gone" : "running") + "\r\ntemp=" + temp +
                           "\r\natom=" + (GlobalFindAtomA(AtomName().c_str()) ? "left" : "gone") + "\r\n");
}

// Each case runs in a separate child with its own TEMP folder. twovol.exe needs a second disk, so
// the disk-prompt hook is reached and throws there.
TEST(StubSetupRunStub, EndsWithTheLoopEndedAndTheWorkFolderGoneAlsoAfterAnException)
{
    struct Case {
        const char* what;
        const char* package;
        const char* throwAtPrompt;
    };
    const Case cases[] = {
        {"nothing to start", "nostart.exe", "0"},
        {"an exception inside the extraction", "twovol.exe", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("runstub");
        const std::string temp = dir / "Temp Dir";
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
        const std::string report = dir / "report.txt";
        // The package path is quoted because the fixture folder may contain blanks.
        const std::string line =
            "\"" + OwnProgramPath() + "\" /SpanDiskFName1=\"" + kFixtures + c.package + "\"";
        const long code = RunChildTests(line, kRunStubFilter, report,
                                        {{"TEMP", temp}, {"TMP", temp}, {"STUB_CHILD_THROW", c.throwAtPrompt}});
        EXPECT_EQ(code, 0) << "the child failed or did not end";
        const std::string text = ReadBytes(report);
        EXPECT_EQ(ReportValue(text, "exit"), std::to_string(kExitRunFailed)) << text;
        EXPECT_EQ(ReportValue(text, "quit"), "1") << "the loop was not ended";
        EXPECT_EQ(ReportValue(text, "timer"), "gone");
        // GetTempPathA returns the folder with a trailing backslash, hence the appended "\\".
        EXPECT_EQ(ReportValue(text, "temp"), temp + "\\") << "the child ran under another TEMP";
        EXPECT_EQ(ReportValue(text, "atom"), "gone");
        // The run's work folder sat under this TEMP, so an empty TEMP shows it was removed even
        // after the exception.
        EXPECT_TRUE(IsFolderEmptyHere(temp)) << "the work folder stayed";
    }
}

} // namespace

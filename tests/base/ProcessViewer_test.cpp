// The process finder's parts on the prefix's default Windows version: tasklist's output read as a
// table and through a stand-in program (fixtures/FakeTasklist.exe), the system's tasklist found by full
// path only, the main-window scores of real windows, the process lists, and empty names. The finder's
// whole scenarios per Windows version are in ProcessViewer_versions_test.
#include <gtest/gtest.h>

#include "ChildRun.h"
#include "KSUB.h"
#include "ProcessViewer.h"
#include "Processes.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"
#include "WineVersion.h"

using namespace testing_support;

namespace {

// Evaluated once during static initialisation, before any test runs; the fixtures' SetUp asserts
// this value, so every test that starts programs stops at once if it came out false.
const bool kEndsDescendants = EndDescendantsAtExit();

// The header row of tasklist's CSV output, CRLF-terminated. The parser skips the first non-blank
// line as this header and never matches its text as a process name.
const char* const kHeader = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";

std::string PidText(DWORD pid)
{
    return std::to_string(pid);
}

// Builds one CSV row with the header's five columns. The name and pid are inserted without
// escaping, so callers pass quotes already doubled, as in sa""y.exe.
std::string Line(const std::string& name, const std::string& pid)
{
    return "\"" + name + "\",\"" + pid + "\",\"Console\",\"1\",\"12,345 K\"\r\n";
}

TEST(ProcessViewerTasklist, OutputLinesAsATable)
{
    // A leading blank line comes before the header. The rows then test case, parsing and quoting:
    // a bad pid "x", pid 0, a pid past 32 bits, an unquoted row "app.exe,16", a blank line, a
    // one-column row, and a final row without CR LF.
    const std::string output = std::string("\r\n") + kHeader + Line("app.exe", "10") + Line("other.exe", "11") +
                               Line("APP.EXE", "12") + Line("app.exe", "x") + Line("app.exe", "0") +
                               Line("app.exe", "4294967296") + Line("a,b.exe", "13") + Line("sa\"\"y.exe", "14") +
                               Line(" app.exe ", "15") + "app.exe,16\r\n\r\napp.exe\r\n" + Line("m\xFCller.exe", "17") +
                               "\"app.exe\",\"18\"";  // last line without CR LF
    // Each name is matched against the same output. pids lists the expected matches in output
    // order, for example 10, 12, 15, 16, 18 for any spelling of app.exe.
    const struct {
        std::string name;
        std::vector<DWORD> pids;
    } cases[] = {
        {"app.exe", {10, 12, 15, 16, 18}},  // any letter case, blanks trimmed, quoted or not; no pid 0
        {"App.Exe", {10, 12, 15, 16, 18}},
        {"a,b.exe", {13}},                  // a comma inside the quotes belongs to the name
        {"a", {}},
        {"sa\"y.exe", {14}},                // "" stands for a quote
        {"m\xFCller.exe", {17}},
        {"M\xDCLLER.EXE", {}},              // only a to z change case
        {"Image Name", {}},                 // the header is no process
        {"", {}},
    };
    // The name is streamed with the failure so a mismatch shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(ParseTasklistPids(output, c.name), c.pids) << c.name;
    EXPECT_TRUE(ParseTasklistPids("", "app.exe").empty());
    // With only one row, that row is taken as the header, so even a valid app.exe line yields no
    // pid.
    EXPECT_TRUE(ParseTasklistPids(Line("app.exe", "10"), "app.exe").empty());  // a lone first line is the header
}

class FakeTasklistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEndsDescendants);
        // The fake program is copied as tasklist.exe into the test's own folder. The log that Runs
        // reads is written beside it.
        ASSERT_TRUE(CopyFileA(FixturePath("FakeTasklist.exe").c_str(), fake_.c_str(), FALSE));
    }
    // Reads the fake's log, which holds one line per run. An unchanged log proves that no run
    // happened.
    std::string Runs() const { return ReadBytes(dir_ / "tasklist.log"); }

    TempDir dir_{"tasklist"};
    // Declared after dir_, so dir_ already exists when this path is built; reordering the two
    // members would break that.
    const std::string fake_ = dir_ / "tasklist.exe";
};

TEST_F(FakeTasklistTest, LinesMatchByFileNameInTheirOrder)
{
    // The stand-in writes in the OEM code page: the u-umlaut travels as 0x81 and arrives as itself.
    ASSERT_TRUE(WriteBytes(dir_ / "tasklist.lines", Line("dup.exe", "111") + Line("DUP.exe", "222") +
                                                        Line("m\xFCller.exe", "4242") + Line("a,b.exe", "77")));
    // fullPathOnly and firstMatch are passed straight to FindPidByTasklist. firstMatch picks 111
    // over 222 when two rows share a file name; otherwise the last row wins.
    const struct {
        std::string name;
        bool fullPathOnly, firstMatch;
        DWORD pid;
    } cases[] = {
        {"dup.exe", false, true, 111},
        {"dup.exe", false, false, 222},
        {"C:\\Program Files\\App\\dup.exe", false, true, 111},  // a path matches by its file name
        {"  \"dup.exe\"  ", false, false, 222},
        {"m\xFCller.exe", false, false, 4242},
        {"a,b.exe", false, false, 77},
        {"none.exe", false, false, 0},
        {"dup.exe", true, false, 0},                             // no process has that path
        {"C:\\Program Files\\App\\dup.exe", true, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindPidByTasklist(fake_, c.name, c.fullPathOnly, c.firstMatch), c.pid)
            << c.name << " fullPathOnly " << c.fullPathOnly << " firstMatch " << c.firstMatch;

    // Nine cases ran, so the log is expected to hold nine lines, one per lookup, including those
    // that found nothing.
    const std::string runs = Runs();
    EXPECT_EQ(SUB::Count("|" + ReplaceAll(TrimText(runs), "\r\n", "|") + "|"), 9) << runs;
    EXPECT_TRUE(EndsWithText(" /FO csv\r\n", runs, false)) << runs;

    EXPECT_EQ(FindPidByTasklist(fake_, "", false, false), 0u);
    EXPECT_EQ(FindPidByTasklist(fake_, "\"\"", false, false), 0u);
    EXPECT_EQ(Runs(), runs) << "an empty name runs nothing";
    // A program path that does not exist gives pid 0 rather than an error.
    EXPECT_EQ(FindPidByTasklist(dir_ / "missing.exe", "dup.exe", false, false), 0u);
}

TEST_F(FakeTasklistTest, RunningProgramByFileNameAndByFullPath)
{
    // The current process id goes into the name, so runs of this test beside others cannot match
    // each other's programs.
    const std::string name = "TaskProbe" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string path = dir_ / "one" + "\\" + name;
    CreateDirectoryA((dir_ / "one").c_str(), nullptr);
    WindowProgram program(path, "Main:c");
    ASSERT_TRUE(program.Ready());
    EXPECT_EQ(FindPidByTasklist(fake_, name, false, false), program.Pid());
    EXPECT_EQ(FindPidByTasklist(fake_, path, true, false), program.Pid());
    // The file name matches but the folder does not, so a full-path lookup must reject it.
    EXPECT_EQ(FindPidByTasklist(fake_, dir_ / name, true, false), 0u);  // another folder
    EXPECT_EQ(FindPidByTasklist(fake_, name, true, false), 0u);          // a bare name is no full path
}

// Child: the lookup on Windows 8 and later, with nothing but the defaults.
TEST(ChildProbe, TasklistDefault)
{
    // An empty report path means this is not running as a child; the probe only makes sense when
    // SystemTasklistOnly starts it.
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of SystemTasklistOnly";
    const bool win8 = IsWin8OrLater();
    const std::string program = TasklistProgram();
    const HWND wnd = FindMainWindow("NoSuchProgram.exe", false, false);
    // Report layout: "8" or "-" for the Windows 8 check, then the chosen tasklist path, then
    // whether a window was found, joined by "|".
    WriteBytes(report, std::string(win8 ? "8" : "-") + "|" + program + "|" + (wnd ? "found" : "none"));
}

TEST_F(FakeTasklistTest, SystemTasklistOnly)
{
    // Recording stand-ins beside the program and in its current folder; the lookup must start the
    // system folder's tasklist.exe (Wine's prints nothing) and neither of them.
    const std::string beside = dir_ / "beside", current = dir_ / "current";
    ASSERT_TRUE(CreateDirectoryA(beside.c_str(), nullptr) && CreateDirectoryA(current.c_str(), nullptr));
    const std::string exeName = "TaskDefault" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string exe = beside + "\\" + exeName;
    // The child is a copy of this program in the beside folder, so a tasklist.exe placed next to
    // it sits in its program folder.
    ASSERT_TRUE(CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE));
    for (const std::string& folder : {beside, current})
        ASSERT_TRUE(CopyFileA(fake_.c_str(), (folder + "\\tasklist.exe").c_str(), FALSE));
    // Gives the copy's file name the win10 version, so the child takes the Windows 8 branch while
    // this process keeps the default.
    WineVersionFor win10(exeName, "win10");
    ASSERT_TRUE(win10.ok());
    const std::string report = dir_ / "report.txt";
    // Runs only the probe in the child, with current as its working folder and a 60 s limit; exit
    // code 0 means the child's tests passed.
    ASSERT_EQ(RunChildTests("\"" + exe + "\"", "ChildProbe.TasklistDefault", report, {}, 60000, current), 0);
    EXPECT_EQ(ReadBytes(report), "8|" + GetSystemDir(true) + "tasklist.exe|none");
    // No log in either folder shows that neither fake was started by the lookup.
    EXPECT_FALSE(FileExists(beside + "\\tasklist.log"));
    EXPECT_FALSE(FileExists(current + "\\tasklist.log"));
    // The stand-ins do record when they run.
    FindPidByTasklist(current + "\\tasklist.exe", "x.exe", false, false);
    EXPECT_TRUE(FileExists(current + "\\tasklist.log"));
}

// The setter's override outlives a test, so the empty string at the end restores the system path
// for the tests that follow.
TEST(ProcessViewerTasklist, SetterPointsTheLookupElsewhere)
{
    const std::string system = GetSystemDir(true) + "tasklist.exe";
    EXPECT_EQ(TasklistProgram(), system);
    SetTasklistProgramForTests("C:\\elsewhere\\tasklist.exe");
    EXPECT_EQ(TasklistProgram(), "C:\\elsewhere\\tasklist.exe");
    SetTasklistProgramForTests("");
    EXPECT_EQ(TasklistProgram(), system);
}

// ---- Main window scores -------------------------------------------------------------------------

class AnalyserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kEndsDescendants); }
    std::string Exe(const std::string& tag) const
    {
        return dir_ / ("Scores" + std::to_string(GetCurrentProcessId()) + tag + ".exe");
    }
    // Clear comes first because the callback appends to the vectors, and ProcessId must be set
    // before EnumWindows, which passes top-level windows in z-order to CollectProcessWindow.
    static TAnalizer Analyse(DWORD pid)
    {
        TAnalizer analyser;
        analyser.Clear();
        analyser.ProcessId = pid;
        EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&analyser));
        return analyser;
    }

    TempDir dir_{"scores"};
};

TEST_F(AnalyserTest, ScoresOfRealWindows)
{
    TestWindow foreignOwner("AnalyserTest.Owner", DefWindowProcA);
    // The foreign owner's handle goes to the window program as a decimal number.
    const std::string owner = " --owner=" + std::to_string(reinterpret_cast<uintptr_t>(foreignOwner.get()));
    const struct {
        std::string windows;
        std::vector<std::pair<const char*, uint32_t>> scores;  // by label
        const char* main;                                      // nullptr: none
    } cases[] = {
        // One visible captioned window that owns two others of the process: 3*4 + 2 + 1; the owned
        // dialogs 0*4 + 2 + 1.
        {"Main:vc Dlg1:vc:Main Dlg2:vc:Main", {{"Main", 15}, {"Dlg1", 3}, {"Dlg2", 3}}, "Main"},
        {"Main:c Dlg:vc:Main", {{"Main", 10}, {"Dlg", 3}}, "Main"},
        {"Hidden: Shown:v", {{"Hidden", 4}, {"Shown", 5}}, "Shown"},
        {"Plain: Captioned:c", {{"Plain", 4}, {"Captioned", 6}}, "Captioned"},
        // Owned by windows of another process, hidden and without caption: nothing scores.
        {"X1:x X2:x" + owner, {{"X1", 0}, {"X2", 0}}, nullptr},
        {"X1:vx" + owner, {{"X1", 1}}, "X1"},
        {"M:m", {}, nullptr},  // a message-only window is no top-level window
        {"", {}, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own executable name through n, so a program left from an earlier case
        // is never analysed again.
        WindowProgram program(Exe(std::to_string(n++)), c.windows);
        ASSERT_TRUE(program.Ready()) << c.windows;
        TAnalizer analyser = Analyse(program.Pid());
        const HWND main = analyser.PickMainWindow();
        // Count, Scores and Windows must all agree with the number of labelled windows; the empty
        // and message-only cases expect zero.
        ASSERT_EQ(analyser.Count, static_cast<int32_t>(c.scores.size())) << c.windows;
        ASSERT_EQ(analyser.Scores.size(), c.scores.size()) << c.windows;
        for (const auto& [label, score] : c.scores) {
            const auto it = std::find(analyser.Windows.begin(), analyser.Windows.end(), program.Window(label));
            ASSERT_NE(it, analyser.Windows.end()) << c.windows << ": " << label;
            EXPECT_EQ(analyser.Scores[it - analyser.Windows.begin()], score) << c.windows << ": " << label;
        }
        EXPECT_EQ(main, c.main ? program.Window(c.main) : nullptr) << c.windows;
    }
}

TEST_F(AnalyserTest, MainWindowBeyondTwoThousandWindows)
{
    // The main window is made first, so 2100 owned windows lie above it in the z-order.
    WindowProgram program(Exe("many"), "Main:c --many=2100", 180000);
    ASSERT_TRUE(program.Ready());
    TAnalizer analyser = Analyse(program.Pid());
    EXPECT_EQ(analyser.Count, 2101);
    EXPECT_EQ(analyser.Windows.back(), program.Window("Main"));
    EXPECT_EQ(analyser.PickMainWindow(), program.Window("Main"));
    // Worked score: the ownership term counts Main plus its 2100 owned windows, giving 2101 * 4,
    // plus 2 for the caption and nothing for visibility, since Main:c is hidden.
    EXPECT_EQ(analyser.Scores.back(), 2101u * 4 + 2);
    // The same window must also come out of the whole path lookup by full path, not only out of
    // the analyser alone.
    EXPECT_EQ(FindMainWindow(Exe("many"), true, false), program.Window("Main"));
}

TEST(ProcessViewerAnalyser, ClearEmptiesEveryField)
{
    TAnalizer analyser;
    analyser.Windows.assign(3, reinterpret_cast<HWND>(1));
    analyser.Scores.assign(3, 7);
    analyser.Count = 3;
    analyser.ProcessId = 42;
    analyser.Clear();
    EXPECT_TRUE(analyser.Windows.empty());
    EXPECT_TRUE(analyser.Scores.empty());
    EXPECT_EQ(analyser.Count, 0);
    EXPECT_EQ(analyser.ProcessId, 0u);
    // With no windows collected, PickMainWindow returns no handle.
    EXPECT_EQ(analyser.PickMainWindow(), nullptr);
}

// ---- Process lists and names -----------------------------------------------------------------------

TEST(ProcessViewerLists, OwnProcessInEveryList)
{
    const DWORD pid = GetCurrentProcessId();
    const std::string path = OwnProgramPath(), name = ExtractFileName(path);
    const std::vector<DWORD> ids = GetProcessIdList();
    EXPECT_NE(std::find(ids.begin(), ids.end(), pid), ids.end());
    // The comparison is made after trimming, and the value is streamed so a failure shows the name
    // that came back.
    EXPECT_TRUE(SameTrimmedText(GetProcessImageName(pid, true), path)) << GetProcessImageName(pid, true);
    EXPECT_TRUE(SameTrimmedText(GetProcessImageName(pid, false), name));
    // A pid that is not running here must yield an empty name.
    EXPECT_EQ(GetProcessImageName(0xFFFFFFF0, true), "");

    const struct {
        std::string list;
        std::string item;
    } cases[] = {
        {BuildPsApiProcessList(true, true), path + "=" + PidText(pid)},
        {BuildPsApiProcessList(false, true), name + "=" + PidText(pid)},
        {BuildPsApiProcessList(false, false), name},
        {GetProcessList(true, true), path + "=" + PidText(pid)},
        {GetProcessList(false, true), name + "=" + PidText(pid)},
        {GetProcessList(false, false), name},
    };
    // Each list is "|"-delimited with a delimiter at both ends, so an item can be searched for as
    // a whole field.
    for (const auto& c : cases) {
        EXPECT_TRUE(SUB::Contains(c.list, c.item, true, true)) << c.item << " in " << c.list;
        EXPECT_EQ(c.list.front(), '|');
        EXPECT_EQ(c.list.back(), '|');
    }
    // With fullPathOnly the lookups take the full path; without it the bare file name is enough.
    EXPECT_EQ(FindPidInProcessList(name, false, false), pid);
    EXPECT_EQ(FindPidInProcessList(path, true, false), pid);
    EXPECT_EQ(FindPidByPsApi(path, true, true), pid);
    EXPECT_EQ(FindPidByToolhelp(path, true, true), pid);
    EXPECT_TRUE(IsExeRunningToolhelp(name));
    EXPECT_TRUE(IsExeRunning("\"" + path + "\""));
}

TEST(ProcessViewerNames, EmptyNamesFindNothing)
{
    // Blank and quoted-empty names are expected to reduce to nothing after trimming and unquoting.
    // Every lookup then returns 0, nullptr or false, and no message, close, quit or kill is
    // attempted.
    for (const std::string name : {"", "   ", "\"\"", " \" \" "}) {
        EXPECT_EQ(FindPidByToolhelp(name, false, false), 0u) << "[" << name << "]";
        EXPECT_EQ(FindPidByPsApi(name, false, false), 0u) << "[" << name << "]";
        EXPECT_EQ(FindPidInProcessList(name, false, false), 0u) << "[" << name << "]";
        EXPECT_EQ(FindPidInProcessList(name, true, false), 0u) << "[" << name << "]";
        EXPECT_FALSE(IsExeRunningToolhelp(name));
        EXPECT_FALSE(IsExeRunning(name));
        EXPECT_EQ(FindMainWindow(name, false, false), nullptr);
        EXPECT_FALSE(PostProcessMessage(name, false, WM_NULL, 0, 0));
        EXPECT_FALSE(CloseExe(name, false, 0));
        EXPECT_FALSE(QuitExe(name, false));
        EXPECT_FALSE(KillExe(name, false));
    }
}

} // namespace

// The built stub as a web package, end to end: started as a user starts it, with its own TEMP and
// program folder, it takes its real setup file from beside itself or from a folder, or downloads it
// from the local HTTP server, checks its token and runs the Vizava.exe stand-in in it. The packages
// are written by StubSetup_webroad_fixtures.py once the server runs. Every row checks the exit code,
// the stand-in's record, the box the stub shows and that TEMP is empty afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "Handles.h"
#include "HttpTestServer.h"
#include "PackX.h"
#include "StandInRecord.h"
#include "StubWin.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace {

constexpr DWORD kUserCancelled = 1602;
constexpr DWORD kSetupFailed = 1603;
constexpr DWORD kRunMs = 90000;

std::string Fixture(const std::string& name)
{
    return SystemRun::Fixture("StubSetup_webroad\\" + name);
}

// What the server logged for a row's folder: GETs that delivered the whole file, and all responses.
struct Fetches {
    int whole = 0;
    size_t all = 0;
};

Fetches FetchesOf(const std::string& row)
{
    Fetches fetches;
    for (const ServedRequest& r : ServedRequestsOf("webroad_" + row)) {
        ++fetches.all;
        if (r.method == "GET" && r.status == 200 && r.bytesSent == r.fileSize)
            ++fetches.whole;
    }
    return fetches;
}

// The size of the file at path as its folder lists it (no open: the stub may hold it), -1 when missing.
long long ListedSize(const std::string& path)
{
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return -1;
    FindClose(search);
    return (static_cast<long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

// The upper end of the range of the stub's visible progress bar, -1 when there is none.
long long MainBarMax(HWND main)
{
    for (const ChildInfo& child : ChildrenOf(main)) {
        DWORD_PTR max = 0;
        if (child.visible && child.className == "msctls_progress32" &&
            SendMessageTimeoutA(child.wnd, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 2000, &max))
            return static_cast<long long>(max);
    }
    return -1;
}

// Waits until the setup file is whole in TEMP and the stub has emptied its bar (to a range of 10),
// which it does 0.3 s after the download: it is then between the download and the extraction, in
// 0.7 s of wait and the token check. False after a minute.
bool WaitForDownloadEnd(HWND main, const std::string& fetched)
{
    const long long size = static_cast<long long>(ReadBytes(Fixture("real\\Setup.exe")).size());
    for (DWORD waited = 0; waited < 60000; waited += 5) {
        if (ListedSize(fetched) == size && MainBarMax(main) == 10)
            return true;
        Sleep(5);
    }
    return false;
}

// One start of a web package in a run of its own.
struct Road {
    std::string row;               // the fixture <row>.exe, and the server folder webroad_<row>
    std::string name = "WebSetup.exe";  // its name in the program folder
    std::string args;
    std::string beside;            // a real setup file (fixture real\...) copied beside it as Setup.exe
    bool besideHeldForWriting = false;  // the test holds that file open for writing through the run
    std::string planted;           // a real setup file copied to TEMP\Setup.exe before the start
    std::string answer;            // the button for the one box that must come; empty: no box
    bool closeDuringDownload = false;
    DWORD closeDelayMs = 0;        // how long after the window showed the close comes
    int closesAfterDownload = 0;   // close requests 200 ms apart as soon as the download has ended
    bool closeAtQuestion = false;  // a close request to the main window before the box is answered
    bool hidden = false;           // the stub must never show a window

    // Results
    std::optional<DWORD> exitCode;
    std::string boxCaption, boxText;
    std::vector<VizavaRun> runs;
    std::vector<std::string> tempAfter;  // what TEMP holds after the stub ended
    std::vector<std::string> shown;      // stub windows seen visible
    bool besideKept = false;
    std::string vizavaRecord;
    std::string tempDir;  // the run's TEMP (gone by the time the results are read)
    DWORD closeToBoxMs = 0;  // from the close during the download to the box
};

void Execute(Road& road)
{
    SystemRun run("web");
    road.tempDir = run.TempDir();
    const std::string exe = run.CopyIn(Fixture(road.row + ".exe"), road.name);
    ASSERT_FALSE(exe.empty());
    FileHandle writer;
    if (!road.beside.empty()) {
        ASSERT_FALSE(run.CopyIn(Fixture("real\\" + road.beside), "Setup.exe").empty());
        if (road.besideHeldForWriting) {
            writer.reset(CreateFileA(run.InProgram("Setup.exe").c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     0, nullptr));
            ASSERT_TRUE(writer) << "the setup file could not be opened for writing";
        }
    }
    if (!road.planted.empty()) {
        ASSERT_TRUE(CopyFileA(Fixture("real\\" + road.planted).c_str(), run.InTemp("Setup.exe").c_str(), FALSE));
    }

    std::atomic<DWORD> stubPid{0};
    std::optional<ShownWindowWatch> watch;
    if (road.hidden)
        watch.emplace([&](HWND wnd) { return stubPid != 0 && ProcessOf(wnd) == stubPid; });
    SystemRun::StartOptions options;
    options.suspended = true;
    const ProcessRef stub = run.StartProgram(exe, road.args, options);
    ASSERT_TRUE(stub.Valid());
    stubPid = stub.Id();
    ASSERT_TRUE(stub.Resume());

    const int closes = road.closeDuringDownload ? 1 : road.closesAfterDownload;
    if (closes > 0) {
        HWND main = nullptr;
        for (DWORD waited = 0; !main && waited < 30000 && stub.Running(); waited += 200)
            main = WaitForTopWindow({"", std::nullopt, stub.Id(), true}, 200);
        ASSERT_NE(main, nullptr) << "the main window never showed during the download";
        if (road.closesAfterDownload > 0) {
            ASSERT_TRUE(WaitForDownloadEnd(main, run.InTemp("Setup.exe"))) << "the download did not end";
        }
        Sleep(road.closeDelayMs);
        for (int i = 0; i < closes; ++i) {
            if (i > 0)
                Sleep(200);
            SendClose(main);
        }
    }
    const DWORD closedAt = GetTickCount();
    if (!road.answer.empty()) {
        std::optional<ForeignMsgBox> box;
        for (DWORD waited = 0; !box && waited < 60000 && stub.Running(); waited += 50)
            box = ForeignMsgBox::Wait(stub.Id(), 50);
        ASSERT_TRUE(box.has_value()) << "no box came; exit code " << stub.ExitCode().value_or(0);
        road.closeToBoxMs = GetTickCount() - closedAt;
        road.boxCaption = box->Caption();
        road.boxText = box->PaneText();
        if (road.closeAtQuestion) {
            // The main window is hidden while the question is open; the box's message loop hands it
            // the close.
            const HWND main = FindTopWindow({MainClassNameFor(exe), std::nullopt, stub.Id()});
            ASSERT_NE(main, nullptr) << "no main window";
            SendClose(main);
            Sleep(500);
        }
        EXPECT_TRUE(box->Press(road.answer));
    }
    if (!run.WaitOrKill(stub, kRunMs)) {
        if (const HWND box = ForeignMsgBox::Find(stub.Id()))
            ADD_FAILURE() << "a box stayed open: " << ForeignMsgBox(box).PaneText();
        FAIL() << "the stub did not end";
    }
    EXPECT_EQ(ForeignMsgBox::Find(stub.Id()), nullptr);
    if (watch) {
        watch->Stop();
        road.shown = watch->Seen();
    }
    road.exitCode = stub.ExitCode();
    road.runs = run.VizavaRuns();
    road.vizavaRecord = ReadBytes(run.VizavaRecordPath());
    road.tempAfter = FolderEntries(run.TempDir());
    road.besideKept = !road.beside.empty() && FileExists(run.InProgram("Setup.exe"));
}

// The stand-in ran once, from the stub's work folder in TEMP, with the stub's arguments, and ended.
void ExpectOneVizavaRun(const Road& road)
{
    ASSERT_EQ(road.runs.size(), 1u) << road.vizavaRecord;
    const VizavaRun& vizava = road.runs[0];
    EXPECT_TRUE(vizava.ended);
    EXPECT_EQ(vizava.marker, "") << "a stale setup file ran";
    EXPECT_EQ(vizava.atom, "found");
    EXPECT_EQ(vizava.CountArgs("/OriginExe="), 1);
    EXPECT_EQ(vizava.exePath.rfind(road.tempDir + "\\SETUP_", 0), 0u) << vizava.exePath;
}

class StubSetupWebRoad : public ::testing::Test {};

TEST_F(StubSetupWebRoad, TheRealSetupFileIsFetchedOrTakenFromAFolderAndRun)
{
    struct Case {
        const char* what;
        const char* row;
        const char* name;
        const char* beside;
        int wholeFetches;
    };
    const Case cases[] = {
        {"downloaded", "dl", "WebSetup.exe", "", 1},
        {"named like its setup file: never runs itself, downloads", "named", "Setup.exe", "", 1},
        {"the setup file beside the web package", "beside", "WebSetup.exe", "Setup.exe", 0},
        {"beside it, but no local copy wanted", "nolocal", "WebSetup.exe", "Setup.exe", 1},
        {"a folder as the source", "folder", "WebSetup.exe", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fetches before = FetchesOf(c.row);
        Road road;
        road.row = c.row;
        road.name = c.name;
        road.beside = c.beside;
        road.args = "/VZ_EXIT=7 /Caller=\"a b\"";
        ASSERT_NO_FATAL_FAILURE(Execute(road));

        EXPECT_EQ(road.exitCode, 7u) << "the stand-in's exit code is the stub's";
        ExpectOneVizavaRun(road);
        if (!road.runs.empty()) {
            EXPECT_EQ(road.runs[0].ArgValue("/VZ_EXIT="), "7");
            EXPECT_EQ(road.runs[0].ArgValue("/Caller="), "a b");
            EXPECT_EQ(road.runs[0].show, "5");
        }
        const Fetches after = FetchesOf(c.row);
        EXPECT_EQ(after.whole - before.whole, c.wholeFetches);
        if (c.wholeFetches == 0) {
            EXPECT_EQ(after.all, before.all) << "no request at all";
        }
        if (*c.beside) {
            EXPECT_TRUE(road.besideKept) << "a setup file found in a folder is never deleted";
        }
        EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
    }
    EXPECT_TRUE(FileExists(Fixture("source\\Setup.exe"))) << "the source folder's file was deleted";
}

TEST_F(StubSetupWebRoad, FailuresShowOneBoxAndRunNothing)
{
    struct Case {
        const char* what;
        const char* row;
        const char* beside;
        const char* planted;
        int wholeFetches;
        std::vector<std::string> boxParts;
        bool heldForWriting = false;
    };
    const std::string url = "URL:  http://127.0.0.1:";
    const std::string setupSize = std::to_string(ReadBytes(Fixture("real\\Setup.exe")).size());
    const Case cases[] = {
        {"another token, served", "other", "", "", 1, {"Bad Secret Token!"}},
        {"another token, beside the package", "beside", "Setup_other.exe", "", 0, {"Bad Secret Token!"}},
        // Not reported as damaged or of another token: the system's reason is what the user learns.
        {"beside the package, held open for writing by another program", "beside", "Setup.exe", "", 0,
         {"Setup.exe", "Unable to open the setup file!", "Sharing violation"}, true},
        {"cut short, an older file of the same token at the target", "cut", "", "Setup_stale.exe", 0,
         {"Incomplete download"}},
        {"404 status", "s404", "", "", 0, {"404 File Not Found", url, "/files/status=404/webroad_s404/Setup.exe."}},
        {"an HTML page against a package without token", "page", "", "", 1,
         {"404 File Not Found", url, "/files/webroad_page/Setup.exe."}},
        // The package gives the setup file's size; the server sends the file and more without end.
        {"more than the package's size of its setup file", "oversize", "", "", 0,
         {"Setup.exe --- More than the " + setupSize + " bytes expected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fetches before = FetchesOf(c.row);
        Road road;
        road.row = c.row;
        road.beside = c.beside;
        road.planted = c.planted;
        road.besideHeldForWriting = c.heldForWriting;
        road.answer = "OK";
        ASSERT_NO_FATAL_FAILURE(Execute(road));

        EXPECT_EQ(road.exitCode, kSetupFailed);
        EXPECT_EQ(road.boxCaption, "Error");
        for (const std::string& part : c.boxParts)
            EXPECT_NE(road.boxText.find(part), std::string::npos) << part << " in " << road.boxText;
        EXPECT_TRUE(road.runs.empty()) << road.vizavaRecord;
        const Fetches after = FetchesOf(c.row);
        EXPECT_EQ(after.whole - before.whole, c.wholeFetches);
        if (*c.beside) {
            EXPECT_EQ(after.all, before.all) << "no request at all";
            EXPECT_TRUE(road.besideKept);
        }
        EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
    }
}

TEST_F(StubSetupWebRoad, ClosingTheMainWindowDuringTheDownloadAbortsIt)
{
    Road road;
    road.row = "slow";
    road.closeDuringDownload = true;
    road.answer = "OK";
    ASSERT_NO_FATAL_FAILURE(Execute(road));

    EXPECT_EQ(road.exitCode, kUserCancelled);
    EXPECT_EQ(road.boxCaption, "Error");
    EXPECT_NE(road.boxText.find("Download Aborted"), std::string::npos) << road.boxText;
    EXPECT_TRUE(road.runs.empty()) << road.vizavaRecord;
    EXPECT_EQ(FetchesOf("slow").whole, 0);
    EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
}

// The server sends half of the setup file and then nothing more (holding the connection for half a
// minute): the close ends the download at once, and the run ends as an aborted download does.
TEST_F(StubSetupWebRoad, ClosingTheMainWindowWhileTheServerStallsAbortsTheDownloadAtOnce)
{
    Road road;
    road.row = "stall";
    road.closeDuringDownload = true;
    road.closeDelayMs = 1000;
    road.answer = "OK";
    ASSERT_NO_FATAL_FAILURE(Execute(road));

    EXPECT_EQ(road.exitCode, kUserCancelled);
    EXPECT_LT(road.closeToBoxMs, 5000u) << "the close was seen only when the server closed the connection";
    EXPECT_EQ(road.boxCaption, "Error");
    EXPECT_NE(road.boxText.find("Download Aborted"), std::string::npos) << road.boxText;
    EXPECT_TRUE(road.runs.empty()) << road.vizavaRecord;
    EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
}

// A close while the download question is open cancels the run, also when the question is then
// answered Yes: nothing is fetched, nothing runs.
TEST_F(StubSetupWebRoad, ClosingTheMainWindowAtTheDownloadQuestionSkipsTheDownload)
{
    const Fetches before = FetchesOf("confirmclose");
    Road road;
    road.row = "confirmclose";
    road.closeAtQuestion = true;
    road.answer = "Yes";
    ASSERT_NO_FATAL_FAILURE(Execute(road));

    EXPECT_EQ(road.exitCode, kUserCancelled);
    EXPECT_EQ(road.boxCaption, "Confirm");
    EXPECT_TRUE(road.runs.empty()) << road.vizavaRecord;
    EXPECT_EQ(FetchesOf("confirmclose").all, before.all) << "the download ran";
    EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
}

TEST_F(StubSetupWebRoad, ClosingTheMainWindowWhenTheDownloadHasEndedCancelsTheRun)
{
    // Once (refused as a close, taken as a cancel) and twice (the window goes): nothing starts, the
    // downloaded file and the work folder go.
    for (const int closes : {1, 2}) {
        SCOPED_TRACE(closes == 1 ? "closed once" : "closed twice");
        const Fetches before = FetchesOf("endclose");
        Road road;
        road.row = "endclose";
        road.closesAfterDownload = closes;
        ASSERT_NO_FATAL_FAILURE(Execute(road));

        EXPECT_EQ(road.exitCode, kUserCancelled);
        EXPECT_TRUE(road.runs.empty()) << road.vizavaRecord;
        EXPECT_EQ(FetchesOf("endclose").whole - before.whole, 1) << "the download was cut short";
        EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
    }
}

TEST_F(StubSetupWebRoad, TheDownloadQuestionShowsTheSizeAndNoEndsTheRun)
{
    const Fetches before = FetchesOf("confirm");
    Road road;
    road.row = "confirm";
    road.answer = "No";
    ASSERT_NO_FATAL_FAILURE(Execute(road));

    EXPECT_EQ(road.exitCode, kUserCancelled);
    EXPECT_EQ(road.boxCaption, "Confirm");
    EXPECT_NE(road.boxText.find("INTERNET DOWNLOAD"), std::string::npos) << road.boxText;
    EXPECT_NE(road.boxText.find("Size: 15.0 MB"), std::string::npos) << road.boxText;
    EXPECT_TRUE(road.runs.empty());
    EXPECT_EQ(FetchesOf("confirm").all, before.all) << "nothing was fetched";
    EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
}

TEST_F(StubSetupWebRoad, HiddenRunsAskNothingShowNothingAndStartTheProgramHidden)
{
    struct Case {
        const char* what;
        const char* row;
        const char* args;
    };
    const Case cases[] = {
        {"/hide", "hide", "/hide"},
        {"the silent flag", "silent", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fetches before = FetchesOf(c.row);
        Road road;
        road.row = c.row;
        road.args = c.args;
        road.hidden = true;
        ASSERT_NO_FATAL_FAILURE(Execute(road));

        EXPECT_EQ(road.exitCode, 0u);
        EXPECT_TRUE(road.shown.empty()) << road.shown.front();
        ExpectOneVizavaRun(road);
        if (!road.runs.empty()) {
            EXPECT_EQ(road.runs[0].show, "0");
        }
        EXPECT_EQ(FetchesOf(c.row).whole - before.whole, 1);
        EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
    }
}

TEST_F(StubSetupWebRoad, TheAgentCopyEndsAtTheStoredSizeAndIsAnAgent)
{
    const std::string package = ReadBytes(Fixture("agent.exe"));
    const int64_t stored = GetStoredSizeFromImage(package);
    ASSERT_GT(stored, 0);
    ASSERT_EQ(static_cast<int64_t>(package.size()), stored + 20000) << "the fixture has 20000 bytes after it";

    TempDir keep("agentcopy");
    Road road;
    road.row = "agent";
    road.args = "/VZ_copy=AppAgent.exe /VZ_copy_to=" + keep / "AppAgent.exe";
    ASSERT_NO_FATAL_FAILURE(Execute(road));

    EXPECT_EQ(road.exitCode, 0u);
    ExpectOneVizavaRun(road);
    ASSERT_FALSE(road.runs.empty());
    EXPECT_TRUE(road.runs[0].copyOk) << road.vizavaRecord;
    const std::string copy = ReadBytes(keep / "AppAgent.exe");
    ASSERT_EQ(static_cast<int64_t>(copy.size()), stored);
    EXPECT_EQ(copy[static_cast<size_t>(stored) - 5], '\x01');
    EXPECT_EQ(copy.substr(0, static_cast<size_t>(stored) - 5), package.substr(0, static_cast<size_t>(stored) - 5));
    const TGFileInfo agent(keep / "AppAgent.exe");
    EXPECT_TRUE(agent.GetIsAUAgent());
    EXPECT_EQ(agent.GetAgentExeName(), "AppAgent.exe");
    EXPECT_TRUE(road.tempAfter.empty()) << road.tempAfter.front();
}

// Waits until a stub has ended, pressing OK on every box it shows; the boxes' texts in boxes. False
// (and every process of the run ended) when it did not end in time.
bool WaitPressingOk(SystemRun& run, const ProcessRef& stub, std::vector<std::string>& boxes)
{
    const DWORD began = GetTickCount();
    while (!stub.Wait(100)) {
        if (GetTickCount() - began > kRunMs) {
            run.KillAll();
            return false;
        }
        if (const std::optional<ForeignMsgBox> box = ForeignMsgBox::Wait(stub.Id(), 0)) {
            boxes.push_back(box->PaneText());
            box->Press("OK");
            box->WaitGone(10000);
        }
    }
    return true;
}

TEST_F(StubSetupWebRoad, TwoWebSetupsOfOneSetupFileNameEachRunTheFileTheyChecked)
{
    // The first web setup has fetched TEMP\Setup.exe, checked its token and asks the space question
    // before it extracts it. Meanwhile a program tries to replace, delete and write that file, and a
    // second web setup fetches another setup file of the same name and token. Each runs the file it
    // checked: the one setup file's stand-in says "twin_a", the other's "twin_b".
    SystemRun run("twins");
    const std::string first = run.CopyIn(Fixture("twin_a.exe"), "WebSetupA.exe");
    const std::string second = run.CopyIn(Fixture("twin_b.exe"), "WebSetupB.exe");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const Fetches beforeA = FetchesOf("twin_a");
    const Fetches beforeB = FetchesOf("twin_b");

    const ProcessRef a = run.StartProgram(first, "/VZ_EXIT=11");
    ASSERT_TRUE(a.Valid());
    const std::optional<ForeignMsgBox> question = ForeignMsgBox::Wait(a.Id(), 60000);
    ASSERT_TRUE(question.has_value()) << "no space question; exit code " << a.ExitCode().value_or(0);
    EXPECT_NE(question->PaneText().find("Continue with Setup?"), std::string::npos) << question->PaneText();

    const std::string fetched = run.InTemp("Setup.exe");
    ASSERT_TRUE(FileExists(fetched));
    const std::string replacement = run.InTemp("replacement.exe");
    ASSERT_TRUE(CopyFileA(Fixture("real\\Setup_twin_b.exe").c_str(), replacement.c_str(), FALSE));
    EXPECT_FALSE(MoveFileExA(replacement.c_str(), fetched.c_str(), MOVEFILE_REPLACE_EXISTING)) << "replaced";
    EXPECT_FALSE(DeleteFileA(fetched.c_str())) << "deleted";
    {
        const FileHandle writer(CreateFileA(fetched.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer.valid()) << "opened for writing";
    }
    DeleteFileA(replacement.c_str());

    const ProcessRef b = run.StartProgram(second, "/VZ_EXIT=12");
    std::vector<std::string> boxesOfB;
    ASSERT_TRUE(WaitPressingOk(run, b, boxesOfB)) << "the second web setup did not end";
    EXPECT_EQ(b.ExitCode(), 12u);
    EXPECT_TRUE(boxesOfB.empty()) << boxesOfB.front();

    EXPECT_TRUE(question->Press("Yes"));
    std::vector<std::string> boxesOfA;
    ASSERT_TRUE(WaitPressingOk(run, a, boxesOfA)) << "the first web setup did not end";
    EXPECT_EQ(a.ExitCode(), 11u);
    EXPECT_TRUE(boxesOfA.empty()) << boxesOfA.front();

    const std::vector<VizavaRun> runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 2u) << ReadBytes(run.VizavaRecordPath());
    for (const VizavaRun& vz : runs) {
        const std::string origin = vz.ArgValue("/OriginExe=").value_or("");
        EXPECT_EQ(vz.marker, origin == first ? "twin_a" : "twin_b") << origin;
        EXPECT_TRUE(vz.ended);
    }
    EXPECT_NE(runs[0].ArgValue("/OriginExe="), runs[1].ArgValue("/OriginExe="));
    EXPECT_EQ(FetchesOf("twin_a").whole - beforeA.whole, 1);
    EXPECT_EQ(FetchesOf("twin_b").whole - beforeB.whole, 1);
    const std::vector<std::string> left = FolderEntries(run.TempDir());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(StubSetupWebRoad, ASetupFileMovedOverTheDownloadedOneIsNeverRun)
{
    // As soon as the downloaded setup file is whole in TEMP, another program moves a setup file of the
    // same token over it (whose setup program ends with 9), and tries again until a setup program has
    // started. The run starts what it downloaded.
    SystemRun run("swap");
    const std::string exe = run.CopyIn(Fixture("swap.exe"), "WebSetup.exe");
    const std::string replacement = run.CopyIn(Fixture("real\\Setup_swap.exe"), "Replacement.exe");
    ASSERT_FALSE(exe.empty());
    ASSERT_FALSE(replacement.empty());
    const std::string fetched = run.InTemp("Setup.exe");
    const long long size = static_cast<long long>(ReadBytes(Fixture("real\\Setup.exe")).size());
    const Fetches before = FetchesOf("swap");

    const ProcessRef stub = run.StartProgram(exe);
    ASSERT_TRUE(stub.Valid());
    int attempts = 0;
    bool moved = false;
    for (const DWORD start = GetTickCount();
         !moved && stub.Running() && !FileExists(run.VizavaRecordPath()) && GetTickCount() - start < 60000;) {
        if (ListedSize(fetched) == size) {
            ++attempts;
            moved = MoveFileExA(replacement.c_str(), fetched.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        }
        Sleep(1);
    }
    std::vector<std::string> boxes;
    ASSERT_TRUE(WaitPressingOk(run, stub, boxes)) << "the stub did not end";

    const std::vector<VizavaRun> runs = run.VizavaRuns();
    for (const VizavaRun& vz : runs)
        EXPECT_NE(vz.marker, "swap") << "the replacement ran";
    EXPECT_NE(stub.ExitCode(), 9u) << "the replacement's setup program ran";
    EXPECT_GT(attempts, 0) << "the whole setup file was never seen in TEMP";
    // Nothing else goes wrong here: what was downloaded ran.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(stub.ExitCode(), 0u);
    ASSERT_EQ(runs.size(), 1u) << ReadBytes(run.VizavaRecordPath());
    EXPECT_EQ(runs[0].marker, "");
    EXPECT_EQ(FetchesOf("swap").whole - before.whole, 1);
    const std::vector<std::string> left = FolderEntries(run.TempDir());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(StubSetupWebRoad, AWebSetupNamedLikeItsSetupFileInTempNeverDownloadsOverItself)
{
    // Started as TEMP\Setup.exe, the name of its own setup file: that is no download target. Its own
    // file stays as it is (read-only here), the setup file is fetched beside it under a name of its
    // own, checked and run, and goes afterwards.
    SystemRun run("own");
    const std::string self = run.InTemp("Setup.exe");
    ASSERT_TRUE(CopyFileA(Fixture("own.exe").c_str(), self.c_str(), FALSE));
    ASSERT_TRUE(SetFileAttributesA(self.c_str(), FILE_ATTRIBUTE_READONLY));
    const Fetches before = FetchesOf("own");

    const ProcessRef stub = run.StartProgram(self, "/VZ_EXIT=5");
    std::vector<std::string> boxes;
    ASSERT_TRUE(WaitPressingOk(run, stub, boxes)) << "the stub did not end";
    const DWORD attributes = GetFileAttributesA(self.c_str());
    SetFileAttributesA(self.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(stub.ExitCode(), 5u);
    const std::vector<VizavaRun> runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u) << ReadBytes(run.VizavaRecordPath());
    EXPECT_EQ(runs[0].marker, "");
    EXPECT_EQ(runs[0].exePath.rfind(run.TempDir() + "\\SETUP_", 0), 0u) << runs[0].exePath;
    EXPECT_EQ(FetchesOf("own").whole - before.whole, 1);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "its own file was made writable";
    EXPECT_TRUE(ReadBytes(self) == ReadBytes(Fixture("own.exe"))) << "its own file changed";
    EXPECT_EQ(FolderEntries(run.TempDir()), std::vector<std::string>{"Setup.exe"});
}

} // namespace

// A close request during a setup run, as a user makes it on the progress window. Before the setup
// program starts, it cancels the run: the extraction stops, nothing starts, the work folder goes and
// the run ends with the cancel code. After the start, the run waits for the program as before, and
// the program's folder stays whole while it runs, even when the window goes.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "StubGlob.h"
#include "StubWin.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace {

constexpr DWORD kWaitMs = 60000;

// Polls every 20 ms until done() holds; false after timeoutMs.
bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// The setup file's main window (its class is the program's path).
HWND MainWindowOf(const std::string& setupPath, const ProcessRef& process)
{
    WindowQuery query;
    query.className = MainClassNameFor(setupPath);
    query.processId = process.Id();
    return WaitForTopWindow(query, kWaitMs);
}

// The file being extracted, somewhere under TEMP.
bool ExtractionUnderWay(const SystemRun& run, const std::string& fileName)
{
    for (const std::string& entry : FolderEntries(run.TempDir()))
        if (entry.size() > fileName.size() && entry.compare(entry.size() - fileName.size(), std::string::npos,
                                                            fileName) == 0)
            return true;
    return false;
}

void CloseTwice(HWND window)
{
    SendClose(window);
    Sleep(200);
    SendClose(window);
}

TEST(StubSetupCancel, ACloseRequestDuringTheExtractionCancelsTheRun)
{
    struct Case {
        const char* what;
        const char* args;
        void (*close)(HWND window);
    };
    const Case cases[] = {
        {"the window closed once", "", SendClose},
        {"the window closed twice, 200 ms apart", "", CloseTwice},
        {"Alt+F4 (the window menu's close)", "",
         [](HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"a hidden run closed twice", "/hide", CloseTwice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemRun run("cancel");
        const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupCancel\\large.exe"));
        const ProcessRef process = run.StartProgram(setup, c.args);
        ASSERT_TRUE(process.Valid());
        const HWND window = MainWindowOf(setup, process);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PollUntil([&] { return ExtractionUnderWay(run, "\\large.bin") || !process.Running(); }, kWaitMs));
        ASSERT_TRUE(process.Running()) << "the extraction was over before the test could close the window";
        c.close(window);

        ASSERT_TRUE(run.WaitOrKill(process, kWaitMs));
        EXPECT_EQ(process.ExitCode(), kExitUserCancelled);
        EXPECT_TRUE(run.VizavaRuns().empty()) << "the setup program was started";
        EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left in TEMP";
    }
}

TEST(StubSetupCancel, AfterTheStartTheRunWaitsForTheProgramAndKeepsItsFolder)
{
    SystemRun run("started");
    const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupSystem\\setup.exe"));
    const ProcessRef process = run.StartProgram(setup, "/VZ_RUN_MS=3000 /VZ_EXIT=7");
    ASSERT_TRUE(process.Valid());
    const HWND window = MainWindowOf(setup, process);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PollUntil([&] { return !run.VizavaRuns().empty() || !process.Running(); }, kWaitMs));
    CloseTwice(window);

    ASSERT_TRUE(run.WaitOrKill(process, kWaitMs));
    EXPECT_EQ(process.ExitCode(), 7u) << "the run did not wait for the program";
    const std::vector<VizavaRun> runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].ended);
    EXPECT_EQ(runs[0].filesAtEnd, (std::vector<std::string>{"Vizava.exe", "readme.txt"}))
        << "the folder was emptied under the running program";
    EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left in TEMP";
}

} // namespace

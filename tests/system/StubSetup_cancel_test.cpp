// A close request during a setup run, as a user makes it on the progress window. Before the setup
// program starts, it cancels the run: the extraction stops, nothing starts, the work folder goes and
// the run ends with the cancel code; a second close while the run removes the folder leaves the
// removal to it. After the start, the run waits for the program as before, and the program's folder
// stays whole while it runs, even when the window goes.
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

// The run's work folder (the one folder in TEMP), empty when there is none or more.
std::string WorkFolderOf(const SystemRun& run)
{
    std::vector<std::string> folders;
    for (const std::string& entry : FolderEntries(run.TempDir()))
        if (entry.back() == '\\' && entry.find('\\') == entry.size() - 1)
            folders.push_back(entry);
    return folders.size() == 1 ? run.InTemp(folders[0].substr(0, folders[0].size() - 1)) : std::string();
}

size_t FoldersIn(const std::string& dir)
{
    size_t count = 0;
    for (const std::string& entry : FolderEntries(dir))
        count += entry.back() == '\\';
    return count;
}

TEST(StubSetupCancel, ASecondCloseWhileTheWorkFolderGoesLeavesItsRemovalToTheRun)
{
    // The removal waits about 10 ms after every entry of the folder, so a folder with a few hundred
    // subfolders takes seconds to go. A package writes files only, so the test adds the subfolders
    // while the extraction runs. They are named like folders at the root of the program's current
    // drive (its program folder's, on C:), where a removal that lost its own folder would go on.
    constexpr int kSubfolders = 8;
    constexpr int kDeeper = 25;
    SystemRun run("cancelrm");
    ASSERT_EQ(run.ProgramDir().substr(0, 3), "C:\\");
    const DriveRootTwins twins("cancel_rm", kSubfolders);
    ASSERT_TRUE(twins.Damaged().empty());
    const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupCancel\\large.exe"));
    const ProcessRef process = run.StartProgram(setup);
    ASSERT_TRUE(process.Valid());
    const HWND window = MainWindowOf(setup, process);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PollUntil([&] { return ExtractionUnderWay(run, "\\large.bin") || !process.Running(); }, kWaitMs));
    const std::string work = WorkFolderOf(run);
    ASSERT_FALSE(work.empty()) << "no work folder in TEMP";
    for (const std::string& name : twins.Names()) {
        ASSERT_TRUE(CreateDirectoryA((work + "\\" + name).c_str(), nullptr)) << name;
        for (int i = 0; i < kDeeper; ++i)
            ASSERT_TRUE(CreateDirectoryA((work + "\\" + name + "\\" + std::to_string(i)).c_str(), nullptr));
    }
    ASSERT_TRUE(process.Running()) << "the extraction was over before the test could close the window";
    const size_t made = FoldersIn(work);
    ASSERT_EQ(made, static_cast<size_t>(kSubfolders * (kDeeper + 1)));

    SendClose(window);  // cancels the run; the window stays
    ASSERT_TRUE(PollUntil([&] { return FoldersIn(work) < made || !process.Running(); }, kWaitMs));
    ASSERT_TRUE(process.Running()) << "the work folder was gone before the test could close again";
    EXPECT_TRUE(IsWindow(window)) << "the first close ended the window";
    SendClose(window);  // during the removal

    ASSERT_TRUE(run.WaitOrKill(process, kWaitMs));
    EXPECT_EQ(process.ExitCode(), kExitUserCancelled);
    EXPECT_TRUE(run.VizavaRuns().empty()) << "the setup program was started";
    EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left in TEMP";
    EXPECT_EQ(twins.Damaged(), std::vector<std::string>{}) << "the removal went on at the root of the drive";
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

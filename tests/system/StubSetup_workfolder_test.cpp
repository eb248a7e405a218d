// The work folder of a setup run is the run's own. Another program of the user renames it again and
// again while a large package is extracted and run: every rename is refused and the run ends as usual.
// The packaged setup program leaves names beside itself that the ANSI search gives back as
// "..\..\victim": the removal of the work folder takes them and nothing outside it. (Wine keeps no
// access list given to a folder, so that the user's other programs can neither write nor rename inside
// the folder is shown only by the tests of the list the program builds, tests/base/Files_ownfolder_test.)
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "StandInRecord.h"
#include "SystemRun.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

constexpr DWORD kWaitMs = 120000;

struct Renames {
    int refused = 0;  // with a sharing violation
    int done = 0;     // renamed (and renamed back)
    int failed = 0;   // refused otherwise
};

// Renames every SETUP_* folder in temp and back, every 5 ms, until stop is set.
Renames RenameAgainAndAgain(const std::string& temp, const std::atomic<bool>& stop)
{
    Renames renames;
    while (!stop) {
        WIN32_FIND_DATAA found;
        const HANDLE find = FindFirstFileA((temp + "\\SETUP_*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.find('.') != std::string::npos)
                    continue;
                const std::string folder = temp + "\\" + name;
                if (MoveFileA(folder.c_str(), (folder + ".moved").c_str())) {
                    ++renames.done;
                    MoveFileA((folder + ".moved").c_str(), folder.c_str());
                } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
                    ++renames.refused;
                } else {
                    ++renames.failed;
                }
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
        Sleep(5);
    }
    return renames;
}

TEST(StubSetupWorkFolder, AnotherProgramCannotRenameTheWorkFolderDuringARun)
{
    SystemRun run("renames");
    const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupCancel\\large.exe"));
    std::atomic<bool> stop{false};
    Renames renames;
    std::thread renamer([&] { renames = RenameAgainAndAgain(run.TempDir(), stop); });
    const ProcessRef process = run.StartProgram(setup, "/hide /VZ_EXIT=5");
    const bool ended = process.Valid() && run.WaitOrKill(process, kWaitMs);
    stop = true;
    renamer.join();
    ASSERT_TRUE(ended);

    EXPECT_EQ(renames.done, 0) << "the work folder was renamed (" << renames.refused << " refused)";
    EXPECT_GE(renames.refused, 100) << "the renames did not run through the extraction";
    EXPECT_EQ(process.ExitCode(), 5u) << "the run did not end with the setup program's exit code";
    const std::vector<VizavaRun> runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].filesAtEnd, (std::vector<std::string>{"Vizava.exe", "large.bin", "readme.txt"}));
    EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left in TEMP";
}

TEST(StubSetupWorkFolder, NamesThatTheSetupProgramLeavesDoNotLeadTheRemovalOutOfTheWorkFolder)
{
    SystemRun run("planted");
    // The work folder is TEMP\SETUP_<n>: two levels above it lies the run's own folder.
    ASSERT_TRUE(CreateDirectoryA((run.Root() + "\\victim").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(run.Root() + "\\victim\\keep.txt", "theirs"));
    ASSERT_TRUE(WriteBytes(run.Root() + "\\victim.txt", "theirs"));
    const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupSystem\\setup.exe"));
    const ProcessRef process = run.StartProgram(setup, "/hide /VZ_PLANT=..\\..\\victim /VZ_EXIT=4");
    ASSERT_TRUE(process.Valid());
    ASSERT_TRUE(run.WaitOrKill(process, kWaitMs));

    EXPECT_EQ(process.ExitCode(), 4u);
    const std::vector<VizavaRun> runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].raw.Get("plant_ok"), "1") << "the setup program could not plant the names";
    EXPECT_EQ(ReadBytes(run.Root() + "\\victim\\keep.txt"), "theirs");
    EXPECT_EQ(ReadBytes(run.Root() + "\\victim.txt"), "theirs");
    EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left in TEMP";
}

} // namespace

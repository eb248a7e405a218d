// The system-run helper: per-test folders with blanks, TEMP and TMP in the started program's own
// environment block, every process of the test ended on a failed wait, at the end and by the
// watchdog (also those it did not start itself), exit codes of processes found by their program file;
// and the Wine prefix's pretend CD drive.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "StandInRecord.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace {

std::string EnvOfThisProcess(const char* name)
{
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // GetEnvironmentVariableA returns the size it needs when the buffer is too small, and 0 when
    // the name is unset; both give an empty string here.
    return std::string(buf, n < sizeof buf ? n : 0);
}

TEST(HarnessRun, FoldersWithBlanksAndTempInTheStartedProgramsEnvironment)
{
    // The root path is kept beyond the run's scope so the test can check that the folder is
    // deleted.
    std::string root;
    {
        SystemRun run("run");
        root = run.Root();
        EXPECT_NE(run.ProgramDir().find(' '), std::string::npos);
        EXPECT_NE(run.TempDir().find(' '), std::string::npos);
        EXPECT_TRUE(IsFolderEmpty(run.ProgramDir()));
        EXPECT_TRUE(IsFolderEmpty(run.TempDir()));
        // A path that does not exist is not reported as an empty folder.
        EXPECT_FALSE(IsFolderEmpty(run.InTemp("none")));

        // A nullopt value removes the variable from the started program's block; here PATH must be
        // gone.
        const std::vector<std::string> env = run.Environment({{"EXTRA_ONE", "1"}, {"PATH", std::nullopt}});
        EXPECT_NE(std::find(env.begin(), env.end(), "TEMP=" + run.TempDir()), env.end());
        EXPECT_NE(std::find(env.begin(), env.end(), "TMP=" + run.TempDir()), env.end());
        EXPECT_NE(std::find(env.begin(), env.end(), "EXTRA_ONE=1"), env.end());
        EXPECT_EQ(std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }),
                  env.end());

        const std::string exe = run.CopyIn(VizavaStandInPath());
        const ProcessRef process = run.StartProgram(exe, "/VZ_EXIT=7");
        ASSERT_TRUE(run.WaitOrKill(process, 20000));
        EXPECT_EQ(process.ExitCode(), 7u);
        const auto runs = run.VizavaRuns();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].temp, run.TempDir() + "\\");
        EXPECT_NE(EnvOfThisProcess("TEMP"), run.TempDir()) << "only the started program's block changes";
        EXPECT_EQ(FolderEntries(run.ProgramDir()), std::vector<std::string>{"Vizava.exe"});

        CreateDirectoryA(run.InTemp("a").c_str(), nullptr);
        WriteBytes(run.InTemp("a\\b.txt"), "x");
        // Folders are listed with a trailing backslash, and their contents by relative path.
        EXPECT_EQ(FolderEntries(run.TempDir()), (std::vector<std::string>{"a\\", "a\\b.txt"}));
        EXPECT_FALSE(IsFolderEmpty(run.TempDir()));
    }
    EXPECT_FALSE(DirExists(root));
}

TEST(HarnessRun, EndsEveryProcessOfTheTestAlsoThoseItDidNotStart)
{
    ProcessRef product, helper;
    std::string root;
    {
        SystemRun run("run");
        root = run.Root();
        // The process is opened again by id, so the test keeps a handle after the run is gone.
        product = OpenProcessById(run.StartProgram(run.CopyIn(ProductStandInPath()), "/PS_MODE=stubborn").Id());
        // The dialog helper is started by the stand-in, not by the run; it runs from the run's folder.
        const std::string vizava = run.CopyIn(VizavaStandInPath());
        // The starter exits while the helper it started keeps a dialog open for 60 seconds.
        const ProcessRef starter = run.StartProgram(vizava, "/TH_ID=_harness /VZ_DIALOG_MS=60000");
        ASSERT_TRUE(run.WaitOrKill(starter, 20000));
        const auto runs = run.VizavaRuns();
        ASSERT_EQ(runs.size(), 1u);
        helper = OpenProcessById(runs[0].dialogPid);
        ASSERT_TRUE(helper.Running());
        ASSERT_TRUE(product.Running());
        const auto inFolder = ProcessesInFolder(run.Root());
        // Both the product and the helper run from the run's folder.
        EXPECT_EQ(inFolder.size(), 2u);
    }
    // A wait of 0 succeeding shows that each process had already ended when the run was destroyed.
    EXPECT_TRUE(product.Wait(0));
    EXPECT_TRUE(helper.Wait(0));
    EXPECT_FALSE(DirExists(root)) << "the folder goes once its programs have ended";
}

TEST(HarnessRun, FailedWaitAndWatchdogEndThePrograms)
{
    {
        SystemRun run("run");
        const ProcessRef product = run.StartProgram(run.CopyIn(ProductStandInPath()), "/PS_MODE=stubborn");
        const DWORD start = GetTickCount();
        // A failed wait must last the full 300 ms and then end the program.
        EXPECT_FALSE(run.WaitOrKill(product, 300));
        EXPECT_GE(GetTickCount() - start, 300u);
        EXPECT_TRUE(product.Wait(0));
        EXPECT_FALSE(run.WatchdogFired());
    }
    const DWORD start = GetTickCount();
    // The second argument sets a 1500 ms watchdog that must end the stubborn program by itself.
    SystemRun run("run", 1500);
    const ProcessRef product = run.StartProgram(run.CopyIn(ProductStandInPath()), "/PS_MODE=stubborn");
    EXPECT_TRUE(product.Wait(20000));
    // 100 ms below the watchdog time, as tolerance for tick-count timing.
    EXPECT_GE(GetTickCount() - start, 1400u);
    EXPECT_TRUE(run.WatchdogFired());
}

TEST(HarnessRun, ReadsTheExitCodeOfAProcessFoundByItsProgramFile)
{
    SystemRun run("run");
    // The copy takes a different file name, and the process is then found by that file.
    const std::string exe = run.CopyIn(VizavaStandInPath(), "Y_Setup.exe");
    EXPECT_FALSE(WaitForProcess(exe, 100).Valid());
    run.StartProgram(exe, "/VZ_RUN_MS=1500 /VZ_EXIT=42");
    const ProcessRef found = WaitForProcess(exe, 10000);
    ASSERT_TRUE(found.Valid());
    EXPECT_TRUE(found.Running());
    // A running process has no exit code yet.
    EXPECT_EQ(found.ExitCode(), std::nullopt);
    ASSERT_TRUE(run.WaitOrKill(found, 20000));
    EXPECT_EQ(found.ExitCode(), 42u);
}

TEST(HarnessRun, StartsSuspendedUntilResumed)
{
    SystemRun run("run");
    SystemRun::StartOptions options;
    options.suspended = true;
    const ProcessRef process = run.StartProgram(run.CopyIn(VizavaStandInPath()), "", options);
    ASSERT_TRUE(process.Valid());
    EXPECT_NE(process.MainThreadId(), 0u);
    // A suspended program neither exits nor records a run.
    EXPECT_FALSE(process.Wait(300));
    EXPECT_TRUE(run.VizavaRuns().empty());
    EXPECT_TRUE(process.Resume());
    ASSERT_TRUE(run.WaitOrKill(process, 20000));
    const auto runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    // The recorded thread is the main thread reported at start.
    EXPECT_EQ(runs[0].tid, process.MainThreadId());
}

TEST(HarnessRun, PretendCdDrive)
{
    const std::string root = CdDriveRoot();
    EXPECT_EQ(GetDriveTypeA(root.c_str()), static_cast<UINT>(DRIVE_CDROM));
    ProcessRef product;
    std::string cdDir;
    {
        SystemRun run("run");
        cdDir = run.CdDir();
        // The run's CD folder lies on the pretend CD drive.
        ASSERT_EQ(cdDir.rfind(root, 0), 0u);
        // Its files stay writable: a test changes disks by moving the next volume in.
        ASSERT_TRUE(WriteBytes(cdDir + "\\SETUP.EXE.002", "volume 2"));
        EXPECT_EQ(ReadBytes(cdDir + "\\SETUP.EXE.002"), "volume 2");
        const std::string exe = cdDir + "\\Product.exe";
        ASSERT_TRUE(CopyFileA(ProductStandInPath().c_str(), exe.c_str(), FALSE));
        product = OpenProcessById(run.StartProgram(exe, "/PS_MODE=stubborn").Id());
        ASSERT_TRUE(product.Running());
    }
    // A process started from the CD folder is ended with the run, and the folder is removed.
    EXPECT_TRUE(product.Wait(0)) << "a program on the test's CD folder is the test's";
    EXPECT_FALSE(DirExists(cdDir));
}

} // namespace

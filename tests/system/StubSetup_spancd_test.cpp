// A setup on a spanned CD: the launcher SETUP.EXE on the pretend CD drive, its first volume
// SETUP.EXE.001 beside it, the second volume moved in when the disk prompt asks for it. The launcher
// ends at once (it frees the disk); its Y_ copy runs the setup from the work folder, passes the setup
// program's exit code on and then goes with its folder. Both work folders, the one that holds the copy
// and the copy's own, are held against renames while the copy runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "RegistryValue.h"
#include "StubSetupSystem.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

const std::string kSpan = "StubSetupSystem\\span\\";

// The Y_ copy's process, once it runs from TEMP; invalid when none came within timeoutMs.
ProcessRef WaitForYCopy(const SystemRun& run, DWORD timeoutMs)
{
    const DWORD began = GetTickCount();
    do {
        for (const ProcessEntry& p : ProcessesInFolder(run.TempDir()))
            if (UpperText(ExtractFileName(p.imagePath)) == "Y_SETUP.EXE")
                return OpenProcessById(p.pid);
        Sleep(20);
    } while (GetTickCount() - began < timeoutMs);
    return ProcessRef();
}

bool WaitTempEmpty(const SystemRun& run, DWORD timeoutMs)
{
    const DWORD began = GetTickCount();
    while (!IsFolderEmpty(run.TempDir())) {
        if (GetTickCount() - began > timeoutMs)
            return false;
        Sleep(100);
    }
    return true;
}

struct SpanCase {
    const char* what;
    const char* forcePrompt;   // nullptr: no value
    bool secondInPlace;        // SETUP.EXE.002 on the disk from the start
    const char* answer;        // button on the disk prompt; "" when no prompt may come
    const char* secondVolume;  // the fixture moved in at the prompt
    DWORD exitCode;
    bool started;
};

TEST(StubSetupSpanCd, TheYCopyRunsTheSetupFromTheWorkFolder)
{
    RegistryValue forcePrompt(HKEY_CURRENT_USER, "Software\\Dorlenth\\Kirvan\\SpanDisk", "ForcePrompt");
    const SpanCase cases[] = {
        {"the second disk moved in at the prompt", nullptr, false, "OK", "span\\SETUP.EXE.002", 7, true},
        {"cancel at the prompt", nullptr, false, "Cancel", "", kExitUserCancelled, false},
        {"ForcePrompt 1: asked though the volume is there", "1", true, "OK", "", 7, true},
        {"ForcePrompt with a trailing blank: not asked", "1 ", true, "", "", 7, true},
        {"a second disk with a bad checksum", nullptr, false, "OK", "spanbad\\SETUP.EXE.002", kExitRunFailed,
         false},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.forcePrompt)
            ASSERT_TRUE(forcePrompt.Set(c.forcePrompt));
        else
            ASSERT_TRUE(forcePrompt.Remove());
        SystemRun run("span");
        const std::string cd = run.CdDir();
        ASSERT_FALSE(cd.empty());
        const std::string launcher = cd + "\\SETUP.EXE";
        ASSERT_TRUE(CopyFileA(SystemRun::Fixture(kSpan + "SETUP.EXE").c_str(), launcher.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(SystemRun::Fixture(kSpan + "SETUP.EXE.001").c_str(), (cd + "\\SETUP.EXE.001").c_str(),
                              FALSE));
        const std::string second = cd + "\\SETUP.EXE.002";
        if (c.secondInPlace) {
            ASSERT_TRUE(CopyFileA(SystemRun::Fixture(kSpan + "SETUP.EXE.002").c_str(), second.c_str(), FALSE));
        }

        const ProcessRef launcherProcess = run.StartProgram(launcher, "/VZ_EXIT=7 /y1");
        ASSERT_TRUE(run.WaitOrKill(launcherProcess, 20000));
        EXPECT_EQ(launcherProcess.ExitCode(), 0u) << "the launcher ends at once with 0";
        const ProcessRef copy = WaitForYCopy(run, 20000);
        ASSERT_TRUE(copy.Valid()) << "no Y_ copy ran";

        std::vector<SeenBox> boxes;
        const DWORD began = GetTickCount();
        while (!copy.Wait(50) && GetTickCount() - began < 60000) {
            const auto box = ForeignMsgBox::Wait(copy.Id(), 0);
            if (!box)
                continue;
            boxes.push_back({box->Caption(), box->PaneText()});
            if (boxes.size() == 1 && *c.secondVolume) {
                ASSERT_TRUE(CopyFileA(SystemRun::Fixture(std::string("StubSetupSystem\\") + c.secondVolume).c_str(),
                                      second.c_str(), FALSE));
            }
            box->Press(boxes.size() == 1 && *c.answer ? c.answer : "OK");
            box->WaitGone(10000);
        }
        ASSERT_TRUE(run.WaitOrKill(copy, 1000)) << "the Y_ copy did not end";
        EXPECT_EQ(copy.ExitCode(), c.exitCode);

        if (*c.answer) {
            ASSERT_GE(boxes.size(), 1u) << "no disk prompt";
            EXPECT_NE(boxes[0].text.find("Insert disk 2 please"), std::string::npos) << boxes[0].text;
            EXPECT_EQ(boxes[0].caption, "Attention");
        }
        const bool badDisk = std::string(c.secondVolume).find("spanbad") != std::string::npos;
        EXPECT_EQ(boxes.size(), (*c.answer ? 1u : 0u) + (badDisk ? 1u : 0u));
        if (badDisk && boxes.size() == 2) {
            EXPECT_NE(boxes[1].text.find("Damaged setup"), std::string::npos) << boxes[1].text;
        }

        const auto runs = run.VizavaRuns();
        ASSERT_EQ(runs.size(), c.started ? 1u : 0u);
        if (c.started) {
            const VizavaRun& vz = runs[0];
            EXPECT_EQ(vz.args, (std::vector<std::string>{"/VZ_EXIT=7", "/y1", "/OriginExe=" + launcher, "/S1",
                                                         "/TH_ID=" + vz.thId}))
                << vz.commandLine;
            EXPECT_EQ(vz.files, (std::vector<std::string>{"Vizava.exe", "disk2.txt", "readme.txt"}));
            EXPECT_EQ(vz.exePath.rfind(run.TempDir() + "\\SETUP_", 0), 0u) << vz.exePath;
            EXPECT_EQ(GlobalFindAtomA((std::string(kSetupAtomPrefix) + vz.thId).c_str()), 0);
        }
        EXPECT_TRUE(WaitTempEmpty(run, 20000)) << "the Y_ copy and its folder stayed: "
                                               << FolderEntries(run.TempDir()).size() << " entries";
    }
}

// A rename by another program: true when refused with a sharing violation (one that went through is
// undone).
std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

bool RenameRefused(const std::string& dir)
{
    if (MoveFileA(dir.c_str(), (dir + ".moved").c_str())) {
        MoveFileA((dir + ".moved").c_str(), dir.c_str());
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The launcher's work folder holds the Y_ copy; the launcher holds it until it ends and hands the hold
// to the copy, which holds it as long as it runs; the copy's own work folder is held too.
TEST(StubSetupSpanCd, BothWorkFoldersAreHeldWhileTheYCopyRuns)
{
    RegistryValue forcePrompt(HKEY_CURRENT_USER, "Software\\Dorlenth\\Kirvan\\SpanDisk", "ForcePrompt");
    ASSERT_TRUE(forcePrompt.Remove());
    SystemRun run("spanheld");
    const std::string cd = run.CdDir();
    ASSERT_FALSE(cd.empty());
    const std::string launcher = cd + "\\SETUP.EXE";
    for (const char* name : {"SETUP.EXE", "SETUP.EXE.001", "SETUP.EXE.002"})
        ASSERT_TRUE(CopyFileA(SystemRun::Fixture(kSpan + name).c_str(), (cd + "\\" + name).c_str(), FALSE)) << name;

    const ProcessRef launcherProcess = run.StartProgram(launcher, "/VZ_EXIT=7 /VZ_RUN_MS=3000");
    ASSERT_TRUE(run.WaitOrKill(launcherProcess, 20000));
    const ProcessRef copy = WaitForYCopy(run, 20000);
    ASSERT_TRUE(copy.Valid()) << "no Y_ copy ran";
    std::string copyFolder;
    for (const ProcessEntry& p : ProcessesInFolder(run.TempDir()))
        if (p.pid == copy.Id())
            copyFolder = FolderOf(p.imagePath);
    ASSERT_FALSE(copyFolder.empty());
    EXPECT_TRUE(RenameRefused(copyFolder)) << "the folder of the Y_ copy is not held once the launcher ended";

    const DWORD began = GetTickCount();
    while (run.VizavaRuns().empty() && !copy.Wait(50) && GetTickCount() - began < 30000) {
    }
    const auto runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(RenameRefused(FolderOf(runs[0].exePath))) << "the Y_ copy's own work folder";
    EXPECT_TRUE(RenameRefused(copyFolder));

    ASSERT_TRUE(run.WaitOrKill(copy, 30000));
    EXPECT_EQ(copy.ExitCode(), 7u);
    EXPECT_TRUE(WaitTempEmpty(run, 20000)) << "the Y_ copy and its folder stayed: "
                                           << FolderEntries(run.TempDir()).size() << " entries";
}

} // namespace

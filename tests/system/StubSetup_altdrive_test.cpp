// A hidden setup run whose TEMP lies on a drive too small for the package (a 2 MiB tmpfs that a
// fixture links as a drive of the Wine prefix): the run moves to an alternative work folder on the
// fixed drive with more room (C:, the only fixed drive among C to E in the prefix), extracts there
// without a question or a window, starts the setup program hidden and removes that folder afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Files.h"
#include "StubSetupSystem.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

const std::string kMount = STUBSETUP_ALTDRIVE_MOUNT;

// The names at the root of C: that begin with TEMP (the place of the probe's and the alternative
// folders).
std::vector<std::string> TempEntriesOfC()
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA("C:\\TEMP*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StubSetupAltDrive, AHiddenRunOnASmallTempDriveMovesToTheDriveWithMoreRoom)
{
    const std::string status = kMount + ".status";
    const std::string skip = ReadIniString(status, "tmpfs", "skip", "");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    ASSERT_EQ(ReadIniString(status, "tmpfs", "mounted", ""), "1") << "no tmpfs status at " << status;
    const std::string drive = ReadIniString(status, "tmpfs", "drive", "");
    ASSERT_EQ(drive.size(), 2u) << status;
    const double free = GetFreeDiskSpace(drive + "\\");
    ASSERT_GT(free, 0);
    ASSERT_LT(free, 4.0 * 1048576) << "the drive is not the small tmpfs";

    SystemRun run("altdrive");
    const std::string temp = drive + "\\Temp " + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    run.SetEnv("TEMP", temp);
    run.SetEnv("TMP", temp);
    const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupAltDrive\\spacious.exe"));
    const std::vector<std::string> onCBefore = TempEntriesOfC();

    SetupStart start;
    start.args = "/hide";
    const SetupOutcome out = RunSetupFile(run, setup, start);

    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.exitCode, 0u);
    EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
    EXPECT_FALSE(out.windowShown) << "a hidden run showed a window";
    ASSERT_EQ(out.runs.size(), 1u);
    const VizavaRun& vz = out.runs[0];
    const std::string folder = vz.exePath.substr(0, vz.exePath.rfind('\\'));
    EXPECT_TRUE(StartsWithText("C:\\TEMP", folder, true)) << "not moved to drive C: " << vz.exePath;
    EXPECT_EQ(vz.files, (std::vector<std::string>{"Vizava.exe", "readme.txt"}));
    EXPECT_EQ(vz.show, "0") << "the program was not started hidden";
    EXPECT_EQ(vz.ArgValue("/S1"), "");
    EXPECT_FALSE(IsExistingFolder(folder)) << "the alternative work folder is left: " << folder;
    EXPECT_EQ(TempEntriesOfC(), onCBefore) << "the probe or the move left a folder on C:";
    EXPECT_TRUE(IsFolderEmpty(temp)) << FolderEntries(temp).size() << " entries left in TEMP";
    RemoveDirectoryA(temp.c_str());
}

} // namespace

// A setup file run as a user runs it: the built stub with a package around the Vizava.exe stand-in,
// from a program folder with a blank, with its own TEMP. Each run checks the exit code, what the
// stand-in got, the windows and boxes, that TEMP is empty afterwards and that no atom is left.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "StubSetupSystem.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

constexpr DWORD kAccessViolation = 0xC0000005;

// The settings files beside the setup file name a startup shortcut and a second file, and the update
// information asks for both to go.
struct Shortcuts {
    std::string lnk, txt;
};

Shortcuts PlantShortcuts(const SystemRun& run)
{
    Shortcuts s{run.InProgram("App Start.lnk"), run.InProgram("notes.txt")};
    WriteBytes(s.lnk, "shortcut");
    WriteBytes(s.txt, "notes");
    WriteBytes(run.InProgram("app.original"),
               "[UnInstall]\r\nStartUpLink=" + s.lnk + "\r\nCheckforNewUpdateLink=" + s.txt + "\r\n");
    WriteBytes(run.InProgram("app.info"),
               "[NewSetup]\r\nRemoveStartUpShortcut=1\r\nRemoveCheckForNewUpdateShortcut=1\r\n");
    return s;
}

TEST(StubSetupFile, TheSetupProgramRunsWithItsLineAndItsExitCodeIsTheStubs)
{
    struct Case {
        const char* what;
        const char* args;
        DWORD exitCode;
        bool success;  // the stand-in deleted the atom
        bool crashed;
        std::vector<std::string> passedOn;  // the stub's arguments as the stand-in gets them
    };
    const Case cases[] = {
        {"success; the caller's tokens never reach the program", "/x1 /TH_ID=_1 /th_id=_2", 0, true, false, {"/x1"}},
        {"success with a restart code", "/VZ_EXIT=3010", 3010, true, false, {"/VZ_EXIT=3010"}},
        {"failure without the atom", "/VZ_EXIT=3 /VZ_ATOM=keep", 3, false, false, {"/VZ_EXIT=3", "/VZ_ATOM=keep"}},
        {"exit code 259 never holds the stub", "/VZ_EXIT=259 /VZ_ATOM=keep", 259, false, false,
         {"/VZ_EXIT=259", "/VZ_ATOM=keep"}},
        {"a crash", "/VZ_CRASH=1 /VZ_ATOM=keep", kAccessViolation, false, true, {"/VZ_CRASH=1", "/VZ_ATOM=keep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemRun run("setup");
        const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupSystem\\setup.exe"));
        const Shortcuts links = PlantShortcuts(run);
        SetupStart start;
        start.args = c.args;
        const SetupOutcome out = RunSetupFile(run, setup, start);

        ASSERT_TRUE(out.ended) << "the stub did not end";
        EXPECT_EQ(out.exitCode, c.exitCode);
        EXPECT_TRUE(out.boxes.empty());
        EXPECT_TRUE(out.windowShown) << "a run in the foreground shows its window";
        EXPECT_FALSE(out.atomLeft);
        EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left";
        ASSERT_EQ(out.runs.size(), 1u);
        const VizavaRun& vz = out.runs[0];
        EXPECT_EQ(vz.crashed, c.crashed);
        EXPECT_EQ(vz.atom, "found");
        EXPECT_EQ(vz.show, "5");
        EXPECT_EQ(vz.exePath.rfind(run.TempDir() + "\\SETUP_", 0), 0u) << vz.exePath;
        EXPECT_EQ(vz.files, (std::vector<std::string>{"Vizava.exe", "readme.txt"}));
        EXPECT_EQ(vz.CountArgs("/TH_ID="), 1) << vz.commandLine;
        EXPECT_EQ(vz.CountArgs("/OriginExe="), 1) << vz.commandLine;
        EXPECT_EQ(vz.ArgValue("/OriginExe="), setup);
        EXPECT_EQ(vz.commandLine.rfind("\"" + vz.exePath + "\" ", 0), 0u) << "the path is quoted: " << vz.commandLine;
        // The caller's arguments first (less its tokens), then the start parameters, then the stub's.
        std::vector<std::string> expected = c.passedOn;
        expected.insert(expected.end(), {"/S1", "/S2", "/TH_ID=" + vz.thId, "/OriginExe=" + setup});
        EXPECT_EQ(vz.args, expected) << vz.commandLine;

        EXPECT_EQ(FileExists(links.lnk), !c.success) << "the shortcut goes after a success only";
        EXPECT_TRUE(FileExists(links.txt)) << "only a .lnk file is ever removed";
    }
}

TEST(StubSetupFile, TheStubWaitsForTheDialogWindowOfItsToken)
{
    SystemRun run("dialog");
    const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupSystem\\setup.exe"));
    SetupStart start;
    start.args = "/VZ_DIALOG_MS=2000";
    const SetupOutcome out = RunSetupFile(run, setup, start);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.exitCode, 0u);
    EXPECT_TRUE(out.dialogSeen);
    EXPECT_FALSE(out.dialogOutlived) << "the stub ended while the setup program's dialog was open";
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_NE(out.runs[0].dialogPid, 0u);
    EXPECT_TRUE(IsFolderEmpty(run.TempDir()));
}

TEST(StubSetupFile, AnAtomLeftUnderTheSameTokenIsClearedFirst)
{
    // A stub killed earlier whose thread id came back left its atom, here twice referenced.
    SystemRun run("atom");
    const std::string setup = run.CopyIn(SystemRun::Fixture("StubSetupSystem\\setup.exe"));
    const Shortcuts links = PlantShortcuts(run);
    SetupStart start;
    start.beforeResume = [](const std::string& token) {
        const std::string name = std::string(kSetupAtomPrefix) + token;
        GlobalAddAtomA(name.c_str());
        GlobalAddAtomA(name.c_str());
    };
    const SetupOutcome out = RunSetupFile(run, setup, start);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.exitCode, 0u);
    EXPECT_FALSE(out.atomLeft);
    EXPECT_FALSE(FileExists(links.lnk)) << "the run counted as a success";
    EXPECT_TRUE(out.boxes.empty());
    EXPECT_TRUE(IsFolderEmpty(run.TempDir()));
}

TEST(StubSetupFile, HiddenRunsAskNothingAndShowNothing)
{
    struct Case {
        const char* what;
        const char* package;  // both ask for the temp-drive note
        const char* args;
    };
    const Case cases[] = {
        {"/hide", "note.exe", "/hide"},
        {"the package's silent flag", "silent.exe", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemRun run("hidden");
        const std::string setup = run.CopyIn(SystemRun::Fixture(std::string("StubSetupSystem\\") + c.package));
        SetupStart start;
        start.args = c.args;
        const SetupOutcome out = RunSetupFile(run, setup, start);
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.exitCode, 0u);
        EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
        EXPECT_FALSE(out.windowShown);
        ASSERT_EQ(out.runs.size(), 1u);
        EXPECT_EQ(out.runs[0].show, "0");
        EXPECT_TRUE(IsFolderEmpty(run.TempDir()));
        EXPECT_FALSE(out.atomLeft);
    }
}

TEST(StubSetupFile, TheSetupFileCannotBeChangedBetweenItsCheckAndItsExtraction)
{
    // The space question comes after the package was read and before it is extracted. While it is
    // open, another program tries to put another setup file in the place of the running one (a
    // running program's file can be renamed), to replace, delete and write into it: all of it fails,
    // and the files extracted are the ones that were checked.
    SystemRun run("held");
    const std::string fixture = SystemRun::Fixture("StubSetupSystem\\note.exe");
    const std::string setup = run.CopyIn(fixture);
    const std::string other = run.CopyIn(SystemRun::Fixture("StubSetupSystem\\swapped.exe"));
    struct Attempt {
        const char* what;
        bool done;
    };
    std::vector<Attempt> attempts;
    SetupStart start;
    start.onBox = [&](const ForeignMsgBox& box) {
        attempts.push_back({"deleted", DeleteFileA(setup.c_str()) != FALSE});
        const bool renamed = MoveFileA(setup.c_str(), (setup + ".old").c_str()) != FALSE;
        attempts.push_back({"renamed", renamed});
        if (renamed)  // what a program would do next: put its own file in place
            CopyFileA(other.c_str(), setup.c_str(), FALSE);
        attempts.push_back({"replaced", MoveFileExA(other.c_str(), setup.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE});
        FileHandle writer(CreateFileA(setup.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                      FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        attempts.push_back({"opened for writing", writer.valid()});
        box.Press("Yes");
    };
    const SetupOutcome out = RunSetupFile(run, setup, start);

    ASSERT_TRUE(out.ended);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].caption, "Space check");
    ASSERT_EQ(attempts.size(), 4u);
    for (const Attempt& a : attempts)
        EXPECT_FALSE(a.done) << "the setup file was " << a.what << " while the stub held it";
    EXPECT_EQ(out.exitCode, 0u);
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_EQ(out.runs[0].marker, "") << "the files of another setup file were extracted";
    EXPECT_EQ(out.runs[0].files, (std::vector<std::string>{"Vizava.exe", "readme.txt"}));
    EXPECT_TRUE(ReadBytes(setup) == ReadBytes(fixture)) << "the setup file changed";
    EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left";
}

} // namespace

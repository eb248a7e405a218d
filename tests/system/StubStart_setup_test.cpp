// Setup files as a user starts them: one process per setup file, a path too long for a class name,
// and the spanned-CD launcher with its Y_ copy in the work folder. These setup files mark no file to
// start, so each run ends with the failure code. The test reads the stubs' debug lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "StubStart.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace {

constexpr DWORD kSetupFailed = 1603;
constexpr DWORD kAlreadyRunning = 1618;

std::string SetupFixture()
{
    return SystemRun::Fixture("StubStart\\Setup.exe");
}

std::string SpanFixture()
{
    return SystemRun::Fixture("StubStart\\Span.exe");
}

int CountNoCase(const std::string& text, const std::string& part)
{
    const std::string t = UpperText(text), p = UpperText(part);
    int n = 0;
    for (size_t at = t.find(p); at != std::string::npos; at = t.find(p, at + 1))
        ++n;
    return n;
}

// Starts a program and waits for it: its exit code and how long it ran.
struct Ended {
    std::optional<DWORD> code;
    DWORD ms = 0;
};
Ended RunToEnd(SystemRun& run, const std::string& path, const std::string& args,
               const SystemRun::StartOptions& options = {}, DWORD timeoutMs = 30000)
{
    const DWORD start = GetTickCount();
    const ProcessRef process = run.StartProgram(path, args, options);
    if (!process.Valid() || !run.WaitOrKill(process, timeoutMs))
        return {};
    return {process.ExitCode(), GetTickCount() - start};
}

bool WaitFolderEmpty(const std::string& folder, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!IsFolderEmpty(folder)) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(100);
    }
    return true;
}

TEST(StubStartSetup, AWindowOfTheSetupFilesClassEndsItAtOnce)
{
    SystemRun run("single");
    const std::string setup = run.CopyIn(SetupFixture(), "Setup.exe");
    ASSERT_FALSE(setup.empty());
    const std::string className = MainClassNameOf(false, setup);
    EXPECT_EQ(className, setup);
    {
        TestWindow first(className.c_str(), DefWindowProcA);
        ASSERT_NE(first.get(), nullptr);
        const Ended blocked = RunToEnd(run, setup, "");
        EXPECT_EQ(blocked.code, kAlreadyRunning);
        EXPECT_LT(blocked.ms, 5000u);
    }
    // Without that window the setup file runs: its window lives until its first tick.
    const ProcessRef process = run.StartProgram(setup, "");
    WindowQuery query;
    query.className = className;
    query.processId = process.Id();
    const HWND wnd = WaitForTopWindow(query, 5000);
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(TextOf(wnd), "Setup Caption");
    EXPECT_FALSE(IsShown(wnd));
    ASSERT_TRUE(run.WaitOrKill(process, 20000));
    EXPECT_EQ(process.ExitCode(), kSetupFailed);
}

TEST(StubStartSetup, ASetupFileWhosePathIsTooLongForAClassNameRuns)
{
    SystemRun run("long");
    const std::string name = "LongPathSetup.exe";
    const std::string folder = run.ProgramDir() + "\\" + std::string(256 - name.size() - run.ProgramDir().size(), 'L');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    const std::string setup = folder + "\\" + name;
    ASSERT_EQ(setup.size(), 258u);
    ASSERT_TRUE(CopyFileA(SetupFixture().c_str(), setup.c_str(), FALSE));

    const DWORD start = GetTickCount();
    const ProcessRef process = run.StartProgram(setup, "");
    ASSERT_TRUE(process.Valid());
    WindowQuery query;
    query.className = MainClassNameOf(false, setup);
    query.processId = process.Id();
    EXPECT_NE(WaitForTopWindow(query, 5000), nullptr) << "no window of class " << query.className;
    ASSERT_TRUE(run.WaitOrKill(process, 20000));
    EXPECT_EQ(process.ExitCode(), kSetupFailed);
    EXPECT_GE(GetTickCount() - start, 900u) << "it ended before its first tick";
}

TEST(StubStartSetup, SpannedCdLauncherStartsItsYCopyWhichGoesWithItsFolder)
{
    DebugCapture capture;
    SystemRun run("span");
    const std::string launcher = run.CopyIn(SpanFixture(), "Setup.exe");
    ASSERT_FALSE(launcher.empty());
    const Ended ended =
        RunToEnd(run, launcher, "-spandiskfname1=\"C:\\old disk\\Setup.exe.001\" /x=1 /SPANCDLVL=1 /hide");
    EXPECT_EQ(ended.code, 0u);
    EXPECT_LT(ended.ms, 5000u) << "the launcher waited for its copy";

    // The copy lies in the work folder of the launcher's TEMP.
    std::string copyPath;
    for (const std::string& entry : FolderEntries(run.TempDir()))
        if (entry.size() > 12 && entry.substr(entry.size() - 12) == "\\Y_Setup.exe")
            copyPath = run.InTemp(entry);
    ASSERT_FALSE(copyPath.empty()) << "no Y_ copy in " << run.TempDir();
    EXPECT_EQ(copyPath.rfind(run.InTemp("SETUP_"), 0), 0u) << copyPath;
    const ProcessRef copy = WaitForProcess(copyPath, 5000);
    ASSERT_TRUE(copy.Valid());
    // The first volume it names does not exist: the setup run reports a damaged package.
    const std::optional<ForeignMsgBox> box = ForeignMsgBox::Wait(copy.Id(), 20000);
    ASSERT_TRUE(box.has_value()) << "no box of the copy";
    EXPECT_TRUE(box->Press("OK"));
    ASSERT_TRUE(run.WaitOrKill(copy, 20000));
    EXPECT_EQ(copy.ExitCode(), kSetupFailed);
    EXPECT_TRUE(WaitFolderEmpty(run.TempDir(), 20000)) << "the copy and its folder stay";

    // The copy's own command line, as its first debug line gives it.
    const std::string marker = " ==== STUB START ====> \"" + copyPath + "\"";
    const std::string text = capture.Text();
    const size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find("<\r\n", at) - at);
    EXPECT_NE(line.find("\" /x=1 /hide /SpanCdLvl=2 /SpanDiskFName1=\"" + launcher + ".001\" /OriginExe=\"" +
                        launcher + "\""),
              std::string::npos)
        << line;
    EXPECT_EQ(CountNoCase(line, "SpanCdLvl="), 1) << line;
    EXPECT_EQ(CountNoCase(line, "SpanDiskFName1="), 1) << line;
    EXPECT_EQ(CountNoCase(line, "old disk"), 0) << line;
}

TEST(StubStartSetup, APlainSetupFileStartedAsACopyStays)
{
    SystemRun run("stay");
    const std::string setup = run.CopyIn(SetupFixture(), "Setup.exe");
    const Ended ended = RunToEnd(run, setup, "/SpanCdLvl=2");
    EXPECT_EQ(ended.code, kSetupFailed);
    Sleep(3000);  // a copy's batch would have deleted it by now
    EXPECT_TRUE(FileExists(setup));
    EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << "a self-deleting batch was left";
}

TEST(StubStartSetup, ALauncherThatCannotMakeItsCopySaysSoUnlessHidden)
{
    SystemRun run("nocopy");
    const std::string launcher = run.CopyIn(SpanFixture(), "Setup.exe");
    // A file as the temporary folder: no work folder can be made in it.
    const std::string notAFolder = run.RecordsDir() + "\\NotAFolder.txt";
    ASSERT_TRUE(WriteBytes(notAFolder, "x"));
    SystemRun::StartOptions options;
    options.env = {{"TEMP", notAFolder}, {"TMP", notAFolder}};

    // Hidden: no box waits for anyone, the launcher ends with the failure code.
    const Ended hidden = RunToEnd(run, launcher, "/hide", options, 20000);
    EXPECT_EQ(hidden.code, kSetupFailed);

    const ProcessRef shown = run.StartProgram(launcher, "", options);
    ASSERT_TRUE(shown.Valid());
    const std::optional<ForeignMsgBox> box = ForeignMsgBox::Wait(shown.Id(), 15000);
    ASSERT_TRUE(box.has_value()) << "no error box";
    EXPECT_EQ(box->Caption(), "Error");
    EXPECT_NE(box->PaneText().find("could not be prepared"), std::string::npos) << box->PaneText();
    EXPECT_TRUE(box->Press("OK"));
    ASSERT_TRUE(run.WaitOrKill(shown, 15000));
    EXPECT_EQ(shown.ExitCode(), kSetupFailed);
    EXPECT_FALSE(FileExists(run.InProgram("Y_Setup.exe")));
}

} // namespace

// Path texts, the program's own and the system's folders, and opening a file through the shell.
#include <gtest/gtest.h>

#include "ChildRun.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

TEST(UtilsPaths, TrailingBackslash)
{
    // Each row gives a path, whether a final backslash is wanted, and the result. Only one final
    // backslash is added or dropped, so "ab\\\\" without one loses just one. An input made only of
    // backslashes is left as it is when none is wanted, unlike RemoveTrailingBackslash below.
    const std::tuple<std::string, bool, std::string> set[] = {
        {"C:\\", false, "C:"},          {"C:\\", true, "C:\\"},         {"C:\\Temp\\", false, "C:\\Temp"},
        {"C:\\Temp\\", true, "C:\\Temp\\"}, {"C:\\Temp", true, "C:\\Temp\\"}, {"\\\\", true, "\\\\\\"},
        {"\\\\", false, "\\\\"},        {"", true, "\\"},               {"", false, ""},
        {"C:", true, "C:\\"},           {"ab\\\\", false, "ab\\"},      {"\\", false, "\\"},
    };
    for (const auto& [path, include, expected] : set)
        EXPECT_EQ(SetTrailingBackslash(path, include), expected) << path << " " << include;

    // RemoveTrailingBackslash drops exactly one final backslash. A lone "\\" becomes empty and a
    // pair becomes one, while a path without a final backslash is returned unchanged.
    const std::pair<std::string, std::string> remove[] = {
        {"\\", ""},  {"C:\\", "C:"}, {"C:\\Temp\\", "C:\\Temp"}, {"a\\", "a"},
        {"\\\\", "\\"}, {"", ""},    {"C:\\Temp", "C:\\Temp"},   {"x\\\\", "x\\"},
    };
    for (const auto& [path, expected] : remove)
        EXPECT_EQ(RemoveTrailingBackslash(path), expected) << path;
}

TEST(UtilsPaths, NormalizePath)
{
    // The middle field asks for no final backslash. Inner runs of backslashes (four in the first
    // row) shrink to one. A leading run keeps two for a UNC start.
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"C:\\\\Temp\\\\\\\\x.txt", false, "C:\\Temp\\x.txt"},
        {"C:\\\\Temp\\\\x.txt", false, "C:\\Temp\\x.txt"},
        {"\\\\server\\share\\x", false, "\\\\server\\share\\x"},  // UNC start stays
        {"\\\\\\server\\share", false, "\\\\server\\share"},     // three become two
        {"C:\\Temp\\\\", false, "C:\\Temp\\\\"},                 // a pair at the very end stays...
        {"C:\\Temp\\\\", true, "C:\\Temp\\"},                    // ...unless one is removed
        {"C:\\a\\\\b\\", true, "C:\\a\\b"},
        {"ab", false, "ab"},
        {"a\\", true, "a"},
        {"", true, ""},
    };
    for (const auto& [path, noTrailing, expected] : cases)
        EXPECT_EQ(NormalizePath(path, noTrailing), expected) << path;
}

TEST(UtilsPaths, ExtractFileName)
{
    // A drive colon splits like a backslash, but a forward slash does not, so "a/b.txt" comes back
    // whole. A path ending in a separator gives an empty name.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\dir\\setup.exe", "setup.exe"}, {"C:setup.exe", "setup.exe"}, {"setup.exe", "setup.exe"},
        {"C:\\dir\\", ""},                  {"a/b.txt", "a/b.txt"},       {"", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ExtractFileName(path), expected) << path;
}

TEST(UtilsPaths, ProgramAndSystemFolders)
{
    // GetExeName(false) is the full path of the running test program. With true it is the bare
    // name, without folder and ".exe".
    const std::string exe = GetExeName(false);
    EXPECT_EQ(exe, OwnProgramPath());
    EXPECT_EQ(GetExeName(true), "Utils_paths_test");
    // GetExeDir keeps its final backslash with true and drops it with false, the same switch the
    // temp folder is checked with below.
    EXPECT_EQ(GetExeDir(true) + "Utils_paths_test.exe", exe);
    EXPECT_EQ(GetExeDir(false) + "\\Utils_paths_test.exe", exe);

    // The system is expected on drive C. UpperText evens out how the folder name is cased.
    EXPECT_EQ(UpperText(GetWindowsDir(true)), "C:\\WINDOWS\\");
    EXPECT_EQ(UpperText(GetWindowsDir(false)), "C:\\WINDOWS");
    EXPECT_EQ(UpperText(GetSystemDir(false)), "C:\\WINDOWS\\SYSTEM32");
    const std::string temp = GetTempDir(true);
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_EQ(GetTempDir(false) + "\\", temp);
    EXPECT_TRUE(DirExists(GetTempDir(false)));
    // Appending the file name straight to GetSystemDir(true) works only because that form ends in
    // a backslash.
    EXPECT_TRUE(FileExists(GetSystemDir(true) + "kernel32.dll"));
}

// Child: reports the arguments it was started with.
TEST(ChildProbe, ShellOpened)
{
    // ChildReportPath is empty in an ordinary run, so this test does its work only when
    // ShellOpensAProgram has started this program as its child.
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of ShellOpensAProgram";
    // The report is written under a ".tmp" name and then renamed, so the parent, which polls for
    // the report to exist, never reads it half written.
    WriteBytes(report + ".tmp", GetCmdLineArgs());
    MoveFileA((report + ".tmp").c_str(), report.c_str());
}

TEST(UtilsPaths, ShellOpensAProgram)
{
    TempDir dir("shell");
    // The copy's name holds a space, so the program path and the arguments must reach the child
    // apart for it to see just "/from=shell /x".
    const std::string exe = dir / "Opened Program.exe";
    ASSERT_TRUE(CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE));
    const std::string report = dir / "report.txt";
    {
        // ChildEnvironment lives only around the launch. It names the test the started copy runs
        // and the report file it writes.
        ChildEnvironment env("ChildProbe.ShellOpened", report);
        ASSERT_TRUE(ShellOpenFile(exe, "/from=shell /x", SW_HIDE));
    }
    // Waits at most 200 × 50 ms, that is 10 s, for the child's report before comparing it.
    for (int i = 0; i < 200 && !FileExists(report); ++i)
        Sleep(50);
    EXPECT_EQ(ReadBytes(report), "/from=shell /x");
    // A program that does not exist makes ShellOpenFile return false.
    EXPECT_FALSE(ShellOpenFile(dir / "missing.exe", "", SW_HIDE));
    Sleep(200);  // let the child end before its folder goes
}

} // namespace

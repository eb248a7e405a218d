// Command line of Utils: the program's arguments and the switch lookup, as tables over given command
// lines, and in copies of this program started the ways the system's own copies are started.
#include <gtest/gtest.h>

#include "ChildRun.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// commandLine is the line as given, exePath is the program's own path to match it against, and
// args is the expected result.
struct ArgsCase {
    const char* commandLine;
    const char* exePath;
    const char* args;
};

TEST(UtilsCmdLine, ArgumentsWithoutTheProgram)
{
    const char* const app = "C:\\Program Files\\My App\\Setup.exe";
    const char* const spaced = "C:\\Program Files\\My App\\My Setup.exe";
    // The program's path is matched without regard to case, quotes or short-name form, and only
    // its arguments are returned. When the first token is not that path, it is dropped as the
    // system parses it: a quoted token runs to its closing quote, an unquoted one to the first
    // blank. Empty and all-blank lines give "".
    const ArgsCase cases[] = {
        {"\"C:\\Program Files\\My App\\Setup.exe\" /DELAY=5 /hide", app, "/DELAY=5 /hide"},
        {"\"C:\\Program Files\\My App\\Setup.exe\"", app, ""},
        {"\"C:\\Program Files\\My App\\Setup.exe\" ", app, ""},
        {"C:\\Program Files\\My App\\Setup.exe /DELAY=5", app, "/DELAY=5"},  // unquoted, with blanks
        {"c:\\program files\\my app\\SETUP.EXE /x", app, "/x"},
        {"C:\\PROGRA~1\\MYAPP~1\\SETUP.EXE /x", app, "/x"},
        {"\"C:\\Program Files\\My App\\Setup.exe\"x", app, ""},  // one character left counts as nothing
        {"\"C:\\Apps\\Setup.exe\" /OriginExe=\"C:\\Other Dir\\Setup.exe\" /TH_ID=_12", "C:\\Apps\\Setup.exe",
         "/OriginExe=\"C:\\Other Dir\\Setup.exe\" /TH_ID=_12"},
        {"Setup.exe", app, ""},
        {"", app, ""},
        {"   ", app, ""},
        // The name is not there: the first token goes by the system's rule.
        {"C:\\PROGRA~1\\MYAPP~1\\MYSETU~1.EXE /x /y", spaced, "/x /y"},
        {"\"C:\\Program Files\\My App\\Setup\" /x", app, "/x"},
        {"C:\\Apps\\Setup /x", app, "/x"},
        {"  \"C:\\Apps\\Other.exe\"\t/x ", app, "/x"},
        {"\"C:\\Apps\\Other.exe /x", app, ""},  // a quote that never closes takes the whole line
        {"C:\\Apps\\Other.exe", app, ""},
    };
    for (const ArgsCase& c : cases)
        EXPECT_EQ(CmdLineArgsOf(c.commandLine, c.exePath), c.args) << c.commandLine;
}

struct SwitchCase {
    const char* args;
    const char* sw;
    const char* def;
    const char* value;
};

TEST(UtilsCmdLine, SwitchValues)
{
    // A switch is matched without regard to case and after trimming, with "=" appended when
    // missing. Only the whole name matches, so "/A=" skips "/AB=1" and "/XA=1", and the first
    // occurrence wins. A value runs to the next blank followed by the switch's own prefix
    // character, so "a/b" stays whole. The value is then trimmed and one pair of quotes is
    // stripped. A switch left without a name gives the default.
    const SwitchCase cases[] = {
        {"/DELAY=5 /hide", "/DELAY=", "d", "5"},
        {"/DELAY=5 /hide", "/delay=", "d", "5"},
        {"/DELAY=5 /hide", " /DELAY ", "d", "5"},  // "=" is added, the switch is trimmed
        {"/DELAY=5 /hide", "DELAY=", "d", "5"},
        {"/DELAY=5 /hide", "/hide", "d", "d"},     // no "=": only a presence switch
        {"/DELAY=5 /hide", "/WAIT=", "7", "7"},
        {"/DELAY=5 /hide", "", "d", "d"},
        {"/DELAY=5 /hide", "/", "d", "d"},
        {"/OriginExe=\"C:\\Program Files\\App\\x.exe\" /TH_ID=_12", "/OriginExe=", "",
         "C:\\Program Files\\App\\x.exe"},
        {"/OriginExe=\"C:\\Program Files\\App\\x.exe\" /TH_ID=_12", "/TH_ID=", "", "_12"},
        {"/X=a/b /Y=c", "/X=", "", "a/b"},
        {"/X=a/b /Y=c", "/Y=", "", "c"},
        {"/DELAY= /hide", "/DELAY=", "d", ""},
        {"/DELAY=1 /DELAY=2", "/DELAY=", "", "1"},
        {"-DELAY=3 /DELAY=4", "-DELAY=", "", "3 /DELAY=4"},  // only the switch's own prefix ends it
        {"-DELAY=3 /DELAY=4", "/DELAY=", "", "4"},
        {"/DELAY  =5", "/DELAY=", "", "5"},
        {"/Name=two words here /x", "/Name=", "", "two words here"},
        {"/Name=  padded   /x", "/Name=", "", "padded"},
        {"text before /A=1", "/A=", "", "1"},
        {"/SpanCdLvl=2 /SpanDiskFName1=\"C:\\a b\\Setup.exe.001\"", "/SpanDiskFName1=", "",
         "C:\\a b\\Setup.exe.001"},
        {"/AB=1 /A=2", "/A=", "", "2"},
        {"/XA=1 /A=2", "/A=", "", "2"},
    };
    for (const SwitchCase& c : cases)
        EXPECT_EQ(SwitchValueOf(c.args, c.sw, c.def), c.value) << c.args << " | " << c.sw;
}

TEST(UtilsCmdLine, SwitchNumbersAndPresence)
{
    // An empty, non-numeric or absent value gives the default.
    EXPECT_EQ(SwitchInt64Of("/DELAY=5 /hide", "/DELAY=", 0), 5);
    EXPECT_EQ(SwitchInt64Of("/delay=-12", "/DELAY=", 0), -12);
    EXPECT_EQ(SwitchInt64Of("/DELAY= /hide", "/DELAY=", 9), 9);
    EXPECT_EQ(SwitchInt64Of("/DELAY=abc", "/DELAY=", 9), 9);
    EXPECT_EQ(SwitchInt64Of("/hide", "/DELAY=", 9), 9);
    // "/_ZZ=99" is a different switch and does not hide "/WAIT=".
    EXPECT_EQ(SwitchInt64Of("/_ZZ=99 /WAIT=10", "/WAIT=", 0), 10);
    // Values beyond 32 bits come back whole.
    EXPECT_EQ(SwitchInt64Of("/WAIT=99999999999", "/WAIT=", 0), 99999999999);

    // Presence checks match whole words without regard to case, after trimming the switch.
    // "/hidden" and "/DELAY=5" do not count as "/hide" or "/DELAY", and an empty switch or empty
    // arguments give false.
    EXPECT_TRUE(HasSwitchIn("/DELAY=5 /hide", "/hide"));
    EXPECT_TRUE(HasSwitchIn("/hide /DELAY=5", "/HIDE"));
    EXPECT_TRUE(HasSwitchIn("/a /hide /b", " /hide "));
    EXPECT_FALSE(HasSwitchIn("/hidden", "/hide"));
    EXPECT_FALSE(HasSwitchIn("/DELAY=5", "/DELAY"));
    EXPECT_FALSE(HasSwitchIn("/hide", ""));
    EXPECT_FALSE(HasSwitchIn("", "/hide"));

    // Items are split at the prefix character and quotes are stripped. Text before the first
    // switch becomes the first item, blank included. Empty arguments give one blank item, and with
    // '-' as prefix "/c" stays inside b's value.
    EXPECT_EQ(SwitchListOf("text before /A=1 /B=\"x y\"", '/', '|'), "| text before|A=1|B=x y|");
    EXPECT_EQ(SwitchListOf("", '/', '|'), "| |");
    EXPECT_EQ(SwitchListOf("-a -b=1 /c", '-', '\x01'), "\x01\x01" "a\x01" "b=1 /c\x01");
}

// Child: reports what this copy found on its own command line.
TEST(ChildProbe, CommandLine)
{
    // The path is empty when this test runs directly, so it only does its work inside a copy
    // started by StartedLikeTheSystemsCopies.
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of StartedLikeTheSystemsCopies";
    // The line order here is the order the parent's expected texts follow: args, /DELAY= value,
    // its number, /hide, /OriginExe= value, then the switch list.
    const std::string text = GetCmdLineArgs() + "\n" + GetSwitchValue("/DELAY=", "none") + "\n" +
                             std::to_string(GetSwitchInt64("/DELAY=", -1)) + "\n" +
                             (HasSwitch("/hide") ? "hide" : "-") + "\n" + GetSwitchValue("/OriginExe=", "") +
                             "\n" + BuildSwitchList('/', '|');
    WriteBytes(report, text);
}

TEST(UtilsCmdLine, StartedLikeTheSystemsCopies)
{
    TempDir dir("cmdline");
    // Blanks in both the folder and the file name make an unquoted command line ambiguous by the
    // system's rule. The cases check that the arguments are still found.
    const std::string folder = dir / "dir with blanks";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string exe = folder + "\\Prog Name.exe";
    ASSERT_TRUE(CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE));
    char shortPath[MAX_PATH] = {};
    // The short path has no blanks, so it tests matching the program in short form.
    ASSERT_GT(GetShortPathNameA(exe.c_str(), shortPath, MAX_PATH), 0u);
    const std::string report = dir / "report.txt";

    struct Start {
        std::string commandLine;
        std::string expected;  // args, /DELAY= value, its number, /hide, /OriginExe= value
    };
    // The ".exe" is cut off, 4 characters, so the quoted path names the program without its
    // extension.
    const std::string noExt = exe.substr(0, exe.size() - 4);
    const Start starts[] = {
        {"\"" + exe + "\" /DELAY=5 /hide", "/DELAY=5 /hide\n5\n5\nhide\n\n||DELAY=5|hide|"},
        {exe + " /DELAY=5 /hide", "/DELAY=5 /hide\n5\n5\nhide\n\n||DELAY=5|hide|"},
        {std::string(shortPath) + " /DELAY=6", "/DELAY=6\n6\n6\n-\n\n||DELAY=6|"},
        {"\"" + noExt + "\" /delay=7 /hide", "/delay=7 /hide\n7\n7\nhide\n\n||delay=7|hide|"},
        {"\"" + exe + "\"", "\nnone\n-1\n-\n\n| |"},
        {"\"" + exe + "\" /OriginExe=\"C:\\Some Dir\\Setup.exe\" /TH_ID=_12",
         "/OriginExe=\"C:\\Some Dir\\Setup.exe\" /TH_ID=_12\nnone\n-1\n-\nC:\\Some Dir\\Setup.exe\n"
         "||OriginExe=C:\\Some Dir\\Setup.exe|TH_ID=_12|"},
    };
    for (const Start& s : starts) {
        // The old report is removed first, so a child that writes nothing cannot pass with the
        // previous case's text.
        DeleteFileA(report.c_str());
        // The child copy runs only the probe test and must exit with 0.
        EXPECT_EQ(RunChildTests(s.commandLine, "ChildProbe.CommandLine", report), 0) << s.commandLine;
        EXPECT_EQ(ReadBytes(report), s.expected) << s.commandLine;
    }
}

} // namespace

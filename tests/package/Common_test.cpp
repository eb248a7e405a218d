// Common: the installation macros. Every macro alone and in context with both suffixes, the suffix
// rule per occurrence, unknown and broken macros, dates at a fixed date-time, the seconds timestamp,
// user macros, relative paths, and that an expansion asks only for the values its macros name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Common.h"
#include "RunTimeDir.h"
#include "ShellDir.h"
#include "TestSupport.h"
#include "Utils.h"

using testing_support::TempDir;

namespace {

// Distinct values on different drives, so that a macro mapped to the wrong folder or drive shows
// in the comparison.
const char* const kInstall = "D:\\Apps\\Prod";
const char* const kCommon = "E:\\Shared Files\\Common";
const char* const kAux = "D:\\Aux";

// Lower-cased macro names check that the names are matched in any case.
std::string Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = LowerChar(c);
    return lower;
}

// folder, then rest, with one "\" between them.
std::string Join(const std::string& folder, const std::string& rest)
{
    // For example, "C:\" with "\bin" gives "C:\bin", and "D:\Apps" with "\bin" gives
    // "D:\Apps\bin". When folder ends in "\", rest must start with a separator.
    return !folder.empty() && folder.back() == '\\' ? folder + rest.substr(1) : folder + rest;
}

std::string Expand(const std::string& text, const std::string& suffix)
{
    return ExpandMacros(text, suffix, false, true, true);
}

// Each test of this fixture starts with the three install folders set and ends with them cleared.
// Tests outside the fixture therefore see empty install folders.
class CommonExpansion : public ::testing::Test {
protected:
    void SetUp() override { SetInstallFolders(kInstall, kCommon, kAux); }
    void TearDown() override { SetInstallFolders("", "", ""); }
};

struct MacroValue {
    std::string macro;
    std::string value;
    // True for folder macros, which get the suffix before a following character that is not a
    // delimiter.
    bool takesSuffix;
};

// Every macro whose value is not empty here, with that value.
std::vector<MacroValue> MacrosWithValues()
{
    const std::string windows = GetWindowsDir(false);
    const std::string system = GetSystemDir(false);
    const std::string exeDir = GetExeDir(false);
    // The values are read on the test host, apart from the fixed ones. The drive and disk macros
    // follow from the folders: an exeDir of "C:\Tests\bin" gives "C:\" and "C:".
    return {
        {"<LoggedUserName>", GetLoggedUserName(), false},
        {"<UserName>", GetRegisteredOwner(), false},
        {"<ComputerName>", GetLocalComputerName(), false},
        {"<CurrentDomainName>", GetCurrentDomainName(), false},
        {"<LastExecutableExitCode>", "0", false},
        {"<ReqFreeDiskSpaceMB>", "0", false},
        {"<Application Folder>", kInstall, true},
        {"<Common Folder>", kCommon, true},
        {"<Auxiliary Folder>", kAux, true},
        {"<Windows Directory>", windows, true},
        {"<System Directory>", system, true},
        {"<System16 Directory>", "C:\\windows\\system", true},
        {"<InstallDir>", kInstall, true},
        {"<InstallCommonDir>", kCommon, true},
        {"<InstallAuxDir>", kAux, true},
        {"<WinDir>", windows, true},
        {"<WinSysDir>", system, true},
        {"<WinSys32Dir>", system, true},
        {"<WinSys16Dir>", "C:\\windows\\system", true},
        {"<InstallDrive>", "D:\\", false},
        {"<WinDrive>", "C:\\", false},
        {"<WinSysDrive>", "C:\\", false},
        {"<OriginDrive>", exeDir.substr(0, 3), false},
        {"<InstallDisk>", "D:", false},
        {"<WinDisk>", "C:", false},
        {"<WinSysDisk>", "C:", false},
        {"<OriginDisk>", exeDir.substr(0, 2), false},
        {"<StartMenuDir>", GetStartMenuDir(), true},
        {"<ProgramFilesDir>", GetProgramFilesDir(), true},
        {"<CommonFilesDir>", GetCommonFilesDir(), true},
        {"<FontDir>", GetFontsDir(), true},
        {"<SrcDir>", exeDir, true},
        {"<OriginDir>", exeDir, true},  // started without "/OriginExe="
        {"<TempDir>", GetTempDir(false), true},
        {"<ServiceDir>", exeDir, true},
        {"<UserDir>", GetUserDir(false), true},
        {"<UserAppDataDir>", GetUserAppDataDir(false), true},
        {"<UserLocalAppDataDir>", GetUserLocalAppDataDir(false), true},
        {"<MyDocumentsDir>", GetMyDocumentsDir(false), true},
        {"<UserStartMenuDir>", GetUserStartMenuDir(false), true},
        {"<UserStartProgramMenuDir>", GetUserStartProgramMenuDir(false), true},
        {"<UserDesktopDir>", GetUserDesktopDir(false), true},
        {"<DocumentsAndSettingsDir>", GetDocumentsAndSettingsDir(false), true},
        {"<AllUsersDir>", GetAllUsersDir(false), true},
        {"<AllUsersAppDataDir>", GetAllUsersAppDataDir(false), true},
        {"<AllUsersDocumentsDir>", GetAllUsersDocumentsDir(false), true},
        {"<AllUsersStartMenuDir>", GetAllUsersStartMenuDir(false), true},
        {"<AllUsersStartProgramMenuDir>", GetAllUsersStartProgramMenuDir(false), true},
        {"<AllUsersDesktopDir>", GetAllUsersDesktopDir(false), true},
    };
}

TEST_F(CommonExpansion, EveryMacroAloneAndInContext)
{
    const std::vector<MacroValue> macros = MacrosWithValues();
    // The values are told apart, so that a macro mapped to another's value shows.
    for (const MacroValue& m : macros) {
        // A value ending in "\" would hide whether the suffix was added, so folder values must not
        // end in one.
        ASSERT_FALSE(m.value.empty()) << m.macro;
        if (m.takesSuffix) {
            ASSERT_NE(m.value.back(), '\\') << m.macro;
        }
    }
    // Each suffix is converted from a literal to its own string. The empty suffix checks that
    // nothing is inserted at all.
    for (const std::string suffix : {"\\", ""}) {
        for (const MacroValue& m : macros) {
            // Non-folder macros never get a suffix, whatever suffix is passed.
            const std::string s = m.takesSuffix ? suffix : "";
            const std::string label = m.macro + " suffix \"" + suffix + "\"";
            EXPECT_EQ(Expand(m.macro, suffix), m.value) << label;
            EXPECT_EQ(Expand(m.macro + "app.exe", suffix), m.value + s + "app.exe") << label;
            EXPECT_EQ(Expand(Lower(m.macro) + "app.exe", suffix), m.value + s + "app.exe") << label;
            // Before a blank, a list's '|' or a ',', no suffix is inserted.
            EXPECT_EQ(Expand(m.macro + " /S", suffix), m.value + " /S") << label;
            EXPECT_EQ(Expand("|" + m.macro + "|C:\\x|", suffix), "|" + m.value + "|C:\\x|") << label;
            EXPECT_EQ(Expand(",C:\\x," + m.macro + ",", suffix), ",C:\\x," + m.value + ",") << label;
            // A "\" after the macro is doubled by the suffix and collapsed again.
            EXPECT_EQ(Expand("\"" + m.macro + "\\bin\\app.exe\" /S", suffix),
                      "\"" + Join(m.value, "\\bin\\app.exe") + "\" /S")
                << label;
        }
    }
}

TEST_F(CommonExpansion, MacrosWithEmptyValues)
{
    // Host values, the run-time folders (no definitions) and the removed macros are empty; an empty
    // folder leaves its suffix alone.
    const std::vector<std::string> empty = {
        "<CompanyName>",       "<EnteredUserName>", "<EnteredCompanyName>",    "<EnteredSerialNum>",
        "<EnteredStartProgramMenu>", "<VendorCompanyName>", "<ProjectName>", "<ProgramDescriptiveName>",
        "<ProgramVersion>",    "<SelectedLanguage>", "<UnInstallExePath>",     "<AbsoluteDir>"};
    // <CompanyName> is empty only when the host has no registered organisation, so that is checked
    // first.
    ASSERT_EQ(GetRegisteredOrganization(), "");
    for (const std::string& macro : empty) {
        EXPECT_EQ(Expand(macro, "\\"), "") << macro;
        EXPECT_EQ(Expand("x" + macro + "app.exe", "\\"), "xapp.exe") << macro;
        EXPECT_EQ(Expand("|a|" + macro + "|b|", "\\"), "|a||b|") << macro;
    }
    // RunTimeDir_1 to RunTimeDir_8 are folder macros with no definitions here. They are empty but
    // still take the suffix: "<RunTimeDir_3>app.exe" gives "\app.exe" with "\" and "app.exe" with
    // "".
    for (int n = 1; n <= 8; ++n) {
        const std::string macro = "<RunTimeDir_" + std::to_string(n) + ">";
        EXPECT_EQ(Expand(macro, "\\"), "") << macro;
        EXPECT_EQ(Expand(macro + "app.exe", "\\"), "\\app.exe") << macro;
        EXPECT_EQ(Expand(macro + "app.exe", ""), "app.exe") << macro;
        EXPECT_EQ(Expand("|" + macro + "|", "\\"), "||") << macro;
        EXPECT_EQ(Expand(Lower(macro) + " x", "\\"), " x") << macro;
    }
    // Numbers outside 1 to 8 are not macros and stay as written.
    EXPECT_EQ(Expand("<RunTimeDir_9>", "\\"), "<RunTimeDir_9>");
    EXPECT_EQ(Expand("<RunTimeDir_0>x", "\\"), "<RunTimeDir_0>x");

    // With the install folders cleared, <Application Folder> is empty but keeps its suffix. The
    // drive and disk are empty and take none.
    SetInstallFolders("", "", "");
    EXPECT_EQ(Expand("<Application Folder>app.exe", "\\"), "\\app.exe");
    EXPECT_EQ(Expand("<InstallCommonDir>", "\\"), "");
    EXPECT_EQ(Expand("<InstallDrive>x", "\\"), "x");
    EXPECT_EQ(Expand("<InstallDisk>", "\\"), "");
}

TEST_F(CommonExpansion, SuffixRuleIsDecidedPerOccurrence)
{
    const std::string windows = GetWindowsDir(false);
    EXPECT_EQ(Expand("|<WinDir>|<WinDir>notepad.exe|", "\\"), "|" + windows + "|" + windows + "\\notepad.exe|");
    EXPECT_EQ(Expand("|<WinDir>notepad.exe|<WinDir>|", "\\"), "|" + windows + "\\notepad.exe|" + windows + "|");
    EXPECT_EQ(Expand("<WinDir> <WinDir>x <WINDIR>", "\\"), windows + " " + windows + "\\x " + windows);

    struct Case {
        std::string text, expected;
    } const cases[] = {
        {"<M>", "F"},
        {"<M>x", "F\\x"},
        {"<M> x", "F x"},
        {"|<M>|", "|F|"},
        {",<M>,", ",F,"},
        {"*<M>*", "*F*"},
        {"|<M>|<M>x|<M>|", "|F|F\\x|F|"},
        {"<M>|x", "F\\|x"},              // "|" is not the first character: no list
        {"x|<M>|", "x|F\\|"},            // nor the last
        {"a<M>a", "aF\\a"},              // a letter is no delimiter
        {"<a<M><", "<aF\\<"},            // nor is "<"
        {"<M><M>", "F\\F"},
        {"<m>x", "F\\x"},
        {"<M", "<M"},
        {"M>", "M>"},
        {"", ""},
    };
    // Per the table, the suffix is left out at the end of the text and before a blank. Before '|'
    // it is left out only when the text both begins and ends with '|'; ',' and '*' are shown only
    // in that form. Every other follower, '<' and letters included, gets it.
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceDirMacro(c.text, "<M>", "F", "\\"), c.expected) << c.text;
        // With an empty value, the same results minus the folder: "<M>x" gives "\x".
        EXPECT_EQ(ReplaceDirMacro(c.text, "<M>", "", "\\"), ReplaceAll(c.expected, "F", "")) << c.text;
    }
    // The suffix is inserted as given, whatever its length.
    EXPECT_EQ(ReplaceDirMacro("<M>x", "<M>", "F", "/sub/"), "F/sub/x");
}

TEST_F(CommonExpansion, InstallDirIsDroppedAfterTheLongNames)
{
    // Once a long name such as <Application Folder> or <Windows Directory> is in the text,
    // <InstallDir>, <InstallCommonDir> and <InstallAuxDir> expand to nothing. Here that leaves
    // "|\b.exe". The short <WinDir> and the empty <AbsoluteDir> do not have this effect.
    EXPECT_EQ(Expand("<Application Folder>\\a.exe|<InstallDir>\\b.exe", "\\"),
              std::string(kInstall) + "\\a.exe|\\b.exe");
    EXPECT_EQ(Expand("<WinDir> <InstallDir>x", "\\"), GetWindowsDir(false) + " " + kInstall + "\\x");
    EXPECT_EQ(Expand("<Windows Directory> <InstallDir><InstallCommonDir><InstallAuxDir>x", "\\"),
              GetWindowsDir(false) + " x");
    EXPECT_EQ(Expand("<AbsoluteDir><InstallDir>\\a.exe", "\\"), std::string(kInstall) + "\\a.exe");
    EXPECT_EQ(Expand("<Common Folder>|<Auxiliary Folder>", ""), std::string(kCommon) + "|" + kAux);
}

TEST_F(CommonExpansion, UncFoldersAndTheFinalCollapse)
{
    SetInstallFolders("\\\\server\\share\\app", "", "");
    EXPECT_EQ(Expand("<InstallDir>\\bin\\app.exe", "\\"), "\\\\server\\share\\app\\bin\\app.exe");
    EXPECT_EQ(Expand("<InstallDir>", "\\"), "\\\\server\\share\\app");
    // Doubled separators elsewhere in the text go too once a folder macro expanded, not before.
    EXPECT_EQ(Expand("<InstallDir>\\a\\\\b.exe", "\\"), "\\\\server\\share\\app\\a\\b.exe");
    // A non-folder macro expanding leaves the doubled "\" in place. So does an unknown one.
    EXPECT_EQ(Expand("C:\\a\\\\b <UserName>", "\\"), "C:\\a\\\\b " + GetRegisteredOwner());
    EXPECT_EQ(Expand("C:\\a\\\\b <Foo>", "\\"), "C:\\a\\\\b <Foo>");
}

TEST_F(CommonExpansion, FlagsAndTextsWithoutMacros)
{
    const std::string windows = GetWindowsDir(false);
    // With the last argument false, folder macros stay as written while <LastExecutableExitCode>
    // still expands.
    EXPECT_EQ(ExpandMacros("<WinDir>\\x <LastExecutableExitCode>", "\\", false, true, false), "<WinDir>\\x 0");
    EXPECT_EQ(ExpandMacros("C:\\plain\\text.exe /x", "\\", true, true, true), "C:\\plain\\text.exe /x");
    // The third argument resolves ".." segments. With it false, the text stays as written.
    EXPECT_EQ(ExpandMacros("C:\\a\\..\\b\\c.exe", "\\", true, true, true), "C:\\b\\c.exe");
    EXPECT_EQ(ExpandMacros("C:\\a\\..\\b\\c.exe", "\\", false, true, true), "C:\\a\\..\\b\\c.exe");
    // For example, "C:\Windows\..\x.exe" becomes "C:\x.exe", so only the drive of the Windows
    // folder is left.
    EXPECT_EQ(ExpandMacros("<WinDir>\\..\\x.exe", "\\", true, false, true), windows.substr(0, 2) + "\\x.exe");
    EXPECT_EQ(ExpandMacros("", "\\", true, true, true), "");
}

TEST_F(CommonExpansion, UnknownAndBrokenMacrosStay)
{
    const std::string windows = GetWindowsDir(false);
    struct Case {
        std::string text, expected;
    } const cases[] = {
        {"<Foo>", "<Foo>"},
        {"<WinDir", "<WinDir"},
        {"WinDir>", "WinDir>"},
        {"<<WinDir>>", "<" + windows + "\\>"},
        {"<>", "<>"},
        {"x <", "x <"},
        {"<", "<"},
        {"<Foo> <WinDir> <", "<Foo> " + windows + " <"},
        {"<Date=>", "<Date=>"},
        {"<RunTimeDir_>", "<RunTimeDir_>"},
        {"a<b<c>d>e", "a<b<c>d>e"},
    };
    // Unknown and broken macros give the same result with and without user macros. In "<<WinDir>>"
    // the inner macro expands and takes the suffix, since '>' is no delimiter.
    for (const Case& c : cases)
        for (bool userMacros : {false, true})
            EXPECT_EQ(ExpandMacros(c.text, "\\", false, userMacros, true), c.expected)
                << c.text << " userMacros " << userMacros;
}

TEST(CommonUserMacros, LookupAndScan)
{
    EXPECT_EQ(BracketMacroName("Foo"), "<Foo>");
    EXPECT_EQ(BracketMacroName("<Foo>"), "<Foo>");
    // Entries are "<Name>=value" between '|' characters. <A> maps to the name of another entry,
    // and <Self> maps to itself.
    const std::string list = "|<Foo>=bar|<Empty>=|<A>=<B>|<B>=b value|<Self>=<Self>|<Open>=x<|";
    struct Case {
        std::string text, expected;
    } const cases[] = {
        {"<Foo>", "bar"},
        {"<FOO>\\x", "bar\\x"},                // names match in any case
        {"<Empty>y", "y"},
        {"<Unknown>", "<Unknown>"},
        {"<A>", "<B>"},                        // an inserted value is not scanned again
        {"<A><B>", "<B>b value"},
        {"<Self><Self>", "<Self><Self>"},
        {"<Open>>", "x<>"},
        {"<Foo", "<Foo"},
        {"<<Foo>", "<<Foo>"},                  // a token runs from the first "<"
        {"a < b <Foo> c", "a < b <Foo> c"},     // "< b <Foo>" is one token, and unknown
        {"<x <Foo>", "<x <Foo>"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandUserMacros(c.text, list), c.expected) << c.text;
    // An empty list leaves every token alone.
    EXPECT_EQ(ExpandUserMacros("<Foo>", ""), "<Foo>");
    // The lookup matches names in any case and returns the default when the name is not in the
    // list.
    EXPECT_EQ(LookupUserMacro(list, "<foo>", "d"), "bar");
    EXPECT_EQ(LookupUserMacro(list, "<Missing>", "d"), "d");
}

TEST(CommonServiceDir, FolderOfTheServiceTheTextNames)
{
    const std::string exeDir = GetExeDir(false);
    const std::string services = "|C:\\Other\\other.exe|C:\\Svc\\svc.exe|";
    // The service whose file name follows the macro gives the folder. That holds with and without
    // a "\" after the macro.
    EXPECT_EQ(ExpandServiceDir("<ServiceDir>\\svc.exe", "\\", services), "C:\\Svc\\svc.exe");
    EXPECT_EQ(ExpandServiceDir("<ServiceDir>svc.exe", "\\", services), "C:\\Svc\\svc.exe");
    // With no matching service, the folder of this program stands in.
    EXPECT_EQ(ExpandServiceDir("<ServiceDir>\\none.exe", "\\", services), exeDir + "\\\\none.exe");
    EXPECT_EQ(ExpandServiceDir("<ServiceDir>none.exe", "\\", ""), exeDir + "\\none.exe");
    // Without a host, host values are empty.
    EXPECT_EQ(QueryHostValue("ProjectName"), "");
}

TEST(CommonRelativePaths, ListsAndWholeTexts)
{
    TempDir dir("relative");
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(CreateDirectoryA((dir / "cwd").c_str(), nullptr));
    // Relative items resolve against this folder, so "..\x.exe" becomes dir\x.exe. List items are
    // resolved one by one, and those without ".." stay as they are.
    ASSERT_TRUE(SetCurrentDirectoryA((dir / "cwd").c_str()));
    struct Case {
        std::string text, expected;
    } const cases[] = {
        {"C:\\a\\b\\..\\c.exe", "C:\\a\\c.exe"},
        {"..\\x.exe", dir / "x.exe"},
        {"|C:\\a\\..\\b|plain\\.\\item|..\\x|", "|C:\\b|plain\\.\\item|" + dir / "x" + "|"},
        {",C:\\a\\..\\b,C:\\c,", ",C:\\b,C:\\c,"},
        {"C:\\a\\.\\b", "C:\\a\\.\\b"},  // nothing to resolve without ".."
        {"C:\\a..b\\c", "C:\\a..b\\c"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandRelativePaths(c.text), c.expected) << c.text;
    // Restores the working folder for later tests.
    SetCurrentDirectoryA(saved);
}

// ---- Dates and the seconds timestamp ----

const double kLeapDay = 45351 + (7 * 3600 + 8 * 60 + 9) / 86400.0;  // 29 February 2024 07:08:09

TEST(CommonDates, CodesAtAFixedDateTime)
{
    struct Case {
        char code;
        std::string expected;
    } const cases[] = {
        {'#', "29/February/2024"},
        {'0', "8825"},
        {'1', "29-02-24"},
        {'2', "02-29-24"},
        {'3', "24-02-29"},
        {'4', "29-02-2024"},
        {'5', "02-29-2024"},
        {'6', "2024-02-29"},
        {'7', "2024-02-29 07:08:09"},
        {'8', ""},
        {'a', ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateCode(c.code, kLeapDay), c.expected) << c.code;
    // Half a day before 2000 still gives 0. Serial 36161, which is 1 January 1999 as the last line
    // shows, is 365 days back.
    EXPECT_EQ(CountWholeDays(36526), 0);
    EXPECT_EQ(CountWholeDays(36525.5), 0);
    EXPECT_EQ(CountWholeDays(36161), 365);  // before 2000 the days are counted back
    EXPECT_EQ(FormatDateCode('1', 36161.75), "01-01-99");
}

TEST(CommonDates, OnlyTheFirstDateMacroIsExpanded)
{
    struct Case {
        std::string text, expected;
    } const cases[] = {
        {"x<Date=6>y", "x2024-02-29y"},
        {"<date=7>", "2024-02-29 07:08:09"},
        {"<DATE=#>", "29/February/2024"},
        {"<Date=0>.log", "8825.log"},
        {"<Date=6>\\<Date=4>", "2024-02-29\\<Date=4>"},
        {"<Date=9>", "<Date=9>"},
        {"<Date=8>\\<Date=6>", "<Date=8>\\<Date=6>"},
        {"<Date=6", "<Date=6"},
        {"<Date=", "<Date="},
        {"x<Date=6x>", "x2024-02-29>"},  // the code and the character after it are replaced
        {"no date", "no date"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandDateMacro(c.text, kLeapDay), c.expected) << c.text;
}

TEST(CommonDates, TodayThroughTheExpansion)
{
    SYSTEMTIME before, after;
    std::string expanded;
    // Repeats until the date is the same before and after the expansion, so a run across midnight
    // cannot compare against the wrong day.
    do {
        GetLocalTime(&before);
        // The unclosed "<WinDir" stays as written.
        expanded = ExpandMacros("log_<Date=6>.txt <WinDir", "\\", false, true, true);
        GetLocalTime(&after);
    } while (before.wDay != after.wDay);
    char expected[40];
    wsprintfA(expected, "log_%04u-%02u-%02u.txt <WinDir", before.wYear, before.wMonth, before.wDay);
    EXPECT_EQ(expanded, expected);
}

TEST(CommonSeconds, TimestampRoundsHalvesToEven)
{
    // 36526 days times 86400 seconds gives 3155846400.
    EXPECT_EQ(DateTimeToSeconds(36526), 3155846400);  // midnight of 1 January 2000
    EXPECT_EQ(DateTimeToSeconds(0), 0);
    EXPECT_EQ(DateTimeToSeconds(36526 + 1.0 / 256), 3155846400 + 338);  // ...737.5 goes up to even
    EXPECT_EQ(DateTimeToSeconds(3.0 / 256), 1012);                      // 1012.5 goes down to even
    EXPECT_EQ(DateTimeToSeconds(5.0 / 256), 1688);                      // 1687.5 goes up
    // The fraction of kLeapDay is 7*3600 + 8*60 + 9 = 25689 seconds, exact after rounding.
    EXPECT_EQ(DateTimeToSeconds(kLeapDay), 45351LL * 86400 + 25689);
    EXPECT_EQ(DateTimeToSeconds(36526.5), 3155846400 + 43200);
}

TEST(CommonSeconds, NowOnTheRealClock)
{
    // Local time as seconds since 1601 less the seconds from 1601 to 30 December 1899.
    SYSTEMTIME local;
    GetLocalTime(&local);
    const int64_t now = GetNowSeconds();
    FILETIME fileTime;
    ASSERT_TRUE(SystemTimeToFileTime(&local, &fileTime));
    // FILETIME counts 100 ns units, so dividing by 10000000 gives whole seconds.
    const int64_t since1601 =
        static_cast<int64_t>((static_cast<uint64_t>(fileTime.dwHighDateTime) << 32 | fileTime.dwLowDateTime) /
                             10000000);
    // The two clocks are read separately, so one second of difference is allowed.
    EXPECT_LE(std::llabs(now - (since1601 - 109205LL * 86400)), 1);
    EXPECT_EQ(GetRequiredSpace(0), 0);
    EXPECT_EQ(GetRequiredSpace(2), 0);
}

// ---- Only what a text names is asked for ----

int g_shellLookups = 0;

// Installed through SetShellProcLookup. It counts every shell function lookup and still returns
// the real function.
void* CountingLookup(std::string_view dllName, std::string_view procName)
{
    ++g_shellLookups;
    return GetDllProc(dllName, procName);
}

TEST_F(CommonExpansion, OnlyTheValuesTheTextNamesAreAskedFor)
{
    SetShellProcLookup(CountingLookup);
    // Resetting first means a folder resolved by an earlier test cannot hide the resolution
    // counted here.
    ResetRunTimeDirs();  // resolved afresh
    int resolutions = 0;
    SetRunTimeDirHooks(nullptr, [&resolutions] { ++resolutions; });
    g_shellLookups = 0;
    // None of these macros needs a shell folder, so the lookup count must stay 0. The broken
    // "<Date=6" stays as written.
    EXPECT_EQ(Expand("<Application Folder>\\app.exe <WinDir> <TempDir> <UserName> <Date=6", "\\"),
              std::string(kInstall) + "\\app.exe " + GetWindowsDir(false) + " " + GetTempDir(false) + " " +
                  GetRegisteredOwner() + " <Date=6");
    EXPECT_EQ(g_shellLookups, 0);
    EXPECT_EQ(Expand("<UserDir>", "\\"), GetUserDir(false));
    EXPECT_GT(g_shellLookups, 0);
    EXPECT_EQ(Expand("<RunTimeDir_2>", "\\"), "");
    EXPECT_EQ(resolutions, 1);  // the second only
    ResetRunTimeDirs();
    // Puts the normal lookup back for later tests.
    SetShellProcLookup(nullptr);
}

// ---- Network paths through the final collapse ----

TEST_F(CommonExpansion, NetworkPathsKeepTheirLeadingPairWhereverThePathStarts)
{
    // The install and common folders are network paths, each starting with "\\", which the final
    // collapse of doubled "\" must keep.
    SetInstallFolders("\\\\srv\\share\\app", "\\\\srv\\common", "");
    const std::string app = "\\\\srv\\share\\app";
    const std::pair<const char*, std::string> cases[] = {
        // a path at the start of the text, of a list's first and later items
        {"<InstallDir>\\a.exe", app + "\\a.exe"},
        {"|<InstallDir>\\a.exe|<InstallCommonDir>\\b.exe|", "|" + app + "\\a.exe|\\\\srv\\common\\b.exe|"},
        {",<InstallDir>\\a.exe,<InstallDir>\\b.exe,", "," + app + "\\a.exe," + app + "\\b.exe,"},
        // after a blank, "=" and a quote
        {"<WinDir>\\x.exe <InstallDir>\\a.exe", GetWindowsDir(false) + "\\x.exe " + app + "\\a.exe"},
        {"/src=<InstallDir>\\a.exe", "/src=" + app + "\\a.exe"},
        {"\"<InstallDir>\\a.exe\" /x", "\"" + app + "\\a.exe\" /x"},
        {"'<InstallDir>\\a.exe'", "'" + app + "\\a.exe'"},
        // a network path written out stands beside the expanded one, three leading "\" become two
        {"/src=\\\\other\\s\\x.exe /dst=<InstallDir>", "/src=\\\\other\\s\\x.exe /dst=" + app},
        {"\\\\\\other\\s <InstallDir>", "\\\\other\\s " + app},
        // inside a path every doubled "\" goes; a run that ends the text stays
        {"<InstallDir>\\\\bin\\\\\\a.exe", app + "\\bin\\a.exe"},
        {"/src=<InstallDir>\\a\\\\b.exe", "/src=" + app + "\\a\\b.exe"},
        {"<InstallDir>\\bin\\\\", app + "\\bin\\\\"},
    };
    // Each case runs through the same suffix-"\" expansion. The expected text shows where a
    // leading pair survives the collapse.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Expand(text, "\\"), expected) << text;
}

} // namespace

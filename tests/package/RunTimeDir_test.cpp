// RunTimeDir: run-time folders from definitions that the tests make: App Paths and registry paths in
// the four views, drive searches over folders of the test's own (never a real drive), literals, the
// error box of a folder not found (a real box, answered from a second thread), the flag, the hooks
// and the cache of the eight folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <utility>

#include "Files.h"
#include "MsgBoxDriver.h"
#include "RunTimeDir.h"
#include "TestSupport.h"
#include "Utils.h"

using testing_support::MsgBoxDriver;
using testing_support::MsgBoxView;
using testing_support::MsgBoxWatchdog;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

const char* const kAppExe = "StubRunTimeDirTest.exe";
const char* const kAppPathsSubKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\StubRunTimeDirTest.exe";
const char* const kTestsKey = "Software\\StubTests\\RunTimeDir";
const char* const kKey32 = "Software\\StubTests\\RunTimeDir\\In32";  // only in the 32-bit view
const char* const kKey64 = "Software\\StubTests\\RunTimeDir\\In64";  // only in the 64-bit view

// A definition of 22 fields with the given ones set.
RunTimeDirDef Def(std::initializer_list<std::pair<int, std::string>> fields)
{
    // Fields not given stay empty. Each index must lie in 0 to 21.
    std::string items[22];
    for (const auto& [index, value] : fields)
        items[index] = value;
    // Every field is followed by a bar and the text starts with one, so Def({}) is 23 bars in a
    // row. Field k sits between bar k+1 and bar k+2; for example, {{12, "1"}} puts "1" between the
    // 13th and 14th bars.
    std::string list = "|";
    for (const std::string& item : items)
        list += item + "|";
    // The bar-separated text is returned as the RunTimeDirDef that ResolveRunTimeDir and
    // SetRunTimeDirDef take.
    return list;
}

// view is 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY. It is ORed into the access mask to pick the
// registry view the key is made in. Missing parent keys are created as well.
void SetValue(REGSAM view, const std::string& subKey, const std::string& name, const std::string& value)
{
    HKEY key = nullptr;
    // ASSERT_EQ in this void helper returns only from SetValue, so a failure here leaves SetUp
    // going on to the next value.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << subKey;
    // The length counts the terminating NUL that REG_SZ data carries. An empty name writes the
    // key's default value.
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// A key that cannot be opened is skipped quietly, so TearDown can call this for keys a test never
// made.
void DeleteTree(REGSAM view, const std::string& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    // With a null subkey, RegDeleteTreeA empties the opened key of its subkeys and values but
    // keeps the key itself. RegDeleteKeyExA below then removes it in the same view.
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), view, 0);
}

// Folders of the test: a product folder with its program, the search roots "fixed" and "remote" (the
// only roots the drive searches see), and registry keys in both views. The module starts afresh.
class RunTimeDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before anything is built, so folders cached or a flag set by an earlier test do not
        // carry into this one.
        ResetRunTimeDirs();
        // Parents come before their children because CreateDirectoryA makes only one level at a
        // time.
        for (const char* sub : {"\\app", "\\app\\bin", "\\fixed", "\\fixed\\deep", "\\fixed\\deep\\Tools",
                                "\\remote", "\\remote\\share", "\\remote\\share\\Data"})
            ASSERT_TRUE(CreateDirectoryA((dir_.path() + sub).c_str(), nullptr)) << sub;
        ASSERT_TRUE(WriteBytes(dir_ / "app\\bin\\StubRunTimeDirTest.exe", "x"));
        // both.dat lies under both roots, so a definition searching both kinds shows which kind is
        // searched first. remote.dat lies only under the remote root.
        ASSERT_TRUE(WriteBytes(dir_ / "fixed\\deep\\both.dat", "f"));
        ASSERT_TRUE(WriteBytes(dir_ / "remote\\share\\both.dat", "r"));
        ASSERT_TRUE(WriteBytes(dir_ / "remote\\share\\remote.dat", "r"));
        // Each root is tagged with the drive type it stands for. TearDown clears the list again.
        SetDriveSearchRoots({{dir_ / "fixed", DRIVE_FIXED}, {dir_ / "remote", DRIVE_REMOTE}});

        // View 0 writes App Paths where the process's own view puts it. The value names the
        // program file, and GetAppPathDir gives that file's folder.
        SetValue(0, kAppPathsSubKey, "", dir_ / "app\\bin\\StubRunTimeDirTest.exe");
        // Default value: a plain folder. Named: a folder with a trailing backslash. File: an
        // existing file. MissingFile: a path that does not exist.
        SetValue(KEY_WOW64_32KEY, kKey32, "", dir_ / "app");
        SetValue(KEY_WOW64_32KEY, kKey32, "Named", dir_ / "app\\bin\\");
        SetValue(KEY_WOW64_32KEY, kKey32, "File", dir_ / "app\\bin\\StubRunTimeDirTest.exe");
        SetValue(KEY_WOW64_32KEY, kKey32, "MissingFile", "C:\\no such folder\\x.exe");
        // These values exist only in the 64-bit view, so lookups in the 32-bit view must miss
        // them.
        SetValue(KEY_WOW64_64KEY, kKey64, "", dir_ / "fixed");
        SetValue(KEY_WOW64_64KEY, kKey64, "Named", dir_ / "remote");
    }
    // The search roots and module state are cleared first. Then the keys are deleted in each view
    // they were written in.
    void TearDown() override
    {
        SetDriveSearchRoots({});
        ResetRunTimeDirs();
        DeleteTree(0, kAppPathsSubKey);
        DeleteTree(KEY_WOW64_32KEY, kTestsKey);
        DeleteTree(KEY_WOW64_64KEY, kTestsKey);
    }

    // A member built before SetUp runs. Its operator/ joins a subpath with a backslash and gives
    // the std::string the expectations compare against.
    TempDir dir_{"runtimedir"};
};

TEST_F(RunTimeDirTest, AppPathsInEveryView)
{
    // App Paths is one key for both views here, so every view finds the program's folder.
    for (int view : {0, 1, 2, 3, 7}) {
        EXPECT_EQ(GetAppPathDir(kAppExe, view), dir_ / "app\\bin") << view;
        EXPECT_EQ(GetAppPathDir("StubNoSuchProgram.exe", view), "") << view;
    }
}

TEST_F(RunTimeDirTest, RegistryPathsInTheFourViews)
{
    // The two hive spellings, HKLM and HKEY_LOCAL_MACHINE, are both exercised.
    const std::string k32 = std::string("HKLM\\") + kKey32;
    const std::string k64 = std::string("HKEY_LOCAL_MACHINE\\") + kKey64;
    struct Case {
        std::string path;
        int view;
        std::string expected;
    } const cases[] = {
        // The key's default value; a key only in one view is found in that view, and by view 3 in
        // either. View 0 is the program's setting, the 32-bit view.
        {k32, 0, dir_ / "app"},
        {k32, 1, dir_ / "app"},
        {k32, 2, ""},
        {k32, 3, dir_ / "app"},
        {k64, 0, ""},
        {k64, 1, ""},
        {k64, 2, dir_ / "fixed"},
        {k64, 3, dir_ / "fixed"},
        {k64, 9, ""},  // an unknown view is the setting
        // A named value: the last part of the path names it.
        {k32 + "\\Named", 1, dir_ / "app\\bin\\"},
        {k64 + "\\Named", 3, dir_ / "remote"},
        {k64 + "\\Named", 1, ""},
        // A value naming an existing file gives its folder; a missing file stays as read.
        {k32 + "\\File", 1, dir_ / "app\\bin"},
        {k32 + "\\MissingFile", 1, "C:\\no such folder\\x.exe"},
        {k32 + "\\NoSuchValue", 1, ""},
        {"HKLM\\Software\\StubTests\\RunTimeDir\\NoSuchKey", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRegPathDir(c.path, c.view), c.expected) << c.path << " view " << c.view;
}

TEST_F(RunTimeDirTest, DefinitionsResolve)
{
    const std::string k32 = std::string("HKLM\\") + kKey32;
    struct Case {
        const char* label;
        // In these definitions, 0/1 ask for and name an App Paths program and 2/3 a registry path,
        // with views in 20 and 21. 4/5 name a file and 8/9 a folder, each searched on fixed roots
        // (6, 10) and remote roots (7, 11). 12/13 give a literal. The first step that finds
        // something wins, in that order: for example, both.dat with 6 and 7 set gives fixed\deep.
        RunTimeDirDef definition;
        std::string expected;
    } const cases[] = {
        {"nothing asked", Def({}), ""},
        {"literal", Def({{12, "1"}, {13, "D:\\Literal Folder"}}), "D:\\Literal Folder"},
        {"literal switched off", Def({{12, "0"}, {13, "D:\\Literal Folder"}}), ""},
        {"app path", Def({{0, "1"}, {1, kAppExe}, {20, "1"}}), dir_ / "app\\bin"},
        {"app path before literal", Def({{0, "1"}, {1, kAppExe}, {12, "1"}, {13, "D:\\L"}}), dir_ / "app\\bin"},
        {"missing app path, then registry path",
         Def({{0, "1"}, {1, "StubNoSuchProgram.exe"}, {2, "1"}, {3, k32}, {21, "1"}}), dir_ / "app"},
        {"registry path without trailing backslash", Def({{2, "1"}, {3, k32 + "\\Named"}, {21, "1"}}),
         dir_ / "app\\bin"},
        {"registry path in the 64-bit view", Def({{2, "1"}, {3, "HKLM\\" + std::string(kKey64)}, {21, "3"}}),
         dir_ / "fixed"},
        {"file on fixed roots", Def({{4, "1"}, {5, "both.dat"}, {6, "1"}, {7, "1"}}), dir_ / "fixed\\deep"},
        {"file on remote roots", Def({{4, "1"}, {5, "both.dat"}, {7, "1"}}), dir_ / "remote\\share"},
        {"file only remote, fixed then remote", Def({{4, "1"}, {5, "remote.dat"}, {6, "1"}, {7, "1"}}),
         dir_ / "remote\\share"},
        {"file only remote, fixed only", Def({{4, "1"}, {5, "remote.dat"}, {6, "1"}}), ""},
        {"file search switched off", Def({{4, "0"}, {5, "both.dat"}, {6, "1"}}), ""},
        {"folder on fixed roots", Def({{8, "1"}, {9, "Tools"}, {10, "1"}, {11, "1"}}), dir_ / "fixed\\deep\\Tools"},
        {"folder by its tail on remote roots", Def({{8, "1"}, {9, "share\\Data"}, {10, "1"}, {11, "1"}}),
         dir_ / "remote\\share\\Data"},
        {"missing file, then folder", Def({{4, "1"}, {5, "none.dat"}, {6, "1"}, {8, "1"}, {9, "Data"}, {11, "1"}}),
         dir_ / "remote\\share\\Data"},
        {"nothing found, then literal", Def({{4, "1"}, {5, "none.dat"}, {6, "1"}, {7, "1"}, {12, "1"}, {13, "E:\\x"}}),
         "E:\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveRunTimeDir(c.definition), c.expected) << c.label;
        // No case asks for the flag through field 17, so none may set it.
        EXPECT_FALSE(IsRunTimeDirNotFound()) << c.label;
    }
}

TEST_F(RunTimeDirTest, TheFlagIsSetWhenAskedAndNothingIsFound)
{
    // Field 17 asks for the flag, but a found folder leaves it unset.
    EXPECT_EQ(ResolveRunTimeDir(Def({{12, "1"}, {13, "D:\\x"}, {17, "1"}})), "D:\\x");
    EXPECT_FALSE(IsRunTimeDirNotFound());
    // Nothing is found here, yet without field 17 the flag stays unset.
    EXPECT_EQ(ResolveRunTimeDir(Def({{4, "1"}, {5, "none.dat"}, {6, "1"}})), "");
    EXPECT_FALSE(IsRunTimeDirNotFound());
    EXPECT_EQ(ResolveRunTimeDir(Def({{4, "1"}, {5, "none.dat"}, {6, "1"}, {17, "1"}})), "");
    EXPECT_TRUE(IsRunTimeDirNotFound());
    EXPECT_EQ(ResolveRunTimeDir(Def({{12, "1"}, {13, "D:\\x"}})), "D:\\x");
    EXPECT_TRUE(IsRunTimeDirNotFound());  // it stays set
}

TEST_F(RunTimeDirTest, HooksAreCalledAsTheDefinitionAsks)
{
    int searches = 0;
    int ends = 0;
    // The first hook counts searches, the second counts finished resolutions.
    SetRunTimeDirHooks([&searches] { ++searches; }, [&ends] { ++ends; });
    struct Case {
        const char* label;
        RunTimeDirDef definition;
        int searches;
    } const cases[] = {
        {"file search on both kinds, hooked", Def({{4, "1"}, {5, "none.dat"}, {6, "1"}, {7, "1"}, {18, "1"}}), 2},
        {"file found on the first kind", Def({{4, "1"}, {5, "both.dat"}, {6, "1"}, {7, "1"}, {18, "1"}}), 1},
        {"file search, folder hook only", Def({{4, "1"}, {5, "none.dat"}, {6, "1"}, {19, "1"}}), 0},
        {"folder search, hooked", Def({{8, "1"}, {9, "none"}, {10, "1"}, {11, "1"}, {19, "1"}}), 2},
        {"both searches, both hooked",
         Def({{4, "1"}, {5, "none.dat"}, {7, "1"}, {8, "1"}, {9, "none"}, {10, "1"}, {18, "1"}, {19, "1"}}), 2},
        {"literal", Def({{12, "1"}, {13, "D:\\x"}, {18, "1"}, {19, "1"}}), 0},
    };
    int resolved = 0;
    for (const Case& c : cases) {
        // Reset per case, while ends keeps counting across cases.
        searches = 0;
        ResolveRunTimeDir(c.definition);
        ++resolved;
        EXPECT_EQ(searches, c.searches) << c.label;
        EXPECT_EQ(ends, resolved) << c.label;  // the end hook runs after every resolution
    }
    // With both hooks null, ends must not move even though field 18 asks for the search hook.
    SetRunTimeDirHooks(nullptr, nullptr);
    ResolveRunTimeDir(Def({{4, "1"}, {5, "none.dat"}, {6, "1"}, {18, "1"}}));
    EXPECT_EQ(ends, resolved);
}

TEST_F(RunTimeDirTest, EachIndexIsResolvedOnce)
{
    int resolutions = 0;
    // Only the end hook is set, so resolutions counts how often a definition is actually resolved.
    SetRunTimeDirHooks(nullptr, [&resolutions] { ++resolutions; });
    SetRunTimeDirDef(2, Def({{12, "1"}, {13, "D:\\Two"}}));
    SetRunTimeDirDef(8, Def({{4, "1"}, {5, "none.dat"}, {6, "1"}}));
    EXPECT_EQ(GetRunTimeDir(2), "D:\\Two");
    EXPECT_EQ(GetRunTimeDir(2), "D:\\Two");
    // The second call for index 2 is served from the cache.
    EXPECT_EQ(resolutions, 1);
    EXPECT_EQ(GetRunTimeDir(8), "");
    EXPECT_EQ(GetRunTimeDir(8), "");  // an empty result is kept too
    EXPECT_EQ(resolutions, 2);
    // A result that looks like an internal mark is kept like any other.
    SetRunTimeDirDef(3, Def({{12, "1"}, {13, "*"}}));
    EXPECT_EQ(GetRunTimeDir(3), "*");
    EXPECT_EQ(GetRunTimeDir(3), "*");
    EXPECT_EQ(resolutions, 3);
    // Indexes outside 1 to 8 give the empty text and resolve nothing.
    for (int index : {0, 9, -1, 100, INT_MIN, INT_MAX})
        EXPECT_EQ(GetRunTimeDir(index), "") << index;
    // The six out-of-range calls left the count at 3.
    EXPECT_EQ(resolutions, 3);
    // A new definition is resolved afresh.
    SetRunTimeDirDef(2, Def({{12, "1"}, {13, "D:\\New"}}));
    // Setting a definition drops the cached result for that index, so the next call resolves
    // again.
    EXPECT_EQ(GetRunTimeDir(2), "D:\\New");
    EXPECT_EQ(resolutions, 4);
}

TEST_F(RunTimeDirTest, WithoutDefinitionsAllEightAreEmptyAndNoBoxShows)
{
    int resolutions = 0;
    SetRunTimeDirHooks(nullptr, [&resolutions] { ++resolutions; });
    // Fired() is checked below to show that no error box came up while the sixteen calls ran.
    MsgBoxWatchdog watchdog(3000);
    for (int pass = 0; pass < 2; ++pass)
        for (int index = 1; index <= 8; ++index)
            EXPECT_EQ(GetRunTimeDir(index), "") << index;
    // The first pass resolves each of the eight indexes once. The second pass is served from the
    // cache, so the total is 8, not 16.
    EXPECT_EQ(resolutions, 8);
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_FALSE(IsRunTimeDirNotFound());
}

// Resolves a definition whose folder is not found, answering the error box; gives the box's text.
std::string ResolveAnsweringTheBox(const RunTimeDirDef& definition, std::string& title)
{
    std::string text;
    // ResolveRunTimeDir blocks while the box is open, so the driver's callback answers it. The
    // callback records the title and text and clicks only when there is exactly one button.
    MsgBoxDriver driver([&](const MsgBoxView& box) {
        title = box.Title();
        text = box.PaneText();
        const std::vector<HWND> buttons = box.Buttons();
        if (buttons.size() == 1)
            box.Click(buttons[0]);
    });
    // A folder not found resolves to the empty text once the box is closed.
    EXPECT_EQ(ResolveRunTimeDir(definition), "");
    // Finish comes before Found and LeftOpen are read, so the driver has seen the box through.
    driver.Finish();
    EXPECT_TRUE(driver.Found()) << "no box appeared";
    EXPECT_FALSE(driver.LeftOpen()) << "the box had no single button to answer";
    return text;
}

TEST_F(RunTimeDirTest, TheErrorBoxNamesWhatWasLookedFor)
{
    const std::string regPath = "HKLM\\Software\\StubTests\\RunTimeDir\\NoSuchKey";
    struct Case {
        const char* label;
        RunTimeDirDef definition;
        std::string name;
    } const cases[] = {
        {"app path only", Def({{0, "1"}, {1, "StubNoSuchProgram.exe"}, {16, "1"}}), "StubNoSuchProgram.exe"},
        {"app path and registry path: the registry path",
         Def({{0, "1"}, {1, "StubNoSuchProgram.exe"}, {2, "1"}, {3, regPath}, {16, "1"}}), regPath},
        {"registry path, then the searches keep its name",
         Def({{2, "1"}, {3, regPath}, {4, "1"}, {5, "none.dat"}, {6, "1"}, {8, "1"}, {9, "none"}, {10, "1"},
              {16, "1"}}),
         regPath},
        {"file, then folder: the file",
         Def({{4, "1"}, {5, "none.dat"}, {6, "1"}, {8, "1"}, {9, "NoDir"}, {10, "1"}, {16, "1"}}), "none.dat"},
        {"folder", Def({{8, "1"}, {9, "NoDir"}, {11, "1"}, {16, "1"}}), "NoDir"},
        {"empty literal", Def({{12, "1"}, {16, "1"}, {17, "1"}}), ""},
        {"a name holding the box's mark-up: shown as written",
         Def({{8, "1"}, {9, "new\\tab<B>b</B><P>p"}, {11, "1"}, {16, "1"}}), "new\\tab<B>b</B><P>p"},
    };
    for (const Case& c : cases) {
        std::string title;
        // The expected text puts the name in parentheses between the ERROR and Not Found! lines,
        // separated by CRLF pairs.
        EXPECT_EQ(ResolveAnsweringTheBox(c.definition, title),
                  "ERROR\r\n\r\nRunTimeDir (" + c.name + ")\r\n\r\nNot Found!\r\n")
            << c.label;
        EXPECT_EQ(title, "Error") << c.label;
    }
    EXPECT_TRUE(IsRunTimeDirNotFound());  // the last one asked for the flag as well
}

TEST_F(RunTimeDirTest, AppPathsValuesQuotedOrNot)
{
    const char* const exe = "StubRunTimeDirQuoted.exe";
    const std::string subKey = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    // Neither this file nor its folder is created, so the first three cases show that the folder
    // comes from the value's text alone. Quotes and surrounding spaces are stripped.
    const std::string program = dir_ / "Program Files\\R12\\r12q.exe";
    const std::string folder = dir_ / "Program Files\\R12";
    const std::pair<std::string, std::string> cases[] = {
        {"\"" + program + "\"", folder},
        {"  \"" + program + "\" ", folder},
        {program, folder},
        {"\"r12q.exe\"", ""},
    };
    for (const auto& [value, expected] : cases) {
        SetValue(0, subKey, "", value);
        EXPECT_EQ(GetAppPathDir(exe, 0), expected) << value;
    }
    // TearDown removes only kAppPathsSubKey, so this test deletes its own key.
    DeleteTree(0, subKey);
}

} // namespace

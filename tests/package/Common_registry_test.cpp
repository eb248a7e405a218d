// Common: the names and folders that the macros take from the registry, set by the test and put back
// afterwards (owner and organisation, the user's fonts and start-menu shell folders, the program-files
// folders), each present and missing; and that an expansion that does not name the documents folder
// does not let the shell create it.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "Common.h"
#include "Files.h"
#include "RegistryValue.h"
#include "TestSupport.h"
#include "Utils.h"
#include "Win64.h"

using testing_support::RegistryValue;
using testing_support::TempDir;

namespace {

// The first two keys are opened under HKEY_LOCAL_MACHINE and the last two under HKEY_CURRENT_USER,
// as the cases pair them.
const char* const kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kUserShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Every case uses the same flags and the "\" suffix, so the cases differ only in the registry
// value.
std::string Expand(const std::string& text)
{
    return ExpandMacros(text, "\\", false, false, true);
}

struct Case {
    const char* label;
    HKEY root;
    const char* key;
    const char* name;
    REGSAM view;
    // The view is 0 for the process's default view. The label names the case in failure messages.
    const char* value;  // nullptr: the value is missing
    std::string text;
    std::string expected;
};

TEST(CommonRegistry, NamesAndFoldersPresentAndMissing)
{
    TempDir dir("common_reg");
    const std::string fonts = dir / "My Fonts";
    ASSERT_TRUE(CreateDirectoryA(fonts.c_str(), nullptr));
    const std::string windows = GetWindowsDir(false);
    // On 64-bit Windows the owner and organisation go into the 64-bit view, which is where the
    // expansion must find them for these cases to pass.
    const REGSAM ownerView = IsWin64() ? KEY_WOW64_64KEY : 0;
    // The cases show the rules. The owner is trimmed of blanks, and an empty or missing owner
    // gives the logged-on user. A missing organisation gives nothing. A fonts folder that does not
    // exist falls back to the Windows folder's Fonts, while the start menu is taken unchecked. A
    // missing folder value is empty but keeps its suffix before following text:
    // "<CommonFilesDir>x" gives "\x".
    const Case cases[] = {
        {"owner", HKEY_LOCAL_MACHINE, kVersionKey, "RegisteredOwner", ownerView, "  Jane Owner ", "<UserName>|",
         "Jane Owner|"},
        {"empty owner", HKEY_LOCAL_MACHINE, kVersionKey, "RegisteredOwner", ownerView, "", "<UserName>",
         GetLoggedUserName()},
        {"no owner", HKEY_LOCAL_MACHINE, kVersionKey, "RegisteredOwner", ownerView, nullptr, "x <USERNAME>",
         "x " + GetLoggedUserName()},
        {"organisation", HKEY_LOCAL_MACHINE, kVersionKey, "RegisteredOrganization", ownerView, "Org & Co",
         "(c) <CompanyName>", "(c) Org & Co"},
        {"no organisation", HKEY_LOCAL_MACHINE, kVersionKey, "RegisteredOrganization", ownerView, nullptr,
         "(c) <CompanyName>", "(c) "},
        {"fonts", HKEY_CURRENT_USER, kShellFolders, "Fonts", 0, fonts.c_str(), "<FontDir>x.ttf", fonts + "\\x.ttf"},
        {"fonts not there", HKEY_CURRENT_USER, kShellFolders, "Fonts", 0, "C:\\no such fonts", "<FontDir>x.ttf",
         windows + "\\Fonts\\x.ttf"},
        {"no fonts", HKEY_CURRENT_USER, kShellFolders, "Fonts", 0, nullptr, "<FontDir>", windows + "\\Fonts"},
        {"start menu", HKEY_CURRENT_USER, kShellFolders, "Start Menu", 0, "D:\\Menu (not checked)",
         "<StartMenuDir>Programs", "D:\\Menu (not checked)\\Programs"},
        {"no start menu", HKEY_CURRENT_USER, kShellFolders, "Start Menu", 0, nullptr, "<StartMenuDir>Programs",
         "\\Programs"},
        {"program files", HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", KEY_WOW64_32KEY, "D:\\Progs",
         "<ProgramFilesDir>App\\a.exe", "D:\\Progs\\App\\a.exe"},
        {"no program files", HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", KEY_WOW64_32KEY, nullptr,
         "<ProgramFilesDir>", ""},
        {"common files", HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CommonFilesDir", KEY_WOW64_32KEY, "D:\\Shared",
         "|<CommonFilesDir>|", "|D:\\Shared|"},
        {"no common files", HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CommonFilesDir", KEY_WOW64_32KEY, nullptr,
         "<CommonFilesDir>x", "\\x"},
    };
    for (const Case& c : cases) {
        // Scoped to the loop body, so each case's value is put back before the next case touches
        // the same name.
        RegistryValue value(c.root, c.key, c.name, c.view);
        if (c.value)
            ASSERT_TRUE(value.Set(c.value)) << c.label;
        else
            ASSERT_TRUE(value.Remove()) << c.label;
        EXPECT_EQ(Expand(c.text), c.expected) << c.label;
    }
}

TEST(CommonRegistry, GettersOfTheRegistryFolders)
{
    // Both views get different values. Getting the 32-bit one back shows which view
    // GetProgramFilesDir reads.
    RegistryValue programFiles(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", KEY_WOW64_32KEY);
    RegistryValue programFiles64(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", KEY_WOW64_64KEY);
    ASSERT_TRUE(programFiles.Set("D:\\Programs 32"));
    ASSERT_TRUE(programFiles64.Set("D:\\Programs 64"));
    EXPECT_EQ(GetProgramFilesDir(), "D:\\Programs 32");  // the program's own (32-bit) view
    // The 16-bit system folder is derived from the Windows folder, not read from the registry.
    EXPECT_EQ(GetSystem16Dir(), GetWindowsDir(true) + "system");
}

// The documents folder pointed at a folder that is not there: the shell creates it when asked for
// it, and only then.
TEST(CommonRegistry, AnExpansionThatDoesNotNameTheDocumentsLeavesThemUnmade)
{
    TempDir dir("common_docs");
    const std::string documents = dir / "Docs Not Made";
    // Only the User Shell Folders value is set. The Shell Folders value is held so that whatever
    // the shell writes there is put back as well.
    RegistryValue userShellFolder(HKEY_CURRENT_USER, kUserShellFolders, "Personal");
    RegistryValue shellFolder(HKEY_CURRENT_USER, kShellFolders, "Personal");
    ASSERT_TRUE(userShellFolder.Set(documents, REG_EXPAND_SZ));
    // Gives <Application Folder> a value for the expansion below.
    SetInstallFolders("D:\\Apps\\Prod", "", "");

    EXPECT_EQ(Expand("<Application Folder>\\app.exe"), "D:\\Apps\\Prod\\app.exe");
    // No '<' is left, so every macro in this text is known and expanded. None of them names the
    // documents folder.
    EXPECT_EQ(Expand("<WinDir> <UserAppDataDir> <AllUsersAppDataDir> <UserName> <Date=6>").find('<'),
              std::string::npos);
    EXPECT_FALSE(IsExistingFolder(documents));

    // Compared upper-cased because the folder returned may differ from the registry text in letter
    // case only.
    EXPECT_EQ(UpperText(Expand("<MyDocumentsDir>")), UpperText(documents));
    EXPECT_TRUE(IsExistingFolder(documents));
    // Clears the folders again so that later tests do not see this install folder.
    SetInstallFolders("", "", "");
}

} // namespace

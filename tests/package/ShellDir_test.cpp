// ShellDir: the special folders under Wine's real shell, the calls the getters make, and every
// fallback with the shell's functions missing or failing (the lookup of the two functions is
// replaced for that), with and without a Profiles folder of the registered owner.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Files.h"
#include "RegistryValue.h"
#include "ShellDir.h"
#include "TestSupport.h"
#include "Utils.h"
#include "Win64.h"

using testing_support::RegistryValue;
using testing_support::RemoveTree;

namespace {

using Getter = std::string (*)(bool);

std::string Env(const char* name)
{
    char buffer[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Puts the system's lookup back when a test that replaced it ends.
class LookupFor {
public:
    explicit LookupFor(ShellProcLookup lookup) { SetShellProcLookup(lookup); }
    ~LookupFor() { SetShellProcLookup(nullptr); }
};

TEST(ShellDir, WinesFoldersWithAndWithoutSlash)
{
    const std::string profile = Env("USERPROFILE");
    const std::string appData = Env("APPDATA");
    const std::string programData = Env("ProgramData");
    const std::string publicDir = Env("PUBLIC");
    ASSERT_EQ(UpperText(programData), "C:\\PROGRAMDATA");
    ASSERT_FALSE(profile.empty());
    ASSERT_FALSE(publicDir.empty());
    const std::string users = profile.substr(0, profile.find_last_of('\\'));
    struct Case {
        const char* name;
        Getter getter;
        std::string expected;
    } const cases[] = {
        {"GetUserDir", GetUserDir, profile},
        {"GetDocumentsAndSettingsDir", GetDocumentsAndSettingsDir, users},
        {"GetAllUsersDir", GetAllUsersDir, "C:"},  // the parent of C:\ProgramData
        {"GetUserAppDataDir", GetUserAppDataDir, appData},
        {"GetUserLocalAppDataDir", GetUserLocalAppDataDir, Env("LOCALAPPDATA")},
        {"GetAllUsersAppDataDir", GetAllUsersAppDataDir, programData},
        {"GetMyDocumentsDir", GetMyDocumentsDir, profile + "\\Documents"},
        {"GetAllUsersDocumentsDir", GetAllUsersDocumentsDir, publicDir + "\\Documents"},
        {"GetUserStartMenuDir", GetUserStartMenuDir, appData + "\\Microsoft\\Windows\\Start Menu"},
        {"GetAllUsersStartMenuDir", GetAllUsersStartMenuDir, programData + "\\Microsoft\\Windows\\Start Menu"},
        {"GetUserStartProgramMenuDir", GetUserStartProgramMenuDir,
         appData + "\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"GetAllUsersStartProgramMenuDir", GetAllUsersStartProgramMenuDir,
         programData + "\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"GetUserDesktopDir", GetUserDesktopDir, profile + "\\Desktop"},
        {"GetAllUsersDesktopDir", GetAllUsersDesktopDir, publicDir + "\\Desktop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpperText(c.getter(false)), UpperText(c.expected)) << c.name;
        EXPECT_EQ(UpperText(c.getter(true)), UpperText(c.expected + "\\")) << c.name;
    }
}

// ---- The calls the getters make ----

struct Recorded {
    std::vector<std::string> lookups;  // "dll!proc"
    int csidl = -1;
    HWND owner = reinterpret_cast<HWND>(1);
    HANDLE token = reinterpret_cast<HANDLE>(1);
    DWORD flags = 99;
    BOOL create = 99;
    bool succeed = true;
};
Recorded g_recorded;

BOOL WINAPI FakeSpecialFolderPath(HWND owner, LPSTR path, int csidl, BOOL create)
{
    g_recorded.owner = owner;
    g_recorded.csidl = csidl;
    g_recorded.create = create;
    // A failing call may leave text in the buffer; it must not be taken.
    lstrcpyA(path, g_recorded.succeed ? "C:\\special" : "C:\\left over");
    return g_recorded.succeed;
}

HRESULT WINAPI FakeFolderPath(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path)
{
    g_recorded.owner = owner;
    g_recorded.csidl = csidl;
    g_recorded.token = token;
    g_recorded.flags = flags;
    lstrcpyA(path, g_recorded.succeed ? "C:\\folder path" : "C:\\left over");
    return g_recorded.succeed ? S_OK : E_FAIL;
}

void* RecordingLookup(std::string_view dllName, std::string_view procName)
{
    g_recorded.lookups.push_back(Concat({dllName, "!", procName}));
    if (procName == "SHGetSpecialFolderPathA")
        return reinterpret_cast<void*>(FakeSpecialFolderPath);
    if (procName == "SHGetFolderPathA")
        return reinterpret_cast<void*>(FakeFolderPath);
    return nullptr;
}

TEST(ShellDir, CallsTheShellFunctionsByNameWithTheirArguments)
{
    LookupFor lookup(RecordingLookup);
    g_recorded = Recorded();
    EXPECT_EQ(GetSpecialFolder(kCsidlStartMenu), "C:\\special");
    EXPECT_EQ(g_recorded.lookups, std::vector<std::string>{"shell32.dll!SHGetSpecialFolderPathA"});
    EXPECT_EQ(g_recorded.csidl, kCsidlStartMenu);
    EXPECT_EQ(g_recorded.owner, nullptr);
    EXPECT_EQ(g_recorded.create, FALSE);

    g_recorded = Recorded();
    EXPECT_EQ(GetFolderPath(kCsidlPersonalCreate), "C:\\folder path");
    EXPECT_EQ(g_recorded.lookups, std::vector<std::string>{"SHFolder.dll!SHGetFolderPathA"});
    EXPECT_EQ(g_recorded.csidl, 0x8005);
    EXPECT_EQ(g_recorded.owner, nullptr);
    EXPECT_EQ(g_recorded.token, nullptr);
    EXPECT_EQ(g_recorded.flags, 0u);

    // Looked up again on every call; a failure gives the empty text whatever the buffer holds.
    g_recorded = Recorded();
    g_recorded.succeed = false;
    EXPECT_EQ(GetSpecialFolder(kCsidlDesktopDirectory), "");
    EXPECT_EQ(GetFolderPath(kCsidlAppDataCreate), "");
    EXPECT_EQ(g_recorded.lookups.size(), 2u);

    // Missing functions fail with the wrappers' own answers.
    SetShellProcLookup([](std::string_view, std::string_view) -> void* { return nullptr; });
    char buffer[1025] = {};
    EXPECT_EQ(CallSHGetSpecialFolderPathA(nullptr, buffer, kCsidlStartMenu, FALSE), FALSE);
    EXPECT_EQ(CallSHGetFolderPathA(nullptr, kCsidlPersonalCreate, nullptr, 0, buffer), static_cast<HRESULT>(-1));
    EXPECT_EQ(GetFolderPath(kCsidlPersonalCreate), "");
}

TEST(ShellDir, RealFunctionsThroughTheWrappers)
{
    // SHFolder.dll and shell32.dll are there and agree.
    for (int csidl : {kCsidlPersonalCreate, kCsidlCommonAppDataCreate, kCsidlStartMenu & 0xFF}) {
        char special[1025] = {};
        char folder[1025] = {};
        EXPECT_TRUE(CallSHGetSpecialFolderPathA(nullptr, special, csidl & 0xFF, FALSE)) << csidl;
        EXPECT_EQ(CallSHGetFolderPathA(nullptr, csidl, nullptr, 0, folder), S_OK) << csidl;
        EXPECT_STREQ(special, folder) << csidl;
        EXPECT_TRUE(IsExistingFolder(folder)) << folder;
    }
}

// ---- Fallbacks ----

const char* const kOwner = "Stub ShellDir Owner";

void* MissingLookup(std::string_view, std::string_view)
{
    return nullptr;
}

BOOL WINAPI FailingSpecialFolderPath(HWND, LPSTR path, int, BOOL)
{
    lstrcpyA(path, "C:\\windows");  // an existing folder left in the buffer of a failed call
    return FALSE;
}

HRESULT WINAPI FailingFolderPath(HWND, int, HANDLE, DWORD, LPSTR path)
{
    lstrcpyA(path, "C:\\windows");
    return E_FAIL;
}

void* FailingLookup(std::string_view, std::string_view procName)
{
    return procName == "SHGetSpecialFolderPathA" ? reinterpret_cast<void*>(FailingSpecialFolderPath)
                                                 : reinterpret_cast<void*>(FailingFolderPath);
}

// Only the folder-path function is there: the user and all-users folders come from the shell, the
// start menus and desktops from the fallbacks.
void* FolderPathOnlyLookup(std::string_view dllName, std::string_view procName)
{
    return procName == "SHGetFolderPathA" ? GetDllProc(dllName, procName) : nullptr;
}

// The registered owner set to kOwner (in the view the owner is read from) and, when wanted, the
// owner's folder under Windows\Profiles with a Desktop folder; all of it gone again afterwards.
class ShellDirFallback : public ::testing::Test {
protected:
    ShellDirFallback()
        : owner_(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner",
                 IsWin64() ? KEY_WOW64_64KEY : 0)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(owner_.Set(kOwner));
        ASSERT_EQ(GetRegisteredOwner(), kOwner);
        windows_ = GetWindowsDir(false);
        profilesMade_ = !IsExistingFolder(windows_ + "\\Profiles");
        profile_ = windows_ + "\\Profiles\\" + kOwner;
    }
    void TearDown() override
    {
        RemoveTree(profile_);
        if (profilesMade_)
            RemoveDirectoryA((windows_ + "\\Profiles").c_str());
    }
    void MakeProfile()
    {
        CreateDirectoryA((windows_ + "\\Profiles").c_str(), nullptr);
        ASSERT_TRUE(CreateDirectoryA(profile_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((profile_ + "\\Desktop").c_str(), nullptr));
    }

    RegistryValue owner_;
    std::string windows_, profile_;
    bool profilesMade_ = false;
};

struct FallbackCase {
    const char* name;
    Getter getter;
    std::string expected;  // "P" stands for the profiles folder, "W" for the Windows folder
};

std::string Expand(const std::string& pattern, const std::string& profiles, const std::string& windows)
{
    if (pattern.rfind("P", 0) == 0)
        return profiles + pattern.substr(1);
    if (pattern.rfind("W", 0) == 0)
        return windows + pattern.substr(1);
    return pattern;
}

// With neither shell function working, every folder is built from P and W.
const FallbackCase kWithoutShell[] = {
    {"GetUserDir", GetUserDir, "P"},
    {"GetDocumentsAndSettingsDir", GetDocumentsAndSettingsDir, "P"},
    {"GetAllUsersDir", GetAllUsersDir, "W"},
    {"GetUserAppDataDir", GetUserAppDataDir, "P\\Application Data"},
    {"GetUserLocalAppDataDir", GetUserLocalAppDataDir, "P\\Application Data"},
    {"GetAllUsersAppDataDir", GetAllUsersAppDataDir, "W\\Application Data"},
    {"GetMyDocumentsDir", GetMyDocumentsDir, "P\\My Documents"},
    {"GetAllUsersDocumentsDir", GetAllUsersDocumentsDir, "W\\Documents"},
    // P has a Desktop but no Start Menu: the start menus fall back to the all-users folder, which
    // does not exist either.
    {"GetUserStartMenuDir", GetUserStartMenuDir, "W\\Start Menu"},
    {"GetAllUsersStartMenuDir", GetAllUsersStartMenuDir, "W\\Start Menu"},
    {"GetUserStartProgramMenuDir", GetUserStartProgramMenuDir, "W\\Start Menu\\Programs"},
    {"GetAllUsersStartProgramMenuDir", GetAllUsersStartProgramMenuDir, "W\\Start Menu\\Programs"},
    {"GetUserDesktopDir", GetUserDesktopDir, "P\\Desktop"},
    {"GetAllUsersDesktopDir", GetAllUsersDesktopDir, "W\\Desktop"},
};

void CheckWithoutShell(const std::string& profiles, const std::string& windows, const char* label)
{
    for (const FallbackCase& c : kWithoutShell) {
        const std::string expected = Expand(c.expected, profiles, windows);
        EXPECT_EQ(c.getter(false), expected) << c.name << " " << label;
        EXPECT_EQ(c.getter(true), expected + "\\") << c.name << " " << label;
    }
}

TEST_F(ShellDirFallback, MissingOrFailingShellWithTheOwnersProfile)
{
    MakeProfile();
    EXPECT_EQ(GetProfilesDir(), profile_);
    EXPECT_EQ(GetFallbackWinDir(), windows_);
    ASSERT_FALSE(IsExistingFolder(windows_ + "\\Start Menu"));
    ASSERT_FALSE(IsExistingFolder(windows_ + "\\Desktop"));
    {
        LookupFor lookup(MissingLookup);
        CheckWithoutShell(profile_, windows_, "missing");
    }
    {
        LookupFor lookup(FailingLookup);
        CheckWithoutShell(profile_, windows_, "failing");
    }
}

TEST_F(ShellDirFallback, MissingOrFailingShellWithoutTheOwnersProfile)
{
    ASSERT_FALSE(IsExistingFolder(profile_));
    EXPECT_EQ(GetProfilesDir(), windows_);
    {
        LookupFor lookup(MissingLookup);
        CheckWithoutShell(windows_, windows_, "missing");
    }
    {
        LookupFor lookup(FailingLookup);
        CheckWithoutShell(windows_, windows_, "failing");
    }
}

TEST_F(ShellDirFallback, OnlyTheFolderPathFunction)
{
    // The user folder comes from the documents folder, the all-users folder (C:) from the common
    // application data; the user's Desktop exists there, a Start Menu does not, and C:\Start Menu
    // is taken without being there.
    LookupFor lookup(FolderPathOnlyLookup);
    const std::string profile = Env("USERPROFILE");
    ASSERT_TRUE(IsExistingFolder(profile + "\\Desktop"));
    ASSERT_FALSE(IsExistingFolder(profile + "\\Start Menu"));
    ASSERT_FALSE(IsExistingFolder("C:\\Start Menu"));
    EXPECT_EQ(UpperText(GetUserDir(false)), UpperText(profile));
    EXPECT_EQ(GetAllUsersDir(false), "C:");
    EXPECT_EQ(GetAllUsersDir(true), "C:\\");
    EXPECT_EQ(UpperText(GetUserDesktopDir(false)), UpperText(profile + "\\Desktop"));
    EXPECT_EQ(GetUserStartMenuDir(false), "C:\\Start Menu");
    EXPECT_EQ(GetUserStartProgramMenuDir(false), "C:\\Start Menu\\Programs");
    EXPECT_EQ(GetAllUsersStartMenuDir(true), "C:\\Start Menu\\");
    EXPECT_EQ(GetAllUsersDesktopDir(false), "C:\\Desktop");
}

} // namespace

// Files: folders of the run's own. The access list that the run builds, read back entry by entry (Wine
// keeps no access list given at creation: GetFileSecurity gives its own default for every folder, so
// what a folder made by the run really carries cannot be read back here); the native name it is made
// under (drive and network paths); and the folder held from its creation: no other open may rename,
// replace or delete it, while files inside come and go.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include "Files.h"
#include "Handles.h"
#include "TestSupport.h"

using testing_support::DirExists;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

constexpr DWORD kReadAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// A SID from its text form, freed when it goes.
class Sid {
public:
    explicit Sid(const char* text) { ConvertStringSidToSidA(text, &sid_); }
    ~Sid() { LocalFree(sid_); }
    Sid(const Sid&) = delete;
    Sid& operator=(const Sid&) = delete;
    PSID get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

std::string SidText(PSID sid)
{
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return "(none)";
    const std::string result = text;
    LocalFree(text);
    return result;
}

struct Entry {
    std::string sid;
    DWORD access;
};

// The descriptor's control bits and its access list as (SID, access) pairs; every entry must be an
// allowing one that what is made inside inherits, and none inherited itself.
std::vector<Entry> ReadBack(OwnFolderSecurity& security, SECURITY_DESCRIPTOR_CONTROL& control)
{
    std::vector<Entry> entries;
    DWORD revision = 0;
    EXPECT_TRUE(IsValidSecurityDescriptor(&security.descriptor));
    EXPECT_TRUE(GetSecurityDescriptorControl(&security.descriptor, &control, &revision));
    BOOL present = FALSE;
    BOOL defaulted = TRUE;
    ACL* acl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(&security.descriptor, &present, &acl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    if (!acl)
        return entries;
    EXPECT_TRUE(IsValidAcl(acl));
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace))
            break;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << i;
        entries.push_back({SidText(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask});
    }
    return entries;
}

TEST(FilesOwnFolder, TheAccessListGivesFullControlToSystemAndAdministratorsOnly)
{
    struct Case {
        const char* what;
        const char* user;
        bool userFullControl;
        DWORD userAccess;
    };
    const Case cases[] = {
        {"a user raised to administrator rights", "S-1-5-21-1004336348-1177238915-682003330-1001", false,
         kReadAndRun},
        {"a limited user, not raised", "S-1-5-21-1004336348-1177238915-682003330-1001", true, FILE_ALL_ACCESS},
        {"the run as SYSTEM", "S-1-5-18", false, kReadAndRun},
        {"the longest SID a user can have",
         "S-1-5-21-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-"
         "4294967295-4294967295-4294967295-4294967295-4294967295-4294967295",
         false, kReadAndRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sid user(c.user);
        ASSERT_NE(user.get(), nullptr);
        OwnFolderSecurity security;
        ASSERT_TRUE(BuildOwnFolderSecurity(security, user.get(), c.userFullControl));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        const std::vector<Entry> entries = ReadBack(security, control);
        EXPECT_EQ(control & (SE_DACL_PRESENT | SE_DACL_PROTECTED), SE_DACL_PRESENT | SE_DACL_PROTECTED)
            << "the list is not protected from the folder above";
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].sid, "S-1-5-18");
        EXPECT_EQ(entries[0].access, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_EQ(entries[1].sid, "S-1-5-32-544");
        EXPECT_EQ(entries[1].access, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_EQ(entries[2].sid, c.user);
        EXPECT_EQ(entries[2].access, c.userAccess);
    }
}

TEST(FilesOwnFolder, TheAccessListOfThisProcessNamesItsTokensUser)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD buffer[64];
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    ASSERT_TRUE(read);
    const std::string user = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);

    // Wine's token holds Administrators: the user gets read and run access only.
    const Sid administrators("S-1-5-32-544");
    BOOL administrator = FALSE;
    ASSERT_TRUE(CheckTokenMembership(nullptr, administrators.get(), &administrator));
    OwnFolderSecurity security;
    ASSERT_TRUE(BuildOwnFolderSecurity(security));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    const std::vector<Entry> entries = ReadBack(security, control);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].sid, user);
    EXPECT_EQ(entries[2].access, administrator ? kReadAndRun : static_cast<DWORD>(FILE_ALL_ACCESS));
}

TEST(FilesOwnFolder, TheNativeNameOfAPath)
{
    const std::string longest = "C:\\" + std::string(MAX_PATH - 4, 'a');  // with its end, MAX_PATH
    const struct {
        std::string path;
        std::wstring native;
    } cases[] = {
        {"C:\\T\\SETUP_1", L"\\??\\C:\\T\\SETUP_1"},
        {"\\\\server\\share\\T\\SETUP_1", L"\\??\\UNC\\server\\share\\T\\SETUP_1"},
        {"C:\\Donn\xE9" "es", L"\\??\\C:\\Donn\u00E9es"},  // the ANSI code page (1252 here)
        {longest, L"\\??\\" + std::wstring(longest.begin(), longest.end())},
        {longest + "a", L""},
        {"", L""},
    };
    for (const auto& c : cases) {
        NativeName name;
        const size_t length = NativeFolderName(c.path, name);
        EXPECT_EQ(std::wstring(name.text, length), c.native) << c.path;
    }
}

bool Renamed(const std::string& from, const std::string& to, DWORD& error)
{
    const BOOL moved = MoveFileA(from.c_str(), to.c_str());
    error = moved ? 0 : GetLastError();
    return moved != FALSE;
}

TEST(FilesOwnFolder, AFolderMadeIsHeldUntilItsHoldCloses)
{
    TempDir dir("own");
    const std::string folder = dir / "work";
    FileHandle hold;
    ASSERT_EQ(CreateOwnFolder(folder, hold), static_cast<DWORD>(NO_ERROR));
    ASSERT_TRUE(hold);
    ASSERT_TRUE(DirExists(folder));

    // Another open can neither rename the folder nor put something in its place.
    DWORD error = 0;
    EXPECT_FALSE(Renamed(folder, dir / "moved", error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryA(folder.c_str()));
    ASSERT_TRUE(CreateDirectoryA((dir / "other").c_str(), nullptr));
    EXPECT_FALSE(MoveFileExA((dir / "other").c_str(), folder.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(DirExists(folder));

    // What is made inside comes and goes as usual.
    ASSERT_TRUE(WriteBytes(folder + "\\extracted.txt", "x"));
    ASSERT_TRUE(CreateDirectoryA((folder + "\\sub").c_str(), nullptr));
    EXPECT_TRUE(DeleteFileA((folder + "\\extracted.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryA((folder + "\\sub").c_str()));

    hold.reset();
    EXPECT_TRUE(Renamed(folder, dir / "moved", error)) << error;
}

TEST(FilesOwnFolder, ATakenNameIsLeftAsItIs)
{
    TempDir dir("owntaken");
    ASSERT_TRUE(CreateDirectoryA((dir / "folder").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(dir / "folder\\theirs.txt", "theirs"));
    ASSERT_TRUE(WriteBytes(dir / "file", "a file"));
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    };
    const Case cases[] = {
        {"a folder", dir / "folder", ERROR_ALREADY_EXISTS},
        {"a file", dir / "file", ERROR_ALREADY_EXISTS},
        {"letter case", dir / "FOLDER", ERROR_ALREADY_EXISTS},
        {"no folder above", dir / "missing\\work", ERROR_CANNOT_MAKE},
    };
    for (const Case& c : cases) {
        FileHandle hold;
        EXPECT_EQ(CreateOwnFolder(c.path, hold), c.error) << c.what;
        EXPECT_FALSE(hold) << c.what;
    }
    EXPECT_EQ(ReadBytes(dir / "folder\\theirs.txt"), "theirs");
    EXPECT_EQ(ReadBytes(dir / "file"), "a file");
    EXPECT_FALSE(DirExists(dir / "missing"));
}

} // namespace

// Registry paths and reads on real keys under HKCU\Software\StubTests\Utils_registry (removed again),
// the user, computer and domain names, and the texts of error codes.
#include <gtest/gtest.h>

#include "Handles.h"
#include "Utils.h"
#include "Win64.h"

using namespace std::string_literals;

namespace {

// The key lies under HKEY_CURRENT_USER. Each RegistryTest deletes it, with all its values, both
// before and after the test.
const char* const kTestKey = "Software\\StubTests\\Utils_registry";

// The test's own key, filled by the test and deleted with everything in it afterwards.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deleting first clears whatever a run stopped before TearDown left behind, so a test sees
        // only the values it Sets itself.
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // key_ owns the opened handle, and TearDown resets it before the tree is deleted.
        key_.reset(key);
    }
    void TearDown() override
    {
        key_.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    }
    // The bytes are stored exactly as given and no terminating zero is added, so each caller
    // decides whether the value ends in NUL. A failing write is reported with the value's name.
    void Set(const char* name, DWORD type, const std::string& bytes)
    {
        ASSERT_EQ(RegSetValueExA(key_.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS)
            << name;
    }
    void SetDword(const char* name, DWORD value)
    {
        // The four bytes of the DWORD in the machine's own order.
        Set(name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
    }

    RegKeyHandle key_;
};

TEST(UtilsRegistry, PathsSplitIntoRootAndSubkey)
{
    // Blanks and tabs around the path are dropped, and root names match in either case, long or
    // short. A first part starting with "HK" is taken as a root name even when unknown, and then
    // falls back to HKCU. A path with no such part keeps its whole text, leading backslash
    // included.
    struct Case {
        std::string path;
        HKEY root;
        std::string subKey;
    } const cases[] = {
        {"HKCU\\Software\\Dorlenth\\Kirvan\\SpanDisk", HKEY_CURRENT_USER, "Software\\Dorlenth\\Kirvan\\SpanDisk"},
        {"hkcu\\Software\\Dorlenth", HKEY_CURRENT_USER, "Software\\Dorlenth"},
        {"Software\\Dorlenth\\Kirvan\\SpanDisk", HKEY_CURRENT_USER, "Software\\Dorlenth\\Kirvan\\SpanDisk"},
        {"  HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion \t", HKEY_LOCAL_MACHINE,
         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"},
        {"HKLM", HKEY_LOCAL_MACHINE, ""},
        {"hkey_users\\.DEFAULT", HKEY_USERS, ".DEFAULT"},
        {"HKCR\\.txt", HKEY_CLASSES_ROOT, ".txt"},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, ""},
        {"HKCC\\System", HKEY_CURRENT_CONFIG, "System"},
        {"HKEY_CURRENT_CONFIG\\System", HKEY_CURRENT_CONFIG, "System"},
        {"HKDD\\x", HKEY_DYN_DATA, "x"},
        {"HKU", HKEY_USERS, ""},
        {"HKXY\\Software", HKEY_CURRENT_USER, "Software"},   // an unknown root means HKCU
        {"HKLM_X\\Software", HKEY_CURRENT_USER, "Software"},
        {"HKLMSoftware", HKEY_CURRENT_USER, ""},
        {"\\Software", HKEY_CURRENT_USER, "\\Software"},
        {"", HKEY_CURRENT_USER, ""},
        {"HKLM\\", HKEY_LOCAL_MACHINE, ""},
    };
    for (const Case& c : cases) {
        HKEY root = nullptr;
        // Start values that no case expects, so an output that SplitRegPath leaves untouched fails
        // the check.
        std::string subKey = "unset";
        SplitRegPath(c.path, root, subKey);
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(subKey, c.subKey) << c.path;
    }
    EXPECT_EQ(RegRootFromName("HkEy_LoCaL_MaChInE"), HKEY_LOCAL_MACHINE);
    // RegRootFromName does no trimming, so a leading blank makes the name unknown and gives HKCU.
    EXPECT_EQ(RegRootFromName(" HKLM"), HKEY_CURRENT_USER);  // compared as it stands
}

TEST_F(RegistryTest, ValuesByType)
{
    // The "s" literals keep their embedded NULs, so each stored size counts the final zero.
    // "NoNul" leaves the zero out and still reads back whole.
    Set("", REG_SZ, "default value\0"s);
    Set("Text", REG_SZ, "hello world\0"s);
    Set("NoNul", REG_SZ, "abc"s);
    Set("Expand", REG_EXPAND_SZ, "%TEMP%\\x\0"s);
    Set("Multi", REG_MULTI_SZ, "a\0b\0\0"s);
    Set("MultiOne", REG_MULTI_SZ, "one\0\0"s);
    Set("MultiEmpty", REG_MULTI_SZ, "\0\0"s);
    Set("MultiInnerEmpty", REG_MULTI_SZ, "a\0\0b\0\0"s);
    Set("Binary", REG_BINARY, "ab\0cd"s);
    Set("ShortDword", REG_DWORD, "xy\0"s);
    SetDword("One", 1);
    SetDword("AllBits", 0xFFFFFFFFu);
    // 10240 characters read back in full, and one more gives the default, which puts the reader's
    // limit at exactly 10240.
    Set("AtLimit", REG_SZ, std::string(10240, 'L') + '\0');
    Set("TooLong", REG_SZ, std::string(10241, 'T') + '\0');

    const std::string path = "HKCU\\"s + kTestKey;
    // Multi-strings come back joined with "<0>" between items, with the final empty item dropped.
    // Binary data stops at its first NUL. A REG_DWORD of the wrong size is read as text, while a
    // four-byte one gives its unsigned decimal.
    struct Case {
        const char* name;
        std::string expected;
    } const cases[] = {
        {"", "default value"},
        {"Text", "hello world"},
        {"NoNul", "abc"},
        {"Expand", "%TEMP%\\x"},
        {"Multi", "a<0>b"},
        {"MultiOne", "one"},
        {"MultiEmpty", ""},
        {"MultiInnerEmpty", "a<0><0>b"},
        {"Binary", "ab"},
        {"ShortDword", "xy"},
        {"One", "1"},
        {"AllBits", "4294967295"},
        {"AtLimit", std::string(10240, 'L')},
        {"TooLong", "def"},
        {"Missing", "def"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadRegString(path, c.name, "def", false), c.expected) << c.name;
        // Each value is read through both views; values under HKCU give the same text either way.
        EXPECT_EQ(ReadRegString(path, c.name, "def", true), c.expected) << c.name << " (64-bit view)";
    }
}

TEST_F(RegistryTest, EveryRootSpellingReadsTheSameKey)
{
    Set("Text", REG_SZ, "found\0"s);
    // Every spelling, including none and an unknown one, reaches HKCU. The two leading blanks are
    // trimmed as in the table above.
    for (const std::string root : {"HKCU\\", "hkcu\\", "HKEY_CURRENT_USER\\", "Hkey_Current_User\\", "",
                                   "HKXY\\", "  HKCU\\"}) {
        EXPECT_EQ(ReadRegString(root + kTestKey, "Text", "def", false), "found") << root;
        EXPECT_EQ(ReadRegString(root + kTestKey + "\\Missing", "Text", "def", false), "def") << root;
    }
    // The same subkey does not exist under HKLM, so the default comes back.
    EXPECT_EQ(ReadRegString("HKLM\\"s + kTestKey, "Text", "def", false), "def");
}

TEST(UtilsRegistry, WindowsVersionKeyOwnerAndOrganization)
{
    const std::string key = GetWindowsVersionKey();
    // Which CurrentVersion key is used depends on IsWinNT.
    EXPECT_EQ(key, IsWinNT() ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                             : "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    EXPECT_NE(ReadRegString(key, "CurrentVersion", "", IsWin64()), "");  // the key is there

    // This system stores the owner as an empty text: the user name stands in.
    const std::string stored = ReadRegString(key, "RegisteredOwner", "<none>", IsWin64());
    // When the stored owner is blank or absent, GetRegisteredOwner gives the logged user's name.
    // Otherwise it gives the stored text trimmed.
    if (TrimText(stored).empty() || stored == "<none>")
        EXPECT_EQ(GetRegisteredOwner(), GetLoggedUserName());
    else
        EXPECT_EQ(GetRegisteredOwner(), TrimText(stored));
    EXPECT_EQ(GetRegisteredOrganization(), TrimText(ReadRegString(key, "RegisteredOrganization", "", IsWin64())));
}

TEST(UtilsRegistry, UserComputerAndDomain)
{
    char env[256];
    const std::string user = GetLoggedUserName();
    ASSERT_FALSE(user.empty());
    ASSERT_GT(GetEnvironmentVariableA("USERNAME", env, sizeof env), 0u);
    // Both sides are upper-cased, since the account name and the environment variable may differ
    // in case.
    EXPECT_EQ(UpperText(user), UpperText(env));

    const std::string computer = GetLocalComputerName();
    ASSERT_FALSE(computer.empty());
    ASSERT_GT(GetEnvironmentVariableA("COMPUTERNAME", env, sizeof env), 0u);
    EXPECT_EQ(UpperText(computer), UpperText(env));

    // A local account's domain is the computer.
    EXPECT_EQ(UpperText(GetAccountDomain(user)), UpperText(computer));
    EXPECT_EQ(GetCurrentDomainName(), GetAccountDomain(user));
    // An account that cannot be looked up gives an empty domain rather than an error text.
    EXPECT_EQ(GetAccountDomain("no such account 7f3a"), "");
}

TEST(UtilsRegistry, ErrorTexts)
{
    EXPECT_EQ(GetLastErrorText(ERROR_ACCESS_DENIED), "Access denied");
    // A code with no system message gives an empty text.
    EXPECT_EQ(GetLastErrorText(0x2FFFFFFF), "");

    // The code comes from the failing call; calls in between pass it on.
    CreateFileA("Z:\\no\\such\\folder\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The code is taken right after the failing call, before other calls can overwrite the
    // thread's last error.
    const DWORD captured = GetLastError();
    const std::string expected = GetLastErrorText(ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(captured, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Clearing the last error shows that a code passed in is used as given.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetLastErrorText(captured), expected);
    SetLastError(ERROR_PATH_NOT_FOUND);
    // Without an argument, GetLastErrorText reads the thread's current last error.
    EXPECT_EQ(GetLastErrorText(), expected);
    // The text comes back with its closing full stop removed and nothing blank or control-like
    // after its last visible character.
    EXPECT_NE(expected.back(), '.');
    EXPECT_GT(static_cast<unsigned char>(expected.back()), 32u);
}

} // namespace

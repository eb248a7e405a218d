// Settings writes land whole or not at all: on a small tmpfs that a ctest fixture mounts and fills
// (skipped with its message where mounting is not allowed), on files that another handle holds open,
// and with keys that the writer refuses.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "Handles.h"
#include "StubSettingsTestSupport.h"
#include "StubSettings.h"
#include "TestSupport.h"
#include "Utils.h"

using stub_settings_test::FolderEntries;
using stub_settings_test::ReadAllSections;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

const std::string kMount = STUBSETTINGS_TMPFS;
const IniKeys kLastTimeKeys = {{"ProbeSecondsLast", "3155846400"}, {"__ProbeSecondsLast", "01-JAN-2000 00:00:00"}};

double FreeBytes(const std::string& folder)
{
    ULARGE_INTEGER available, total;
    return GetDiskFreeSpaceExA((folder + "\\").c_str(), &available, &total, nullptr)
               ? static_cast<double>(available.QuadPart)
               : -1;
}

// A settings file of about `lines` keys besides the usual sections; lineEnd "\n" makes the system's
// rewrite (which ends every line with CR LF) larger than the file.
std::string SettingsText(int lines, const std::string& lineEnd)
{
    std::string text = "; installed product" + lineEnd + "[OriginalSetup]" + lineEnd + "VersionOriginal=120" +
                       lineEnd + "ProbeSecondsLast=1" + lineEnd + "[Directories]" + lineEnd +
                       "TargetDir=C:\\Program Files\\Product" + lineEnd + "[Files]" + lineEnd;
    for (int i = 0; i < lines; ++i)
        text += "k" + std::to_string(i) + "=v" + lineEnd;
    return text + "[MsgBox]" + lineEnd + "FontName=Arial" + lineEnd;
}

// The fixture's tmpfs: a settings file and the filler that takes the rest of the drive but `free`
// bytes (rounded up to whole pages).
class FullDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string status = kMount + ".status";
        const std::string skip = ReadIniString(status, "tmpfs", "skip", "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
        ASSERT_EQ(ReadIniString(status, "tmpfs", "mounted", ""), "1") << "no tmpfs status at " << status;
        file_ = kMount + "\\Product.original";
        filler_ = kMount + "\\filler";
    }

    void Arrange(const std::string& content, int64_t free)
    {
        for (const std::string& name : FolderEntries(kMount))
            DeleteFileA((kMount + "\\" + name).c_str());
        ASSERT_TRUE(WriteBytes(file_, content));
        FileHandle filler(CreateFileA(filler_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(filler.valid());
        const std::string block(4096, '\0');
        DWORD written = 0;
        while (WriteFile(filler.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
               written == block.size()) {
        }
        ASSERT_EQ(FreeBytes(kMount), 0) << "the filler did not fill the drive";
        LARGE_INTEGER size;
        ASSERT_TRUE(GetFileSizeEx(filler.get(), &size));
        LARGE_INTEGER end;
        end.QuadPart = size.QuadPart - (free + 4095) / 4096 * 4096;
        ASSERT_TRUE(SetFilePointerEx(filler.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(filler.get()));
    }

    // The file as it was and nothing else beside it but the filler.
    void ExpectUntouched(const std::string& before)
    {
        // Compared without gtest's line diff, which runs out of memory on files of this size.
        const std::string now = ReadBytes(file_);
        EXPECT_TRUE(now == before) << "the file changed: " << now.size() << " bytes, " << before.size() << " before";
        EXPECT_EQ(FolderEntries(kMount), (std::set<std::string>{"Product.original", "filler"}));
    }

    std::string file_, filler_;
};

TEST_F(FullDrive, NoRoomForTheCopyLeavesTheFileAsItWas)
{
    // About 130 KiB with bare LF line ends, which the system's rewrite makes CR LF: the rewritten file
    // is about 16000 bytes larger, and the drive has one page left.
    const std::string content = SettingsText(16000, "\n");
    ASSERT_NO_FATAL_FAILURE(Arrange(content, 4096));
    const double free = FreeBytes(kMount);
    EXPECT_FALSE(WriteIniKeysWhole(file_, "OriginalSetup", kLastTimeKeys));
    ExpectUntouched(content);
    EXPECT_EQ(FreeBytes(kMount), free);

    // The fault this guards against is real here: the system's writer alone cuts the file on this
    // drive and reports success all the same.
    EXPECT_TRUE(WritePrivateProfileStringA("OriginalSetup", "ProbeSecondsLast", "3155846400", file_.c_str()));
    EXPECT_EQ(FreeBytes(kMount), 0);
    EXPECT_EQ(ReadIniString(file_, "MsgBox", "FontName", "lost"), "lost");
}

TEST_F(FullDrive, RewriteThatOutgrowsTheDriveLeavesTheFileAsItWas)
{
    // Room for a copy and more, but the rewrite with CR LF in place of LF is about 16000 bytes larger
    // than the file, more than that room: the copy runs into the full drive.
    const std::string content = SettingsText(16000, "\n");
    ASSERT_NO_FATAL_FAILURE(Arrange(content, static_cast<int64_t>(content.size()) + 9216));
    EXPECT_FALSE(WriteIniKeysWhole(file_, "OriginalSetup", kLastTimeKeys));
    ExpectUntouched(content);
}

TEST_F(FullDrive, RoomForTheCopyWritesBothKeysInOneFile)
{
    const std::string content = SettingsText(8000, "\r\n");
    ASSERT_NO_FATAL_FAILURE(Arrange(content, 2 * static_cast<int64_t>(content.size()) + 65536));
    ASSERT_TRUE(WriteBytes(kMount + "\\before.ini", content));
    const auto before = ReadAllSections(kMount + "\\before.ini", {"ProbeSecondsLast", "__ProbeSecondsLast"});
    DeleteFileA((kMount + "\\before.ini").c_str());

    EXPECT_TRUE(WriteIniKeysWhole(file_, "OriginalSetup", kLastTimeKeys));
    EXPECT_EQ(ReadIniString(file_, "OriginalSetup", "ProbeSecondsLast", ""), "3155846400");
    EXPECT_EQ(ReadIniString(file_, "OriginalSetup", "__ProbeSecondsLast", ""), "01-JAN-2000 00:00:00");
    EXPECT_EQ(ReadAllSections(file_, {"ProbeSecondsLast", "__ProbeSecondsLast"}), before);
    EXPECT_EQ(FolderEntries(kMount), (std::set<std::string>{"Product.original", "filler"}));
}

TEST(StubSettingsWrite, FileHeldOpenByAnotherHandle)
{
    TempDir dir("ssw");
    const std::string file = dir / "Product.original";
    const std::string content = "[OriginalSetup]\r\nVersionOriginal=120\r\n[MsgBox]\r\nFontName=Arial\r\n";
    struct Case {
        const char* name;
        DWORD share;
        bool written;  // in place, as the system's writer does it
    } const cases[] = {
        {"no sharing", 0, false},
        {"shared for reading", FILE_SHARE_READ, false},
        {"shared for reading and writing, not deleting", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(file, content));
        {
            const FileHandle held(CreateFileA(file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held.valid()) << c.name;
            EXPECT_EQ(WriteIniKeysWhole(file, "OriginalSetup", kLastTimeKeys), c.written) << c.name;
        }
        EXPECT_EQ(ReadIniString(file, "OriginalSetup", "ProbeSecondsLast", "none"), c.written ? "3155846400" : "none")
            << c.name;
        EXPECT_EQ(ReadIniString(file, "MsgBox", "FontName", ""), "Arial") << c.name;
        if (!c.written) {
            EXPECT_EQ(ReadBytes(file), content) << c.name;
        }
        EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"Product.original"})) << c.name;
    }
}

TEST(StubSettingsWrite, RefusedKeyWritesNoneOfTheKeys)
{
    TempDir dir("ssw");
    const std::string file = dir / "Product.original";
    const std::string content = "[OriginalSetup]\r\nVersionOriginal=120\r\n";
    struct Case {
        const char* name;
        std::string fileName;
        std::string section;
        IniKeys keys;
    } const cases[] = {
        {"line break in the second value", file, "OriginalSetup", {{"A", "1"}, {"B", "x\r\n[Injected]"}}},
        {"empty second key", file, "OriginalSetup", {{"A", "1"}, {"", "2"}}},
        {"second value too long", file, "OriginalSetup", {{"A", "1"}, {"B", std::string(32767, 'x')}}},
        {"empty section", file, "", {{"A", "1"}}},
        {"no keys", file, "OriginalSetup", {}},
        {"no folder", "SsRelative.original", "OriginalSetup", {{"A", "1"}}},
    };
    for (const bool exists : {true, false})
        for (const Case& c : cases) {
            DeleteFileA(file.c_str());
            if (exists) {
                ASSERT_TRUE(WriteBytes(file, content));
            }
            EXPECT_FALSE(WriteIniKeysWhole(c.fileName, c.section, c.keys)) << c.name;
            EXPECT_EQ(testing_support::FileExists(file), exists) << c.name;
            if (exists) {
                EXPECT_EQ(ReadBytes(file), content) << c.name;
            }
            EXPECT_LE(FolderEntries(dir.path()).size(), 1u) << c.name << ": a copy was left";
        }
    EXPECT_FALSE(testing_support::FileExists(GetWindowsDir(true) + "SsRelative.original"));
}

} // namespace

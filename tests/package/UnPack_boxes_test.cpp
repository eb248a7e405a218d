// The extraction's real boxes, driven from a second thread as a user would answer them: the prompt
// for a missing volume (answered with OK once the volume is there, and with Cancel) and the error box
// of a file that cannot be written.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "MsgBoxDriver.h"
#include "TestSupport.h"
#include "UnPack.h"
#include "Utils.h"

using testing_support::FileExists;
using testing_support::MsgBoxDriver;
using testing_support::MsgBoxView;
using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

// Fixture packages sit under the build folder; the trailing backslash lets a bare file name be
// appended directly.
const std::string FixtureDir = TEST_BUILD_DIR "\\fixtures\\UnPack\\";
// The prompt as the caller passes it: the B tags and the DISK_NUM placeholder are not shown as
// written, since the pane text checked below has the volume number in place and no tags, and the
// box reports two bold ranges.
const char* const DiskPrompt = "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue";

// Compares the whole caption, including the ampersand of the access key. Returns nullptr when no
// button matches, and that nullptr is then handed to Click.
HWND ButtonCaptioned(const MsgBoxView& box, const std::string& caption)
{
    for (HWND button : box.Buttons())
        if (GetWindowCaption(button) == caption)
            return button;
    return nullptr;
}

// What the driver read from the box before answering it; a later box overwrites an earlier one, so
// only the last box seen is kept.
struct Seen {
    std::string title, text;
    std::vector<std::pair<int, int>> bold;
};

// Extracts with the real boxes (only the waits put in), one box driven by answer.
void ExtractWithBox(const std::string& package, const std::string& target, bool& checksumOk,
                    std::string& startSpec, Seen& seen, const std::function<void(const MsgBoxView&)>& answer)
{
    // Only the wait is replaced, so the disk prompt and the error box stay the real ones that the
    // driver answers.
    UnPackHooks hooks;
    hooks.wait = [](int64_t) {};
    SetUnPackHooks(hooks);
    // The callback runs on the driver's thread while ExtractPackage blocks in the box; it writes
    // into seen by reference, which outlives the driver.
    MsgBoxDriver driver([&](const MsgBoxView& box) {
        seen.title = box.Title();
        seen.text = box.PaneText();
        seen.bold = box.BoldRanges();
        answer(box);
    });
    ExtractPackage(package, target, "", checksumOk, nullptr, DiskPrompt, "Attention", kDefaultButtonCaptions, 0,
                   false, startSpec);
    // Finish comes before Found and LeftOpen are read, and the hooks are put back afterwards so
    // later tests get the defaults.
    driver.Finish();
    SetUnPackHooks({});
    EXPECT_TRUE(driver.Found()) << "no box appeared";
    EXPECT_FALSE(driver.LeftOpen()) << "the watchdog had to close the box";
}

TEST(UnPackBoxes, MissingVolumeAnsweredOnceItIsThere)
{
    TempDir src("unpack_src");
    TempDir dir("unpack");
    // Only the first volume is copied, so the extraction has to ask for disk 2.
    ASSERT_TRUE(CopyFileA((FixtureDir + "SPLIT.EXE.001").c_str(), (src / "SPLIT.EXE.001").c_str(), FALSE));
    bool checksumOk = false;
    std::string startSpec;
    Seen seen;
    ExtractWithBox(src / "SPLIT.EXE.001", dir.path(), checksumOk, startSpec, seen, [&](const MsgBoxView& box) {
        // Volume 2 is put in place before OK is clicked, so the retry that follows the OK finds
        // it.
        CopyFileA((FixtureDir + "SPLIT.EXE.002").c_str(), (src / "SPLIT.EXE.002").c_str(), FALSE);
        box.Click(ButtonCaptioned(box, "&OK"));
    });
    EXPECT_EQ(seen.title, "Attention");
    // The real box adds the ATTENTION heading, turns the B tags into bold ranges and shows no tags
    // in the pane text.
    EXPECT_EQ(seen.text, "ATTENTION\r\n\r\nPlease insert DISK #2 and press OK to continue\r\n");
    EXPECT_EQ(seen.bold.size(), 2u);
    EXPECT_TRUE(checksumOk);
    EXPECT_EQ(ReadBytes(dir / "u2.txt"), "upper two");
    EXPECT_EQ(startSpec, "u2.txt*/U");
    // The windows refuse AutoPlay while disks are changed.
    EXPECT_EQ(GetAutoPlayMsg(), RegisterWindowMessageA("QueryCancelAutoPlay"));
}

TEST(UnPackBoxes, MissingVolumeCancelled)
{
    TempDir src("unpack_src");
    TempDir dir("unpack");
    ASSERT_TRUE(CopyFileA((FixtureDir + "SPLIT.EXE.001").c_str(), (src / "SPLIT.EXE.001").c_str(), FALSE));
    bool checksumOk = false;
    // Starts as "unset" so the test can tell that the cancel emptied it rather than leaving it
    // untouched.
    std::string startSpec = "unset";
    Seen seen;
    ExtractWithBox(src / "SPLIT.EXE.001", dir.path(), checksumOk, startSpec, seen,
                   [&](const MsgBoxView& box) { box.Click(ButtonCaptioned(box, "&Cancel")); });
    EXPECT_EQ(seen.text, "ATTENTION\r\n\r\nPlease insert DISK #2 and press OK to continue\r\n");
    // Cancelling keeps what the first volume gave and stops before volume 2.
    EXPECT_EQ(ReadBytes(dir / "u1.txt"), "upper one");
    EXPECT_FALSE(FileExists(dir / "u2.txt"));
    EXPECT_EQ(startSpec, "");
}

TEST(UnPackBoxes, FileThatCannotBeWritten)
{
    TempDir dir("unpack");
    // A folder with the file's name makes the write of blocked1.txt fail.
    ASSERT_TRUE(CreateDirectoryA((dir / "blocked1.txt").c_str(), nullptr));
    bool checksumOk = false;
    std::string startSpec = "unset";
    Seen seen;
    ExtractWithBox(FixtureDir + "wfail.exe", dir.path(), checksumOk, startSpec, seen,
                   [&](const MsgBoxView& box) { box.Click(ButtonCaptioned(box, "&OK")); });
    EXPECT_EQ(seen.title, "Error");
    // In the real box the P marks of the hook texts become line breaks and the T marks become
    // tabs.
    const std::string head = "ERROR\r\n\r\n" + dir / "blocked1.txt" + "\r\n\r\nUnable to save Extracted File!\r\n\r\n";
    EXPECT_EQ(seen.text.substr(0, head.size()), head);
    // Only the fixed sizes are checked; the free space varies from machine to machine.
    EXPECT_NE(seen.text.find("\r\n  Data Size: \t3 Bytes\r\n  File Size:  \t0 Bytes\r\n  Bytes Free: \t"),
              std::string::npos)
        << seen.text;
    EXPECT_TRUE(checksumOk);
    EXPECT_EQ(startSpec, "");
    // The extraction goes on past the failed write, and the box is shown while it runs.
    EXPECT_EQ(ReadBytes(dir / "fine.txt"), "fine");
}

} // namespace

// The space question with a package's own texts: its text, the real box answered as a user would,
// and no box when nothing is to be asked. The packages come from tests/tools/packwriter.py; the first
// package whose texts are asked sets the language section for the whole process, so this program
// reads no other.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "MsgBoxDriver.h"
#include "PackX.h"
#include "StubUtil.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

const std::string kFixtures = TEST_BUILD_DIR "\\fixtures\\StubUtil\\";
constexpr double kMB = 1048576.0;

TEST(StubUtilSpaceBox, PackageTextsWithEveryPlaceholderReplaced)
{
    const TGFileInfo note(kFixtures + "note.exe");
    ASSERT_TRUE(note.GetTempNoteFlag());
    EXPECT_EQ(BuildSpaceQuestion(note, "e:\\w", 1.5 * kMB, 20 * kMB),
              "Files go to E: (twice: E:)<P>Needed 1.50 MB<P>Free 20.0 MB<P>Go on?");
}

HWND ButtonCaptioned(const MsgBoxView& box, const std::string& caption)
{
    for (HWND button : box.Buttons())
        if (GetWindowCaption(button) == caption)
            return button;
    return nullptr;
}

TEST(StubUtilSpaceBox, TheQuestionIsARealBoxAndItsAnswerCounts)
{
    TempDir work("space");
    const TGFileInfo note(kFixtures + "note.exe");
    const std::string drive = std::string(1, UpperChar(work.path()[0])) + ":";
    for (const char* answer : {"&Sure", "&Never"}) {
        std::string title, text;
        MsgBoxDriver driver([&](const MsgBoxView& box) {
            title = box.Title();
            text = box.PaneText();
            box.Click(ButtonCaptioned(box, answer));
        });
        const bool result = ConfirmTempSpace(work.path(), note);
        driver.Finish();
        ASSERT_TRUE(driver.Found()) << "no box appeared";
        EXPECT_FALSE(driver.LeftOpen()) << "the watchdog had to close the box";
        EXPECT_EQ(result, std::string(answer) == "&Sure") << answer;
        EXPECT_EQ(title, "Space check");
        EXPECT_NE(text.find("Files go to " + drive + " (twice: " + drive + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("Needed 1.50 MB"), std::string::npos) << text;
        EXPECT_NE(text.find("Go on?"), std::string::npos) << text;
    }

    // Nothing to ask: no box, and the run goes on.
    MsgBoxWatchdog watchdog(3000);
    EXPECT_TRUE(ConfirmTempSpace(work.path(), TGFileInfo(kFixtures + "quiet.exe")));
    EXPECT_FALSE(watchdog.Fired());
}

} // namespace

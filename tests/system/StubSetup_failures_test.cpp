// Setup files whose run starts nothing: declined by the user, damaged, or marking a file that is no
// program. Each ends with the cancel or failure code, shows exactly the box it should, starts nothing
// and leaves TEMP empty.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "StubSetupSystem.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

TEST(StubSetupFailure, NothingStartedEndsWithTheCancelOrFailureCode)
{
    struct Case {
        const char* what;
        const char* package;
        const char* answer;  // button pressed on the box; "" when no box may come
        const char* caption;
        const char* text;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"the space question answered No", "note.exe", "No", "Space check", "Go on?", kExitUserCancelled},
        {"a damaged zlib stream", "zdamaged.exe", "OK", "Setup error", "Damaged setup", kExitRunFailed},
        {"a record running past the trailer", "pasttrailer.exe", "OK", "Setup error", "Damaged setup",
         kExitRunFailed},
        {"the marked file is no program", "notprogram.exe", "", "", "", kExitRunFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemRun run("fail");
        const std::string setup = run.CopyIn(SystemRun::Fixture(std::string("StubSetupSystem\\") + c.package));
        SetupStart start;
        std::vector<std::string> atBox;  // what TEMP holds while the box is open
        start.onBox = [&](const ForeignMsgBox& box) {
            atBox = FolderEntries(run.TempDir());
            box.Press(c.answer);
        };
        const SetupOutcome out = RunSetupFile(run, setup, start);

        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.exitCode, c.exitCode);
        EXPECT_TRUE(out.runs.empty()) << "a program was started";
        if (*c.answer) {
            ASSERT_EQ(out.boxes.size(), 1u);
            EXPECT_EQ(out.boxes[0].caption, c.caption);
            EXPECT_NE(out.boxes[0].text.find(c.text), std::string::npos) << out.boxes[0].text;
            if (c.exitCode == kExitUserCancelled) {
                ASSERT_EQ(atBox.size(), 1u) << "files were extracted before the question";
                EXPECT_EQ(atBox[0].rfind("SETUP_", 0), 0u) << atBox[0];
            }
        } else {
            EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
        }
        EXPECT_TRUE(IsFolderEmpty(run.TempDir())) << FolderEntries(run.TempDir()).size() << " entries left";
        EXPECT_FALSE(out.atomLeft);
    }
}

} // namespace

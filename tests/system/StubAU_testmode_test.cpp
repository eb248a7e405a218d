// Test mode on an installed agent: three registry values for today make every download look in a
// folder instead of the update location, shorten the schedule to five seconds and mark the question
// before a check. The values are per user: this test holds the lock that every test reading or setting
// them holds, and gives them back when it ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "RegistryValue.h"
#include "StubAURoad.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace road;

namespace {

constexpr char kRegKey[] = "Software\\Dorlenth\\Kirvan\\AutoUpdate";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(StubAUTestMode, ChecksEveryFiveSecondsFromTheTestFolderOnly)
{
    Road r("RoadTestMode");
    const std::string folder = r.Run().Root() + "\\Test Folder";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    RegistryValue mode(HKEY_CURRENT_USER, kRegKey, "TestMode");
    RegistryValue date(HKEY_CURRENT_USER, kRegKey, "TestModeDate");
    RegistryValue url(HKEY_CURRENT_USER, kRegKey, "TestModeURL");
    ASSERT_TRUE(mode.Set("1"));
    ASSERT_TRUE(date.Set(FormatDayMonYear(NowAsDateTime())));
    ASSERT_TRUE(url.Set(folder));

    // A day between checks, and a question before each. The served folder offers an update too: any
    // request there would show in the server's log.
    r.WriteOriginal("", 86400);
    r.Serve(Offer());
    Offer nothingNewer;
    nothingNewer.versionNew = 5;
    ASSERT_TRUE(WriteBytes(folder + "\\" + kInfoName, r.InfoText(nothingNewer)));
    ASSERT_NE(r.Start("/TRANSIENT=|1|255|255|255|255|255|255|255|"), 0u);

    std::vector<DWORD> asked;
    for (int check = 0; check < 2; ++check) {
        const std::optional<ForeignMsgBox> box = r.WaitBox(15000);
        ASSERT_TRUE(box) << "check " << check + 1;
        asked.push_back(GetTickCount());
        const std::string text = box->PaneText();
        EXPECT_TRUE(Contains(text, "Look for a new Product Five?")) << text;
        EXPECT_TRUE(Contains(text, "PLEASE NOTE - You are now running in Test Mode!")) << text;
        // The test folder is a drive path: the text for a web location is left out.
        EXPECT_FALSE(Contains(text, "The agent asks the web.")) << text;
        ASSERT_TRUE(box->Press("Yes"));
        box->WaitGone(10000);
        ASSERT_TRUE(r.WaitLog("GetOkToPerformAU = ", 10000, check + 1));
    }
    const DWORD gap = asked[1] - asked[0];
    EXPECT_GE(gap, 3500u) << "checks closer than the test-mode interval";
    EXPECT_LE(gap, 8000u) << "checks further apart than the test-mode interval";
    ASSERT_TRUE(r.Stop());

    const std::vector<std::string> log = r.Log();
    EXPECT_EQ(Starting(log, "GetOkToPerformAU = 3 - New version is not higher then old version").size(), 2u);
    EXPECT_TRUE(Has(log, "TestMode=TRUE"));
    EXPECT_TRUE(Has(log, "Download START: " + folder + "\\" + kInfoName));
    EXPECT_TRUE(r.Served().Requests().empty()) << "an HTTP request in test mode";
    EXPECT_EQ(ReadBytes(r.InfoPath()), r.InfoText(nothingNewer));
}

} // namespace

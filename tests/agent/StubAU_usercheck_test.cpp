// A check that the user asked for and that finds nothing to offer, for real: a copy of this program
// carrying an agent's package runs as the agent in "My Prod" (StubAUChild.h) and makes one check in a
// user-requested cycle; the box that tells the user why is read off its pane. Without a connection (an
// injected connection test: Wine always reports one) the error box "s2" with the system's reason; in
// test mode no connection or download error, but the "s21" box; in developer mode "s21" with the
// check's code and reason. Test mode is read from the registry, as every agent reads it, so this
// program holds the lock of those values (StubAU.cmake).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RegistryValue.h"
#include "StubAUChild.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace stub_au_test;

namespace {

constexpr char kRegKey[] = "Software\\Dorlenth\\Kirvan\\AutoUpdate";

struct Case {
    const char* what;
    bool offline;
    bool testMode;
    std::string info;  // the update information in the test folder ("" none)
    bool developer;    // "DVX" is "706"
    const char* caption;
    std::string pane;  // the box's text as it shows
};

TEST(StubAUUserCheck, TheBoxThatSaysWhyNothingIsOffered)
{
    const std::string nothingNewer = "[NewSetup]\r\nVersionNew=100\r\n";  // installed: 100
    const std::string s2 = "Err Cap\n\nNo connection.\n\nThe network is down.\n";
    const std::string s21 = "Nothing new was found.";
    const Case cases[] = {
        {"no connection: s2 and the system's reason", true, false, "", false, "Err Cap", s2},
        {"no connection in developer mode: the same", true, false, "", true, "Err Cap", s2},
        {"test mode, no information in the test folder: s21, no download error", false, true, "", false, "Att Cap",
         s21},
        {"test mode without a connection: s21, no connection error", true, true, "", false, "Att Cap", s21},
        {"test mode, nothing newer", false, true, nothingNewer, false, "Att Cap", s21},
        {"developer mode: the code and reason follow", false, true, nothingNewer, true, "Att Cap",
         s21 + "\n\n(3 - New version is not higher then old version)   "},
        {"developer mode, no information", true, true, "", true, "Att Cap",
         s21 + "\n\n(0 - Error downloading .INFO file)   "},
    };
    RegistryValue mode(HKEY_CURRENT_USER, kRegKey, "TestMode");
    RegistryValue date(HKEY_CURRENT_USER, kRegKey, "TestModeDate");
    RegistryValue url(HKEY_CURRENT_USER, kRegKey, "TestModeURL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("chk");
        agent.AppendOriginal("s2=No connection.\r\ns21=" + s21 + "\r\n");
        agent.WriteInfo("[NewSetup]\r\nVersionNew=100\r\n");
        const std::string testFolder = agent.Run().Root() + "\\Test Folder";
        ASSERT_TRUE(CreateDirectoryA(testFolder.c_str(), nullptr));
        if (!c.info.empty()) {
            ASSERT_TRUE(WriteBytes(testFolder + "\\" + kInfoName, c.info));
        }
        ASSERT_TRUE(mode.Set(c.testMode ? "1" : "0"));
        ASSERT_TRUE(date.Set(FormatDayMonYear(NowAsDateTime())));
        ASSERT_TRUE(url.Set(testFolder));
        ChildEnv env = {{"AU_CYCLE", "1"}, {"AU_OFFLINE", c.offline ? "1" : "0"}};
        if (c.developer)
            env.push_back({"DVX", "706"});

        const StepResult r = agent.RunStep("shot", env, {"OK"});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        ASSERT_EQ(r.boxes.size(), 1u) << r.Diagnostics();
        EXPECT_EQ(r.boxes[0].title, c.caption);
        EXPECT_EQ(r.boxes[0].text, c.pane);
        EXPECT_EQ(r.boxes[0].buttons, std::vector<std::string>{"OK"});
        const std::vector<std::string> debug = r.DebugLines();
        const std::string state = std::string(" TestMode=") + (c.testMode ? "TRUE" : "FALSE") +
                                  " InternetConnected=" + (c.offline ? "FALSE" : "TRUE");
        EXPECT_NE(std::find(debug.begin(), debug.end(), state), debug.end()) << state;
        EXPECT_EQ(r.Value("version"), "100");
    }
}

} // namespace

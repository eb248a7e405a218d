// PerformAutoInform for real: a copy of this program carrying an agent's package runs as the agent in
// "My Prod" (StubAUChild.h), fetches an announcement from the local HTTP server and shows it in the
// announcement window, which its second thread reads and closes. The announcement's link goes to the
// stand-in browser (StubInformDlg.cmake) should anything open it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "StubAUChild.h"
#include "TestSupport.h"

using namespace testing_support;
using namespace stub_au_test;

namespace {

// Runs the agent's inform step against an announcement file served over HTTP, and checks the
// window it shows, the recorded version, the notifications, the log and the numbered debug
// checkpoints. Each test builds a fresh AgentFolder and ServedFolder, writes the information file
// from InfoText, runs RunStep with scripted box answers, and then reads the StepResult and the
// agent's log. The cases cover an accepted file (with default texts or texts from the settings), a
// file refused for its token, and a missing location or name, where nothing is fetched.
// kAnnouncement is the text the window is expected to show from the inform_ok.txt fixture.
constexpr char kAnnouncement[] = "Widget 2.0 is out.";

// Builds the information file with CRLF line ends: the update location under [NewSetup] with
// VersionNew=200, AutoInform=1, and the announcement file name. An empty url or name is written as
// an empty value, and the third test uses that to check that nothing is fetched.
std::string InfoText(const std::string& url, const std::string& name)
{
    return "[NewSetup]\r\nDownloadURL_UPDATE=" + url + "\r\nVersionNew=200\r\n"
           "[General]\r\nAutoInform=1\r\n"
           "[AutoInform]\r\nDownloadURL_INFORM=http://example.invalid/get\r\nNameOfInformFile=" + name + "\r\n";
}

// One table row: a trace label, the announcement name as written in the settings, extra settings
// lines, and the caption and single button the window is expected to carry.
struct InformCase {
    const char* what;
    std::string name;         // NameOfInformFile
    std::string textIds;      // more [AutoUpdate] lines
    std::string caption, button;
};

TEST(StubAUInform, AnAnnouncementWithTheTokenIsShownAndItsVersionRecorded)
{
    // The second row sets s34 and s35 in the original settings, and the expected caption and
    // button change to those texts. The first row appends nothing and expects the built-in texts.
    const InformCase cases[] = {
        {"default texts", "news.txt", "", "New Version", "Download"},
        {"texts of the settings file", "news.txt", "s34=Coming soon\r\ns35=Get it\r\n", "Coming soon", "Get it"},
    };
    for (const InformCase& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("inf");
        ServedFolder served("au");
        // Keeps what follows the last backslash, so a name given with folders is served under its
        // bare file name. With no backslash, find_last_of returns npos, npos + 1 wraps to 0, and
        // the whole name is kept.
        const std::string file = c.name.substr(c.name.find_last_of('\\') + 1);
        ASSERT_TRUE(served.PutCopy(file, FixturePath("inform_ok.txt")));
        agent.WriteInfo(InfoText(served.Url(), c.name));
        agent.AppendOriginal(c.textIds);

        // No environment variables are added; the single answer "close" is for the announcement
        // window.
        const StepResult r = agent.RunStep("inform", {}, {"close"});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), "1") << r.Diagnostics();
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].kind, "inform");
        EXPECT_EQ(r.boxes[0].title, c.caption);
        EXPECT_EQ(r.boxes[0].text, kAnnouncement);
        EXPECT_EQ(r.boxes[0].buttons, std::vector<std::string>{c.button});
        // The refused and not-fetched cases below expect the version to stay at 100.
        EXPECT_EQ(r.Value("version"), "200") << "the announced version counts as installed";
        // The same pair is expected when the file is refused, so the notifications do not tell
        // acceptance from refusal.
        EXPECT_EQ(r.notifications, (std::vector<std::string>{"41:1", "41:2"}));
        EXPECT_EQ(r.Value("phase"), "2");
        EXPECT_EQ(ReadBytes(agent.InProd(file)), ReadBytes(FixturePath("inform_ok.txt")))
            << "the announcement stays in the program's folder";
        const std::vector<std::string> log = agent.LogMessages();
        EXPECT_EQ(log.front(), "PerformAutoInform() - START ");
        // The download line joins the url and the file with a backslash, so for file news.txt the
        // expected text is the served url, then a backslash, then news.txt.
        EXPECT_TRUE(HasMessage(log, "Download START: " + served.Url() + "\\" + file));
        EXPECT_EQ(log.back(), "PerformAutoInform() - END TRUE");
        std::vector<std::string> checkpoints;
        // rfind at position 0 is a starts-with test. Only checkpoint lines are kept, and all four
        // must appear in order with no others.
        for (const std::string& line : r.DebugLines())
            if (line.rfind(" ==== PerformAutoInform-", 0) == 0)
                checkpoints.push_back(line);
        EXPECT_EQ(checkpoints, (std::vector<std::string>{" ==== PerformAutoInform-1 ====", " ==== PerformAutoInform-2 ====",
                                                         " ==== PerformAutoInform-3 ====", " ==== PerformAutoInform-4 ===="}));
    }
}

TEST(StubAUInform, AnAnnouncementWithAnotherTokenIsRefused)
{
    AgentFolder agent("inf");
    ServedFolder served("au");
    // inform_other.txt carries a token the agent does not accept.
    ASSERT_TRUE(served.PutCopy("news.txt", FixturePath("inform_other.txt")));
    agent.WriteInfo(InfoText(served.Url(), "news.txt"));

    // "OK" answers the error box about the token.
    const StepResult r = agent.RunStep("inform", {}, {"OK"});
    ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
    EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
    ASSERT_EQ(r.boxes.size(), 1u) << "the token box, and no announcement window";
    EXPECT_EQ(r.boxes[0].kind, "box");
    EXPECT_EQ(r.boxes[0].title, "Err Cap");
    EXPECT_EQ(r.boxes[0].text, "Err Cap\n\nBad Secret Token!\n");
    // Unlike the accepted case, the refused file is not kept in the program's folder.
    EXPECT_FALSE(FileExists(agent.InProd("news.txt")));
    EXPECT_EQ(r.Value("version"), "100");
    EXPECT_EQ(r.notifications, (std::vector<std::string>{"41:1", "41:2"}));
    EXPECT_EQ(agent.LogMessages().back(), "PerformAutoInform() - END FALSE");
}

TEST(StubAUInform, NoLocationOrNoNameFetchesNothing)
{
    for (const bool withUrl : {false, true}) {
        SCOPED_TRACE(withUrl ? "no announcement file" : "no update location");
        AgentFolder agent("inf");
        ServedFolder served("au");
        ASSERT_TRUE(served.PutCopy("news.txt", FixturePath("inform_ok.txt")));
        // withUrl false gives an empty url with a name; withUrl true gives the url with an empty
        // name. In both, no request must reach the server.
        agent.WriteInfo(InfoText(withUrl ? served.Url() : "", withUrl ? "" : "news.txt"));

        // No answers are scripted because no box is expected.
        const StepResult r = agent.RunStep("inform", {}, {});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_TRUE(served.Requests().empty());
        EXPECT_TRUE(r.notifications.empty());
        EXPECT_EQ(r.Value("version"), "100");
        EXPECT_EQ(agent.LogMessages(),
                  (std::vector<std::string>{"PerformAutoInform() - START ", "PerformAutoInform() - END FALSE"}));
    }
}

} // namespace

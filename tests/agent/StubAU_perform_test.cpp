// The update run's questions for real: a copy of this program carrying an agent's package runs as the
// agent in "My Prod" (StubAUChild.h), fetches the update (the built stub with the Vizava stand-in) from
// the local HTTP server and asks through real boxes that its second thread answers: which boxes come,
// their texts, owner modes and the outcome, by the switches of the update information, the agent's
// overrides and the cycle.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "StubAUChild.h"
#include "SystemRun.h"
#include "TestSupport.h"

using namespace testing_support;
using namespace stub_au_test;

namespace {

// One box the run should show, in the order it comes; ownerMode decides which text the box's pane
// must hold.
struct ExpectedBox {
    std::string title;
    int ownerMode;  // 0 heading above the text, 1 plain, 2 plain with the close command grey
    std::string text;
};

// Compares the boxes in order. Mode 0 expects the title, a blank line, the text and a closing line
// feed, so {"Conf Cap", 0, "Install Widget Pro now?"} must read "Conf Cap\n\nInstall Widget Pro
// now?\n". Modes 1 and 2 expect the text as it stands. Only mode 2 expects the close command grey.
void ExpectBoxes(const std::vector<BoxSeen>& seen, const std::vector<ExpectedBox>& expected)
{
    // A count mismatch ends this helper before any indexing. The fatal failure returns only from
    // ExpectBoxes, so the calling test still runs its later checks.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i + 1));
        EXPECT_EQ(seen[i].kind, "box");
        EXPECT_EQ(seen[i].title, expected[i].title);
        EXPECT_EQ(seen[i].grey, expected[i].ownerMode == 2);
        const std::string text = expected[i].ownerMode == 0
                                     ? expected[i].title + "\n\n" + expected[i].text + "\n"
                                     : expected[i].text;
        EXPECT_EQ(seen[i].text, text);
    }
}

// One update run: the switches written into the update information, the text passed as
// AU_OVERRIDES, the cycle passed as AU_CYCLE, whether the product runs beforehand, the answers
// given to the boxes in turn, the boxes expected and the four outcomes.
struct BoxCase {
    const char* what;
    Switches switches;
    std::string overrides;
    int cycleMode;
    bool productRunning;
    std::vector<std::string> answers;
    std::vector<ExpectedBox> boxes;
    bool result;
    bool downloaded;
    bool installed;
    bool restarted;
};

// Sets only the listed member flags; every other flag keeps what a default Switches holds.
Switches With(std::initializer_list<bool Switches::*> on)
{
    Switches s;
    for (bool Switches::*flag : on)
        s.*flag = true;
    return s;
}

TEST(StubAUPerform, BoxesFollowTheSwitchesTheOverridesAndTheCycle)
{
    using S = Switches;
    // Shared by several cases, since the install question and the restart question read the same
    // wherever they come.
    const ExpectedBox installQuestion = {"Conf Cap", 0, "Install Widget Pro now?"};
    const ExpectedBox restartQuestion = {"Conf Cap", 1, "Widget Pro is updated.\nRestart PROG_NAME?"};
    const BoxCase cases[] = {
        {"download question declined", With({&S::confirmDownload}), kAllUnset, 0, false, {"No"},
         {{"Conf Cap", 0, "Get Widget Pro?\nInstalls at once."}}, false, false, false, false},
        {"both questions, the install declined", With({&S::confirmDownload, &S::confirmInstall}), kAllUnset, 0, false,
         {"Yes", "No"}, {{"Conf Cap", 0, "Get Widget Pro?\nAsks again."}, installQuestion}, false, true, false, false},
        {"the forced download notice closed, the install declined",
         With({&S::confirmDownload, &S::confirmDownloadForce, &S::confirmInstall}), kAllUnset, 0, false,
         {"close", "No"}, {{"Att Cap", 2, "Get Widget Pro?\nForced, asks again."}, installQuestion}, false, true, false,
         false},
        {"the forced download notice, then the install without a question",
         With({&S::confirmDownload, &S::confirmDownloadForce}), kAllUnset, 0, false, {"OK"},
         {{"Att Cap", 2, "Get Widget Pro?\nForced."}}, true, true, true, false},
        {"the forced install notice and the final notice",
         With({&S::confirmInstall, &S::confirmInstallForce, &S::informFinish}), kAllUnset, 0, false, {"OK", "OK"},
         {{"Att Cap", 2, "Installing Widget Pro."}, {"Att Cap", 1, "Widget Pro is updated."}}, true, true, true,
         false},
        {"an override asks where the file does not", Switches(), "|255|1|255|255|255|255|255|255|", 0, false, {"No"},
         {{"Conf Cap", 0, "Get Widget Pro?\nInstalls at once."}}, false, false, false, false},
        {"an override silences the file's download question", With({&S::confirmDownload, &S::confirmInstall}),
         "|255|0|255|255|255|255|255|255|", 0, false, {"No"}, {installQuestion}, false, true, false, false},
        {"a user-requested cycle asks nothing and always shows the end",
         With({&S::confirmDownload, &S::confirmInstall, &S::restart}), kAllUnset, 1, true, {"Yes"}, {restartQuestion},
         true, true, true, true},
        {"the restart question answered No", With({&S::informFinish, &S::restart}), kAllUnset, 0, true, {"No"},
         {restartQuestion}, true, true, true, false},
    };
    // A fresh agent folder and served folder per case, so the fetch count, setup runs and product
    // starts all begin at zero.
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("box");
        ServedFolder served("au");
        ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath("update.exe")));
        agent.WriteInfo(UpdateInfoText(served.Url(), c.switches));
        // Only a product that is already running is started here.
        const Product product(agent, agent.Prod(), c.productRunning ? "close" : "");
        ASSERT_EQ(product.Up(), c.productRunning);

        // The child answers the boxes with these answers in the order the boxes appear.
        const StepResult r = agent.RunStep(
            "update", {{"AU_CYCLE", std::to_string(c.cycleMode)}, {"AU_OVERRIDES", c.overrides}}, c.answers);
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), c.result ? "1" : "0") << r.Diagnostics();
        ExpectBoxes(r.boxes, c.boxes);
        // A downloaded update is fetched from the server exactly once; a declined download never
        // reaches the server.
        EXPECT_EQ(Gets(served, kUpdateName), c.downloaded ? 1u : 0u);
        EXPECT_EQ(SetupRuns(agent).size(), c.installed ? 1u : 0u);
        EXPECT_EQ(FileExists(agent.InProd(kUpdateName)), c.downloaded && !c.installed)
            << "a declined install leaves the update; an install attempt deletes it";
        // The installed version reads 200 only after a successful update; every other outcome
        // leaves it at 100.
        EXPECT_EQ(r.Value("version"), c.result ? "200" : "100");
        // A running product counts its first start, plus one more when it is restarted (the bool
        // adds 0 or 1). The user-requested cycle therefore expects 2, "answered No" expects 1, and
        // a product that was never running expects 0.
        const size_t starts = c.productRunning ? 1u + c.restarted : 0u;
        EXPECT_EQ(product.Starts(starts).size(), starts);
        EXPECT_TRUE(agent.TrapRuns().empty());
    }
}

// Update information that lacks either the download location or the file name stops the update
// before any question is asked.
TEST(StubAUPerform, NothingHappensWithoutALocationOrAName)
{
    // The first text has no DownloadURL_UPDATE and the second has no NameOfUpdateFile. Both still
    // request a confirmation, so an empty list of boxes shows that the run stopped early.
    for (const char* info : {"[NewSetup]\r\nNameOfUpdateFile=upd.exe\r\nRequestConfirmationBeforeDownload=1\r\n",
                             "[NewSetup]\r\nDownloadURL_UPDATE=http://127.0.0.1:1/x\r\nRequestConfirmationBeforeDownload=1\r\n"}) {
        SCOPED_TRACE(info);
        AgentFolder agent("none");
        agent.WriteInfo(info);
        const StepResult r = agent.RunStep("update", {}, {});
        EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_TRUE(r.notifications.empty());
        // An exact match: no message may come between START and END.
        EXPECT_EQ(agent.LogMessages(), (std::vector<std::string>{"PerformAutoUpdate() - START",
                                                                 "PerformAutoUpdate() - END    Result=FALSE"}));
    }
}

} // namespace

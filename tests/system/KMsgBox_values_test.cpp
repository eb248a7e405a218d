// The values that the built program inserts into its boxes (a path, a setup file name, a URL, the
// product's name) are shown as written, whatever of the box's mark-up they hold: each value here holds
// "\n", "\t", "<B>", "</B>" and "<P>", and the box's pane must show it letter for letter, while the
// texts around it keep their own mark-up.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "StubAURoad.h"
#include "StubSetupSystem.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// The value that StubSetup_fixtures.py and the agent's row put into the boxes.
constexpr char kValue[] = "new\\tab<B>b</B><P>p";

// Runs a setup file of the fixtures to its end, closing its boxes; their pane texts.
std::vector<std::string> SetupBoxes(const char* package)
{
    SystemRun run("boxvalue");
    const std::string setup = run.CopyIn(SystemRun::Fixture(std::string("StubSetupSystem\\") + package));
    const SetupOutcome out = RunSetupFile(run, setup, SetupStart());
    EXPECT_TRUE(out.ended);
    EXPECT_NE(out.exitCode, std::optional<DWORD>(0));
    std::vector<std::string> panes;
    for (const SeenBox& box : out.boxes)
        panes.push_back(box.text);
    return panes;
}

// An installed agent whose update information names the product with the value; the question before
// the download, answered No.
std::vector<std::string> AgentBoxes()
{
    road::Road r("BoxValues");
    r.WriteOriginal("", 0);
    road::Offer offer;
    offer.confirmDownload = true;
    r.Serve(offer);
    std::string info = r.InfoText(offer);
    const std::string named = "ProgramName=Product Six";
    info.replace(info.find(named), named.size(), std::string("ProgramName=") + kValue);
    EXPECT_TRUE(r.Served().Put(road::kInfoName, info));
    if (r.Start() == 0) {
        ADD_FAILURE() << "the agent did not start";
        return {};
    }
    EXPECT_EQ(r.Command(AU_SetStopCountdown, 3), 0);
    const std::string pane = r.Answer("No");
    EXPECT_TRUE(r.WaitLog("PerformAutoUpdate() - END"));
    return {pane};
}

TEST(KMsgBoxValues, BoxesShowTheValuesTheyInsertAsWritten)
{
    const std::string value = kValue;
    struct Case {
        const char* box;
        std::function<std::vector<std::string>()> run;
        std::string shown;  // what the pane must hold, the value among its own text
    };
    const Case cases[] = {
        {"a file of the package that cannot be saved: its path", [] { return SetupBoxes("boxpath.exe"); },
         "\\" + value + ".txt\r\n\r\nUnable to save Extracted File!\r\n\r\n"},
        {"a web package's setup file name that is no plain name", [] { return SetupBoxes("boxname.exe"); },
         "Invalid setup file name: " + value + ".exe"},
        {"a web package's source URL that no server answers", [] { return SetupBoxes("boxurl.exe"); },
         "http://127.0.0.1:1/" + value + "/Setup.exe"},
        {"the agent's question before the download: the product's name", AgentBoxes,
         "Download " + value + "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        const std::vector<std::string> panes = c.run();
        ASSERT_EQ(panes.size(), 1u);
        EXPECT_NE(panes[0].find(c.shown), std::string::npos) << panes[0];
    }
}

} // namespace

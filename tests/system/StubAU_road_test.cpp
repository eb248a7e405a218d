// The whole road of an installed agent: started as a product starts it, it checks, asks, downloads,
// shuts the product down, installs the update, records the new version, restarts the product and
// itself; silently in the background; with an announcement instead of an update; and stopped just
// before the tick of a check that it asked for. Each test has its own agent, program folder, TEMP and served
// folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Common.h"
#include "StubAURoad.h"
#include "StubSettings.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace road;

namespace {

constexpr char kNoOverrides[] = "|255|255|255|255|255|255|255|255|";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool NoWorkFolder(const Road& r)
{
    for (const std::string& entry : r.TempEntries())
        if (entry.rfind("SETUP_", 0) == 0)
            return false;
    return true;
}

// A seconds timestamp written by the agent during this test.
void ExpectRecent(int64_t value, const char* what)
{
    const int64_t now = GetNowSeconds();
    EXPECT_GT(value, now - 300) << what;
    EXPECT_LE(value, now + 5) << what;
}

TEST(StubAURoad, ConfirmedUpdateInstallsRestartsTheProductAndTellsTheMonitor)
{
    Road r("RoadGood");
    r.WriteOriginal("", -1);  // no scheduled check: the test attaches its monitor first
    Offer offer;
    offer.confirmDownload = offer.confirmInstall = offer.informFinish = offer.restart = true;
    r.Serve(offer);
    ASSERT_TRUE(r.StartProduct());
    Monitor monitor;
    ASSERT_NE(r.Start(), 0u);
    ASSERT_TRUE(r.Plain(monitor.Switch()));
    // A stop countdown pending when the check begins, as the plain agent's "/TEST=" leaves one for a
    // copy that it started: the check runs to its end, and the agent then ends instead of restarting
    // itself.
    EXPECT_EQ(r.Command(AU_SetStopCountdown, 6), 0);
    ASSERT_TRUE(r.Plain("/TEST=1"));

    // The question before the download: the information is in, the update not yet.
    std::optional<ForeignMsgBox> box = r.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Caption(), "Question");
    EXPECT_TRUE(Contains(box->PaneText(), "Download Product Six?")) << box->PaneText();
    EXPECT_TRUE(Contains(box->PaneText(), "You are asked again before it installs.")) << box->PaneText();
    EXPECT_EQ(r.Command(AU_GetPhase, 0), AUPhase_InfoDownload);
    EXPECT_EQ(r.Command(AU_GetVersionOriginal, 0), 5);
    EXPECT_EQ(r.Command(AU_GetVersionNew, 0), 6);
    EXPECT_EQ(r.OriginalValue("Stamp"), kStampOffered) << "the stamp is written before the offer";
    ASSERT_TRUE(box->Press("Yes"));
    box->WaitGone(10000);

    // The question before the install: the update is in the program folder, the product still runs.
    box = r.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(Contains(box->PaneText(), "Install Product Six now?")) << box->PaneText();
    EXPECT_EQ(r.Command(AU_GetPhase, 0), AUPhase_UpdateDownload);
    EXPECT_TRUE(r.InProgram(kUpdateName));
    EXPECT_TRUE(r.ProductRunning());
    ASSERT_TRUE(box->Press("Yes"));
    box->WaitGone(10000);

    // The final message with the restart question: installed, the new version recorded.
    box = r.WaitBox(60000);
    ASSERT_TRUE(box);
    EXPECT_TRUE(Contains(box->PaneText(), "Product Six is installed.")) << box->PaneText();
    EXPECT_TRUE(Contains(box->PaneText(), "Start it again?")) << box->PaneText();
    EXPECT_EQ(r.Command(AU_GetPhase, 0), AUPhase_Install);
    EXPECT_EQ(r.Command(AU_GetVersionOriginal, 0), 6);
    EXPECT_FALSE(r.ProductRunning()) << "the product was not closed";
    ASSERT_TRUE(box->Press("Yes"));
    ASSERT_TRUE(r.WaitCopyEnd(30000)) << "the stop countdown did not end the agent";

    // The server: the information, the size query of the update, the update.
    EXPECT_EQ(r.DownloadGets(kInfoName), 1u);
    EXPECT_EQ(r.SizeQueries(kUpdateName), 1u);
    EXPECT_EQ(r.DownloadGets(kUpdateName), 1u);
    // The setup program of the update ran once, tied to this agent's update information.
    const std::vector<VizavaRun> runs = r.SetupRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].marker, "update6");
    EXPECT_EQ(runs[0].ArgValue("/OriginalInfoFile="), r.InfoPath());
    EXPECT_EQ(runs[0].CountArgs("/AutoUpdateProg"), 1);
    EXPECT_TRUE(runs[0].ended && runs[0].exitCode == 0);
    // The product: closed by WM_CLOSE, then started again by its quoted path.
    const std::vector<ProductStart> starts = r.ProductStarts(2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].events, (std::vector<std::string>{"close:closing", "end"}));
    EXPECT_EQ(starts[1].commandLine, "\"" + r.ProductPath() + "\"");
    // The settings: the new version, the stamp and both times.
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 6);
    EXPECT_EQ(r.OriginalValue("Stamp"), kStampOffered);
    ExpectRecent(r.OriginalValue("ProbeSecondsLast"), "ProbeSecondsLast");
    ExpectRecent(r.OriginalValue("ReAskSecondsLast"), "ReAskSecondsLast");
    // The update file and the work folder are gone.
    EXPECT_FALSE(r.InProgram(kUpdateName));
    EXPECT_TRUE(NoWorkFolder(r));

    const std::vector<std::string> log = r.Log();
    for (const std::string& line :
         {std::string("GetOkToPerformAU = 6 - OK"), std::string("PerformAutoUpdate() - START"),
          "Shut Down Process() - START  (" + r.ProductPath() + ")  Method: Using WM_CLOSE",
          std::string("Shut Down Process() - END"), std::string("PerformAutoUpdate() - END    Result=TRUE"),
          std::string(".. ReStartAutoUpdateExe() - Start"), std::string(".. ReStartAutoUpdateExe() - End")})
        EXPECT_TRUE(Has(log, line)) << line;
    EXPECT_TRUE(Starting(log, ".. WinExec - ").empty()) << "restarted while a stop was pending";

    const std::vector<std::string> expected = {"50:wnd", "51:1125", "40:1", "40:2", "41:1",
                                               "41:2",   "42:1",    "42:2", "43:0"};
    EXPECT_EQ(monitor.Notes(), expected);
}

TEST(StubAURoad, AfterTheUpdateAFreshAgentTakesOver)
{
    Road r("RoadFresh");
    r.WriteOriginal("", 0);  // one check, on the first tick
    r.Serve(Offer());
    const DWORD first = r.Start();
    ASSERT_NE(first, 0u);
    const HWND firstWindow = r.CopyWindow();

    // The old copy starts the plain agent, which waits 10 s before it makes the new copy.
    ASSERT_TRUE(r.WaitLog(".. WinExec - ", 60000));
    const ProcessRef old = OpenProcessById(first);
    ASSERT_TRUE(!old.Valid() || r.Run().WaitOrKill(old, 15000)) << "the updated agent did not end";
    const ProcessRef fresh = r.Agent().CopyProcess(30000);
    ASSERT_TRUE(fresh.Valid()) << "no fresh copy";
    EXPECT_NE(fresh.Id(), first);
    const HWND freshWindow = r.Agent().WaitCopyWindow(10000);
    ASSERT_NE(freshWindow, nullptr);
    EXPECT_NE(freshWindow, firstWindow);

    EXPECT_EQ(Starting(r.Log(), ".. WinExec - ").size(), 1u);
    EXPECT_TRUE(r.LogHas(".. WinExec - \"" + r.Agent().PlainPath() + "\" /_ZZ=99 /WAIT=10 /TRANSIENT=" + kNoOverrides));
    EXPECT_TRUE(r.LogHas(".. PostMessage(WM_DESTROY)"));
    EXPECT_TRUE(r.LogHas("Wait 10 SEC"));
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 6);
    ASSERT_EQ(r.SetupRuns().size(), 1u);

    // The fresh copy's own first check finds the offer it acted on (same stamp, no re-ask interval),
    // and it stops on request.
    ASSERT_TRUE(r.WaitLog("GetOkToPerformAU = 2 - Too early for retesting", 30000)) << r.LogDump();
    ASSERT_TRUE(r.Plain("/STOP=0"));
    ASSERT_TRUE(r.Run().WaitOrKill(fresh, 15000));
    EXPECT_TRUE(r.Agent().WaitCopyFileGone(15000));
    EXPECT_EQ(r.SetupRuns().size(), 1u);
}

TEST(StubAURoad, BackgroundUpdateShowsNothing)
{
    Road r("RoadSilent");
    r.WriteOriginal("", 0);
    Offer offer;
    offer.background = offer.restart = true;
    r.Serve(offer);
    ASSERT_TRUE(r.StartProduct());
    ASSERT_NE(r.Start(), 0u);
    const DWORD copy = r.CopyPid();
    ShownWindowWatch watch([copy](HWND wnd) { return ProcessOf(wnd) == copy; });
    // Before the first tick: after the update the agent ends instead of restarting itself.
    EXPECT_EQ(r.Command(AU_SetStopCountdown, 3), 0);
    ASSERT_TRUE(r.WaitCopyEnd(60000));
    watch.Stop();

    EXPECT_TRUE(watch.Seen().empty()) << watch.Seen().front();
    const std::vector<VizavaRun> runs = r.SetupRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].show, "0") << "the setup program of a background update starts hidden";
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 6);
    // No question, and the product is back without one.
    const std::vector<ProductStart> starts = r.ProductStarts(2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].commandLine, "\"" + r.ProductPath() + "\"");
    EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=TRUE"));
    EXPECT_TRUE(NoWorkFolder(r));
}

TEST(StubAURoad, AnnouncementIsShownAndCountsAsInstalled)
{
    Road r("RoadInform");
    r.WriteOriginal("", 0);
    Offer offer;
    offer.announce = true;
    r.Serve(offer);
    ASSERT_NE(r.Start(), 0u);

    WindowQuery query;
    query.className = "KRichEditBox";
    query.processId = r.CopyPid();
    query.visibleOnly = true;
    const HWND inform = WaitForTopWindow(query, 30000);
    ASSERT_NE(inform, nullptr) << "no announcement window";
    EXPECT_EQ(TextOf(inform), "New Version");
    bool textShown = false;
    for (const ChildInfo& child : ChildrenOf(inform))
        textShown = textShown || Contains(child.text, "Product 6 is out");
    EXPECT_TRUE(textShown);
    EXPECT_EQ(r.Command(AU_GetPhase, 0), AUPhase_UpdateDownload);
    SendClose(inform);
    ASSERT_TRUE(WaitWindowGone(inform, 10000));

    ASSERT_TRUE(r.WaitLog("PerformAutoInform() - END TRUE", 10000));
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 6);
    EXPECT_EQ(r.OriginalValue("Stamp"), kStampOffered);
    EXPECT_TRUE(r.InProgram(kInformName));
    EXPECT_TRUE(r.SetupRuns().empty());
    EXPECT_TRUE(Starting(r.Log(), ".. WinExec - ").empty());
    EXPECT_EQ(r.DownloadGets(kUpdateName), 0u);
    ASSERT_TRUE(r.Stop());
}

TEST(StubAURoad, StopDueInTheTickOfACheckEndsTheAgentWithoutTheCheck)
{
    // A check is asked for, and the stop comes before its tick: the tick that finds the countdown at 0
    // ends the agent and runs no check.
    Road r("RoadStopCheck");
    r.WriteOriginal("", -1);
    Offer nothingNewer;
    nothingNewer.versionNew = 5;
    r.Serve(nothingNewer);
    ASSERT_NE(r.Start(), 0u);
    ASSERT_TRUE(r.Plain("/TEST=0"));
    EXPECT_EQ(r.Command(AU_SetStopCountdown, 0), 0);
    ASSERT_TRUE(r.WaitCopyEnd(30000)) << "the agent did not end";
    EXPECT_EQ(r.DownloadGets(kInfoName), 0u) << "the update information was fetched after the stop" << r.LogDump();
}

} // namespace

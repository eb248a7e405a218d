// An update install that the user cancels by closing the agent's window while the update is being
// extracted: nothing of the update is started, its version is not recorded, no work folder is left in
// TEMP, the product that the update closed comes back, and the agent goes on with its window hidden.
// A stop in the same place (an uninstaller's "/STOP=0", or a monitor's wm_ShutDown) leaves the same,
// and the agent ends within seconds.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "StubAURoad.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "WindowDriver.h"

using namespace testing_support;
using namespace road;

namespace {

// Serves a large update (installed in the background when asked), starts the product and the agent,
// and waits until the update's extraction fills the work folder; what is to come then (a close, a
// stop) must not find the update installed already.
void StartALargeUpdateAndAwaitItsExtraction(Road& r, bool background, const char* what)
{
    r.WriteOriginal("", 0);
    Offer offer;
    offer.updateFixture = "ProductUpdateLarge.exe";
    offer.background = background;
    offer.restart = true;
    r.Serve(offer);
    ASSERT_TRUE(r.StartProduct("close"));
    ASSERT_NE(r.Start(), 0u);

    const DWORD start = GetTickCount();
    while (!HasWorkFolder(r, "\\large.bin")) {
        ASSERT_LT(GetTickCount() - start, 60000u) << "the install did not begin\n" << r.LogDump();
        ASSERT_FALSE(r.LogHas("PerformAutoUpdate() - END    Result=TRUE")) << "installed before the " << what;
        Sleep(20);
    }
}

// Nothing of the update was started or recorded or left, and the product that it closed came back.
void ExpectNothingInstalledAndTheProductBack(Road& r)
{
    EXPECT_TRUE(r.SetupRuns().empty()) << "the update's setup program was started";
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5) << "the update's version was recorded";
    EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE")) << r.LogDump();
    EXPECT_FALSE(HasWorkFolder(r)) << "a work folder is left in TEMP";
    EXPECT_FALSE(r.InProgram(kUpdateName));
    const std::vector<ProductStart> starts = r.ProductStarts(2);
    ASSERT_EQ(starts.size(), 2u) << "the product closed for the update did not come back\n" << r.LogDump();
    EXPECT_EQ(starts[0].events, (std::vector<std::string>{"close:closing", "end"}));
    EXPECT_EQ(starts[1].commandLine, "\"" + r.ProductPath() + "\"");
}

TEST(StubAURoadCancel, AnInstallCancelledByACloseRecordsNothingAndLeavesNoWorkFolder)
{
    Road r("RoadCancel");
    ASSERT_NO_FATAL_FAILURE(StartALargeUpdateAndAwaitItsExtraction(r, false, "close"));
    SendClose(r.CopyWindow());

    ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END", 60000)) << r.LogDump();
    // The agent stays, hidden again as it was before the update: no empty bar is left on the screen.
    const HWND window = r.CopyWindow();
    ASSERT_NE(window, nullptr) << "the agent ended with the cancelled install";
    EXPECT_FALSE(IsWindowVisible(window)) << "the agent's window stays shown after the cancelled install";
    ExpectNothingInstalledAndTheProductBack(r);
    ASSERT_TRUE(r.Stop());
}

// A background update of a large package; the stop comes as its work folder fills.
void StopDuringTheExtraction(const char* agent, bool byMonitor)
{
    Road r(agent);
    ASSERT_NO_FATAL_FAILURE(StartALargeUpdateAndAwaitItsExtraction(r, true, "stop"));
    if (byMonitor)
        ASSERT_TRUE(PostMessageA(r.CopyWindow(), wm_ShutDown, 0, 0));
    else
        ASSERT_TRUE(r.Plain("/STOP=0")) << "the stop was not delivered";

    EXPECT_TRUE(r.WaitCopyEnd(15000)) << "the agent did not end within seconds of the stop\n" << r.LogDump();
    ExpectNothingInstalledAndTheProductBack(r);
}

TEST(StubAURoadCancel, AStopDuringTheExtractionInstallsNothingAndEndsTheAgent)
{
    SideBySide({
        {"/STOP=0 through the plain agent", [] { StopDuringTheExtraction("StopExtract", false); }},
        {"wm_ShutDown with countdown 0 from a monitor", [] { StopDuringTheExtraction("StopExtractMsg", true); }},
    });
}

} // namespace

// An update install that the user cancels by closing the agent's window while the update is being
// extracted: nothing of the update is started, its version is not recorded, no work folder is left in
// TEMP, the product that the update closed comes back, and the agent goes on with its window hidden.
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

bool HasWorkFolder(const Road& r, const std::string& withFile = "")
{
    for (const std::string& entry : r.TempEntries())
        if (entry.rfind("SETUP_", 0) == 0 &&
            (withFile.empty() || (entry.size() > withFile.size() &&
                                  entry.compare(entry.size() - withFile.size(), std::string::npos, withFile) == 0)))
            return true;
    return false;
}

TEST(StubAURoadCancel, AnInstallCancelledByACloseRecordsNothingAndLeavesNoWorkFolder)
{
    Road r("RoadCancel");
    r.WriteOriginal("", 0);
    Offer offer;
    offer.updateFixture = "ProductUpdateLarge.exe";
    offer.restart = true;
    r.Serve(offer);
    ASSERT_TRUE(r.StartProduct("close"));
    ASSERT_NE(r.Start(), 0u);

    const DWORD start = GetTickCount();
    while (!HasWorkFolder(r, "\\large.bin")) {
        ASSERT_LT(GetTickCount() - start, 60000u) << "the install did not begin\n" << r.LogDump();
        ASSERT_FALSE(r.LogHas("PerformAutoUpdate() - END    Result=TRUE")) << "installed before the close";
        Sleep(20);
    }
    SendClose(r.CopyWindow());

    ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END", 60000)) << r.LogDump();
    EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE")) << r.LogDump();
    // The agent stays, hidden again as it was before the update: no empty bar is left on the screen.
    const HWND window = r.CopyWindow();
    ASSERT_NE(window, nullptr) << "the agent ended with the cancelled install";
    EXPECT_FALSE(IsWindowVisible(window)) << "the agent's window stays shown after the cancelled install";
    EXPECT_TRUE(r.SetupRuns().empty()) << "the update's setup program was started";
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5) << "the update's version was recorded";
    EXPECT_FALSE(HasWorkFolder(r)) << "a work folder is left in TEMP";
    EXPECT_FALSE(r.InProgram(kUpdateName));
    const std::vector<ProductStart> starts = r.ProductStarts(2);
    ASSERT_EQ(starts.size(), 2u) << "the product closed for the update did not come back\n" << r.LogDump();
    EXPECT_EQ(starts[0].events, (std::vector<std::string>{"close:closing", "end"}));
    EXPECT_EQ(starts[1].commandLine, "\"" + r.ProductPath() + "\"");
    ASSERT_TRUE(r.Stop());
}

} // namespace

// The roads of an installed agent that go wrong: update information missing, garbage or a web portal's
// page; an update cut short beside an older one; a product that will not close; a user who declines at
// each question; an update or announcement offered under the name of the product's program; a
// user-requested check that finds nothing newer. Each row says what must stay as it was. Each row has its own agent, program folder,
// TEMP and served folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "StandInRecord.h"
#include "StubAURoad.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace road;

namespace {

constexpr char kLastGoodInfo[] = "[NewSetup]\r\nVersionNew=5\r\nStamp=7\r\n";
constexpr char kAskBeforeCheck[] = "/TRANSIENT=|1|255|255|255|255|255|255|255|";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int SecondsOf(const std::string& stampedMessage)
{
    // "dd/mm/yy HH:NN:SS message"
    const int h = std::atoi(stampedMessage.substr(9, 2).c_str());
    const int m = std::atoi(stampedMessage.substr(12, 2).c_str());
    const int s = std::atoi(stampedMessage.substr(15, 2).c_str());
    return (h * 60 + m) * 60 + s;
}

struct Row {
    const char* what;
    const char* agent;
    std::function<void(Road&)> arrange;  // settings, served files, product, anything left from before
    std::function<void(Road&)> act;      // starts the agent and drives it to the end of its step
    std::function<void(Road&)> check;    // what must hold afterwards
};

// The information is missing, garbage or a portal page: nothing is decided, the last good
// information stays, and the check still counts (the next one waits an interval).
Row BadInformation(const char* what, const char* agent, std::function<void(Road&)> serve)
{
    return {what, agent,
            [serve](Road& r) {
                r.WriteOriginal("", 0);
                WriteBytes(r.InfoPath(), kLastGoodInfo);
                serve(r);
            },
            [](Road& r) {
                ASSERT_NE(r.Start(), 0u);
                ASSERT_TRUE(r.WaitLog("GetOkToPerformAU = "));
            },
            [](Road& r) {
                EXPECT_TRUE(r.LogHas("GetOkToPerformAU = 0 - Error downloading .INFO file"));
                EXPECT_EQ(ReadBytes(r.InfoPath()), kLastGoodInfo);
                EXPECT_GT(r.OriginalValue("ProbeSecondsLast"), 0);
                EXPECT_EQ(r.OriginalValue("Stamp"), -999);
                EXPECT_FALSE(r.WaitBox(500)) << "a box outside a user-requested cycle";
            }};
}

Offer Confirming(bool download, bool install)
{
    Offer o;
    o.confirmDownload = download;
    o.confirmInstall = install;
    return o;
}

// A fetched file offered under the name of the product's program: the offer is made (its size
// matches), nothing is fetched or installed, the program stays as it was, byte for byte.
void ExpectNameRefused(Road& r, const std::string& end)
{
    EXPECT_TRUE(r.LogHas("GetOkToPerformAU = 6 - OK")) << r.LogDump();
    EXPECT_TRUE(r.LogHas("Refused file name: Product.exe")) << r.LogDump();
    EXPECT_TRUE(r.LogHas(end)) << r.LogDump();
    EXPECT_EQ(r.DownloadGets("Product.exe"), 0u);
    EXPECT_TRUE(ReadBytes(r.ProductPath()) == ReadBytes(ProductStandInPath())) << "the product's program changed";
    EXPECT_TRUE(r.SetupRuns().empty());
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
    for (const std::string& entry : FolderEntries(r.Run().ProgramDir()))
        EXPECT_EQ(entry.find(".download"), std::string::npos) << entry;
}

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        BadInformation("information missing (404)", "Bad404", [](Road&) {}),
        BadInformation("information is binary data", "BadBinary",
                       [](Road& r) { r.Served().Put(kInfoName, std::string("\x00\x01\xFF[NewSetup]\x00\x7F", 15)); }),
        BadInformation("information is a portal's page", "BadPortal", [](Road& r) {
            r.Served().Put(kInfoName, "<html><head><title>Welcome to Hotel WiFi</title></head>"
                                      "<body><form>Please sign in to continue.</form></body></html>");
        }),
        {"information missing in a user-requested cycle: the 404 text is shown", "Bad404Cycle",
         [](Road& r) {
             r.WriteOriginal("", -1);
             WriteBytes(r.InfoPath(), kLastGoodInfo);
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             ASSERT_TRUE(r.Plain("/TEST=2"));
             // A user-requested cycle always asks first.
             EXPECT_TRUE(Contains(r.Answer("Yes"), "Look for a new Product Five?"));
             std::optional<ForeignMsgBox> box = r.WaitBox();
             ASSERT_TRUE(box);
             EXPECT_EQ(box->Caption(), "Failure");
             EXPECT_TRUE(Contains(box->PaneText(), "404 File Not Found...")) << box->PaneText();
             EXPECT_TRUE(Contains(box->PaneText(), r.Served().Url() + "/" + kInfoName)) << box->PaneText();
             box->Press("OK");
             box->WaitGone(10000);
         },
         [](Road& r) {
             EXPECT_TRUE(r.LogHas("GetOkToPerformAU = 0 - Error downloading .INFO file"));
             EXPECT_EQ(ReadBytes(r.InfoPath()), kLastGoodInfo);
         }},
        {"update cut short, an older valid update left from a declined install", "BadCut",
         [](Road& r) {
             r.WriteOriginal("", 0);
             Offer o;
             o.url = r.Served().Url("cut=20000");
             r.Serve(o);
             CopyFileA(Fixture(kUpdateName).c_str(), r.Run().InProgram(kUpdateName).c_str(), FALSE);
             r.StartProduct();
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END"));
         },
         [](Road& r) {
             EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE"));
             EXPECT_TRUE(r.SetupRuns().empty()) << "installed";
             EXPECT_TRUE(r.ProductRunning());
             EXPECT_TRUE(r.ProductStarts(1)[0].events.empty()) << "the product was disturbed";
             EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
             // The offer waits for the re-ask interval.
             EXPECT_EQ(r.OriginalValue("Stamp"), kStampOffered);
             EXPECT_GT(r.OriginalValue("ReAskSecondsLast"), 0);
             for (const std::string& entry : FolderEntries(r.Run().ProgramDir()))
                 EXPECT_EQ(entry.find(".download"), std::string::npos) << entry;
         }},
        {"product ignores WM_CLOSE: installed after the wait for its end, not restarted", "BadNoClose",
         [](Road& r) {
             r.WriteOriginal("", 0);
             Offer o;
             o.restart = true;
             r.Serve(o);
             r.StartProduct("noclose");
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             EXPECT_EQ(r.Command(AU_SetStopCountdown, 3), 0);
             ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END", 60000));  // after the 30 s wait
         },
         [](Road& r) {
             EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=TRUE"));
             EXPECT_EQ(r.SetupRuns().size(), 1u);
             EXPECT_EQ(r.OriginalValue("VersionOriginal"), 6);
             const std::vector<ProductStart> starts = r.ProductStarts(2);
             ASSERT_EQ(starts.size(), 1u) << "restarted a product that never stopped";
             EXPECT_EQ(starts[0].events, std::vector<std::string>{"close:ignored"});
             const std::vector<std::string> stamped = r.Log(true);
             int from = -1, to = -1;
             for (const std::string& m : stamped) {
                 if (Contains(m, "Shut Down Process() - START"))
                     from = SecondsOf(m);
                 if (Contains(m, "Shut Down Process() - END"))
                     to = SecondsOf(m);
             }
             EXPECT_GE(to - from, 29) << "did not wait for the product";
             EXPECT_LE(to - from, 32) << "waited past the 30 seconds";
         }},
        {"product to be closed by the user: OK asks again, Cancel abandons", "BadMsgBox",
         [](Road& r) {
             r.WriteOriginal("", -1);
             Offer o;
             o.method = "Issue a Message Box";
             r.Serve(o);
             r.StartProduct("noclose");
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             ASSERT_TRUE(r.Plain("/TEST=1"));
             std::optional<ForeignMsgBox> box = r.WaitBox();
             ASSERT_TRUE(box);
             EXPECT_EQ(box->Caption(), "Note");
             EXPECT_TRUE(Contains(box->PaneText(), "Please close Product.exe.")) << box->PaneText();
             box->Press("OK");
             box->WaitGone(10000);
             EXPECT_TRUE(Contains(r.Answer("Cancel"), "Please close Product.exe.")) << "not asked again";
             ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END"));
             ASSERT_TRUE(r.Stop()) << "the agent did not stop on /STOP=";
         },
         [](Road& r) {
             EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE"));
             EXPECT_TRUE(r.SetupRuns().empty());
             EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
             EXPECT_TRUE(r.ProductRunning());
         }},
        {"user declines before the check: asked again at the next tick", "DeclineCheck",
         [](Road& r) {
             r.WriteOriginal("", 60);
             r.Serve(Offer());
         },
         [](Road& r) {
             ASSERT_NE(r.Start(kAskBeforeCheck), 0u);
             EXPECT_TRUE(Contains(r.Answer("No"), "Look for a new Product Five?"));
             EXPECT_EQ(r.OriginalValue("ProbeSecondsLast"), -999);
             EXPECT_TRUE(Contains(r.Answer("No", 5000), "Look for a new Product Five?")) << "not asked again";
             EXPECT_EQ(r.Command(AU_SetProbeSecondsInterval, -1), 0);
         },
         [](Road& r) {
             EXPECT_EQ(r.OriginalValue("ProbeSecondsLast"), -999);
             EXPECT_EQ(r.DownloadGets(kInfoName), 0u);
             EXPECT_TRUE(Starting(r.Log(), "GetOkToPerformAU").empty());
         }},
        {"user declines before the download", "DeclineDownload",
         [](Road& r) {
             r.WriteOriginal("", 0);
             r.Serve(Confirming(true, false));
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             EXPECT_EQ(r.Command(AU_SetStopCountdown, 3), 0);
             EXPECT_TRUE(Contains(r.Answer("No"), "Download Product Six?"));
             ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END"));
         },
         [](Road& r) {
             EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE"));
             EXPECT_EQ(r.SizeQueries(kUpdateName), 1u);
             EXPECT_EQ(r.DownloadGets(kUpdateName), 0u) << "downloaded after No";
             EXPECT_FALSE(r.InProgram(kUpdateName));
             EXPECT_EQ(r.OriginalValue("Stamp"), kStampOffered);
         }},
        {"user declines before the install", "DeclineInstall",
         [](Road& r) {
             r.WriteOriginal("", 0);
             r.Serve(Confirming(false, true));
             r.StartProduct();
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             EXPECT_EQ(r.Command(AU_SetStopCountdown, 3), 0);
             EXPECT_TRUE(Contains(r.Answer("No"), "Install Product Six now?"));
             ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END"));
         },
         [](Road& r) {
             EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE"));
             EXPECT_TRUE(r.InProgram(kUpdateName)) << "the downloaded update is kept";
             EXPECT_TRUE(r.ProductRunning());
             EXPECT_TRUE(r.ProductStarts(1)[0].events.empty());
             EXPECT_TRUE(r.SetupRuns().empty());
             EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
         }},
        {"a genuine update offered under the product's program name: refused, the program untouched",
         "BadUpdateName",
         [](Road& r) {
             r.WriteOriginal("", 0);
             Offer o;
             o.name = "Product.exe";
             r.Serve(o);
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             EXPECT_EQ(r.Command(AU_SetStopCountdown, 3), 0);
             ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END"));
         },
         [](Road& r) { ExpectNameRefused(r, "PerformAutoUpdate() - END    Result=FALSE"); }},
        {"a genuine announcement offered under the product's program name: refused, the program untouched",
         "BadInformName",
         [](Road& r) {
             r.WriteOriginal("", 0);
             Offer o;
             o.announce = true;
             o.name = "Product.exe";
             r.Serve(o);
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             ASSERT_TRUE(r.WaitLog("PerformAutoInform() - END")) << "an announcement window holds the step";
         },
         [](Road& r) { ExpectNameRefused(r, "PerformAutoInform() - END FALSE"); }},
        {"a user-requested check finds nothing newer: s21, in developer mode with the code and reason",
         "NothingNewer",
         [](Road& r) {
             r.WriteOriginal("", -1);
             Offer o;
             o.versionNew = 5;
             r.Serve(o);
             r.Run().SetEnv("DVX", "706");
         },
         [](Road& r) {
             ASSERT_NE(r.Start(), 0u);
             ASSERT_TRUE(r.Plain("/TEST=2"));
             EXPECT_TRUE(Contains(r.Answer("Yes"), "Look for a new Product Five?"));
             std::optional<ForeignMsgBox> box = r.WaitBox();
             ASSERT_TRUE(box);
             EXPECT_EQ(box->Caption(), "Note");
             const std::string text = box->PaneText();
             const std::string reason = "(3 - New version is not higher then old version)   ";
             EXPECT_EQ(text.rfind("No update for ", 0), 0u) << text;
             EXPECT_TRUE(EndsWithText(reason, text, false)) << text;
             box->Press("OK");
             box->WaitGone(10000);
         },
         [](Road& r) {
             EXPECT_TRUE(r.LogHas("GetOkToPerformAU = 3 - New version is not higher then old version"));
             EXPECT_EQ(r.DownloadGets(kUpdateName), 0u);
             EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
         }},
    };
    return rows;
}

class StubAUBadRoads : public testing::TestWithParam<Row> {};

TEST_P(StubAUBadRoads, WhatMustStayAsItWas)
{
    const Row& row = GetParam();
    Road r(row.agent);
    row.arrange(r);
    row.act(r);
    if (HasFatalFailure())
        return;
    // The agent still ends: on request, or by the countdown the row set.
    EXPECT_TRUE(r.CopyWindow() ? r.Stop() : r.WaitCopyEnd());
    row.check(r);
}

INSTANTIATE_TEST_SUITE_P(Rows, StubAUBadRoads, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.agent); });

} // namespace

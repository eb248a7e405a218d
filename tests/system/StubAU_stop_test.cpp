// A close or a stop that reaches an installed agent while it checks, asks or restarts, on the built
// program: a close from the check's first question to the update's start cancels the update (the
// agent stays, hidden); a stop keeps an install that has not started from starting and ends the agent;
// a stop given while the successor of an updated agent waits ends that successor too; a stop closes
// what waits for a user who is not there. Every row has its own agent, program folder, TEMP and served
// folder, and the rows run side by side, each on a thread of its own. A bad server (silent, or sending
// without end) neither holds a stop nor fills the disk, and no check starts after a stop.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "StubAURoad.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace road;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The size of a file, -1 when there is none.
int64_t FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Processes that run the agent's plain file or its copy.
size_t AgentProcesses(Road& r)
{
    size_t n = 0;
    for (const ProcessEntry& p : ProcessesInFolder(r.Run().ProgramDir())) {
        const std::string image = UpperText(p.imagePath);
        n += image == UpperText(r.Agent().PlainPath()) || image == UpperText(r.Agent().CopyPath());
    }
    return n;
}

// The user closes the agent's window (hidden, as it stays while the agent asks).
void CloseAgentWindow(Road& r)
{
    const HWND wnd = r.CopyWindow();
    ASSERT_NE(wnd, nullptr);
    ASSERT_TRUE(PostMessageA(wnd, WM_CLOSE, 0, 0));
}

// What a close during a check must leave: no update fetched or installed, the product as it was (not
// asked to close), and the agent still there, its window hidden, asking nothing more.
void ExpectUpdateCancelled(Road& r)
{
    EXPECT_FALSE(r.WaitBox(3000)) << "a box after the close";
    EXPECT_EQ(r.DownloadGets(kUpdateName), 0u) << r.LogDump();
    EXPECT_TRUE(r.SetupRuns().empty());
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
    EXPECT_FALSE(r.InProgram(kUpdateName));
    EXPECT_TRUE(r.ProductRunning());
    const std::vector<ProductStart> starts = r.ProductStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].events.empty()) << "the product was asked to close";
    const HWND wnd = r.CopyWindow();
    EXPECT_NE(wnd, nullptr) << "the agent ended on a first close";
    EXPECT_FALSE(wnd && IsWindowVisible(wnd)) << "the agent's window stays shown";
    EXPECT_TRUE(r.Stop());
}

// The user closes the agent's window while its question (which holds question) waits, then agrees.
void CloseThenAgree(Road& r, const char* question)
{
    const std::optional<ForeignMsgBox> box = r.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(Contains(box->PaneText(), question)) << box->PaneText();
    ASSERT_NO_FATAL_FAILURE(CloseAgentWindow(r));
    Sleep(300);
    ASSERT_TRUE(box->Press("Yes"));
    box->WaitGone(10000);
}

// A check of an agent with a running product and an update on offer.
void Arrange(Road& r, const Offer& offer)
{
    r.WriteOriginal("", -1);  // no scheduled check: the row asks for one
    r.Serve(offer);
    ASSERT_TRUE(r.StartProduct());
    ASSERT_NE(r.Start(), 0u);
}

// ---- The rows ----

void CloseAtTheQuestionBeforeTheCheck()
{
    // A check that the user asks for begins with a question; the window is closed while it waits.
    Road r("CloseAtCheck");
    ASSERT_NO_FATAL_FAILURE(Arrange(r, Offer()));
    ASSERT_TRUE(r.Plain("/TEST=2"));
    ASSERT_NO_FATAL_FAILURE(CloseThenAgree(r, "Look for a new Product Five?"));
    ASSERT_TRUE(r.WaitLog("GetOkToPerformAU = ", 30000)) << r.LogDump();
    EXPECT_EQ(r.DownloadGets(kInfoName), 0u) << "the information was fetched after the close";
    ExpectUpdateCancelled(r);
}

void CloseAtTheQuestionBeforeTheDownload()
{
    Road r("CloseAtDownload");
    Offer offer;
    offer.confirmDownload = true;
    ASSERT_NO_FATAL_FAILURE(Arrange(r, offer));
    ASSERT_TRUE(r.Plain("/TEST=1"));
    ASSERT_NO_FATAL_FAILURE(CloseThenAgree(r, "Download Product Six?"));
    ASSERT_TRUE(r.WaitLog("PerformAutoUpdate() - END", 30000)) << r.LogDump();
    EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE"));
    ExpectUpdateCancelled(r);
}

// A close while the information is fetched: cue() tells when (polled), then the window is closed.
void CloseAroundTheInformation(const char* agent, std::function<bool(Road&)> cue)
{
    Road r(agent);
    ASSERT_NO_FATAL_FAILURE(Arrange(r, Offer()));
    ASSERT_TRUE(r.Plain("/TEST=1"));
    const DWORD begin = GetTickCount();
    while (!cue(r)) {
        ASSERT_LT(GetTickCount() - begin, 30000u) << "the information was not fetched" << r.LogDump();
        Sleep(2);
    }
    ASSERT_NO_FATAL_FAILURE(CloseAgentWindow(r));
    ASSERT_TRUE(r.WaitLog("GetOkToPerformAU = ", 30000)) << r.LogDump();
    ASSERT_TRUE(r.WaitLog("Download END:", 30000)) << r.LogDump();
    Sleep(2000);
    ExpectUpdateCancelled(r);
}

void StopAtTheQuestionBeforeTheInstall()
{
    // An uninstaller stops the agent while it asks; the user then agrees all the same (too late, when
    // the stop has closed the question already).
    Road r("StopAtInstall");
    Offer offer;
    offer.confirmInstall = true;
    offer.restart = true;
    ASSERT_NO_FATAL_FAILURE(Arrange(r, offer));
    ASSERT_TRUE(r.Plain("/TEST=1"));
    const std::optional<ForeignMsgBox> box = r.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(Contains(box->PaneText(), "Install Product Six now?")) << box->PaneText();
    ASSERT_TRUE(r.Plain("/STOP=0")) << "the stop was not delivered";
    box->Press("Yes");
    box->WaitGone(10000);
    EXPECT_TRUE(r.WaitCopyEnd(30000)) << "the agent did not end" << r.LogDump();
    EXPECT_TRUE(r.SetupRuns().empty()) << "installed after the stop";
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
    EXPECT_FALSE(r.InProgram(kUpdateName)) << "the fetched update stays";
    EXPECT_TRUE(r.ProductRunning());
    const std::vector<ProductStart> starts = r.ProductStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].events.empty()) << "the product was asked to close";
    EXPECT_EQ(AgentProcesses(r), 0u);
}

void StopWhileTheSuccessorWaits()
{
    // After an update the agent starts its successor (which makes its copy ten seconds later) and
    // ends. A stop given in between must end the successor too: no agent runs afterwards, or the stop
    // says that it was not delivered.
    Road r("StopSuccessorWaits");
    r.WriteOriginal("", -1);
    Offer offer;
    offer.background = true;
    r.Serve(offer);
    ASSERT_NE(r.Start(), 0u);
    ASSERT_TRUE(r.Plain("/TEST=1"));
    ASSERT_TRUE(r.WaitLog(".. PostMessage(WM_DESTROY)", 60000)) << r.LogDump();
    ASSERT_TRUE(r.WaitCopyEnd(30000)) << "the updated agent did not end" << r.LogDump();
    ASSERT_TRUE(r.LogHas("Wait 10 SEC")) << "no successor waits" << r.LogDump();
    ASSERT_GT(AgentProcesses(r), 0u) << "no successor waits";
    const std::optional<DWORD> stop = r.Agent().RunPlain("/STOP=0", 60000);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(*stop == 0 || *stop == 1603) << *stop;
    Sleep(20000);
    if (*stop == 0) {
        EXPECT_EQ(AgentProcesses(r), 0u) << "an agent runs after a delivered stop" << r.LogDump();
        EXPECT_EQ(r.CopyWindow(), nullptr) << "a fresh copy runs after a delivered stop";
        EXPECT_FALSE(r.InProgram("X_StopSuccessorWaits.exe"));
    }
    EXPECT_EQ(r.SetupRuns().size(), 1u);
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 6);
}

void StopDuringASilentInformationDownload()
{
    // The server takes the request for the update information and answers nothing: an uninstaller's
    // stop ends the agent within seconds all the same.
    Road r("StopSilentInfo");
    r.WriteOriginal("", -1);
    r.Serve(Offer());
    ASSERT_NE(r.Start(), 0u);
    ASSERT_TRUE(r.Plain("/TEST=1"));
    const DWORD begin = GetTickCount();
    while (r.DownloadGets(kInfoName) == 0) {
        ASSERT_LT(GetTickCount() - begin, 30000u) << "the information was not asked for" << r.LogDump();
        Sleep(20);
    }
    Sleep(1000);
    ASSERT_TRUE(r.Plain("/STOP=0")) << "the stop was not delivered";
    EXPECT_TRUE(r.WaitCopyEnd(10000)) << "the agent still runs after the stop" << r.LogDump();
    EXPECT_EQ(AgentProcesses(r), 0u);
    EXPECT_TRUE(r.SetupRuns().empty());
}

// A check every second; the server serves the update information twice and answers nothing from the
// third download on. The stop comes while the third check waits: the agent ends within seconds, and no
// check starts after the stop.
void StopDuringALaterCheck()
{
    Road r("StopLaterCheck");
    r.WriteOriginal("", 1);
    Offer nothingNewer;
    nothingNewer.versionNew = 5;
    r.Serve(nothingNewer);
    ASSERT_NE(r.Start(), 0u);
    const DWORD begin = GetTickCount();
    while (r.DownloadGets(kInfoName) < 3) {
        ASSERT_LT(GetTickCount() - begin, 60000u) << "no third check" << r.LogDump();
        Sleep(20);
    }
    Sleep(2000);
    ASSERT_TRUE(r.Plain("/STOP=0")) << "the stop was not delivered";
    EXPECT_TRUE(r.WaitCopyEnd(10000)) << "the agent still runs after the stop" << r.LogDump();
    EXPECT_EQ(r.DownloadGets(kInfoName), 3u) << "a check started after the stop" << r.LogDump();
    EXPECT_EQ(Starting(r.Log(), "GetOkToPerformAU = 3 ").size(), 2u) << "the first two checks did not end";
}

// The largest file of the program folder that a download of the update wrote, watched until the
// update's run has ended.
int64_t WatchUpdateDownload(Road& r)
{
    int64_t largest = -1;
    const DWORD begin = GetTickCount();
    while (!r.LogHas("PerformAutoUpdate() - END    Result=FALSE") && GetTickCount() - begin < 60000) {
        for (const std::string& entry : FolderEntries(r.Run().ProgramDir()))
            if (entry.rfind(std::string(kUpdateName) + ".download", 0) == 0)
                largest = std::max<int64_t>(largest, FileSize(r.Run().InProgram(entry)));
        Sleep(2);
    }
    return largest;
}

// The update's download brings more than the update information announced (its size query was
// answered truthfully): options are the server's, for the download's request only.
void UpdateBodyWithoutEnd(const char* agent, const std::string& options)
{
    Road r(agent);
    r.WriteOriginal("", -1);
    Offer offer;
    offer.background = true;
    offer.url = r.Served().Url(options);
    r.Serve(offer);
    const int64_t announced = FileSize(Fixture(kUpdateName));
    ASSERT_GT(announced, 0);
    ASSERT_NE(r.Start(), 0u);
    ASSERT_TRUE(r.Plain("/TEST=1"));
    const int64_t largest = WatchUpdateDownload(r);
    ASSERT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=FALSE")) << r.LogDump();
    EXPECT_EQ(r.DownloadGets(kUpdateName), 1u);
    EXPECT_LT(largest, announced + 100) << "written past the announced size";
    for (const std::string& entry : FolderEntries(r.Run().ProgramDir()))
        EXPECT_NE(entry.rfind(kUpdateName, 0), 0u) << "left in the program folder: " << entry;
    EXPECT_TRUE(r.SetupRuns().empty());
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
    EXPECT_NE(r.CopyWindow(), nullptr) << "the agent did not go on";
    EXPECT_TRUE(r.Stop());
}

// Nobody answers what the agent shows when a stop comes (a question, or the announcement): it closes
// as declined, nothing is fetched or installed after it, the product is left alone, and the agent ends
// within seconds. cue waits for what the agent shows; byMonitor: the stop is a monitor's wm_ShutDown
// posted to the agent's window, else the plain agent's "/STOP=0".
void StopWhileNobodyAnswers(const char* agent, const Offer& offer, const char* test,
                            const std::function<HWND(Road&)>& cue, bool byMonitor)
{
    Road r(agent);
    ASSERT_NO_FATAL_FAILURE(Arrange(r, offer));
    ASSERT_TRUE(r.Plain(test));
    const HWND shown = cue(r);
    ASSERT_NE(shown, nullptr) << "nothing was shown" << r.LogDump();
    const size_t fetched = r.DownloadGets(kUpdateName);
    if (byMonitor)
        ASSERT_TRUE(PostMessageA(r.CopyWindow(), wm_ShutDown, 0, 0));
    else
        ASSERT_TRUE(r.Plain("/STOP=0")) << "the stop was not delivered";
    EXPECT_TRUE(WaitWindowGone(shown, 5000)) << "it waits for the user after the stop";
    EXPECT_TRUE(r.WaitCopyEnd(10000)) << "the agent did not end within seconds of the stop" << r.LogDump();
    EXPECT_EQ(AgentProcesses(r), 0u);
    EXPECT_EQ(r.DownloadGets(kUpdateName), fetched) << "fetched after the stop";
    EXPECT_TRUE(r.SetupRuns().empty()) << "installed after the stop";
    EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5) << "recorded after the stop";
    EXPECT_FALSE(r.InProgram(kUpdateName)) << "the fetched update stays";
    const std::vector<ProductStart> starts = r.ProductStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].events.empty()) << "the product was asked to close";
}

HWND QuestionHolding(Road& r, const char* text)
{
    const std::optional<ForeignMsgBox> box = r.WaitBox();
    if (!box)
        return nullptr;
    EXPECT_TRUE(Contains(box->PaneText(), text)) << box->PaneText();
    return box->Window();
}

HWND AnnouncementShown(Road& r)
{
    WindowQuery query;
    query.className = "KRichEditBox";
    query.processId = r.CopyPid();
    query.visibleOnly = true;
    return WaitForTopWindow(query, 30000);
}

TEST(StubAUStop, ACloseOrAStopHoldsFromTheCheckToTheStartOfTheUpdate)
{
    SideBySide({
        {"a close at the question before the check", CloseAtTheQuestionBeforeTheCheck},
        {"a close at the question before the download", CloseAtTheQuestionBeforeTheDownload},
        {"a close as the information's download begins",
         [] {
             CloseAroundTheInformation("CloseInfoBefore", [](Road& r) {
                 return !Starting(r.Log(), std::string("Download START: ") + r.Served().Url() + "\\" + kInfoName)
                             .empty();
             });
         }},
        {"a close once the information has come",
         [] {
             CloseAroundTheInformation("CloseInfoAfter", [](Road& r) {
                 for (const ServedRequest& q : r.Served().RequestsFor(kInfoName))
                     if (q.method == "GET" && q.status == 200)
                         return true;
                 return false;
             });
         }},
        {"a stop at the question before the install", StopAtTheQuestionBeforeTheInstall},
        {"a stop while the successor waits", StopWhileTheSuccessorWaits},
    });
}

TEST(StubAUStop, AStopDoesNotWaitForAUser)
{
    Offer confirmDownload;
    confirmDownload.confirmDownload = true;
    Offer confirmInstall;
    confirmInstall.confirmInstall = true;
    confirmInstall.restart = true;
    Offer announce;
    announce.announce = true;
    SideBySide({
        {"the question before a check that the user asked for",
         [] {
             StopWhileNobodyAnswers("StopAskCheck", Offer(), "/TEST=2",
                                    [](Road& r) { return QuestionHolding(r, "Look for a new Product Five?"); }, false);
         }},
        {"the question before the download, stopped by a monitor",
         [&] {
             StopWhileNobodyAnswers("StopMsgAskDownload", confirmDownload, "/TEST=1",
                                    [](Road& r) { return QuestionHolding(r, "Download Product Six?"); }, true);
         }},
        {"the question before the install",
         [&] {
             StopWhileNobodyAnswers("StopAskInstall", confirmInstall, "/TEST=1",
                                    [](Road& r) { return QuestionHolding(r, "Install Product Six now?"); }, false);
         }},
        {"the announcement", [&] { StopWhileNobodyAnswers("StopInform", announce, "/TEST=1", AnnouncementShown, false); }},
    });
}

TEST(StubAUStop, ABadServerHoldsNeitherTheStopNorTheDisk)
{
    SideBySide({
        {"a stop while the information's server is silent", StopDuringASilentInformationDownload},
        {"a stop during a later check, its server silent", StopDuringALaterCheck},
        {"an update body without end", [] { UpdateBodyWithoutEnd("EndlessUpdate", "endless=1/only3=1"); }},
        {"an update body without end under a Content-Length of 2,000,000,000",
         [] { UpdateBodyWithoutEnd("LyingUpdate", "endless=1/length=2000000000/only3=1"); }},
    });
}

} // namespace

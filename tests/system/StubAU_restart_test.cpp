// What an installed agent starts again after an update, on the built program: the product that the
// update closed comes back exactly once, whether it ended at once, after a few seconds, never, or only
// during the install; and a stop asked for before or during the update's step, on the command line or
// by the command message, ends the agent without a successor. Every row has its own agent, program
// folder, TEMP and served folder, and all rows run side by side: the agents wait for their products
// at the same time.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "StubAURoad.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace road;

namespace {

// The agent's wait for a product asked to close, in seconds.
constexpr int kCloseBoundSeconds = 30;
constexpr int kNever = -1;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Seconds of the day of a stamped log message ("dd/mm/yy HH:NN:SS message"), or -1.
int SecondsOfFirst(const Road& r, const std::string& prefix)
{
    for (const std::string& m : r.Log(true))
        if (m.size() > 18 && m.compare(18, prefix.size(), prefix) == 0)
            return (std::atoi(m.substr(9, 2).c_str()) * 60 + std::atoi(m.substr(12, 2).c_str())) * 60 +
                   std::atoi(m.substr(15, 2).c_str());
    return -1;
}

// How long the agent's shut-down of the product took, in whole seconds of its log.
int ShutDownSeconds(const Road& r)
{
    const int from = SecondsOfFirst(r, "Shut Down Process() - START");
    const int to = SecondsOfFirst(r, "Shut Down Process() - END");
    return from < 0 || to < 0 ? -1 : (to - from + 86400) % 86400;
}

// Whether a process runs the plain agent file: a successor that an update's end started.
bool SuccessorRuns(Road& r)
{
    for (const ProcessEntry& p : ProcessesInFolder(r.Run().ProgramDir()))
        if (UpperText(p.imagePath) == UpperText(r.Agent().PlainPath()))
            return true;
    return false;
}

// ---- Rows run side by side ------------------------------------------------------------------------

struct RowState {
    int phase = 0;                   // how far the row's own driving has got
    std::vector<std::string> boxes;  // the texts of the boxes answered
    ProcessRef copy;                 // the agent's X_ copy
};

struct Row {
    const char* agent;
    std::function<void(Road&)> arrange;             // settings, served files, the product
    std::function<void(Road&, RowState&)> start;    // starts the agent and sends what comes first
    std::function<void(Road&, RowState&)> drive;    // called often while the agent runs
    std::function<void(Road&, RowState&)> check;    // once the agent has ended
    bool installs = true;                           // the update is installed before the agent ends
};

// Answers every box of the agent as a user who agrees would, and keeps its text.
void AgreeToBoxes(Road& r, RowState& s)
{
    const std::optional<ForeignMsgBox> box = ForeignMsgBox::Wait(r.CopyPid(), 0);
    if (!box)
        return;
    s.boxes.push_back(box->PaneText());
    if (box->Press("Yes") || box->Press("OK"))
        box->WaitGone(10000);
}

// Every row of the program, driven side by side once for all its tests: arranged, started, and driven
// until each agent has ended (or timeoutMs have passed).
class SideBySide {
public:
    SideBySide(std::vector<Row> rows, DWORD timeoutMs) : rows_(std::move(rows)), states_(rows_.size())
    {
        for (const Row& row : rows_) {
            roads_.push_back(std::make_unique<Road>(row.agent));
            row.arrange(*roads_.back());
        }
        for (size_t i = 0; i < rows_.size(); ++i) {
            SCOPED_TRACE(rows_[i].agent);
            rows_[i].start(*roads_[i], states_[i]);
            states_[i].copy = OpenProcessById(roads_[i]->CopyPid());
        }
        ended_.assign(rows_.size(), false);
        const DWORD begin = GetTickCount();
        for (size_t left = rows_.size(); left > 0 && GetTickCount() - begin < timeoutMs;) {
            left = 0;
            for (size_t i = 0; i < rows_.size(); ++i) {
                if (ended_[i] || !states_[i].copy.Valid())
                    continue;
                rows_[i].drive(*roads_[i], states_[i]);
                ended_[i] = states_[i].copy.Wait(0);
                left += ended_[i] ? 0 : 1;
            }
            Sleep(20);
        }
        Sleep(1000);  // a program that an agent started as it ended records itself a moment later
    }

    // What every row must show, then the row's own checks.
    void Check(const std::string& agent)
    {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (agent != rows_[i].agent)
                continue;
            SCOPED_TRACE(agent);
            Road& r = *roads_[i];
            ASSERT_TRUE(states_[i].copy.Valid()) << "the agent did not start";
            EXPECT_TRUE(ended_[i]) << "the agent did not end" << r.LogDump();
            EXPECT_TRUE(r.WaitCopyEnd(15000));
            if (rows_[i].installs) {
                EXPECT_TRUE(r.LogHas("PerformAutoUpdate() - END    Result=TRUE")) << r.LogDump();
                EXPECT_EQ(r.OriginalValue("VersionOriginal"), 6);
                EXPECT_EQ(r.SetupRuns().size(), 1u);
            } else {
                EXPECT_FALSE(r.LogHas("PerformAutoUpdate() - START")) << r.LogDump();
                EXPECT_EQ(r.OriginalValue("VersionOriginal"), 5);
                EXPECT_TRUE(r.SetupRuns().empty());
            }
            rows_[i].check(r, states_[i]);
            return;
        }
        ADD_FAILURE() << "no row " << agent;
    }

private:
    std::vector<Row> rows_;
    std::vector<RowState> states_;
    std::vector<std::unique_ptr<Road>> roads_;
    std::vector<bool> ended_;
};

// ---- The product after the update ---------------------------------------------------------------------

// An update of a product that takes closeMs to end after WM_CLOSE (kNever: it ignores it), silent
// (no question, in the background) or confirmed (asked before the download and the install, told at
// the end), with RestartProcess on.
Row ProductRow(const char* agent, int closeMs, bool confirmed, const std::string& update = kUpdateName)
{
    const bool comesBack = closeMs != kNever;
    return {agent,
            [=](Road& r) {
                r.WriteOriginal("", 0);  // one check, on the first counted tick
                Offer offer;
                offer.restart = true;
                offer.updateFixture = update;
                offer.background = !confirmed;
                offer.confirmDownload = offer.confirmInstall = offer.informFinish = confirmed;
                r.Serve(offer);
                ASSERT_TRUE(closeMs == kNever ? r.StartProduct("noclose") : r.StartProduct("close", closeMs));
            },
            [](Road& r, RowState&) {
                ASSERT_NE(r.Start(), 0u);
                // Ends the agent two ticks after the update's step, which a pending countdown keeps from
                // starting a successor.
                EXPECT_EQ(r.Command(AU_SetStopCountdown, 5), 0);
            },
            AgreeToBoxes,
            [=](Road& r, RowState& s) {
                const int waited = ShutDownSeconds(r);
                if (closeMs == kNever || closeMs > kCloseBoundSeconds * 1000) {
                    EXPECT_GE(waited, kCloseBoundSeconds - 1) << "the install did not wait for the product";
                    EXPECT_LE(waited, kCloseBoundSeconds + 2) << "waited past the bound";
                } else {
                    EXPECT_GE(waited, closeMs / 1000);
                    EXPECT_LE(waited, closeMs / 1000 + 4) << "waited on after the product had ended";
                }
                const std::vector<ProductStart> starts = r.Run().ProductStarts();
                ASSERT_EQ(starts.size(), comesBack ? 2u : 1u) << r.LogDump();
                if (comesBack) {
                    EXPECT_EQ(starts[0].events, (std::vector<std::string>{"close:closing", "end"}));
                    EXPECT_EQ(starts[1].commandLine, "\"" + r.ProductPath() + "\"");
                    EXPECT_TRUE(starts[1].events.empty()) << "the product that came back was disturbed";
                } else {
                    EXPECT_EQ(starts[0].events, std::vector<std::string>{"close:ignored"});
                    EXPECT_TRUE(r.ProductRunning());
                }
                if (confirmed) {
                    ASSERT_EQ(s.boxes.size(), 3u);
                    EXPECT_TRUE(Contains(s.boxes[2], "Product Six is installed.")) << s.boxes[2];
                    EXPECT_EQ(Contains(s.boxes[2], "Start it again?"), comesBack) << s.boxes[2];
                } else {
                    EXPECT_TRUE(s.boxes.empty());
                }
                EXPECT_TRUE(Starting(r.Log(), ".. WinExec - ").empty());
            }};
}

const char* const kProductAgents[] = {"RestartAt0",     "RestartAt0Ask",   "RestartAt2s", "RestartAt2sAsk",
                                      "RestartNever",   "RestartNeverAsk", "RestartLate"};

std::vector<Row> ProductRows()
{
    return {ProductRow(kProductAgents[0], 0, false),      ProductRow(kProductAgents[1], 0, true),
            ProductRow(kProductAgents[2], 2500, false),   ProductRow(kProductAgents[3], 2500, true),
            ProductRow(kProductAgents[4], kNever, false), ProductRow(kProductAgents[5], kNever, true),
            // Ends 32 s after WM_CLOSE: past the wait, while the 8-second install runs.
            ProductRow(kProductAgents[6], 32000, false, kSlowUpdateName)};
}

// ---- A stop and the agent's restart ---------------------------------------------------------------

enum class Moment { BeforeTheTick, DuringTheInstall, WhileTheSuccessorStarts };

// An update in the background, no product running; the stop is asked as send() does, at the moment.
// A stop that ends the agent at the tick of the check (a countdown of 0) leaves its update uninstalled;
// a countdown of more ticks lets the check that was asked for with it run to its end.
Row StopRow(const char* agent, Moment moment, std::function<void(Road&)> send, bool installs = true)
{
    Row row{agent,
            [=](Road& r) {
                r.WriteOriginal("", -1);  // no scheduled check: the row asks for one
                Offer offer;
                offer.background = true;
                offer.updateFixture = moment == Moment::DuringTheInstall ? kSlowUpdateName : kUpdateName;
                r.Serve(offer);
            },
            [=](Road& r, RowState&) {
                ASSERT_NE(r.Start(), 0u);
                if (moment == Moment::BeforeTheTick)
                    send(r);  // with the request for a check
                else
                    ASSERT_TRUE(r.Plain("/TEST=1"));
            },
            [=](Road& r, RowState& s) {
                const char* cue = moment == Moment::DuringTheInstall ? "WinExec(Vizava.exe): " : ".. WinExec - ";
                if (moment != Moment::BeforeTheTick && s.phase == 0 && !Starting(r.Log(), cue).empty()) {
                    send(r);
                    s.phase = 1;
                }
            },
            [=](Road& r, RowState&) {
                EXPECT_FALSE(SuccessorRuns(r)) << "a successor runs after the stop";
                EXPECT_EQ(r.CopyWindow(), nullptr) << "a fresh copy runs after the stop";
                if (moment == Moment::WhileTheSuccessorStarts) {
                    // The stop reaches the agent within its second's watch of the successor, or on a
                    // busy machine after it (the successor is then ended after the loop): either way
                    // the successor started was ended, and neither it nor a fresh copy runs (above).
                    EXPECT_TRUE(r.LogHas(".. Stop asked: successor ended")) << r.LogDump();
                } else {
                    EXPECT_TRUE(Starting(r.Log(), ".. WinExec - ").empty()) << r.LogDump();
                    EXPECT_FALSE(r.LogHas("Wait 10 SEC")) << "a successor was started";
                }
            }};
    row.installs = installs;
    return row;
}

std::function<void(Road&)> CommandLine(const std::string& args)
{
    return [args](Road& r) { ASSERT_TRUE(r.Plain(args)); };
}

std::function<void(Road&)> CommandMessage(int32_t countdown, bool withCheck)
{
    return [=](Road& r) {
        EXPECT_EQ(r.Command(AU_SetStopCountdown, countdown), 0);
        if (withCheck) {
            EXPECT_EQ(r.Command(AU_PerformUpdateCycle, 1), 0);
        }
    };
}

const char* const kStopAgents[] = {"StopCmdBefore0", "StopCmdBefore1", "StopMsgBefore",
                                   "StopCmdInstall", "StopMsgInstall", "StopMsgSuccessor"};

std::vector<Row> StopRows()
{
    return {StopRow(kStopAgents[0], Moment::BeforeTheTick, CommandLine("/STOP=0 /TEST=1"), false),
            StopRow(kStopAgents[1], Moment::BeforeTheTick, CommandLine("/STOP=1 /TEST=1")),
            StopRow(kStopAgents[2], Moment::BeforeTheTick, CommandMessage(1, true)),
            StopRow(kStopAgents[3], Moment::DuringTheInstall, CommandLine("/STOP=0")),
            StopRow(kStopAgents[4], Moment::DuringTheInstall, CommandMessage(0, false)),
            StopRow(kStopAgents[5], Moment::WhileTheSuccessorStarts, CommandMessage(0, false))};
}

// Both tables run side by side once, for both tests: the longest row sets the time.
class StubAURestart : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::vector<Row> rows = ProductRows();
        for (Row& row : StopRows())
            rows.push_back(std::move(row));
        g_rows = new SideBySide(std::move(rows), 150000);
    }
    static void TearDownTestSuite()
    {
        delete g_rows;
        g_rows = nullptr;
    }
    static SideBySide* g_rows;
};

SideBySide* StubAURestart::g_rows = nullptr;

TEST_F(StubAURestart, TheClosedProductComesBackOnceWhereItEnded)
{
    for (const char* agent : kProductAgents)
        g_rows->Check(agent);
}

TEST_F(StubAURestart, AStopAskedForIsNeverUndoneByTheAgentsRestart)
{
    for (const char* agent : kStopAgents)
        g_rows->Check(agent);
}

// Suspends or resumes every thread of the process.
void SetThreadsSuspended(DWORD processId, bool suspend)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        if (const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            EXPECT_NE(suspend ? SuspendThread(thread) : ResumeThread(thread), static_cast<DWORD>(-1));
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

TEST(StubAURestartStop, AStopDeliveredAfterTheRestartWasDecidedEndsTheSuccessorToo)
{
    // A check that the user asked for goes on for a second after the restart, with the agent's window
    // still there. The agent is held still once the restart is decided, so that the stop certainly
    // arrives after it: "/STOP=0" through the plain agent is delivered, and the successor, still in
    // its wait, must not survive it.
    Road r("StopCmdRestarted");
    r.WriteOriginal("", -1);
    Offer offer;
    offer.background = true;
    r.Serve(offer);
    ASSERT_NE(r.Start(), 0u);
    ASSERT_TRUE(r.Plain("/TEST=2"));
    RowState state;
    const DWORD begin = GetTickCount();
    while (!r.LogHas(".. PostMessage(WM_DESTROY)")) {
        ASSERT_LT(GetTickCount() - begin, 90000u) << "no restart was decided\n" << r.LogDump();
        AgreeToBoxes(r, state);
        Sleep(5);
    }
    ASSERT_NO_FATAL_FAILURE(SetThreadsSuspended(r.CopyPid(), true));
    const bool delivered = r.Plain("/STOP=0");
    ASSERT_NO_FATAL_FAILURE(SetThreadsSuspended(r.CopyPid(), false));
    ASSERT_TRUE(delivered) << "the stop was not delivered to the agent";

    EXPECT_TRUE(r.WaitCopyEnd(30000)) << r.LogDump();
    Sleep(1000);
    EXPECT_FALSE(SuccessorRuns(r)) << "a successor runs after a delivered stop\n" << r.LogDump();
    EXPECT_TRUE(r.LogHas(".. Stop asked: successor ended")) << r.LogDump();
    EXPECT_EQ(r.SetupRuns().size(), 1u);
}

} // namespace

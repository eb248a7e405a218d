// The installed update agent as a product starts it: the plain agent file makes its hidden X_ copy,
// starts it and forwards its commands to it; the test is the monitor program. Each test has its own
// program folder and TEMP (both with a blank) and an agent name of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "InstalledAgent.h"
#include "MonitorWindow.h"
#include "StubWin.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "Utils.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace {

constexpr UINT kMonitorMsg = WM_APP + 1;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Stops a running copy through its window and waits for its end; its exit code.
std::optional<DWORD> StopCopy(SystemRun& run, const InstalledAgent& agent)
{
    const ProcessRef copy = agent.CopyProcess();
    const HWND wnd = agent.CopyWindow();
    if (!copy.Valid() || !wnd)
        return std::nullopt;
    PostMessageA(wnd, wm_ShutDown, 0, 0);
    if (!run.WaitOrKill(copy, 15000))
        return std::nullopt;
    return copy.ExitCode();
}

TEST(StubStartAgent, PlainAgentMakesItsHiddenCopyWithTheOverridesAndDelay)
{
    struct Case {
        const char* name;
        int charset;
        LONG labelX, busyX;
    } const cases[] = {{"LayoutAgent", 0, 70, 416}, {"RtlAgent", 177, 122, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemRun run("agent");
        InstalledAgent agent(run, c.name);
        ASSERT_TRUE(agent.Installed());
        const std::string transient = "|1|0|255|255|255|255|255|7|";
        EXPECT_EQ(agent.RunPlain("/TRANSIENT=" + transient + " /DELAY=5"), 0u);

        // The copy: the same bytes, a process running it, its window hidden and in place.
        EXPECT_EQ(ReadBytes(agent.CopyPath()), ReadBytes(agent.PlainPath()));
        const HWND wnd = agent.CopyWindow();
        ASSERT_NE(wnd, nullptr) << "no window of " << agent.ClassName() << " for the copy";
        EXPECT_FALSE(IsShown(wnd));
        EXPECT_EQ(TextOf(wnd), std::string(c.name) + " Caption");
        const RECT rect = WindowRectOf(wnd);
        EXPECT_EQ(rect.right - rect.left, 492);
        EXPECT_EQ(rect.bottom - rect.top, 110);
        int x = 0, y = 0;
        CenterInWorkArea(492, 110, x, y);
        EXPECT_EQ(rect.left, x);
        EXPECT_EQ(rect.top, y);
        const std::vector<ChildInfo> children = ChildrenOf(wnd);
        ASSERT_EQ(children.size(), 3u);
        EXPECT_EQ(children[0].className, "Static");
        EXPECT_EQ(children[0].rect.left, c.labelX);
        EXPECT_EQ(children[0].rect.top, 20);
        EXPECT_EQ(children[0].rect.right - children[0].rect.left, 340);
        EXPECT_EQ(GetWindowLongA(children[0].wnd, GWL_STYLE) & WS_VISIBLE, static_cast<LONG>(WS_VISIBLE));
        EXPECT_EQ(children[1].className, "msctls_progress32");
        EXPECT_EQ(children[1].rect.left, 70);
        EXPECT_EQ(children[1].rect.top, 38);
        EXPECT_EQ(children[1].rect.right - children[1].rect.left, 392);
        EXPECT_EQ(children[2].className, "msctls_progress32");
        EXPECT_EQ(children[2].rect.left, c.busyX);
        EXPECT_EQ(children[2].rect.top, 20);
        EXPECT_EQ(GetWindowLongA(children[1].wnd, GWL_STYLE) & WS_VISIBLE, static_cast<LONG>(WS_VISIBLE));
        EXPECT_EQ(GetWindowLongA(children[2].wnd, GWL_STYLE) & WS_VISIBLE, 0);

        // The plain agent's log line quotes the copy's path; the copy took the list before its loop.
        const std::string log = agent.LogText();
        EXPECT_TRUE(Contains(log, "   WinExec: \"" + agent.CopyPath() + "\" /TRANSIENTx=" + transient + " /SleepX=5\r\n"))
            << log;
        EXPECT_TRUE(Contains(log, " X TRANSIENTx applied: " + transient + "\r\n")) << log;
        EXPECT_TRUE(Contains(log, " X === START === " + agent.CopyPath() + "\r\n")) << log;

        EXPECT_EQ(StopCopy(run, agent), 0u);
        EXPECT_TRUE(agent.WaitCopyFileGone(15000)) << "the copy deletes itself after its end";
    }
}

TEST(StubStartAgent, MonitorNamedByTheCommandLineThenStopped)
{
    SystemRun run("fwd");
    InstalledAgent agent(run, "FwdAgent");
    MonitorWindow monitor("StubStartAgentTest.Monitor", kMonitorMsg);
    EXPECT_EQ(agent.RunPlain(monitor.Switch()), 0u);
    const HWND wnd = agent.CopyWindow();
    ASSERT_NE(wnd, nullptr);
    const ProcessRef copy = agent.CopyProcess();
    ASSERT_TRUE(copy.Valid());
    auto notes = monitor.WaitFor(2, 10000);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].first, ntf_AgentWindow);
    EXPECT_EQ(notes[0].second, static_cast<LPARAM>(reinterpret_cast<intptr_t>(wnd)));
    EXPECT_EQ(notes[1].first, ntf_AgentMsgId);
    EXPECT_EQ(notes[1].second, static_cast<LPARAM>(wm_AgentMsg));

    // The copy started once more finds its window and ends at once.
    const ProcessRef second = run.StartProgram(agent.CopyPath(), "");
    ASSERT_TRUE(run.WaitOrKill(second, 15000));
    EXPECT_EQ(second.ExitCode(), 1618u);
    EXPECT_TRUE(copy.Running());

    // A second start while the copy runs makes no new copy and forwards "/STOP=0": the copy ends on
    // its next tick, tells the monitor, and its file goes.
    EXPECT_EQ(agent.RunPlain("/STOP=0"), 0u);
    ASSERT_TRUE(run.WaitOrKill(copy, 15000));
    EXPECT_EQ(copy.ExitCode(), 0u);
    notes = monitor.WaitFor(3, 5000);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].first, ntf_AgentExit);
    EXPECT_EQ(notes[2].second, 0);
    EXPECT_TRUE(agent.WaitCopyFileGone(15000));
    const std::string log = agent.LogText();
    EXPECT_EQ(CountOf(log, "WinExec: "), 1) << log;
    EXPECT_TRUE(Contains(log, "PostProcessMessage(wm_ShutDown) to: " + agent.CopyPath() + "\r\n")) << log;
}

TEST(StubStartAgent, TestSwitchStopsAFreshCopyAfterAFewTicksButNotARunningOne)
{
    SystemRun run("test");
    InstalledAgent agent(run, "TestAgent");

    // A copy that this start made: the cycle request, then a stop two ticks on.
    DWORD start = GetTickCount();
    EXPECT_EQ(agent.RunPlain("/TEST=3"), 0u);
    ProcessRef copy = agent.CopyProcess(0);
    ASSERT_TRUE(copy.Valid());
    ASSERT_TRUE(run.WaitOrKill(copy, 20000));
    EXPECT_GE(GetTickCount() - start, 2500u);
    EXPECT_EQ(copy.ExitCode(), 0u);
    EXPECT_TRUE(agent.WaitCopyFileGone(15000));

    // A copy that ran before: only the cycle request.
    EXPECT_EQ(agent.RunPlain(""), 0u);
    copy = agent.CopyProcess();
    ASSERT_TRUE(copy.Valid());
    EXPECT_EQ(agent.RunPlain("/TEST=3"), 0u);
    EXPECT_FALSE(copy.Wait(5000)) << "the running copy was stopped";
    EXPECT_EQ(StopCopy(run, agent), 0u);
}

TEST(StubStartAgent, TwoFoldersWithOneAgentNameKeepTheirOwnCopies)
{
    SystemRun first("twin");
    SystemRun second("twin");
    InstalledAgent one(first, "TwinAgent");
    InstalledAgent two(second, "TwinAgent");
    EXPECT_EQ(one.RunPlain(""), 0u);
    ASSERT_NE(one.CopyWindow(), nullptr);
    // The first folder's copy has the class, but it is not this folder's: the second makes its own.
    EXPECT_EQ(two.RunPlain(""), 0u);
    ASSERT_NE(two.CopyWindow(), nullptr);
    const ProcessRef copyOne = one.CopyProcess();
    const ProcessRef copyTwo = two.CopyProcess();
    ASSERT_TRUE(copyOne.Valid());
    ASSERT_TRUE(copyTwo.Valid());
    EXPECT_NE(copyOne.Id(), copyTwo.Id());
    WindowQuery query;
    query.className = one.ClassName();
    EXPECT_EQ(FindTopWindows(query).size(), 2u);

    // A stop goes to the copy of the folder it was given in.
    EXPECT_EQ(two.RunPlain("/STOP=0"), 0u);
    ASSERT_TRUE(second.WaitOrKill(copyTwo, 15000));
    EXPECT_TRUE(copyOne.Running());
    EXPECT_EQ(StopCopy(first, one), 0u);
}

TEST(StubStartAgent, RestartWaitsForTheOldCopyAndReplacesIt)
{
    SystemRun run("restart");
    InstalledAgent agent(run, "RestartAgent");
    EXPECT_EQ(agent.RunPlain(""), 0u);
    const ProcessRef old = agent.CopyProcess();
    ASSERT_TRUE(old.Valid());

    // As the agent restarts itself after an update: the new plain agent waits while the old copy's
    // window stands, and the old copy ends by itself a little later.
    const ProcessRef plain = agent.StartPlain("/_ZZ=99 /WAIT=1 /TRANSIENT=|1|1|1|1|1|1|1|1|");
    ASSERT_TRUE(plain.Valid());
    Sleep(2000);
    EXPECT_TRUE(plain.Running()) << "the plain agent did not wait for the old copy";
    PostMessageA(agent.CopyWindow(), wm_ShutDown, 1, 0);
    ASSERT_TRUE(run.WaitOrKill(plain, 40000));
    EXPECT_EQ(plain.ExitCode(), 0u);
    EXPECT_FALSE(old.Running());
    const ProcessRef fresh = agent.CopyProcess();
    ASSERT_TRUE(fresh.Valid());
    EXPECT_NE(fresh.Id(), old.Id());
    EXPECT_NE(agent.CopyWindow(), nullptr);
    EXPECT_TRUE(Contains(agent.LogText(), " X TRANSIENTx applied: |1|1|1|1|1|1|1|1|\r\n"));
    EXPECT_EQ(StopCopy(run, agent), 0u);
}

TEST(StubStartAgent, WithoutACopyThePlainAgentFails)
{
    SystemRun run("fail");
    InstalledAgent agent(run, "FailAgent");
    // A folder stands where the copy goes: it cannot be made, and nothing is started in its place.
    ASSERT_TRUE(CreateDirectoryA(agent.CopyPath().c_str(), nullptr));
    EXPECT_EQ(agent.RunPlain("/STOP=0"), 1603u);
    EXPECT_FALSE(agent.CopyProcess(0).Valid());
    const std::string log = agent.LogText();
    EXPECT_TRUE(Contains(log, "Create X_ File failed: " + agent.CopyPath())) << log;
    EXPECT_FALSE(Contains(log, "WinExec: ")) << log;
    EXPECT_TRUE(Contains(log, "Not delivered: wm_ShutDown")) << log;
}

} // namespace

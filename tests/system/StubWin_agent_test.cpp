// The main window of a running agent copy as a monitor program talks to it from another process:
// the commands that read and write the settings file beside it, the monitor request, and the close
// requests. Each test has its own program folder and TEMP (both with a blank) and agent name.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "InstalledAgent.h"
#include "StubWin.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"

using namespace testing_support;

namespace {

std::vector<UINT> g_messages;  // every message of the monitor window from WM_USER on, and WM_CLOSE
std::vector<WPARAM> g_codes;   // their wParams

LRESULT CALLBACK RecordingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_USER || msg == WM_CLOSE) {
        g_messages.push_back(msg);
        g_codes.push_back(wParam);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

void Pump(DWORD ms)
{
    const DWORD start = GetTickCount();
    do
        YieldX(20);
    while (GetTickCount() - start < ms);
}

TEST(StubWinAgent, CommandsReadAndWriteTheSettingsFileBesideTheCopy)
{
    SystemRun run("cmd");
    InstalledAgent agent(run, "MsgAgent");
    const std::string original = run.InProgram("MsgAgent.original");
    ASSERT_TRUE(WriteBytes(original, "[OriginalSetup]\r\nVersionOriginal=7\r\nProbeSecondsInterval=4294967301\r\n"
                                     "ReAskSecondsInterval=-2\r\nProbeSecondsLast=12\r\nReAskSecondsLast=8589934591\r\n"));
    ASSERT_TRUE(WriteBytes(run.InProgram("MsgAgent.INFO"), "[NewSetup]\r\nVersionNew=9\r\n"));
    EXPECT_EQ(agent.RunPlain(""), 0u);
    const HWND wnd = agent.CopyWindow();
    ASSERT_NE(wnd, nullptr);

    struct Case {
        uint32_t code;
        int32_t value;
        LRESULT result;
    } const reads[] = {
        {AU_GetVersionOriginal, 0, 7},
        {AU_GetVersionNew, 0, 9},
        {AU_GetProbeSecondsInterval, 0, 5},  // the low 32 bits of 2^32 + 5
        {AU_GetReAskSecondsInterval, 0, -2},
        {AU_GetProbeSecondsLast, 0, 12},
        {AU_GetReAskSecondsLast, 0, -1},
        {AU_GetPhase, 0, 0},
        {6, 0, 0},
        {33, 0, 0},
    };
    for (const Case& c : reads)
        EXPECT_EQ(SendWithTimeout(wnd, wm_AgentMsg, c.code, c.value), c.result) << c.code;

    // A setter writes the value sign-extended to 64 bits.
    EXPECT_EQ(SendWithTimeout(wnd, wm_AgentMsg, AU_SetProbeSecondsInterval, static_cast<LPARAM>(-1)), 0);
    EXPECT_EQ(ReadIniString(original, "OriginalSetup", "ProbeSecondsInterval", "?"), "-1");
    EXPECT_EQ(SendWithTimeout(wnd, wm_AgentMsg, AU_GetProbeSecondsInterval, 0), -1);
    EXPECT_EQ(SendWithTimeout(wnd, wm_AgentMsg, AU_SetReAskSecondsInterval, 86400), 0);
    EXPECT_EQ(ReadIniString(original, "OriginalSetup", "ReAskSecondsInterval", "?"), "86400");
    EXPECT_EQ(ReadIniString(original, "OriginalSetup", "VersionOriginal", "?"), "7");

    EXPECT_EQ(SendWithTimeout(wnd, wm_AgentMsg, AU_SetStopCountdown, 0), 0);
    const ProcessRef copy = agent.CopyProcess();
    ASSERT_TRUE(run.WaitOrKill(copy, 15000));
    EXPECT_EQ(copy.ExitCode(), 0u);
}

TEST(StubWinAgent, MonitorRequestTakesOnlyAWindowOfAnotherProcessAndAnApplicationMessage)
{
    SystemRun run("local");
    InstalledAgent agent(run, "LocalAgent");
    TestWindow monitor("StubWinAgentTest.Monitor", RecordingProc);
    EXPECT_EQ(agent.RunPlain(""), 0u);
    const HWND wnd = agent.CopyWindow();
    ASSERT_NE(wnd, nullptr);
    const WPARAM self = reinterpret_cast<WPARAM>(monitor.get());

    struct Case {
        WPARAM window;
        LPARAM id;
    } const refused[] = {
        {self, WM_CLOSE},                                 // would close the monitor
        {self, WM_USER - 1},
        {self, 0x10000},
        {self, 0},
        {reinterpret_cast<WPARAM>(wnd), wm_ShutDown},     // the agent's own window: it would stop itself
        {0x7FFF1234, WM_APP},                             // no window
    };
    g_messages.clear();
    for (const Case& c : refused)
        EXPECT_EQ(SendWithTimeout(wnd, wm_LocalMsg, c.window, c.id), 0);
    Pump(500);
    EXPECT_TRUE(g_messages.empty()) << g_messages.size() << " messages, the first " << g_messages.front();

    for (const LPARAM id : {static_cast<LPARAM>(WM_USER), static_cast<LPARAM>(0xC123)}) {
        g_messages.clear();
        g_codes.clear();
        EXPECT_EQ(SendWithTimeout(wnd, wm_LocalMsg, self, id), 0);
        Pump(300);
        ASSERT_EQ(g_messages.size(), 2u) << id;
        EXPECT_EQ(g_messages[0], static_cast<UINT>(id));
        EXPECT_EQ(g_codes[0], ntf_AgentWindow);
        EXPECT_EQ(g_codes[1], ntf_AgentMsgId);
    }
    // The agent is still there: none of the refused requests stopped it.
    EXPECT_EQ(SendWithTimeout(wnd, wm_AgentMsg, AU_GetPhase, 0), 0);
    PostMessageA(wnd, wm_ShutDown, 0, 0);
    const ProcessRef copy = agent.CopyProcess(0);
    ASSERT_TRUE(!copy.Valid() || run.WaitOrKill(copy, 15000));
}

TEST(StubWinAgent, FirstCloseKeepsTheWindowTheSecondEndsTheProcess)
{
    SystemRun run("close");
    InstalledAgent agent(run, "CloseAgent");
    EXPECT_EQ(agent.RunPlain(""), 0u);
    const HWND wnd = agent.CopyWindow();
    ASSERT_NE(wnd, nullptr);
    const ProcessRef copy = agent.CopyProcess();
    ASSERT_TRUE(copy.Valid());

    PostMessageA(wnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(copy.Wait(2500)) << "the first close request ended the agent";
    EXPECT_TRUE(IsWindow(wnd));
    PostMessageA(wnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitOrKill(copy, 10000));
    EXPECT_EQ(copy.ExitCode(), 0u);
    EXPECT_TRUE(agent.WaitCopyFileGone(15000));
    // Ending the window removes a work folder of its own, and never makes one.
    for (const std::string& entry : FolderEntries(run.TempDir()))
        EXPECT_NE(entry.rfind("SETUP_", 0), 0u) << entry;
}

} // namespace

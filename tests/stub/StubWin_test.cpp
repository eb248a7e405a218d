// The main window's command table over the stub state and the override bytes, the controls' layout
// per charset, and which windows a monitor request may name.
#include <gtest/gtest.h>

#include <string>

#include "StubGlob.h"
#include "StubSettings.h"
#include "StubWin.h"
#include "TestWindow.h"

namespace {

constexpr char kAllUnset[] = "|255|255|255|255|255|255|255|255|";

// The part of the stub state that the commands write.
struct StateSnapshot {
    int32_t stopCountdown;
    bool forceShot;
    int32_t cycleMode;
    int32_t timerCount;
    bool justDownload;
    std::string overrides;
    int phase;

    static StateSnapshot Take()
    {
        return {StopCountdown, ForceShot, CycleMode, AutoUpdateTimerCount, JustDownloadInfoFile,
                BuildTransientList(), GetAUPhase()};
    }
    bool operator==(const StateSnapshot&) const = default;
};

// Puts the state back to a fresh process's values.
void ResetState()
{
    StopCountdown = -1;
    ForceShot = false;
    CycleMode = 0;
    AutoUpdateTimerCount = -3;
    JustDownloadInfoFile = false;
    ParseTransientList(kAllUnset);
    SetAUPhase(AUPhase_Idle);
}

class AgentCommand : public testing::Test {
protected:
    void SetUp() override { ResetState(); }
    void TearDown() override { ResetState(); }
};

TEST_F(AgentCommand, CodesOutsideTheTableAnswerZeroAndChangeNothing)
{
    SetAUPhase(AUPhase_Install);
    const StateSnapshot before = StateSnapshot::Take();
    for (const uint32_t code : {0u, 1u, 2u, 3u, 6u, 16u, 17u, 18u, 19u, 26u, 27u, 28u, 29u, 33u, 40u, 1000u, 0xFFFFFFFFu})
        for (const int32_t value : {0, 2, -1}) {
            EXPECT_EQ(HandleAgentCommand(code, value), 0) << code;
            EXPECT_TRUE(StateSnapshot::Take() == before) << code << " " << value;
        }
}

TEST_F(AgentCommand, GettersWithoutASettingsFileAnswerZeroAndThePhase)
{
    // No running package: no settings file, no information file.
    for (const uint32_t code : {AU_GetVersionOriginal, AU_GetVersionNew, AU_GetProbeSecondsInterval,
                                AU_GetReAskSecondsInterval, AU_GetProbeSecondsLast, AU_GetReAskSecondsLast})
        EXPECT_EQ(HandleAgentCommand(code, 0), 0) << code;
    for (const int phase : {AUPhase_Idle, AUPhase_InfoDownload, AUPhase_UpdateDownload, AUPhase_Install}) {
        SetAUPhase(phase);
        EXPECT_EQ(HandleAgentCommand(AU_GetPhase, 0), phase);
    }
    // The setters of the settings file write nothing then, and answer 0.
    const StateSnapshot before = StateSnapshot::Take();
    for (uint32_t code = AU_SetProbeSecondsInterval; code <= AU_SetReAskSecondsLast; ++code)
        EXPECT_EQ(HandleAgentCommand(code, -1), 0) << code;
    EXPECT_TRUE(StateSnapshot::Take() == before);
}

TEST_F(AgentCommand, OverrideSettersTakeTheLowByteOfTheValue)
{
    struct Case {
        uint32_t code;
        int position;
    } const cases[] = {
        {AU_SetAskBeforeCheck, 0},     {AU_SetConfirmBeforeDownload, 1}, {AU_SetConfirmBeforeInstall, 2},
        {AU_SetBackgroundUpdate, 3},   {AU_SetInformFinish, 4},          {AU_SetRestartProcess, 5},
    };
    struct Value {
        int32_t sent;
        int stored;
    } const values[] = {{1, 1}, {0, 0}, {0x1FF, 255}, {0x100, 0}, {-1, 255}, {7, 7}};
    for (const Case& c : cases)
        for (const Value& v : values) {
            ParseTransientList(kAllUnset);
            EXPECT_EQ(HandleAgentCommand(c.code, v.sent), 0);
            std::string expected = "|";
            for (int k = 0; k < 8; ++k)
                expected += std::to_string(k == c.position ? v.stored : 255) + "|";
            EXPECT_EQ(BuildTransientList(), expected) << c.code << " " << v.sent;
        }
    // No command reaches the two Force bytes (positions 6 and 7).
    ParseTransientList(kAllUnset);
    for (uint32_t code = 0; code <= 40; ++code)
        if (code < AU_SetProbeSecondsInterval || code > AU_SetReAskSecondsLast)
            HandleAgentCommand(code, 1);
    EXPECT_EQ(BuildTransientList().substr(BuildTransientList().size() - 8), "255|255|");
}

TEST_F(AgentCommand, StopCountdownAndInfoDownload)
{
    for (const int32_t value : {5, 0, -1, 1000000}) {
        EXPECT_EQ(HandleAgentCommand(AU_SetStopCountdown, value), 0);
        EXPECT_EQ(StopCountdown, value);
    }
    EXPECT_EQ(HandleAgentCommand(AU_JustDownloadInfoFile, 0), 0);
    EXPECT_TRUE(JustDownloadInfoFile);
}

TEST_F(AgentCommand, UpdateCycleRequest)
{
    struct Case {
        int32_t timerCount, cycleMode, value;
        int32_t timerCountAfter, cycleModeAfter;
        bool queuedAfter;
    } const cases[] = {
        {-3, 0, 2, 1, 2, false},  // a user's request while the agent warms up
        {-3, 0, 0, 1, 0, false},  // any other value leaves the cycle mode alone
        {-3, 1, 3, 1, 1, false},
        // A user's request while a user-requested cycle runs leaves that one as it began (it would
        // otherwise stop hiding its window, skip its messages and ask what it skips); it comes next.
        {0, 1, 2, 1, 1, true},
        {0, 2, 2, 1, 2, false},   // one that is ordered already stays ordered once
        {5, 0, 1, 5, 0, false},   // a counter past 1 stays
    };
    for (const Case& c : cases) {
        ForceShot = false;
        UserCycleQueued = false;
        AutoUpdateTimerCount = c.timerCount;
        CycleMode = c.cycleMode;
        EXPECT_EQ(HandleAgentCommand(AU_PerformUpdateCycle, c.value), 0);
        EXPECT_TRUE(ForceShot);
        EXPECT_EQ(AutoUpdateTimerCount, c.timerCountAfter) << c.timerCount << " " << c.value;
        EXPECT_EQ(CycleMode, c.cycleModeAfter) << c.cycleMode << " " << c.value;
        EXPECT_EQ(UserCycleQueued, c.queuedAfter) << c.cycleMode << " " << c.value;
    }
    UserCycleQueued = false;
}

TEST(MainWindowLayout, ControlsPerCharset)
{
    struct Case {
        int charset;
        LONG labelX, busyX;
    } const cases[] = {{0, 70, 416}, {1, 70, 416}, {176, 70, 416}, {177, 122, 70}, {178, 122, 70},
                       {179, 70, 416}, {186, 70, 416}, {238, 70, 416}};
    for (const Case& c : cases) {
        const MainWindowLayout layout = MainControlsLayout(c.charset);
        EXPECT_EQ(layout.label.left, c.labelX) << c.charset;
        EXPECT_EQ(layout.label.top, 20);
        EXPECT_EQ(layout.label.right - layout.label.left, 340);
        EXPECT_EQ(layout.label.bottom - layout.label.top, 18);
        EXPECT_EQ(layout.mainBar.left, 70);
        EXPECT_EQ(layout.mainBar.top, 38);
        EXPECT_EQ(layout.mainBar.right - layout.mainBar.left, 392);
        EXPECT_EQ(layout.mainBar.bottom - layout.mainBar.top, 13);
        EXPECT_EQ(layout.busyBar.left, c.busyX) << c.charset;
        EXPECT_EQ(layout.busyBar.top, 20);
        EXPECT_EQ(layout.busyBar.right - layout.busyBar.left, 46);
        EXPECT_EQ(layout.busyBar.bottom - layout.busyBar.top, 13);
    }
}

TEST(MainWindowMonitor, OnlyAWindowOfAnotherProcessWithAnApplicationMessage)
{
    testing_support::TestWindow own("StubWinTest.Monitor", DefWindowProcA);
    // The desktop window belongs to another process (the system's, or Wine's explorer). On a busy
    // machine Wine may hand it out before the desktop process owns it: wait until it does.
    HWND foreign = nullptr;
    DWORD foreignPid = 0;
    for (int attempt = 0; attempt < 500 && foreignPid == 0; ++attempt) {
        if (attempt > 0)
            Sleep(10);
        foreign = GetDesktopWindow();
        GetWindowThreadProcessId(foreign, &foreignPid);
    }
    ASSERT_NE(foreignPid, 0u);
    ASSERT_NE(foreignPid, GetCurrentProcessId());
    struct Case {
        HWND wnd;
        uint32_t id;
        bool accepted;
    } const cases[] = {
        {foreign, WM_USER, true},
        {foreign, WM_APP + 1, true},
        {foreign, 0xC123, true},
        {foreign, 0xFFFF, true},
        {foreign, WM_USER - 1, false},
        {foreign, WM_CLOSE, false},
        {foreign, 0, false},
        {foreign, 0x10000, false},
        {own.get(), WM_APP + 1, false},  // this process: e.g. the agent's own window
        {nullptr, WM_APP + 1, false},
        {reinterpret_cast<HWND>(0x7FFF1234), WM_APP + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptableMonitor(c.wnd, c.id), c.accepted) << c.wnd << " " << c.id;
}

} // namespace

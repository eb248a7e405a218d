// The real main window and its message loop in this process: WinMain runs while an action of the test
// runs inside the loop (from a timer of the test's own), and a watchdog ends a loop that would hang.
// What ends the loop, what the window looks like, what the timer runs, and what happens afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "InetHTTP.h"
#include "KMsgBox.h"
#include "StubAU.h"
#include "StubGlob.h"
#include "StubSetup.h"
#include "StubWin.h"
#include "TestWindow.h"
#include "Utils.h"

namespace {

// Limit after which the watchdog thread posts a quit to end a hung WinMain.
constexpr DWORD kWatchdogMs = 10000;
constexpr UINT kMonitorMsg = WM_APP + 7;

// A TIMERPROC has no context pointer, so the action reaches RunAction through this global.
std::function<void()> g_action;

void CALLBACK RunAction(HWND, UINT, UINT_PTR id, DWORD)
{
    // The timer is killed before the action runs, so the action runs once even if it pumps
    // messages and WM_TIMER would be dispatched again.
    KillTimer(nullptr, id);
    if (g_action)
        g_action();
}

// The quit messages waiting for this thread; they are taken off the queue.
int TakeQuits(WPARAM* lastCode = nullptr)
{
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        ++count;
        if (lastCode)
            *lastCode = msg.wParam;
    }
    return count;
}

class MainLoop : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test registers the window class under its own name; TearDown unregisters it.
        g_MainClassName = std::string("StubWinLoopTest.") + testing::UnitTest::GetInstance()->current_test_info()->name();
        ThisIs_AutoUpdateProg = true;  // the agent's tick, which does nothing while no stop is due
        // -1 means no stop is due, so the agent's tick does nothing until a test orders a stop.
        StopCountdown = -1;
        g_ProcessExitCode = 0;
        SetMainTimerHandlers(RunStubSetup, HandleAgentTimer);
        SetDownloadAbort(false);
        MonitorWnd = nullptr;
        MonitorMsg = 0;
        // A quit left from an earlier test would otherwise end this test's loop at once.
        TakeQuits();
    }

    void TearDown() override
    {
        g_action = nullptr;
        if (MainWnd && IsWindow(MainWnd))
            DestroyWindow(MainWnd);  // its end posts one more quit, taken below
        MainWnd = nullptr;
        TakeQuits();
        ThisIs_AutoUpdateProg = false;
        StopCountdown = -1;
        g_ProcessExitCode = 0;
        MonitorWnd = nullptr;
        MonitorMsg = 0;
        SetDownloadAbort(false);
        // The window is destroyed first, since a class cannot be unregistered while a window of it
        // still exists.
        UnregisterClassA(g_MainClassName.c_str(), GetModuleHandleA(nullptr));
    }

    // Runs WinMain; action runs inside its loop afterMs after the start. Gives the milliseconds that
    // WinMain took; watchdogFired_ tells whether the watchdog had to end the loop.
    int64_t Run(std::function<void()> action, UINT afterMs = 50)
    {
        g_action = std::move(action);
        // A thread timer (no window), dispatched by WinMain's own loop; the action therefore runs
        // only while that loop pumps.
        const UINT_PTR timer = SetTimer(nullptr, 0, afterMs, RunAction);
        const DWORD thread = GetCurrentThreadId();
        // Manual-reset, so once set it stays set for the watchdog's wait however the two threads
        // interleave.
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        watchdogFired_ = false;
        // The lambda captures done, thread and this by reference; join below keeps them alive
        // until the thread is finished.
        std::thread watchdog([&] {
            if (WaitForSingleObject(done, kWatchdogMs) == WAIT_TIMEOUT) {
                watchdogFired_ = true;
                // Code 99 marks a quit from the watchdog rather than one from the code under test.
                PostThreadMessageA(thread, WM_QUIT, 99, 0);
            }
        });
        const int64_t start = PerfMilliseconds();
        StubWin::WinMain();
        const int64_t took = PerfMilliseconds() - start;
        // Kills the timer in case WinMain returned before it fired, as when no window could be
        // made.
        KillTimer(nullptr, timer);
        // Wakes the watchdog at once instead of letting it wait out the full 10 s.
        SetEvent(done);
        watchdog.join();
        CloseHandle(done);
        return took;
    }

    // Atomic because the watchdog thread writes it while the test thread reads it.
    std::atomic<bool> watchdogFired_{false};
};

TEST_F(MainLoop, EndsWhenAPumpedWaitOrABoxTookTheQuitMessage)
{
    struct Case {
        const char* name;
        std::function<void()> pump;
        int quitsLeft;  // the box posts the quit again when it closes; a pumped wait loses it
    } const cases[] = {
        {"YieldX", [] { YieldX(0); }, 0},
        {"WaitYielding", [] { WaitYielding(0, 100); }, 0},
        {"box", [] { ShowAttentionBox(1, "Closes by itself", "", "", 1, 200); }, 1},
    };
    for (const Case& c : cases) {
        // EndMainLoop(5) asks for the end; the pump that follows then takes the quit message
        // before WinMain's loop can see it, and WinMain must still return well within the watchdog
        // time.
        const int64_t took = Run([&] {
            EndMainLoop(5);
            c.pump();
        });
        EXPECT_FALSE(watchdogFired_) << c.name;
        EXPECT_LT(took, 5000) << c.name;
        WPARAM code = 0;
        // After a box, exactly one quit with code 5 is still queued; after a pumped wait none is.
        EXPECT_EQ(TakeQuits(&code), c.quitsLeft) << c.name;
        if (c.quitsLeft) {
            EXPECT_EQ(code, 5u) << c.name;
        }
        // Ending the window posts one more quit, which is drained so the next case starts clean.
        DestroyWindow(MainWnd);
        TakeQuits();
    }
}

TEST_F(MainLoop, EndsWhenTheWindowGoesOrGetsAQuitSent)
{
    struct Case {
        const char* name;
        std::function<void()> end;
    } const cases[] = {
        {"DestroyWindow", [] { DestroyWindow(MainWnd); }},
        {"WM_QUIT sent", [] { SendMessageA(MainWnd, WM_QUIT, 0, 0); }},
        {"two WM_CLOSE", [] {
             SendMessageA(MainWnd, WM_CLOSE, 0, 0);
             SendMessageA(MainWnd, WM_CLOSE, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        // The abort flag is set by every case, so it is reset first for the check below to mean
        // anything.
        SetDownloadAbort(false);
        Run(c.end);
        EXPECT_FALSE(watchdogFired_) << c.name;
        EXPECT_TRUE(IsDownloadAborted()) << c.name;
        EXPECT_EQ(g_ProcessExitCode, 0u) << c.name;
        TakeQuits();
    }
}

TEST_F(MainLoop, FirstCloseRequestOnlyStopsTheDownload)
{
    bool openAfterFirst = false, abortedAfterFirst = false, goneAfterSecond = false;
    Run([&] {
        // SendMessage is synchronous, so each check right after it sees what the close did.
        SendMessageA(MainWnd, WM_CLOSE, 0, 0);
        openAfterFirst = IsWindow(MainWnd) != FALSE;
        abortedAfterFirst = IsDownloadAborted();
        SendMessageA(MainWnd, WM_CLOSE, 0, 0);
        goneAfterSecond = IsWindow(MainWnd) == FALSE;
    });
    EXPECT_FALSE(watchdogFired_);
    EXPECT_TRUE(openAfterFirst);
    EXPECT_TRUE(abortedAfterFirst);
    EXPECT_TRUE(goneAfterSecond);
}

TEST_F(MainLoop, HiddenWindowWithItsControlsAndTimer)
{
    struct Seen {
        std::string className, caption, labelFace;
        RECT rect{};
        bool visible = true;
        LONG style = 0;
        int labelFontHeight = 0;
        int children = 0;
        std::string childClasses;
        RECT label{}, mainBar{}, busyBar{};
        bool labelVisible = false, mainVisible = false, busyVisible = true;
        bool timerSet = false;
    } seen;
    // Maps screen coordinates into MainWnd's client area, the frame the layout rectangles use.
    const auto rectIn = [](HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, MainWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    // The action gathers everything while the window exists and ends the loop itself; the checks
    // run once WinMain has returned.
    Run([&] {
        char text[300] = {};
        GetClassNameA(MainWnd, text, sizeof text);
        seen.className = text;
        GetWindowTextA(MainWnd, text, sizeof text);
        seen.caption = text;
        GetWindowRect(MainWnd, &seen.rect);
        seen.visible = IsWindowVisible(MainWnd) != FALSE;
        seen.style = GetWindowLongA(MainWnd, GWL_STYLE);
        for (HWND child = GetWindow(MainWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            ++seen.children;
            GetClassNameA(child, text, sizeof text);
            seen.childClasses += std::string(text) + ";";
        }
        seen.label = rectIn(StatusLabel);
        seen.mainBar = rectIn(MainBar);
        seen.busyBar = rectIn(BusyBar);
        seen.labelVisible = (GetWindowLongA(StatusLabel, GWL_STYLE) & WS_VISIBLE) != 0;
        seen.mainVisible = (GetWindowLongA(MainBar, GWL_STYLE) & WS_VISIBLE) != 0;
        seen.busyVisible = (GetWindowLongA(BusyBar, GWL_STYLE) & WS_VISIBLE) != 0;
        LOGFONTA font{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(StatusLabel, WM_GETFONT, 0, 0)), sizeof font, &font);
        seen.labelFace = font.lfFaceName;
        seen.labelFontHeight = font.lfHeight;
        // KillTimer succeeds only if MainWnd has a timer with this id, and it also stops that
        // timer for the rest of the run.
        seen.timerSet = KillTimer(MainWnd, kMainTimerId) != FALSE;
        EndMainLoop(0);
    });
    EXPECT_FALSE(watchdogFired_);
    EXPECT_EQ(seen.className, g_MainClassName);
    EXPECT_EQ(seen.caption, "Kirvan Installation Suite");
    EXPECT_EQ(seen.rect.right - seen.rect.left, 492);
    EXPECT_EQ(seen.rect.bottom - seen.rect.top, 110);
    int x = 0, y = 0;
    // The expected position is computed from the same 492 by 110 size the window is checked to
    // have.
    CenterInWorkArea(492, 110, x, y);
    EXPECT_EQ(seen.rect.left, x);
    EXPECT_EQ(seen.rect.top, y);
    EXPECT_FALSE(seen.visible);
    EXPECT_EQ(seen.style & (WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN), WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN);
    EXPECT_EQ(seen.children, 3);
    EXPECT_EQ(seen.childClasses, "Static;msctls_progress32;msctls_progress32;");
    // Charset 0 is the layout the window is expected to use here.
    const MainWindowLayout layout = MainControlsLayout(0);
    EXPECT_TRUE(EqualRect(&seen.label, &layout.label));
    EXPECT_TRUE(EqualRect(&seen.mainBar, &layout.mainBar));
    EXPECT_TRUE(EqualRect(&seen.busyBar, &layout.busyBar));
    EXPECT_TRUE(seen.labelVisible);
    EXPECT_TRUE(seen.mainVisible);
    EXPECT_FALSE(seen.busyVisible);
    EXPECT_EQ(seen.labelFace, "Tahoma");
    EXPECT_EQ(seen.labelFontHeight, -11);
    EXPECT_TRUE(seen.timerSet);
}

TEST_F(MainLoop, AgentTickCountsTheStopDown)
{
    // wm_ShutDown 1: the first tick counts to 0, the second ends the loop.
    const int64_t took = Run([] { SendMessageA(MainWnd, wm_ShutDown, 1, 0); });
    EXPECT_FALSE(watchdogFired_);
    // Two ticks have to pass before the loop ends; the bounds allow 1.8 s to 5 s for them.
    EXPECT_GE(took, 1800);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(StopCountdown, -1);
    EXPECT_EQ(g_ProcessExitCode, 0u);
}

// Global because the handler lambda below has no captures.
int g_setupTicks = 0;

TEST_F(MainLoop, SetupTickRunsOnceAndEndsWithTheFailureCode)
{
    // With the flag off the main timer runs the setup handler instead of the agent's tick.
    ThisIs_AutoUpdateProg = false;
    g_setupTicks = 0;
    SetMainTimerHandlers(
        [](HWND wnd) {
            ++g_setupTicks;
            RunStubSetup(wnd);
        },
        HandleAgentTimer);
    // The empty action only marks the start; the setup tick alone must end the loop.
    const int64_t took = Run([] {}, 10);
    EXPECT_FALSE(watchdogFired_);
    EXPECT_GE(took, 800);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(g_setupTicks, 1);
    // KillTimer failing shows no main timer is left after the setup run.
    EXPECT_FALSE(KillTimer(MainWnd, kMainTimerId)) << "the setup run stops the timer";
    EXPECT_EQ(g_ProcessExitCode, kExitRunFailed);
}

TEST_F(MainLoop, AfterTheLoopTheMonitorHearsOfTheEnd)
{
    testing_support::TestWindow monitor("StubWinLoopTest.Monitor", DefWindowProcA);
    // Set directly, so the test does not depend on the acceptance check that wm_LocalMsg applies.
    MonitorWnd = monitor.get();
    MonitorMsg = kMonitorMsg;
    Run([] { EndMainLoop(0); });
    TakeQuits();  // Wine answers a window's message filter with a waiting quit too
    MSG msg{};
    // Exactly one message reaches the monitor after the loop: ntf_AgentExit with lParam 0.
    ASSERT_TRUE(PeekMessageA(&msg, monitor.get(), kMonitorMsg, kMonitorMsg, PM_REMOVE));
    EXPECT_EQ(msg.wParam, ntf_AgentExit);
    EXPECT_EQ(msg.lParam, 0);
    EXPECT_FALSE(PeekMessageA(&msg, monitor.get(), kMonitorMsg, kMonitorMsg, PM_REMOVE));
    EXPECT_TRUE(IsDownloadAborted());
}

TEST_F(MainLoop, AMonitorOfThisProcessIsNotTaken)
{
    testing_support::TestWindow monitor("StubWinLoopTest.Monitor", DefWindowProcA);
    LRESULT answer = -1;
    Run([&] {
        // The request names a window of this very process, so it is refused: the answer is 0 and
        // neither monitor global is set.
        answer = SendMessageA(MainWnd, wm_LocalMsg, reinterpret_cast<WPARAM>(monitor.get()), kMonitorMsg);
        EndMainLoop(0);
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(MonitorWnd, nullptr);
    EXPECT_EQ(MonitorMsg, 0u);
    TakeQuits();
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, monitor.get(), kMonitorMsg, kMonitorMsg, PM_REMOVE));
}

TEST_F(MainLoop, AnswersAutoPlayCancelAndAgentCommands)
{
    LRESULT autoPlay = 0, phase = -1, unknown = -1;
    // Turned on before Run so the window answers the AutoPlay message; turned off again
    // afterwards.
    RegisterAutoPlayMsg(true);
    Run([&] {
        autoPlay = SendMessageA(MainWnd, GetAutoPlayMsg(), 0, 0);
        phase = SendMessageA(MainWnd, wm_AgentMsg, AU_GetPhase, 0);
        unknown = SendMessageA(MainWnd, wm_AgentMsg, 6, 0);
        SendMessageA(MainWnd, wm_AgentMsg, AU_SetStopCountdown, 0);  // ends the loop on the next tick
    });
    RegisterAutoPlayMsg(false);
    EXPECT_FALSE(watchdogFired_);
    // The answers expected: 1 to AutoPlay, the idle phase 0, and 0 for code 6, which is outside
    // the command table.
    EXPECT_EQ(autoPlay, 1);
    EXPECT_EQ(phase, 0);
    EXPECT_EQ(unknown, 0);
}

TEST_F(MainLoop, WithoutAWindowNoLoopRunsAndTheRunFails)
{
    testing_support::TestWindow monitor("StubWinLoopTest.Monitor", DefWindowProcA);
    MonitorWnd = monitor.get();
    MonitorMsg = kMonitorMsg;
    // With registration refused no window is made, so WinMain must return without running a loop.
    g_MainClassName = std::string(300, 'c');  // the system refuses a class name this long
    bool actionRan = false;
    // The timer fires only after 2000 ms, beyond the 1500 ms bound, so the action could run only
    // if a loop had been running.
    const int64_t took = Run([&] { actionRan = true; }, 2000);
    EXPECT_FALSE(watchdogFired_);
    EXPECT_LT(took, 1500);
    EXPECT_FALSE(actionRan);
    EXPECT_EQ(MainWnd, nullptr);
    EXPECT_EQ(g_ProcessExitCode, kExitRunFailed);
    TakeQuits();
    MSG msg{};
    // Even without a window the monitor hears ntf_AgentExit.
    ASSERT_TRUE(PeekMessageA(&msg, monitor.get(), kMonitorMsg, kMonitorMsg, PM_REMOVE));
    EXPECT_EQ(msg.wParam, ntf_AgentExit);
}

} // namespace

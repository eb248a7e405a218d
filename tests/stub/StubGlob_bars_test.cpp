// The progress display: UpdateProgressBars on a stand-in of the main window, against a reference
// window whose bars receive every message of the plain algorithm (each event messaged through), on
// the real progress controls. The clock that paces the drawing is the test's.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KProgBar.h"
#include "StubGlob.h"
#include "StubWindowStandIn.h"

using testing_support::StubWindowStandIn;

namespace {

// The test's clock in microseconds. TestClock gives the bar code whole milliseconds, so steps such
// as 300 µs per event add up until they cross a millisecond.
int64_t g_nowUs = 0;
int64_t TestClock()
{
    return g_nowUs / 1000;
}

// The plain algorithm: every event goes to the bars as it comes.
struct ReferenceBars {
    HWND main, busy;
    int busyPos = 0;

    // Kind 0 sets a new range on the main bar and resets the busy bar to 0..5 with step 1. Kind 1
    // steps the main bar and moves the busy bar on by one, wrapping 5 back to 0. Other kinds send
    // nothing.
    void Event(int kind, int max, int position, int step)
    {
        if (kind == 0) {
            SendMessageA(main, PBM_SETRANGE32, 0, max);
            SendMessageA(main, PBM_SETPOS, position, 0);
            SendMessageA(main, PBM_SETSTEP, step, 0);
            SendMessageA(busy, PBM_SETRANGE, 0, MAKELPARAM(0, 5));
            SendMessageA(busy, PBM_SETPOS, 0, 0);
            SendMessageA(busy, PBM_SETSTEP, 1, 0);
        } else if (kind == 1) {
            SendMessageA(main, PBM_STEPIT, 0, 0);
            busyPos = busyPos + 1 > 5 ? 0 : busyPos + 1;
            SendMessageA(busy, PBM_SETPOS, busyPos, 0);
        }
    }
};

// The pixels of a window's client area as the screen shows them.
std::vector<uint32_t> Pixels(HWND wnd)
{
    RECT rc;
    GetClientRect(wnd, &rc);
    const int w = rc.right, h = rc.bottom;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height gives a top-down DIB, so rows come out in the same order as on screen.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(wnd);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    // The copy is taken from the window's DC, so the window must have painted before the pixels
    // mean anything.
    BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    // Makes sure the blit has finished before bits is read.
    GdiFlush();
    // At 32 bits per pixel each row is exactly w values with no padding, so w * h covers the whole
    // image.
    std::vector<uint32_t> out(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + w * h);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(wnd, screen);
    return out;
}

int Pos(HWND bar)
{
    return static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
}

// Counts the progress messages that reach a bar.
struct MessageCounter {
    static inline int mainMessages = 0;
    static inline int busyMessages = 0;
    static inline WNDPROC mainProc = nullptr;
    static inline WNDPROC busyProc = nullptr;
    static inline HWND mainBar = nullptr;

    // PBM_SETRANGE through PBM_SETRANGE32 covers the messages that set range, position and step
    // and that step the bar. Any window other than mainBar counts as the busy bar. The counts are
    // static because a window procedure has no object.
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        const bool isMain = wnd == mainBar;
        if (msg >= PBM_SETRANGE && msg <= PBM_SETRANGE32)
            ++(isMain ? mainMessages : busyMessages);
        return CallWindowProcA(isMain ? mainProc : busyProc, wnd, msg, wParam, lParam);
    }
    MessageCounter(HWND main, HWND busy)
    {
        mainMessages = busyMessages = 0;
        mainBar = main;
        // Subclasses both bars and keeps their old procedures so that Proc can forward every
        // message to them.
        mainProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
        busyProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(busy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
    }
    void Reset() { mainMessages = busyMessages = 0; }
};

class StubGlobBars : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock starts at 1000000 µs, that is at 1000 ms.
        g_nowUs = 1000000;
        SetBarClock(TestClock);
        // BusyBarPos is a global that carries over between tests, so each test starts its cycle at
        // 0.
        BusyBarPos = 0;
    }
    void TearDown() override { SetBarClock(nullptr); }

    // One event to both displays (or to the stub's alone); the clock then moves on by usPerEvent.
    void Event(int kind, int max, int position, int step, int64_t usPerEvent)
    {
        reference.Event(kind, max, position, step);
        // The clock moves on only after the event, so each event sees the time the previous events
        // set.
        StubEvent(kind, max, position, step, usPerEvent);
    }
    void StubEvent(int kind, int max, int position, int step, int64_t usPerEvent)
    {
        UpdateProgressBars(kind, 0, max, position, step, "");
        g_nowUs += usPerEvent;
    }
    // What the bars show once their windows have painted: a new range repaints at the next paint.
    void ExpectSameMainBar(const std::string& where)
    {
        // Lets pending paints run, so positions and pixels are compared as drawn.
        StubWindowStandIn::Pump();
        EXPECT_EQ(Pos(stub.Main()), Pos(ref.Main())) << where;
        EXPECT_TRUE(Pixels(stub.Main()) == Pixels(ref.Main())) << "main bar pixels differ " << where;
    }
    void ExpectSameBusyBar(const std::string& where)
    {
        StubWindowStandIn::Pump();
        EXPECT_EQ(Pos(stub.Busy()), Pos(ref.Busy())) << where;
        EXPECT_TRUE(Pixels(stub.Busy()) == Pixels(ref.Busy())) << "busy bar pixels differ " << where;
    }
    void ShowBusyBars()
    {
        ShowWindow(stub.Busy(), SW_SHOWNOACTIVATE);
        ShowWindow(ref.Busy(), SW_SHOWNOACTIVATE);
        StubWindowStandIn::Pump();
    }

    StubWindowStandIn stub{0, 0, true, true};
    StubWindowStandIn ref{0, 200, true, false};
    ReferenceBars reference{ref.Main(), ref.Busy()};
};

TEST_F(StubGlobBars, SamePixelsAsEveryMessageAtEachNewRangeAtItsEndAndAfterAWrap)
{
    // Both busy bars are visible, so their pixels are really drawn and can be compared.
    ShowBusyBars();
    struct Case {
        const char* label;
        int max, position, step, steps;
        int64_t usPerEvent;
    };
    const Case cases[] = {
        {"download of 8 MB in 8 KiB reads", 1025, 1, 1, 1024, 300},
        {"download, clock standing still", 1025, 1, 1, 1024, 0},
        {"extraction: two steps per file wrap the bar", 7, 0, 1, 16, 2000},
        {"step 3 of a range of 10", 10, 0, 3, 25, 4000},
        {"step -3 wraps below the start", 10, 5, -3, 9, 0},
        {"a step larger than the range", 10, 0, 25, 4, 0},
        {"range above 65535", 100000, 0, 1000, 100, 5000},
        {"position beyond the range", 50, 80, 1, 3, 0},
        {"empty range", 0, 0, 1, 3, 30000},
    };
    for (const Case& c : cases) {
        // A new range must show at once on both bars, whatever the clock is doing.
        Event(0, c.max, c.position, c.step, c.usPerEvent);
        ExpectSameMainBar(std::string(c.label) + ", new range");
        ExpectSameBusyBar(std::string(c.label) + ", new range");
        int position = Pos(ref.Main());
        for (int i = 1; i <= c.steps; ++i) {
            Event(1, 0, 0, 0, c.usPerEvent);
            const int now = Pos(ref.Main());
            // Wrapping is judged from the position before the step. For example, step 3 from 9 in
            // a range of 10 reaches 12 and wraps.
            const bool wrapped = position + c.step > c.max || position + c.step < 0;
            // The stub may hold back positions in between, so the bars are compared only where
            // drawing is required: at the end of the range and at a wrap.
            if (now == c.max || wrapped)
                ExpectSameMainBar(std::string(c.label) + (wrapped ? ", wrap at step " : ", end at step ") +
                                  std::to_string(i));
            position = now;
        }
    }
    PBRANGE range = {};
    Event(0, 100000, 0, 1, 0);
    // Reads back the range the stub's main bar actually holds.
    SendMessageA(stub.Main(), PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iHigh, 100000) << "the 16-bit range message would cut it to 34464";
}

TEST_F(StubGlobBars, MessagesABarOnlyWhenItsDrawingChangesAndAtMostOncePerFrame)
{
    MessageCounter counter(stub.Main(), stub.Busy());
    struct Case {
        const char* label;
        int64_t usPerEvent;
        int atMost, atLeast;
    };
    // 12800 steps over 390 pixels: the pixel rule alone allows 390 drawings (and the end of the
    // range, which is drawn whatever its pixels), the frame rule one per frame of the time the steps
    // take. Three messages set each range.
    const Case cases[] = {
        {"1 ms per step: the pixels decide", 1000, 3 + 391, 3 + 380},
        {"0.1 ms per step: the frames decide", 100, 3 + 1280 / kBarFrameMs + 2, 3 + 1280 / kBarFrameMs - 2},
        {"clock standing still: range and end only", 0, 3 + 1, 3 + 1},
    };
    for (const Case& c : cases) {
        counter.Reset();
        // One new range followed by 12800 steps, with the clock moving on by usPerEvent after each
        // one.
        StubEvent(0, 12800, 0, 1, c.usPerEvent);
        for (int i = 0; i < 12800; ++i)
            StubEvent(1, 0, 0, 0, c.usPerEvent);
        EXPECT_LE(counter.mainMessages, c.atMost) << c.label;
        EXPECT_GE(counter.mainMessages, c.atLeast) << c.label;
        EXPECT_EQ(counter.busyMessages, 3) << c.label << ": the hidden busy bar gets its range only";
        EXPECT_EQ(Pos(stub.Main()), 12800) << c.label << ": the end is drawn at once";
    }

    // A position held back is drawn with the next event once a frame has passed.
    StubEvent(0, 100, 0, 1, 0);
    g_nowUs += 1000;
    counter.Reset();
    // 1 ms after the range, this step is held back and sends nothing.
    StubEvent(1, 0, 0, 0, 0);
    EXPECT_EQ(counter.mainMessages, 0) << "within the frame of the new range";
    EXPECT_EQ(Pos(stub.Main()), 0);
    // Once a full frame has passed, the next step draws the position both steps reached, 2, in a
    // single message.
    g_nowUs += kBarFrameMs * 1000;
    StubEvent(1, 0, 0, 0, 0);
    EXPECT_EQ(counter.mainMessages, 1);
    EXPECT_EQ(Pos(stub.Main()), 2);

    // The first event after the busy bar is shown brings it up to date, frame or not.
    counter.Reset();
    // Showing the busy bar makes the next event bring it up to date at once, even though no frame
    // has passed.
    ShowWindow(stub.Busy(), SW_SHOWNOACTIVATE);
    StubEvent(1, 0, 0, 0, 0);
    EXPECT_EQ(counter.busyMessages, 1);
    EXPECT_EQ(Pos(stub.Busy()), BusyBarPos);
    StubEvent(1, 0, 0, 0, 0);
    EXPECT_EQ(counter.busyMessages, 1) << "later positions wait for the next frame";
}

TEST_F(StubGlobBars, BusyBarCyclesOneStepPerEventAndARangeLeavesItsCountAlone)
{
    ShowBusyBars();
    // One frame per event, so no drawing is held back and each step shows at once.
    const int64_t frame = kBarFrameMs * 1000;
    Event(0, 100, 0, 1, frame);
    // The busy count runs 0..5 and then wraps, so the sixth step gives 0 and the seventh gives 1.
    const int expected[] = {1, 2, 3, 4, 5, 0, 1};
    for (int want : expected) {
        Event(1, 0, 0, 0, frame);
        EXPECT_EQ(BusyBarPos, want);
        EXPECT_EQ(Pos(stub.Busy()), want);
    }
    ExpectSameBusyBar("after seven steps");
    // After seven steps the count is 1; the new range draws the busy bar at 0 but leaves the count
    // alone.
    Event(0, 10, 0, 1, frame);
    EXPECT_EQ(Pos(stub.Busy()), 0) << "a new range empties the busy bar";
    EXPECT_EQ(BusyBarPos, 1) << "but keeps the count";
    Event(1, 0, 0, 0, frame);
    // The next step goes on from the count, 1 + 1 = 2, not from the emptied bar.
    EXPECT_EQ(Pos(stub.Busy()), 2);
    ExpectSameBusyBar("after a new range and a step");
}

TEST(StubGlobBarsAlone, EventsBeforeTheWindowExistsAreHarmless)
{
    // No window exists here, so events can only update BusyBarPos.
    ASSERT_EQ(MainBar, nullptr);
    BusyBarPos = 0;
    UpdateProgressBars(0, 0, 10, 0, 1, "");
    for (int i = 0; i < 20; ++i)
        UpdateProgressBars(1, 0, 0, 0, 0, "");
    UpdateProgressBars(7, 0, 10, 3, 1, "kinds other than 0 and 1 do nothing");
    // Twenty steps through a six-position cycle end at 20 % 6 = 2; kind 7 does not count.
    EXPECT_EQ(BusyBarPos, 20 % 6);
}

TEST(StubGlobBarsAlone, StepPositionWrapsAsTheControlsOwnStep)
{
    // position, step, max -> after one step (measured on the control: range 0..max, PBM_STEPIT).
    const int cases[][4] = {
        {9, 3, 10, 2},   {8, 4, 10, 2},  {10, 1, 10, 1}, {9, 1, 10, 10}, {0, 25, 10, 5}, {5, 25, 10, 0},
        {2, -3, 10, 9},  {0, -3, 10, 7}, {0, 1, 0, 0},   {3, -13, 10, 10},
    };
    // Examples: from 9 by 3 in 0..10, the 12 comes back as 2; from 2 by -3, the -1 comes back as
    // 9; at exactly 10 the position stays.
    for (const auto& c : cases)
        EXPECT_EQ(StepBarPosition(c[0], c[1], c[2]), c[3]) << c[0] << " " << c[1] << " " << c[2];

    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", 0, 0, 0, 392, 13, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // Runs the same cases on a real control, so the table above matches what the control itself
    // does.
    for (const auto& c : cases) {
        SendMessageA(bar, PBM_SETRANGE32, 0, c[2]);
        SendMessageA(bar, PBM_SETPOS, c[0], 0);
        SendMessageA(bar, PBM_SETSTEP, c[1], 0);
        SendMessageA(bar, PBM_STEPIT, 0, 0);
        EXPECT_EQ(Pos(bar), c[3]) << "control: " << c[0] << " " << c[1] << " " << c[2];
    }
    DestroyWindow(bar);
}

} // namespace

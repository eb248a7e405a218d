// Real message boxes under Wine: the test thread shows a box, a second thread reads what it shows
// and answers it with keys or clicks the way a user would.
#include <gtest/gtest.h>

#include <richedit.h>

#include <atomic>
#include <functional>

#include "KMsgBox.h"
#include "MsgBoxDriver.h"
#include "Utils.h"

using testing_support::FindMsgBoxOfThread;
using testing_support::MsgBoxDriver;
using testing_support::MsgBoxView;
using testing_support::MsgBoxWatchdog;

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Shows a box through show() while script drives it from the second thread.
int Drive(const std::function<int()>& show, const MsgBoxDriver::Script& script)
{
    // The driver is built before show() runs because show() blocks this thread until the box
    // closes, so only the driver's thread can act on the box meanwhile. Finish comes once show()
    // has returned. Found says whether the script saw a box at all, and LeftOpen whether the
    // watchdog rather than the script had to end it.
    MsgBoxDriver driver(script);
    const int result = show();
    driver.Finish();
    EXPECT_TRUE(driver.Found()) << "no box appeared";
    EXPECT_FALSE(driver.LeftOpen()) << "the watchdog had to close the box";
    return result;
}

// Lists captions in the order Buttons() returns them, so an index here matches the click slots and
// the result tables below.
std::vector<std::string> Captions(const MsgBoxView& box)
{
    std::vector<std::string> out;
    for (HWND button : box.Buttons())
        out.push_back(GetWindowCaption(button));
    return out;
}

// The right and bottom edges of a RECT lie just outside it, so left 10 and right 80 give a width
// of 70.
int Width(const RECT& rc) { return rc.right - rc.left; }
int Height(const RECT& rc) { return rc.bottom - rc.top; }

// The MB_YESNO cases expect 'Ja &bitte' to answer Yes and 'Weiter' to answer No. One caption has
// an & before b and the other has none, which is how the key cases tell the & letter from a first
// letter.
const char* const kOwnWords = "|OK|Cancel|Ja &bitte|Weiter|Abort|Retry|Ignore|";

// ---- A plain top-level window of the test thread: can be active, owns boxes, counts its timer. ----

const UINT_PTR kTickTimer = 7;
// Timer ids belong to one window. The destroy timer removes its own window from inside whatever
// message loop is running, which is how a test takes away an owner while a box is open.
const UINT_PTR kDestroyTimer = 8;
// Counts tick-timer messages. The test that reads it sets it to 0 first.
std::atomic<int> g_ticks{0};

LRESULT CALLBACK TestWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        if (wParam == kTickTimer)
            ++g_ticks;
        // The timer is killed before DestroyWindow, so it fires only once.
        if (wParam == kDestroyTimer) {
            KillTimer(wnd, kDestroyTimer);
            DestroyWindow(wnd);
        }
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Creates a visible top-level window on the calling thread and makes it foreground and active,
// because several cases need a window that a box disables and later re-enables.
HWND MakeWindow(const char* title)
{
    static const char* const cls = "KMsgBoxTest.Window";
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassA(&wc);  // already there from an earlier test: fine
    HWND wnd = CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 240, 120, nullptr,
                               nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(wnd);
    SetActiveWindow(wnd);
    return wnd;
}

TEST(KMsgBoxWindow, ErrorBoxWithDefaults)
{
    // With empty extra strings ShowErrorBox is expected to give the title 'Error', a bold 'ERROR'
    // heading over characters 0 to 5, and a single '&OK' button that holds both default and focus,
    // so the plain O key answers it.
    std::string title, text;
    Ranges bold;
    std::vector<std::string> captions;
    bool defaultHasFocus = false;
    MsgBoxDriver driver([&](const MsgBoxView& box) {
        title = box.Title();
        text = box.PaneText();
        bold = box.BoldRanges();
        captions = Captions(box);
        // The null check stops a box without any default button from passing just because Focus()
        // is also null.
        defaultHasFocus = box.DefaultButton() && box.DefaultButton() == box.Focus();
        box.Key('O');
    });
    ShowErrorBox(0, "The disk is full.", "", "", DEFAULT_CHARSET);
    driver.Finish();
    EXPECT_TRUE(driver.Found());
    EXPECT_FALSE(driver.LeftOpen()) << "the O key did not close the box";
    EXPECT_EQ(title, "Error");
    // Owner mode 0 wraps the text in a heading, a blank line and a closing CRLF.
    EXPECT_EQ(text, "ERROR\r\n\r\nThe disk is full.\r\n");
    EXPECT_EQ(bold, (Ranges{{0, 5}}));
    EXPECT_EQ(captions, std::vector<std::string>{"&OK"});
    EXPECT_TRUE(defaultHasFocus);
}

TEST(KMsgBoxWindow, HeadingFollowsOwnerModeAndCaption)
{
    // In owner mode 0 the pane starts with the caption as a bold heading line. Only the exact
    // 'Error' and 'Attention' come out in capitals, while 'error' and 'Fehler' keep their
    // spelling. Modes 1 and 2 show the bare text without any heading or trailing CRLF.
    const struct {
        intptr_t mode;
        std::string caption, text;
        Ranges bold;
    } cases[] = {
        {0, "Error", "ERROR\r\n\r\nmsg\r\n", {{0, 5}}},
        {0, "Attention", "ATTENTION\r\n\r\nmsg\r\n", {{0, 9}}},
        {0, "error", "error\r\n\r\nmsg\r\n", {{0, 5}}},   // the test ignores no letter case
        {0, "Fehler", "Fehler\r\n\r\nmsg\r\n", {{0, 6}}},  // a translated caption stays
        {1, "Error", "msg", {}},
        {2, "Error", "msg", {}},
    };
    for (const auto& c : cases) {
        std::string title, text;
        Ranges bold;
        // Escape answers 0 in every case, and the window title always stays the caption as given;
        // only the pane changes.
        const int result = Drive([&] { return ShowMsgBox(c.mode, "msg", c.caption, kDefaultButtonCaptions, 1, MB_OK, 0); },
                                 [&](const MsgBoxView& box) {
                                     title = box.Title();
                                     text = box.PaneText();
                                     bold = box.BoldRanges();
                                     box.Key(VK_ESCAPE);
                                 });
        EXPECT_EQ(result, 0) << c.caption;
        EXPECT_EQ(title, c.caption) << "the title stays as given";
        EXPECT_EQ(text, c.text) << c.mode << " " << c.caption;
        EXPECT_EQ(bold, c.bold) << c.mode << " " << c.caption;
    }
}

TEST(KMsgBoxWindow, MarkupShowsInPane)
{
    // Bold ranges count characters of the pane text, and each CRLF counts as two: in 'x\r\nbold y'
    // the bold word runs from 3 to 7. Here \n, <P> and <p> break the line, and \t, <T> and <t>
    // give a tab, while \N and <i> stay as written. A <B> without its </B>, or a </B> before any
    // <B>, vanishes and bolds nothing.
    const struct {
        std::string text, shown;
        Ranges bold;
    } cases[] = {
        {"<b>one</b> and <B>two</B>", "one and two", {{0, 3}, {8, 11}}},
        {"a\\nb<P>c<p>d", "a\r\nb\r\nc\r\nd", {}},
        {"x\\n<b>bold</b> y", "x\r\nbold y", {{3, 7}}},
        {"a\\tb<T>c<t>d", "a\tb\tc\td", {}},
        {"a \\N <i>x</i>", "a \\N <i>x</i>", {}},
        {"a <B>b", "a b", {}},
        {"a</B>b<B>c", "abc", {}},
    };
    for (const auto& c : cases) {
        std::string text;
        Ranges bold;
        Drive([&] { return ShowMsgBox(1, c.text, "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
              [&](const MsgBoxView& box) {
                  text = box.PaneText();
                  bold = box.BoldRanges();
                  box.Key(VK_ESCAPE);
              });
        EXPECT_EQ(text, c.shown) << c.text;
        EXPECT_EQ(bold, c.bold) << c.text;
    }
}

TEST(KMsgBoxWindow, KeysAndClicksAnswer)
{
    // One script action: a plain key, a key with Alt (the character kept in key), or a click on
    // the button whose slot is kept in key.
    struct Step {
        enum { Key, Alt, Click } kind;
        WPARAM key;
    };
    const auto K = [](WPARAM key) { return Step{Step::Key, key}; };
    const auto Alt = [](char c) { return Step{Step::Alt, static_cast<WPARAM>(c)}; };
    const auto Click = [](int slot) { return Step{Step::Click, static_cast<WPARAM>(slot)}; };
    // Enter takes the focused first button. Right, Tab and Down move forward and Left and Up move
    // back, and Tab and Left wrap at the ends; Escape gives 0. A letter, with or without Alt,
    // picks the caption whose letter follows its &, or whose first letter it is when the caption
    // has no &. VK_F10, VK_DECIMAL, VK_NUMPAD1, VK_F3 and VK_NUMPAD9 share their codes with
    // lower-case y, n, a, r and i, so pressing them must not count as those letters.
    const struct {
        const char* name;
        uint32_t flags;
        const char* captions;
        std::vector<Step> steps;
        int result;
    } cases[] = {
        {"Y", MB_YESNO, kDefaultButtonCaptions, {K('Y')}, IDYES},
        {"Alt+Y", MB_YESNO, kDefaultButtonCaptions, {Alt('y')}, IDYES},
        {"N", MB_YESNO, kDefaultButtonCaptions, {K('N')}, IDNO},
        {"Alt+N", MB_YESNO, kDefaultButtonCaptions, {Alt('n')}, IDNO},
        {"Enter on the first button", MB_YESNO, kDefaultButtonCaptions, {K(VK_RETURN)}, IDYES},
        {"Right, Enter", MB_YESNO, kDefaultButtonCaptions, {K(VK_RIGHT), K(VK_RETURN)}, IDNO},
        {"Tab, Enter", MB_YESNO, kDefaultButtonCaptions, {K(VK_TAB), K(VK_RETURN)}, IDNO},
        {"Tab wraps", MB_YESNO, kDefaultButtonCaptions, {K(VK_TAB), K(VK_TAB), K(VK_RETURN)}, IDYES},
        {"Left wraps", MB_YESNO, kDefaultButtonCaptions, {K(VK_LEFT), K(VK_RETURN)}, IDNO},
        {"Down, Up", MB_YESNO, kDefaultButtonCaptions, {K(VK_DOWN), K(VK_UP), K(VK_RETURN)}, IDYES},
        {"Escape", MB_YESNO, kDefaultButtonCaptions, {K(VK_ESCAPE)}, 0},
        {"click No", MB_YESNO, kDefaultButtonCaptions, {Click(1)}, IDNO},
        {"click Cancel", MB_YESNOCANCEL, kDefaultButtonCaptions, {Click(2)}, IDCANCEL},
        {"F10 and numpad point are no letters", MB_YESNO, kDefaultButtonCaptions,
         {K(VK_F10), K(VK_DECIMAL), K(VK_ESCAPE)}, 0},
        {"numpad 1, F3, numpad 9 are no letters", MB_ABORTRETRYIGNORE, kDefaultButtonCaptions,
         {K(VK_NUMPAD1), K(VK_F3), K(VK_NUMPAD9), K(VK_ESCAPE)}, 0},
        {"R", MB_ABORTRETRYIGNORE, kDefaultButtonCaptions, {K('R')}, IDRETRY},
        {"Alt+letter after & inside a caption", MB_YESNO, kOwnWords, {Alt('b')}, IDYES},
        {"letter after & inside a caption", MB_YESNO, kOwnWords, {K('B')}, IDYES},
        {"Alt+second letter is no accelerator", MB_YESNO, kOwnWords, {Alt('a'), Alt('w')}, IDNO},
        {"first letter of a caption without &", MB_YESNO, kOwnWords, {K('W')}, IDNO},
    };
    for (const auto& c : cases) {
        const int result = Drive([&] { return ShowMsgBox(1, "Go on?", "Confirm", c.captions, 1, c.flags, 0); },
                                 [&](const MsgBoxView& box) {
                                     for (const Step& step : c.steps) {
                                         if (step.kind == Step::Key)
                                             box.Key(step.key);
                                         else if (step.kind == Step::Alt)
                                             box.AltKey(static_cast<char>(step.key));
                                         else
                                             box.Click(box.Buttons().at(step.key));
                                         Sleep(30);
                                     }
                                 });
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(KMsgBoxWindow, ButtonStripLayoutAndDefaultButton)
{
    // 0x400 sits in the default-button bits as index 4 (0x400 >> 8). With three buttons the case
    // expects it to wrap to slot 1, as 4 counted round three buttons gives 1.
    const struct {
        uint32_t defaultBits;
        int slot;
    } cases[] = {{MB_DEFBUTTON3, 2}, {0x400, 1}};  // index 4 of three buttons wraps to the second
    for (const auto& c : cases) {
        std::vector<std::string> captions;
        std::vector<RECT> rects;
        RECT client{}, pane{}, box{};
        int defaultSlot = -1, focusSlot = -1;
        // Enter answers with the button that holds the focus, so the result confirms the default
        // and focus slot too.
        const int result = Drive(
            [&] { return ShowMsgBox(1, "Save?", "Confirm", kDefaultButtonCaptions, 1, MB_YESNOCANCEL | c.defaultBits, 0); },
            [&](const MsgBoxView& view) {
                captions = Captions(view);
                const auto buttons = view.Buttons();
                for (size_t i = 0; i < buttons.size(); ++i) {
                    rects.push_back(view.RectInBox(buttons[i]));
                    if (buttons[i] == view.DefaultButton())
                        defaultSlot = static_cast<int>(i);
                    if (buttons[i] == view.Focus())
                        focusSlot = static_cast<int>(i);
                }
                client = view.ClientRectOf(view.Box());
                pane = view.RectInBox(view.Pane());
                box = view.WindowRect(view.Box());
                view.Key(VK_RETURN);
            });
        const int ids[] = {IDYES, IDNO, IDCANCEL};
        EXPECT_EQ(result, ids[c.slot]);
        EXPECT_EQ(captions, (std::vector<std::string>{"&Yes", "&No", "&Cancel"}));
        EXPECT_EQ(defaultSlot, c.slot);
        EXPECT_EQ(focusSlot, c.slot);
        ASSERT_EQ(rects.size(), 3u);
        // Buttons are 70 by 23 and sit edge to edge, each ending 6 pixels above the client bottom.
        // Slot 2 starts 80 pixels before the right edge and ends 10 before it; slot 1 starts at
        // right-150 and slot 0 at right-220.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rects[i].left, client.right - 80 - 70 * (2 - i)) << i;
            EXPECT_EQ(rects[i].top, client.bottom - 29) << i;
            EXPECT_EQ(Width(rects[i]), 70);
            EXPECT_EQ(Height(rects[i]), 23);
        }
        EXPECT_EQ(Width(box), 360) << "a short text gives the narrowest box";
        // The pane ends 10 pixels above the buttons (39 = 29 + 10). It is centred in the client
        // width to the right of a 54-pixel band on the left.
        EXPECT_EQ(pane.left, (client.right - 54 - Width(pane)) / 2 + 54);
        EXPECT_EQ(pane.bottom, client.bottom - 39);
        // Centred in the work area.
        RECT area{};
        GetWorkArea(area);
        EXPECT_EQ(box.left, area.left + (Width(area) - Width(box)) / 2);
        EXPECT_EQ(box.top, area.top + (Height(area) - Height(box)) / 2);
    }
}

TEST(KMsgBoxWindow, SizeFollowsText)
{
    // scrollBar starts true, so a box that never showed cannot pass the no-scroll-bar check.
    struct Seen {
        int paneWidth = 0, boxWidth = 0, boxHeight = 0, lines = 0;
        bool scrollBar = true;
    };
    const auto show = [](const std::string& text) {
        Seen seen;
        Drive([&] { return ShowMsgBox(1, text, "Size", kDefaultButtonCaptions, 1, MB_OK, 0); },
              [&](const MsgBoxView& box) {
                  seen.paneWidth = Width(box.WindowRect(box.Pane()));
                  seen.boxWidth = Width(box.WindowRect(box.Box()));
                  seen.boxHeight = Height(box.WindowRect(box.Box()));
                  seen.lines = static_cast<int>(SendMessageA(box.Pane(), EM_GETLINECOUNT, 0, 0));
                  seen.scrollBar = (GetWindowLongA(box.Pane(), GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL)) != 0;
                  box.Key(VK_ESCAPE);
              });
        return seen;
    };
    const Seen longLine = show(std::string(400, 'W'));
    // 400 W characters are far wider than the limit, so the pane stops at 610. The box adds 54 and
    // 64 pixels and one frame on each side.
    EXPECT_EQ(longLine.paneWidth, 610) << "a long line wraps at 600 pixels";
    EXPECT_EQ(longLine.boxWidth, 610 + 54 + 64 + 2 * GetSystemMetrics(SM_CXFRAME));

    std::string many;
    // Sixty lines split by <P>. Each must add more than 10 pixels to the box, and the pane must
    // grow instead of scrolling.
    for (int i = 0; i < 60; ++i)
        many += "line " + std::to_string(i) + "<P>";
    const Seen tall = show(many);
    const Seen one = show("line 0<P>");
    EXPECT_GT(tall.boxHeight - one.boxHeight, 59 * 10) << "each line makes the box taller";
    EXPECT_FALSE(tall.scrollBar);

    // Bold text is wider than its plain measure: the pane widens until the line fits again.
    const std::string words = "Bold words take more room than plain ones";
    const Seen plain = show(words);
    const Seen bold = show("<b>" + words + "</b>");
    // Both texts stay on one line, so the wider bold pane shows that the width was measured again
    // rather than the line wrapped.
    EXPECT_EQ(plain.lines, 1);
    EXPECT_EQ(bold.lines, 1);
    EXPECT_GT(bold.paneWidth, plain.paneWidth);
}

TEST(KMsgBoxWindow, OwnerModeTwoGreysTheCloseCommand)
{
    // Both modes answer Escape with 0; only mode 2 greys the close command.
    for (intptr_t mode : {1, 2}) {
        bool grey = false;
        const int result = Drive([&] { return ShowMsgBox(mode, "No way out", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
                                 [&](const MsgBoxView& box) {
                                     grey = box.CloseCommandGrey();
                                     box.Key(VK_ESCAPE);
                                 });
        EXPECT_EQ(grey, mode == 2) << mode;
        EXPECT_EQ(result, 0) << "Escape closes the box in owner mode " << mode;
    }
}

TEST(KMsgBoxWindow, HebrewAndArabicReadRightToLeft)
{
    // The first two charsets must give a right-aligned pane with right-to-left reading order, and
    // charsets 1, 0 and 204 must not. The title is the same in every case.
    const struct {
        int charset;
        bool rtl;
    } cases[] = {{177, true}, {178, true}, {1, false}, {0, false}, {204, false}};
    for (const auto& c : cases) {
        LONG style = 0, exStyle = 0;
        std::string title;
        Drive([&] { return ShowMsgBox(1, "text", "Title", kDefaultButtonCaptions, c.charset, MB_OK, 0); },
              [&](const MsgBoxView& box) {
                  style = GetWindowLongA(box.Pane(), GWL_STYLE);
                  exStyle = GetWindowLongA(box.Pane(), GWL_EXSTYLE);
                  title = box.Title();
                  box.Key(VK_ESCAPE);
              });
        EXPECT_EQ((style & ES_RIGHT) != 0, c.rtl) << c.charset;
        EXPECT_EQ((exStyle & WS_EX_RTLREADING) != 0, c.rtl) << c.charset;
        EXPECT_EQ(title, "Title");
    }
}

TEST(KMsgBoxWindow, TimeOutAnswersWithTheFirstButton)
{
    // If a time-out fails, the watchdog closes the hung box after 10 s, so the case fails instead
    // of stalling.
    MsgBoxWatchdog watchdog(10000);
    int64_t start = PerfMilliseconds();
    EXPECT_TRUE(ConfirmYesNo(1, "Nobody answers", "", "", 1, 300)) << "Yes stands in slot 0";
    const int64_t took = PerfMilliseconds() - start;
    // The box must wait at least the full 300 ms and end well under 3 s.
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 3000);

    start = PerfMilliseconds();
    ShowAttentionBox(1, "Closes by itself", "", "", 1, 200);
    EXPECT_LT(PerfMilliseconds() - start, 3000);

    // With flags 6 and the default captions the time-out still ends the box with 0.
    EXPECT_EQ(ShowMsgBox(1, "No buttons", "T", kDefaultButtonCaptions, 1, 6, 200), 0);
    EXPECT_FALSE(watchdog.Fired());

    // Without a time-out the box waits for the user.
    bool stillOpen = false;
    // A time-out of 0 is no time-out: after half a second the box must still be visible, and Enter
    // then closes it.
    Drive([&] {
        ShowAttentionBox(1, "Waits", "", "", 1, 0);
        return 0;
    },
          [&](const MsgBoxView& box) {
              Sleep(500);
              stillOpen = IsWindowVisible(box.Box()) != FALSE;
              box.Key(VK_RETURN);
          });
    EXPECT_TRUE(stillOpen);
}

TEST(KMsgBoxWindow, AnswersAutoPlayCancelWhileRegistered)
{
    // While registered, the id equals RegisterWindowMessageA's id for the name, which lies at
    // 0xC000 or above. The box answers that message with 1, which cancels AutoPlay. After
    // unregistering, GetAutoPlayMsg gives 0 and the box answers the same id with 0.
    RegisterAutoPlayMsg(true);
    const UINT id = GetAutoPlayMsg();
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(id, RegisterWindowMessageA("QueryCancelAutoPlay"));
    LRESULT answer = 0;
    Drive([&] { return ShowMsgBox(1, "Insert the next disk", "T", kDefaultButtonCaptions, 1, MB_OKCANCEL, 0); },
          [&](const MsgBoxView& box) {
              answer = SendMessageA(box.Box(), id, 0, 0);
              box.Key(VK_ESCAPE);
          });
    EXPECT_EQ(answer, 1);

    RegisterAutoPlayMsg(false);
    EXPECT_EQ(GetAutoPlayMsg(), 0);
    Drive([&] { return ShowMsgBox(1, "No disk", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
          [&](const MsgBoxView& box) {
              // id still holds the value registered earlier, so this checks that the box no longer
              // answers it with 1.
              answer = SendMessageA(box.Box(), id, 0, 0);
              box.Key(VK_ESCAPE);
          });
    EXPECT_EQ(answer, 0);
}

TEST(KMsgBoxWindow, ActiveWindowIsDisabledDuringTheBox)
{
    // Both cases disable only the window that was active when the box opened, even when another
    // window owns the box. Afterwards that window is enabled and active again.
    HWND active = MakeWindow("active");
    HWND other = MakeWindow("owner");
    SetActiveWindow(active);
    ASSERT_EQ(GetActiveWindow(), active);

    // Owner mode 1: the active window owns the box; a window handle as owner mode owns it instead.
    const struct {
        intptr_t mode;
        HWND owner;
    } cases[] = {{1, active}, {reinterpret_cast<intptr_t>(other), other}};
    for (const auto& c : cases) {
        bool enabledDuring = true, otherEnabled = false;
        HWND owner = nullptr;
        const int result = Drive([&] { return ShowMsgBox(c.mode, "Modal", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
                                 [&](const MsgBoxView& box) {
                                     enabledDuring = IsWindowEnabled(active) != FALSE;
                                     otherEnabled = IsWindowEnabled(other) != FALSE;
                                     // GW_OWNER gives the box's owner, which must be the active
                                     // window in mode 1 and the passed handle otherwise.
                                     owner = GetWindow(box.Box(), GW_OWNER);
                                     box.Key('O');
                                 });
        EXPECT_EQ(result, IDOK);
        EXPECT_FALSE(enabledDuring);
        EXPECT_TRUE(otherEnabled) << "only the active window is disabled";
        EXPECT_EQ(owner, c.owner);
        EXPECT_TRUE(IsWindowEnabled(active));
        EXPECT_EQ(GetActiveWindow(), active);
    }
    DestroyWindow(other);
    DestroyWindow(active);
}

TEST(KMsgBoxWindow, OwnerDestroyingTheBoxReenablesTheWindow)
{
    HWND active = MakeWindow("active");
    HWND owner = MakeWindow("owner that goes away");
    SetActiveWindow(active);
    ASSERT_EQ(GetActiveWindow(), active);
    // The destroy timer fires after about 200 ms, while the box's loop runs. The box must then end
    // with 0 within 3 s, and the formerly active window must be enabled again.
    SetTimer(owner, kDestroyTimer, 200, nullptr);
    MsgBoxWatchdog watchdog(5000);
    const int64_t start = PerfMilliseconds();
    const int result = ShowMsgBox(reinterpret_cast<intptr_t>(owner), "Owned", "T", kDefaultButtonCaptions, 1, MB_OK, 0);
    EXPECT_LT(PerfMilliseconds() - start, 3000);
    EXPECT_FALSE(watchdog.Fired()) << "the box outlived its owner";
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_TRUE(IsWindowEnabled(active));
    DestroyWindow(active);
}

TEST(KMsgBoxWindow, OtherWindowsTimerKeepsFiring)
{
    // A 20 ms timer over a 600 ms box could tick about 30 times. At least 8 ticks shows the box's
    // loop dispatched them.
    HWND ticking = MakeWindow("ticking");
    g_ticks = 0;
    SetTimer(ticking, kTickTimer, 20, nullptr);
    MsgBoxWatchdog watchdog(10000);
    ShowMsgBox(1, "Wait", "T", kDefaultButtonCaptions, 1, MB_OK, 600);
    const int ticks = g_ticks;
    KillTimer(ticking, kTickTimer);
    DestroyWindow(ticking);
    EXPECT_GE(ticks, 8) << "the box's loop dispatches the other window's timer";
}

// A hook that refuses to create windows of one class, the way a failing CreateWindow does.
std::string g_refusedClass;

// Returning nonzero for HCBT_CREATEWND makes the window creation fail. Both class names are
// upper-cased, so the comparison ignores letter case.
LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND &&
        UpperText(GetWindowClassName(reinterpret_cast<HWND>(wParam))) == UpperText(g_refusedClass))
        return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Sets the flag for any window of the box's class left on the thread. Returning TRUE keeps the
// enumeration going.
BOOL CALLBACK FindAnyBox(HWND wnd, LPARAM found)
{
    if (GetWindowClassName(wnd) == kMsgBoxClass)
        *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

TEST(KMsgBoxWindow, BoxOrPaneThatCannotBeCreatedAnswersZeroAtOnce)
{
    HWND active = MakeWindow("active");
    HWND gone = MakeWindow("gone");
    DestroyWindow(gone);
    // A refused box window, a refused pane, and an owner that no longer exists.
    for (const char* refused : {"KMsgBox", "RICHEDIT", ""}) {
        SetActiveWindow(active);
        g_refusedClass = refused;
        // The hook watches only the test thread, which is where ShowMsgBox creates its windows.
        HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseCreation, nullptr, GetCurrentThreadId());
        ASSERT_TRUE(hook);
        MsgBoxWatchdog watchdog(5000);
        const int64_t start = PerfMilliseconds();
        // The first two passes use owner mode 1; the last passes the handle of the window
        // destroyed above.
        const intptr_t owner = *refused ? 1 : reinterpret_cast<intptr_t>(gone);
        const int result = ShowMsgBox(owner, "Never seen", "T", kDefaultButtonCaptions, 1, MB_OK, 0);
        const int64_t took = PerfMilliseconds() - start;
        UnhookWindowsHookEx(hook);
        EXPECT_EQ(result, 0) << refused;
        // A box that cannot be made must return 0 within a second, leave the active window enabled
        // and leave no box window behind.
        EXPECT_LT(took, 1000) << refused;
        EXPECT_FALSE(watchdog.Fired()) << refused;
        EXPECT_TRUE(IsWindowEnabled(active)) << refused;
        bool boxLeft = false;
        EnumThreadWindows(GetCurrentThreadId(), FindAnyBox, reinterpret_cast<LPARAM>(&boxLeft));
        EXPECT_FALSE(boxLeft) << refused;
    }
    // The next box works again.
    const int result = Drive([] { return ShowMsgBox(1, "Fine", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
                             [](const MsgBoxView& box) { box.Key(VK_RETURN); });
    EXPECT_EQ(result, IDOK);
    DestroyWindow(active);
}

TEST(KMsgBoxWindow, PositionHoldsForOneBox)
{
    RECT first{}, second{};
    // With x 10 and y -1 the first box is expected at x 10, centred vertically. The setting holds
    // for that box only, so the second box is centred again.
    SetMsgBoxPosition(10, -1);
    Drive([] { return ShowMsgBox(1, "Here", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
          [&](const MsgBoxView& box) {
              first = box.WindowRect(box.Box());
              box.Key(VK_ESCAPE);
          });
    Drive([] { return ShowMsgBox(1, "Here", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
          [&](const MsgBoxView& box) {
              second = box.WindowRect(box.Box());
              box.Key(VK_ESCAPE);
          });
    RECT area{};
    GetWorkArea(area);
    EXPECT_EQ(first.left, 10);
    EXPECT_EQ(first.top, area.top + (Height(area) - Height(first)) / 2) << "y stays centred";
    EXPECT_EQ(second.left, area.left + (Width(area) - Width(second)) / 2) << "the next box is centred again";
    EXPECT_EQ(second.top, first.top);
}

TEST(KMsgBoxWindow, FontSettingsApplyToLaterBoxes)
{
    // Height of a three-line box, which grows with the font size.
    const auto boxHeight = [] {
        int height = 0;
        Drive([] { return ShowMsgBox(1, "one<P>two<P>three", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
              [&](const MsgBoxView& box) {
                  height = Height(box.WindowRect(box.Box()));
                  box.Key(VK_ESCAPE);
              });
        return height;
    };
    const int small = boxHeight();
    SetMsgBoxFont("Arial", 16, ANSI_CHARSET);
    const int large = boxHeight();
    SetMsgBoxFont("Arial", 0, ANSI_CHARSET);  // 0 keeps the size
    const int kept = boxHeight();
    // Set before the checks, so that later cases run with this font rather than the size-16 one.
    SetMsgBoxFont("Tahoma", 8, DEFAULT_CHARSET);
    EXPECT_GT(large, small + 20);
    EXPECT_EQ(kept, large);
}

TEST(KMsgBoxWindow, ClosedFromAnotherThread)
{
    MsgBoxWatchdog watchdog(10000);
    // SendMessageA waits while the box thread handles WM_CLOSE; a box closed this way answers 0.
    const int result = Drive([] { return ShowMsgBox(1, "Closed", "T", kDefaultButtonCaptions, 1, MB_OK, 0); },
                             [](const MsgBoxView& box) { SendMessageA(box.Box(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(result, 0);
}

std::atomic<bool> g_modalStop{false};

TEST(KMsgBoxWindow, TheModalStopClosesAnOpenBoxAndKeepsLaterOnesFromShowing)
{
    g_modalStop = false;
    // The box's loop reads this check. Once it returns true, an open box closes with 0 and later
    // boxes return 0 without showing.
    SetModalStopCheck([] { return g_modalStop.load(); });
    // An open question closes unanswered at the first message after the stop; nobody answers it.
    bool goneByItself = false;
    const int asked = Drive([] { return ShowMsgBox(1, "Asked", "T", kDefaultButtonCaptions, 1, MB_YESNO, 0); },
                            [&](const MsgBoxView& box) {
                                g_modalStop = true;
                                // WM_NULL wakes the box thread's message loop, so the stop is seen
                                // without waiting for other input. The loop then polls up to 300
                                // times 10 ms, 3 s in all.
                                PostThreadMessageA(GetWindowThreadProcessId(box.Box(), nullptr), WM_NULL, 0, 0);
                                for (int i = 0; i < 300 && IsWindow(box.Box()); ++i)
                                    Sleep(10);
                                goneByItself = !IsWindow(box.Box());
                            });
    EXPECT_TRUE(goneByItself) << "the box waited for an answer after the stop";
    EXPECT_EQ(asked, 0);
    // While the stop holds, a box answers 0 at once and shows nothing.
    MsgBoxWatchdog watchdog(3000);
    const int64_t start = PerfMilliseconds();
    const int later = ShowMsgBox(1, "Never seen", "T", kDefaultButtonCaptions, 1, MB_YESNO, 0);
    EXPECT_LT(PerfMilliseconds() - start, 1000);
    EXPECT_FALSE(watchdog.Fired()) << "a box showed after the stop";
    EXPECT_EQ(later, 0);
    // Without the stop boxes wait for their answer again.
    g_modalStop = false;
    const int answered = Drive([] { return ShowMsgBox(1, "Asked", "T", kDefaultButtonCaptions, 1, MB_YESNO, 0); },
                               [](const MsgBoxView& box) { box.Key('Y'); });
    // Removed so that the check does not reach later cases.
    SetModalStopCheck(nullptr);
    EXPECT_EQ(answered, IDYES);
}

TEST(KMsgBoxWindow, OnlyTheBoxEndsTheBox)
{
    HWND other = MakeWindow("other");
    EnableWindow(other, TRUE);
    bool openAfterQuit = false, openAfterForeignKey = false;
    const int result = Drive([] { return ShowMsgBox(1, "Stay", "T", kDefaultButtonCaptions, 1, MB_YESNO, 0); },
                             [&](const MsgBoxView& box) {
                                 // WM_QUIT with code 5, posted to the box's thread, must not close
                                 // the box.
                                 PostThreadMessageA(GetWindowThreadProcessId(box.Box(), nullptr), WM_QUIT, 5, 0);
                                 Sleep(200);
                                 openAfterQuit = IsWindow(box.Box()) != FALSE;
                                 // A key for another window of the thread is no answer.
                                 PostMessageA(other, WM_KEYDOWN, 'Y', 1);
                                 Sleep(200);
                                 openAfterForeignKey = IsWindow(box.Box()) != FALSE;
                                 box.Key('N');
                             });
    EXPECT_TRUE(openAfterQuit);
    EXPECT_TRUE(openAfterForeignKey);
    EXPECT_EQ(result, IDNO);
    // The quit was meant for the loop around the box: it waits for that loop again, with its code.
    MSG quit{};
    // After the box, exactly one WM_QUIT with wParam 5 is waiting; a second peek finds none.
    ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 5u);
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    DestroyWindow(other);
}

} // namespace

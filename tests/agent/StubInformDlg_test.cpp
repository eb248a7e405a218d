// Real announcement windows under Wine: the test thread shows one, a second thread reads what it shows
// and acts on it the way a user would. Links reach the stand-in browser that the prefix's http and
// https handlers start (StubInformDlg.cmake); it records each address in a file of the test.
#include <gtest/gtest.h>

#include <richedit.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KMsgBox.h"
#include "MsgBoxDriver.h"
#include "StubInformDlg.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"

using testing_support::FindMsgBoxOfThread;
using testing_support::MsgBoxDriver;
using testing_support::MsgBoxView;
using testing_support::MsgBoxWatchdog;
using testing_support::TempDir;

namespace {

using Lines = std::vector<std::string>;
using Ranges = std::vector<std::pair<int, int>>;

int Width(const RECT& rc) { return rc.right - rc.left; }
int Height(const RECT& rc) { return rc.bottom - rc.top; }

std::string Text(const RECT& rc)
{
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "-" + std::to_string(rc.right) + "," +
           std::to_string(rc.bottom);
}

// ---- What the stand-in browser was asked to open ----

const char* const kSentinel = "http://sentinel.invalid/";

// A fresh record file that STUB_URL_RECORD names while the object lives; the stand-ins started meanwhile
// write into it.
class UrlRecord {
public:
    UrlRecord() : dir_("url"), path_(dir_ / "urls.txt")
    {
        SetEnvironmentVariableA("STUB_URL_RECORD", path_.c_str());
    }
    ~UrlRecord() { SetEnvironmentVariableA("STUB_URL_RECORD", nullptr); }
    UrlRecord(const UrlRecord&) = delete;
    UrlRecord& operator=(const UrlRecord&) = delete;

    // The lines recorded so far, each "[argument]...". A stand-in for an address of the test's own is
    // started last and awaited, so that a stand-in started before it has had its time to write.
    Lines Take()
    {
        const std::string mark = std::string("[") + kSentinel + "]";
        ShellOpenFile(kSentinel, "", SW_SHOW);
        const int64_t start = PerfMilliseconds();
        while (testing_support::ReadBytes(path_).find(mark) == std::string::npos &&
               PerfMilliseconds() - start < 10000)
            Sleep(10);
        Sleep(200);
        const std::string all = testing_support::ReadBytes(path_);
        DeleteFileA(path_.c_str());
        Lines lines;
        bool sawMark = false;
        for (size_t from = 0; from < all.size();) {
            const size_t end = all.find("\r\n", from);
            const std::string line = all.substr(from, end == std::string::npos ? std::string::npos : end - from);
            from = end == std::string::npos ? all.size() : end + 2;
            if (line == mark)
                sawMark = true;
            else
                lines.push_back(line);
        }
        EXPECT_TRUE(sawMark) << "the stand-in browser did not record the test's own address";
        return lines;
    }

private:
    TempDir dir_;
    std::string path_;
};

// ---- Showing and driving ----

struct Announcement {
    HWND owner = nullptr;
    std::string caption = "New Version";
    std::string button = "Download";
    std::string text = "A new version is out.";
    std::string url;
    int width = 360;
    int height = 360;
    bool rightToLeft = false;
    std::string fontName = "Tahoma";
    int fontSize = 8;
    int charset = DEFAULT_CHARSET;
};

bool Show(const Announcement& a)
{
    return ShowInform(a.owner, a.caption, a.button, a.text, a.url, a.width, a.height, a.rightToLeft, a.fontName,
                      a.fontSize, a.charset);
}

// Shows the announcement while script drives its window from the second thread.
bool Drive(const Announcement& a, const MsgBoxDriver::Script& script)
{
    MsgBoxDriver driver(script, 10000, kInformClass);
    const bool shown = Show(a);
    driver.Finish();
    EXPECT_TRUE(driver.Found()) << "no announcement window appeared";
    EXPECT_FALSE(driver.LeftOpen()) << "the watchdog had to close the window";
    return shown;
}

// What the close box in the caption does.
void CloseBox(const MsgBoxView& w)
{
    PostMessageA(w.Box(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

HWND OnlyButton(const MsgBoxView& w)
{
    const auto buttons = w.Buttons();
    return buttons.size() == 1 ? buttons.front() : nullptr;
}

// The colour at x, y of the window's client area once the window has painted it. Under Wine a resize
// can bring its repaint late (after the display has answered), so the window gets up to a second to
// show the expected colour; the colour seen last is returned.
COLORREF PixelAt(HWND wnd, int x, int y, COLORREF expected)
{
    COLORREF colour = CLR_INVALID;
    for (int attempt = 0; attempt < 100; ++attempt) {
        UpdateWindow(wnd);
        HDC dc = GetDC(wnd);
        colour = GetPixel(dc, x, y);
        ReleaseDC(wnd, dc);
        if (colour == expected)
            break;
        Sleep(10);
    }
    return colour;
}

bool ClassRegistered()
{
    WNDCLASSA wc{};
    return GetClassInfoA(GetModuleHandleA(nullptr), kInformClass, &wc) != FALSE;
}

// ---- Layout ----

// Checks pane, button and band against the window's client area as it is now.
void CheckLayout(const MsgBoxView& w, bool link, const std::string& when)
{
    SCOPED_TRACE(when);
    const RECT client = w.ClientRectOf(w.Box());
    const int R = client.right, B = client.bottom;
    const int paneBottom = link ? B - 43 : B;
    EXPECT_EQ(Text(w.RectInBox(w.Pane())), Text(RECT{3, 0, R, paneBottom}));
    if (link) {
        ASSERT_TRUE(OnlyButton(w));
        const int x = (R - 160) / 2;
        EXPECT_EQ(Text(w.RectInBox(OnlyButton(w))), Text(RECT{x, B - 33, x + 160, B - 8}));
    } else {
        EXPECT_TRUE(w.Buttons().empty());
    }
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF shadow = GetSysColor(COLOR_3DDKSHADOW);
    // Left of the pane and at the right edge: the window colour above the band, then the band's line
    // and its fill.
    const struct {
        int x, y;
        COLORREF expected;
    } pixels[] = {
        {1, B - 44, window},
        {1, B - 43, link ? shadow : window},
        {R - 1, B - 43, link ? shadow : window},
        {1, B - 42, link ? face : window},
        {R - 1, B - 1, link ? face : window},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(PixelAt(w.Box(), p.x, p.y, p.expected), p.expected) << p.x << "," << p.y;
}

TEST(InformWindow, LayoutFollowsTheWindowSize)
{
    ASSERT_NE(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE));
    ASSERT_NE(GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNFACE));
    const struct {
        bool link;
        int width, height;  // as shown
        int width2, height2;  // after the test resized it
    } cases[] = {
        {true, 360, 360, 501, 257},
        {false, 360, 360, 501, 257},
        {true, 523, 281, 300, 400},
        {false, 523, 281, 300, 400},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.link ? " with link" : "");
        SCOPED_TRACE(name);
        Announcement a;
        a.url = c.link ? "http://example.com/" : "";
        a.width = c.width;
        a.height = c.height;
        RECT shown{}, resized{};
        const bool result = Drive(a, [&](const MsgBoxView& w) {
            shown = w.WindowRect(w.Box());
            CheckLayout(w, c.link, name + " as shown");
            SetWindowPos(w.Box(), nullptr, 0, 0, c.width2, c.height2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            resized = w.WindowRect(w.Box());
            CheckLayout(w, c.link, name + " resized");
            CloseBox(w);
        });
        EXPECT_TRUE(result);
        const int x = (GetSystemMetrics(SM_CXSCREEN) - c.width) / 2;
        const int y = (GetSystemMetrics(SM_CYSCREEN) - c.height) / 2;
        EXPECT_EQ(Text(shown), Text(RECT{x, y, x + c.width, y + c.height})) << "centred on the screen";
        EXPECT_EQ(Width(resized), c.width2);
        EXPECT_EQ(Height(resized), c.height2);
    }
}

TEST(InformWindow, SizeHeldBetweenTheButtonBandAndTheWorkArea)
{
    RECT area{};
    ASSERT_TRUE(GetWorkArea(area));
    const struct {
        int width, height;
        bool fillsArea;
    } cases[] = {
        {0, 0, false},
        {-20, -1, false},
        {1, 360, false},
        {360, 20, false},
        {100000, 100000, true},
        {Width(area) + 1, Height(area) + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Announcement a;
        a.url = "http://example.com/";
        a.width = c.width;
        a.height = c.height;
        RECT window{}, client{}, button{};
        Drive(a, [&](const MsgBoxView& w) {
            window = w.WindowRect(w.Box());
            client = w.ClientRectOf(w.Box());
            button = OnlyButton(w) ? w.RectInBox(OnlyButton(w)) : RECT{};
            CloseBox(w);
        });
        // The caption bar with its close box and the whole button stay visible.
        EXPECT_GE(Width(window), GetSystemMetrics(SM_CXMINTRACK));
        EXPECT_GE(Height(window), GetSystemMetrics(SM_CYMINTRACK));
        EXPECT_GE(button.left, 0);
        EXPECT_LE(button.right, client.right);
        EXPECT_GE(button.top, client.bottom - 43);
        EXPECT_LE(button.bottom, client.bottom);
        EXPECT_LE(Width(window), Width(area));
        EXPECT_LE(Height(window), Height(area));
        if (c.fillsArea) {
            EXPECT_EQ(Width(window), Width(area));
            EXPECT_EQ(Height(window), Height(area));
        }
    }
}

// ---- Fonts and content ----

LOGFONTA FontOf(HWND wnd)
{
    LOGFONTA font{};
    const HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(SendMessageA(wnd, WM_GETFONT, 0, 0));
    EXPECT_TRUE(handle) << GetWindowClassName(wnd) << " has no font";
    if (handle)
        GetObjectA(handle, sizeof font, &font);
    return font;
}

// The rich edit pane keeps no font handle (it does not answer WM_GETFONT): it takes the face, the
// charset and the height in twips from the font it is given.
CHARFORMATA PaneFormat(HWND pane)
{
    CHARFORMATA format{};
    format.cbSize = sizeof format;
    SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    return format;
}

TEST(InformWindow, PaneAndButtonFonts)
{
    const struct {
        std::string fontName;
        int fontSize, charset;
        std::string paneFace, buttonFace;
    } cases[] = {
        {"Tahoma", 8, DEFAULT_CHARSET, "Verdana", "Tahoma"},
        {"", 10, RUSSIAN_CHARSET, "Verdana", ""},
        {"Arial", 12, HEBREW_CHARSET, "Arial", "Arial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.fontName + "\"");
        Announcement a;
        a.url = "http://example.com/";
        a.fontName = c.fontName;
        a.fontSize = c.fontSize;
        a.charset = c.charset;
        CHARFORMATA pane{};
        LOGFONTA button{};
        Drive(a, [&](const MsgBoxView& w) {
            pane = PaneFormat(w.Pane());
            button = FontOf(OnlyButton(w));
            CloseBox(w);
        });
        EXPECT_STREQ(pane.szFaceName, c.paneFace.c_str());
        EXPECT_EQ(std::abs(pane.yHeight), MulDiv(15, 1440, ScreenLogPixelsY())) << "15 pixels in twips";
        EXPECT_EQ(pane.bCharSet, c.charset);
        EXPECT_STREQ(button.lfFaceName, c.buttonFace.c_str());
        EXPECT_EQ(button.lfHeight, -PointsToPixels(c.fontSize));
        EXPECT_EQ(button.lfCharSet, c.charset);
    }
}

std::string LongText()
{
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "Line " + std::to_string(i) + (i < 60 ? "\r\n" : "");
    return text;
}
const std::string kLongText = LongText();

TEST(InformWindow, PaneShowsTheTextReadOnly)
{
    const struct {
        std::string text;
        bool rightToLeft;
        std::string shown;
        Ranges bold;
        bool scrolls;
    } cases[] = {
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Version \\b 2.0\\b0  is out.\\par Get it.}", false,
         "Version 2.0 is out.\r\nGet it.", {{8, 11}}, false},
        {"Plain <b>text</b>\r\nline two", false, "Plain <b>text</b>\r\nline two", {}, false},
        {"Right to left", true, "Right to left", {}, false},
        {kLongText, false, kLongText, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Announcement a;
        a.text = c.text;
        a.rightToLeft = c.rightToLeft;
        std::string shown, afterTyping;
        Ranges bold;
        LONG style = 0, exStyle = 0;
        Drive(a, [&](const MsgBoxView& w) {
            shown = w.PaneText();
            bold = w.BoldRanges();
            style = GetWindowLongA(w.Pane(), GWL_STYLE);
            exStyle = GetWindowLongA(w.Pane(), GWL_EXSTYLE);
            SendMessageA(w.Pane(), WM_CHAR, 'x', 1);
            SendMessageA(w.Pane(), WM_KEYDOWN, VK_DELETE, 1);
            afterTyping = w.PaneText();
            CloseBox(w);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(bold, c.bold);
        EXPECT_EQ(afterTyping, c.shown) << "the pane took typing";
        EXPECT_EQ((style & ES_RIGHT) != 0, c.rightToLeft);
        EXPECT_EQ((exStyle & WS_EX_RTLREADING) != 0, c.rightToLeft);
        if (c.scrolls) {
            EXPECT_NE(style & WS_VSCROLL, 0) << "a long text shows no scroll bar";
        }
    }
}

// ---- The link ----

TEST(InformWindow, ButtonOpensAWebLinkOnceAndCloses)
{
    const struct {
        std::string url;
        Lines opened;
    } cases[] = {
        {"  https://example.com/new?v=2  ", {"[https://example.com/new?v=2]"}},
        {"www.example.com/get", {"[http://www.example.com/get]"}},
        {URL_RECORDER, {}},  // a local program: the button only closes the window
        {"file:///C:/windows/notepad.exe", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        UrlRecord record;
        Announcement a;
        a.url = c.url;
        a.button = "&Get it";
        std::string caption, title;
        bool isDefault = false, hasFocus = false;
        const bool result = Drive(a, [&](const MsgBoxView& w) {
            const HWND button = OnlyButton(w);
            ASSERT_TRUE(button);
            title = w.Title();
            caption = GetWindowCaption(button);
            isDefault = w.DefaultButton() == button;
            hasFocus = w.Focus() == button;
            w.Click(button);
            w.Click(button);  // a second click before the window has closed
        });
        EXPECT_TRUE(result);
        EXPECT_EQ(title, "New Version");
        EXPECT_EQ(caption, "&Get it");
        EXPECT_TRUE(isDefault);
        EXPECT_TRUE(hasFocus);
        EXPECT_EQ(record.Take(), c.opened);
    }
}

std::atomic<int> g_ticks{0};

LRESULT CALLBACK TickingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        ++g_ticks;
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

TEST(InformWindow, CloseBoxOpensNothingWhileOtherWindowsKeepTheirMessages)
{
    // The owner stands for the agent's hidden main window with its timer.
    testing_support::TestWindow owner("InformTest.Owner", TickingProc);
    ASSERT_TRUE(owner.get());
    SetTimer(owner.get(), 1, 20, nullptr);
    g_ticks = 0;
    UrlRecord record;
    Announcement a;
    a.owner = owner.get();
    a.url = "http://example.com/";
    HWND ownerSeen = nullptr;
    const bool result = Drive(a, [&](const MsgBoxView& w) {
        ownerSeen = GetWindow(w.Box(), GW_OWNER);
        Sleep(600);
        CloseBox(w);
    });
    const int ticks = g_ticks;
    KillTimer(owner.get(), 1);
    EXPECT_TRUE(result);
    EXPECT_EQ(ownerSeen, owner.get());
    EXPECT_GE(ticks, 8) << "the window's loop dispatches the owner's timer";
    EXPECT_EQ(record.Take(), Lines{});
}

TEST(InformWithoutText, OpensAWebLinkAtOnceAndShowsNothing)
{
    const struct {
        std::string url;
        bool result;
        Lines opened;
    } cases[] = {
        {"  http://example.com/a  ", true, {"[http://example.com/a]"}},
        {"HTTPS://Example.com/B", true, {"[HTTPS://Example.com/B]"}},
        {"www.example.com/get", true, {"[http://www.example.com/get]"}},
        {"example.com:8080/a b\"c", true, {"[http://example.com:8080/a%20b%22c]"}},
        {URL_RECORDER, false, {}},  // it would run as a program
        {"\\\\localhost\\share\\setup.exe", false, {}},
        {"file:///C:/windows/notepad.exe", false, {}},
        {"mailto:a@example.com", false, {}},
        {"", false, {}},
        {"  ", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        UrlRecord record;
        Announcement a;
        a.text = "";
        a.url = c.url;
        MsgBoxWatchdog watchdog(3000, kInformClass);
        const int64_t start = PerfMilliseconds();
        const bool result = Show(a);
        EXPECT_LT(PerfMilliseconds() - start, 2000);
        EXPECT_FALSE(watchdog.Fired());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(record.Take(), c.opened);
    }
}

// ---- One after another, and the ways a window ends ----

TEST(InformWindow, EveryAnnouncementShowsAndWaits)
{
    // The first finds the class still registered, as a window that could not unregister it leaves it.
    WNDCLASSA wc{};
    wc.lpfnWndProc = InformWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kInformClass;
    ASSERT_TRUE(RegisterClassA(&wc));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Announcement a;
        a.text = "Announcement " + std::to_string(i);
        std::string text;
        const int64_t start = PerfMilliseconds();
        const bool result = Drive(a, [&](const MsgBoxView& w) {
            text = w.PaneText();
            Sleep(300);
            CloseBox(w);
        });
        EXPECT_TRUE(result);
        EXPECT_GE(PerfMilliseconds() - start, 300) << "returned before its window closed";
        EXPECT_EQ(text, a.text);
        EXPECT_FALSE(ClassRegistered());
    }
}

TEST(InformWindow, QuitRequestEndsTheWindowAndIsPostedAgain)
{
    const DWORD thread = GetCurrentThreadId();
    Announcement a;
    a.url = "http://example.com/";
    const bool result = Drive(a, [&](const MsgBoxView&) { PostThreadMessageA(thread, WM_QUIT, 42, 0); });
    EXPECT_TRUE(result);
    EXPECT_FALSE(FindMsgBoxOfThread(thread, kInformClass));
    EXPECT_FALSE(ClassRegistered());
    bool quit = false;
    WPARAM code = 0;
    MSG msg;
    while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        quit = msg.message == WM_QUIT;
        code = msg.wParam;
    }
    EXPECT_TRUE(quit) << "the quit request did not reach the thread's own loop";
    EXPECT_EQ(code, 42u);
}

std::atomic<bool> g_modalStop{false};

TEST(InformWindow, TheModalStopClosesTheWindowAsNotShown)
{
    g_modalStop = false;
    SetModalStopCheck([] { return g_modalStop.load(); });
    // An open announcement closes at the first message after the stop, and counts as not shown.
    Announcement a;
    a.url = "http://example.com/";
    bool goneByItself = false;
    const bool shown = Drive(a, [&](const MsgBoxView& w) {
        g_modalStop = true;
        PostThreadMessageA(GetWindowThreadProcessId(w.Box(), nullptr), WM_NULL, 0, 0);
        for (int i = 0; i < 300 && IsWindow(w.Box()); ++i)
            Sleep(10);
        goneByItself = !IsWindow(w.Box());
    });
    EXPECT_TRUE(goneByItself) << "the announcement stayed open after the stop";
    EXPECT_FALSE(shown);
    EXPECT_FALSE(ClassRegistered());
    // While the stop holds, none shows.
    MsgBoxWatchdog watchdog(3000, kInformClass);
    const bool later = Show(a);
    SetModalStopCheck(nullptr);
    g_modalStop = false;
    EXPECT_FALSE(later);
    EXPECT_FALSE(watchdog.Fired()) << "an announcement showed after the stop";
}

// A hook that refuses to create windows of one class, the way a failing CreateWindow does.
std::string g_refusedClass;

LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND &&
        UpperText(GetWindowClassName(reinterpret_cast<HWND>(wParam))) == UpperText(g_refusedClass))
        return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(InformWindow, WindowOrPaneThatCannotBeMadeCountsAsNotShown)
{
    for (const char* refused : {kInformClass, "RICHEDIT"}) {
        SCOPED_TRACE(refused);
        UrlRecord record;
        g_refusedClass = refused;
        HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseCreation, nullptr, GetCurrentThreadId());
        ASSERT_TRUE(hook);
        MsgBoxWatchdog watchdog(3000, kInformClass);
        Announcement a;
        a.url = "http://example.com/";
        const int64_t start = PerfMilliseconds();
        const bool result = Show(a);
        const int64_t took = PerfMilliseconds() - start;
        UnhookWindowsHookEx(hook);
        EXPECT_FALSE(result);
        EXPECT_LT(took, 2000);
        EXPECT_FALSE(watchdog.Fired());
        EXPECT_FALSE(FindMsgBoxOfThread(GetCurrentThreadId(), kInformClass));
        EXPECT_FALSE(ClassRegistered());
        EXPECT_EQ(record.Take(), Lines{});
    }
}

} // namespace

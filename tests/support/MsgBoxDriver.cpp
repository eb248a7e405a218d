// Drives a message box from a second thread (see MsgBoxDriver.h).
#include "MsgBoxDriver.h"

#include <richedit.h>

#include <algorithm>

#include "KMsgBox.h"
#include "Utils.h"

namespace testing_support {

namespace {

struct Search {
    const char* className = nullptr;
    HWND found = nullptr;
};

BOOL CALLBACK FindBoxProc(HWND wnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    // Stops at the first visible window whose class equals className exactly; hidden ones are
    // passed over.
    if (GetWindowClassName(wnd) == search->className && IsWindowVisible(wnd)) {
        search->found = wnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectChildren(HWND wnd, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(wnd);
    return TRUE;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const std::string& className)
{
    std::vector<HWND> all, out;
    // EnumChildWindows also reaches children of children, so nested controls count.
    EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&all));
    for (HWND wnd : all)
        if (UpperText(GetWindowClassName(wnd)) == UpperText(className))
            out.push_back(wnd);
    return out;
}

bool WaitUntilGone(HWND box, DWORD ms)
{
    const DWORD start = GetTickCount();
    while (IsWindow(box)) {
        // Polls every 10 ms and gives false once more than ms have passed with the window still
        // there.
        if (GetTickCount() - start > ms)
            return false;
        Sleep(10);
    }
    return true;
}

} // namespace

HWND FindMsgBoxOfThread(DWORD threadId, const char* className)
{
    Search search;
    search.className = className;
    EnumThreadWindows(threadId, FindBoxProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND MsgBoxView::Pane() const
{
    const auto panes = ChildrenOfClass(box_, "RICHEDIT");
    return panes.empty() ? nullptr : panes.front();
}

std::vector<HWND> MsgBoxView::Buttons() const
{
    auto buttons = ChildrenOfClass(box_, "BUTTON");
    // Sorting by the screen left edge makes index 0 the leftmost button.
    std::sort(buttons.begin(), buttons.end(),
              [this](HWND a, HWND b) { return WindowRect(a).left < WindowRect(b).left; });
    return buttons;
}

std::string MsgBoxView::Title() const
{
    return GetWindowCaption(box_);
}

std::string MsgBoxView::PaneText() const
{
    return GetWindowCaption(Pane());
}

std::vector<std::pair<int, int>> MsgBoxView::BoldRanges() const
{
    const HWND pane = Pane();
    std::vector<std::pair<int, int>> ranges;
    const std::string text = GetWindowCaption(pane);
    const int length = static_cast<int>(text.size());
    for (int i = 0; i < length; ++i) {
        // A line end takes the look of the run before it; it shows nothing.
        if (text[i] == '\r' || text[i] == '\n')
            continue;
        CHARRANGE one{i, i + 1};
        SendMessageA(pane, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
        CHARFORMATA format{};
        format.cbSize = sizeof format;
        SendMessageA(pane, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        // CFM_BOLD in dwMask means the bold state holds for the whole selection, here one
        // character.
        const bool bold = (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
        if (!bold)
            continue;
        // A bold character right after the last range extends it, and ranges are half-open. Bold
        // at 2, 3, 4 and 7 gives (2,5) and (7,8). A skipped line end between bold characters
        // starts a new range, since the next index no longer meets the range's end.
        if (!ranges.empty() && ranges.back().second == i)
            ranges.back().second = i + 1;
        else
            ranges.emplace_back(i, i + 1);
    }
    CHARRANGE caret{0, 0};
    // Collapses the selection to the start, so the probing leaves no character selected.
    SendMessageA(pane, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    return ranges;
}

RECT MsgBoxView::WindowRect(HWND wnd) const
{
    RECT rc{};
    GetWindowRect(wnd, &rc);
    return rc;
}

RECT MsgBoxView::ClientRectOf(HWND wnd) const
{
    RECT rc{};
    GetClientRect(wnd, &rc);
    return rc;
}

RECT MsgBoxView::RectInBox(HWND child) const
{
    RECT rc = WindowRect(child);
    // Maps both corners of the screen rectangle into the box's client coordinates.
    MapWindowPoints(HWND_DESKTOP, box_, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

HWND MsgBoxView::Focus() const
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Reads the focus of the box's thread, not of the calling thread; the result is nullptr when
    // that thread has no focus.
    GetGUIThreadInfo(threadId_, &info);
    return info.hwndFocus;
}

HWND MsgBoxView::DefaultButton() const
{
    for (HWND button : Buttons())
        if ((GetWindowLongA(button, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON)
            return button;
    return nullptr;
}

bool MsgBoxView::CloseCommandGrey() const
{
    const UINT state = GetMenuState(GetSystemMenu(box_, FALSE), SC_CLOSE, MF_BYCOMMAND);
    // GetMenuState gives -1 when the system menu has no close item, which counts as not grey.
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) != 0;
}

void MsgBoxView::Key(WPARAM virtualKey) const
{
    // Falls back to the box itself when its thread has no focus window.
    const HWND target = Focus() ? Focus() : box_;
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(virtualKey), 0);
    // lParam carries repeat count 1 and the scan code in bits 16 to 23; the key up adds bits 30
    // and 31 for previous state down and transition.
    PostMessageA(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | 0xC0000000u);
}

void MsgBoxView::AltKey(char letter) const
{
    // What the system sends for Alt held with a letter key: the key down with the Alt context bit;
    // the box's loop translates it into the character.
    const HWND target = Focus() ? Focus() : box_;
    // For letters, the virtual key code equals the upper-case character.
    const WPARAM vk = static_cast<unsigned char>(UpperChar(letter));
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(vk), 0);
    const LPARAM lParam = 1 | (scan << 16) | 0x20000000;
    PostMessageA(target, WM_SYSKEYDOWN, vk, lParam);
    PostMessageA(target, WM_SYSKEYUP, vk, lParam | 0xC0000000u);
}

void MsgBoxView::Click(HWND button) const
{
    // Posted at point (5,5) in the button's client area, the down and up together make one click.
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

MsgBoxDriver::MsgBoxDriver(Script script, DWORD watchdogMs, const char* className)
    : script_(std::move(script)), watchdogMs_(watchdogMs), className_(className), threadId_(GetCurrentThreadId())
{
    // The thread starts at once, so the box must appear on this thread within watchdogMs or the
    // script never runs.
    thread_ = std::thread([this] { Run(); });
}

MsgBoxDriver::~MsgBoxDriver()
{
    Finish();
}

void MsgBoxDriver::Finish()
{
    if (thread_.joinable())
        thread_.join();
}

void MsgBoxDriver::Run()
{
    const DWORD start = GetTickCount();
    HWND box = nullptr;
    // Polls every 5 ms; with no box after watchdogMs, the script is skipped and found_ stays
    // false.
    while (!(box = FindMsgBoxOfThread(threadId_, className_))) {
        if (GetTickCount() - start > watchdogMs_)
            return;
        Sleep(5);
    }
    // A sent message is handled only once the box's thread waits in its loop, i.e. the box is built.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_NORMAL, watchdogMs_, &ignored);
    found_ = true;
    script_(MsgBoxView(box, threadId_));
    // A box the script left open is reported through leftOpen_, closed with WM_CLOSE and then
    // waited for once more.
    if (!WaitUntilGone(box, watchdogMs_)) {
        leftOpen_ = true;
        PostMessageA(box, WM_CLOSE, 0, 0);
        WaitUntilGone(box, watchdogMs_);
    }
}

MsgBoxWatchdog::MsgBoxWatchdog(DWORD ms, const char* className)
    : stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    const DWORD threadId = GetCurrentThreadId();
    thread_ = std::thread([this, ms, threadId, className] {
        // Returns without acting when the destructor signals stop before ms have passed.
        if (WaitForSingleObject(stop_, ms) != WAIT_TIMEOUT)
            return;
        // Closes boxes one after another, 200 ms apart, until none is visible or stop is
        // signalled.
        for (HWND box; (box = FindMsgBoxOfThread(threadId, className)) != nullptr;) {
            fired_ = true;
            PostMessageA(box, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(stop_, 200) != WAIT_TIMEOUT)
                return;
        }
    });
}

MsgBoxWatchdog::~MsgBoxWatchdog()
{
    // Set before joining; being manual-reset, the event stays set for every later wait of the
    // thread.
    SetEvent(stop_);
    if (thread_.joinable())
        thread_.join();
    CloseHandle(stop_);
}

} // namespace testing_support

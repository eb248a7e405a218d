// Drives another process's windows (see WindowDriver.h).
#include "WindowDriver.h"

#include <algorithm>

#include "KMsgBox.h"
#include "Utils_text.h"

namespace testing_support {

namespace {

// Pause between polls in the wait loops, so a wait can run past its limit by about this much plus
// one search.
constexpr DWORD kPollMs = 20;
// Limit on each message sent to another thread's window. With SMTO_ABORTIFHUNG, a send to a hung
// thread fails at once instead of waiting.
constexpr UINT kSendTimeoutMs = 3000;

// A window passes only if no set filter rejects it. A process id of 0, an empty class and an unset
// title each accept any window.
bool Matches(HWND wnd, const WindowQuery& query)
{
    if (query.processId && ProcessOf(wnd) != query.processId)
        return false;
    if (!query.className.empty() && UpperText(ClassOf(wnd)) != UpperText(query.className))
        return false;
    if (query.visibleOnly && !IsWindowVisible(wnd))
        return false;
    if (query.title) {
        char buf[1024] = {};
        // For a top-level window the caption is known without asking its (maybe busy) thread.
        const int n = GetWindowTextA(wnd, buf, sizeof buf);
        // A failed or empty read gives n of 0, so the caption compares as the empty string.
        if (std::string(buf, n > 0 ? n : 0) != *query.title)
            return false;
    }
    return true;
}

// State passed to CollectTop through EnumWindows' LPARAM: the query, and the matches in
// enumeration order.
struct TopSearch {
    const WindowQuery* query;
    std::vector<HWND> found;
};

// Returning TRUE keeps EnumWindows going, so every top-level window is tested, not just those up
// to the first match.
BOOL CALLBACK CollectTop(HWND wnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<TopSearch*>(lParam);
    if (Matches(wnd, *search->query))
        search->found.push_back(wnd);
    return TRUE;
}

// Drops each "&" and keeps the character after it. So "&Cancel" gives "Cancel", "A&&B" gives
// "A&B", and a trailing "&" (as in "x&") is kept because nothing follows it.
std::string WithoutAmpersands(const std::string& caption)
{
    std::string plain;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        plain += caption[i];
    }
    return plain;
}

// Reads the focus window of the thread that owns wnd without sending that thread a message. Gives
// nullptr when the thread's GUI state cannot be read.
HWND FocusOfThread(HWND wnd)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(wnd, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

} // namespace

std::vector<HWND> FindTopWindows(const WindowQuery& query)
{
    TopSearch search{&query, {}};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// EnumWindows visits top-level windows in z-order, so this is the topmost match.
HWND FindTopWindow(const WindowQuery& query)
{
    const auto found = FindTopWindows(query);
    return found.empty() ? nullptr : found.front();
}

HWND WaitForTopWindow(const WindowQuery& query, DWORD timeoutMs)
{
    // Unsigned subtraction of tick counts stays right across the counter's wrap. A timeout of 0
    // still searches once before giving up.
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND wnd = FindTopWindow(query))
            return wnd;
        if (GetTickCount() - start >= timeoutMs)
            return nullptr;
        Sleep(kPollMs);
    }
}

bool WaitNoTopWindow(const WindowQuery& query, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // With no match at the first look this returns true at once, even for a timeout of 0.
    while (FindTopWindow(query)) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(kPollMs);
    }
    return true;
}

bool WaitWindowGone(HWND wnd, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // IsWindow turns false once the handle is destroyed, whichever process owned it.
    while (IsWindow(wnd)) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(kPollMs);
    }
    return true;
}

std::string ClassOf(HWND wnd)
{
    char buf[512] = {};
    const int n = GetClassNameA(wnd, buf, sizeof buf);
    // n is 0 on failure, which gives an empty name.
    return std::string(buf, n > 0 ? n : 0);
}

std::string TextOf(HWND wnd)
{
    DWORD_PTR length = 0;
    // The length is asked first so the buffer fits the whole text. Either send failing (time-out,
    // hung thread, destroyed window) gives an empty string.
    if (!SendMessageTimeoutA(wnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length))
        return std::string();
    // One byte more for the terminating null that WM_GETTEXT writes.
    std::string text(length + 1, '\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(wnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &got))
        return std::string();
    // Keeps only the characters copied, and never more than the length asked for if the text
    // changed between the two sends.
    text.resize(std::min<size_t>(got, length));
    return text;
}

DWORD ProcessOf(HWND wnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    return pid;
}

bool IsShown(HWND wnd)
{
    return IsWindowVisible(wnd) != FALSE;
}

RECT WindowRectOf(HWND wnd)
{
    RECT rc{};
    GetWindowRect(wnd, &rc);
    return rc;
}

RECT ClientRectOf(HWND wnd)
{
    RECT rc{};
    GetClientRect(wnd, &rc);
    return rc;
}

RECT RectInParent(HWND child)
{
    RECT rc = WindowRectOf(child);
    // A RECT's two corners are two POINTs, so both map from screen coordinates to the parent's
    // client coordinates in one call.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::vector<ChildInfo> ChildrenOf(HWND parent)
{
    std::vector<ChildInfo> children;
    // GW_CHILD, then GW_HWNDNEXT, visits only the direct children, in z-order.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        ChildInfo info;
        info.wnd = child;
        info.className = ClassOf(child);
        // Each child's text costs up to two timed sends to that child's thread.
        info.text = TextOf(child);
        info.rect = RectInParent(child);
        // Reads the child's own WS_VISIBLE style, so unlike IsShown this can be true under a
        // hidden parent.
        info.visible = (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0;
        info.id = GetDlgCtrlID(child);
        children.push_back(info);
    }
    return children;
}

void SendClose(HWND wnd)
{
    // Posted, not sent, so this returns without waiting for the window's thread; callers wait for
    // the effect themselves.
    PostMessageA(wnd, WM_CLOSE, 0, 0);
}

void ClickButton(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

ShownWindowWatch::ShownWindowWatch(std::function<bool(HWND)> which, DWORD periodMs) : which_(std::move(which))
{
    // The thread captures this; the destructor's Stop() joins it before the members it reads are
    // destroyed.
    thread_ = std::thread([this, periodMs] {
        while (!stop_) {
            WindowQuery visible;
            visible.visibleOnly = true;
            for (HWND wnd : FindTopWindows(visible)) {
                // which_ runs without the lock; only the duplicate check and the appends hold the
                // mutex that Seen() shares.
                if (!which_(wnd))
                    continue;
                const std::lock_guard<std::mutex> lock(mutex_);
                // Each window is recorded once per watch, by its handle, however many polls see
                // it.
                if (std::find(seenWindows_.begin(), seenWindows_.end(), wnd) != seenWindows_.end())
                    continue;
                char title[256] = {};
                GetWindowTextA(wnd, title, sizeof title);
                seenWindows_.push_back(wnd);
                seen_.push_back("pid " + std::to_string(ProcessOf(wnd)) + " class " + ClassOf(wnd) + " title " + title);
            }
            Sleep(periodMs);
        }
    });
}

ShownWindowWatch::~ShownWindowWatch()
{
    Stop();
}

void ShownWindowWatch::Stop()
{
    // The loop reads stop_ once per round, so Stop() can wait up to one period plus a search. A
    // second call finds the thread no longer joinable.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> ShownWindowWatch::Seen() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

HWND ForeignMsgBox::Find(DWORD processId)
{
    WindowQuery query;
    query.className = kMsgBoxClass;
    query.processId = processId;
    query.visibleOnly = true;
    return FindTopWindow(query);
}

std::optional<ForeignMsgBox> ForeignMsgBox::Wait(DWORD processId, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND box = Find(processId);
        if (box) {
            const ForeignMsgBox found(box);
            // The buttons come last; a sent message returns once the box's thread waits in its loop.
            DWORD_PTR ignored = 0;
            // A box counts only once its buttons exist and a WM_NULL round trip to its thread
            // succeeds; until then polling goes on, so callers read a finished box.
            if (!found.Buttons().empty() &&
                SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored))
                return found;
        }
        if (GetTickCount() - start >= timeoutMs)
            return std::nullopt;
        Sleep(kPollMs);
    }
}

std::string ForeignMsgBox::Caption() const
{
    char buf[1024] = {};
    const int n = GetWindowTextA(box_, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}

HWND ForeignMsgBox::Pane() const
{
    // Returns the first direct child whose class is RICHEDIT in any letter case, or nullptr when
    // the box has none.
    for (const ChildInfo& child : ChildrenOf(box_))
        if (UpperText(child.className) == "RICHEDIT")
            return child.wnd;
    return nullptr;
}

std::string ForeignMsgBox::PaneText() const
{
    const HWND pane = Pane();
    return pane ? TextOf(pane) : std::string();
}

std::vector<HWND> ForeignMsgBox::Buttons() const
{
    std::vector<HWND> buttons;
    for (HWND child = GetWindow(box_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (UpperText(ClassOf(child)) == "BUTTON")
            buttons.push_back(child);
    // Sorted by screen left edge, so index 0 is the leftmost button whatever the z-order.
    std::sort(buttons.begin(), buttons.end(),
              [](HWND a, HWND b) { return WindowRectOf(a).left < WindowRectOf(b).left; });
    return buttons;
}

std::vector<std::string> ForeignMsgBox::ButtonCaptions() const
{
    std::vector<std::string> captions;
    for (HWND button : Buttons())
        captions.push_back(TextOf(button));
    return captions;
}

bool ForeignMsgBox::Press(const std::string& caption) const
{
    for (HWND button : Buttons()) {
        // Both sides lose their "&" and are upper-cased, so "&Cancel", "cancel" and "Cancel" all
        // match a "&Cancel" button. Only the first match is clicked, and because the click is
        // posted, true does not mean the box has closed.
        if (UpperText(WithoutAmpersands(TextOf(button))) == UpperText(WithoutAmpersands(caption))) {
            ClickButton(button);
            return true;
        }
    }
    return false;
}

void ForeignMsgBox::Key(WPARAM virtualKey) const
{
    HWND target = FocusOfThread(box_);
    // A focus outside the box (on another window of that thread), or no focus, falls back to the
    // box itself.
    if (!target || (target != box_ && !IsChild(box_, target)))
        target = box_;
    // Map type 0 turns the virtual key into its scan code, which goes in lParam bits 16 to 23
    // beside a repeat count of 1.
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(virtualKey), 0);
    PostMessageA(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    // Bits 30 and 31 mark the key-up: the key was down and is now released.
    PostMessageA(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | 0xC0000000u);
}

void ForeignMsgBox::AltKey(char letter) const
{
    HWND target = FocusOfThread(box_);
    if (!target || (target != box_ && !IsChild(box_, target)))
        target = box_;
    // Letter virtual-key codes are the upper-case ASCII codes, so 'c' becomes 'C'.
    const WPARAM vk = static_cast<unsigned char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(vk), 0);
    const LPARAM lParam = 1 | (scan << 16) | 0x20000000;  // the Alt context bit
    PostMessageA(target, WM_SYSKEYDOWN, vk, lParam);
    PostMessageA(target, WM_SYSKEYUP, vk, lParam | 0xC0000000u);
}

void ForeignMsgBox::Close() const
{
    SendClose(box_);
}

std::optional<bool> ForeignMsgBox::CloseCommandGrey() const
{
    const HMENU menu = GetSystemMenu(box_, FALSE);
    // A missing menu is folded into the same -1 that GetMenuState gives for a missing item, so
    // both give nullopt.
    const UINT state = menu ? GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) : static_cast<UINT>(-1);
    if (state == static_cast<UINT>(-1))
        return std::nullopt;
    // Either flag counts as grey.
    return (state & (MF_GRAYED | MF_DISABLED)) != 0;
}

bool ForeignMsgBox::WaitGone(DWORD timeoutMs) const
{
    return WaitWindowGone(box_, timeoutMs);
}

} // namespace testing_support

// Drives the windows of other processes for the system tests: finds top-level windows by class, title
// and process (with a wait and a time limit), reads rectangles, visibility, captions and children,
// reads the program's own message box ("KMsgBox": caption, rich-edit pane, buttons) in another
// process, presses its buttons or keys, and sends WM_CLOSE. Texts of another process's controls are
// read with WM_GETTEXT under a time-out, so a hung window never hangs the test.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct WindowQuery {
    std::string className;             // exact, letter case ignored; empty: any class
    std::optional<std::string> title;  // exact caption; nullopt: any
    DWORD processId = 0;               // 0: any process
    bool visibleOnly = false;
};

std::vector<HWND> FindTopWindows(const WindowQuery& query);
HWND FindTopWindow(const WindowQuery& query);  // the first match or nullptr
// Polls until a match exists; nullptr when none came within timeoutMs.
HWND WaitForTopWindow(const WindowQuery& query, DWORD timeoutMs);
// Polls until no window matches; false when one still does after timeoutMs.
bool WaitNoTopWindow(const WindowQuery& query, DWORD timeoutMs);
bool WaitWindowGone(HWND wnd, DWORD timeoutMs);

std::string ClassOf(HWND wnd);
std::string TextOf(HWND wnd);  // WM_GETTEXT, also for another process's controls; "" on time-out
DWORD ProcessOf(HWND wnd);
bool IsShown(HWND wnd);        // visible (the window and its parents)
RECT WindowRectOf(HWND wnd);   // screen coordinates
RECT ClientRectOf(HWND wnd);
RECT RectInParent(HWND child); // the child's window rectangle in its parent's client coordinates

struct ChildInfo {
    HWND wnd = nullptr;
    std::string className;
    std::string text;
    RECT rect{};  // in the parent's client coordinates
    bool visible = false;
    int id = 0;
};
std::vector<ChildInfo> ChildrenOf(HWND parent);  // direct children, in z-order

void SendClose(HWND wnd);       // posts WM_CLOSE
void ClickButton(HWND button);  // posts BM_CLICK

// Watches, from a thread of its own, every visible top-level window that which() accepts, polling
// every few milliseconds from construction to Stop() (or destruction): for tests in which a program
// must never show a window. A window shown for less than the period can be missed.
class ShownWindowWatch {
public:
    explicit ShownWindowWatch(std::function<bool(HWND)> which, DWORD periodMs = 5);
    ~ShownWindowWatch();
    ShownWindowWatch(const ShownWindowWatch&) = delete;
    ShownWindowWatch& operator=(const ShownWindowWatch&) = delete;

    void Stop();
    // One line per window seen visible: "pid <id> class <class> title <title>".
    std::vector<std::string> Seen() const;

private:
    std::function<bool(HWND)> which_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<HWND> seenWindows_;
    std::vector<std::string> seen_;
    std::thread thread_;
};

// The program's own message box shown by another process (or any thread).
class ForeignMsgBox {
public:
    explicit ForeignMsgBox(HWND box) : box_(box) {}

    // A visible box of that process (0: any), or nullptr.
    static HWND Find(DWORD processId);
    // Waits for a box and for its buttons to stand; nullopt when none came within timeoutMs.
    static std::optional<ForeignMsgBox> Wait(DWORD processId, DWORD timeoutMs);

    HWND Window() const { return box_; }
    std::string Caption() const;
    HWND Pane() const;                 // the "RICHEDIT" child
    std::string PaneText() const;      // as the pane gives it (CR LF between lines)
    std::vector<HWND> Buttons() const; // left to right
    std::vector<std::string> ButtonCaptions() const;  // left to right, with their "&"
    // Clicks the button whose caption without "&" equals caption (letter case ignored); false if none.
    bool Press(const std::string& caption) const;
    void Key(WPARAM virtualKey) const;  // key down and up posted to the box's focus (or the box)
    void AltKey(char letter) const;     // Alt held with a letter key
    void Close() const;                 // WM_CLOSE
    // Whether the close command of its window menu is disabled; nullopt when the menu cannot be read,
    // as for a box of another process under Wine, which keeps menus inside their process.
    std::optional<bool> CloseCommandGrey() const;
    bool WaitGone(DWORD timeoutMs) const;

private:
    HWND box_;
};

} // namespace testing_support

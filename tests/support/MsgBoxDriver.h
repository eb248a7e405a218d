// Drives a message box the way a user would, from a second thread: the test thread shows the box,
// the driver finds the box window of that thread, runs a script that reads what the box shows and
// presses keys or clicks, and closes a box that is still open long after the script (the watchdog),
// so that a broken box never hangs the suite. Other modal windows of the program (a rich-edit pane,
// buttons) are driven the same way under their own class name.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KMsgBox.h"

namespace testing_support {

// What the script sees of one open box; every call talks to the live window.
class MsgBoxView {
public:
    MsgBoxView(HWND box, DWORD threadId) : box_(box), threadId_(threadId) {}

    HWND Box() const { return box_; }
    HWND Pane() const;                      // the rich-edit child
    std::vector<HWND> Buttons() const;      // left to right
    std::string Title() const;
    std::string PaneText() const;
    // Bold runs of the pane as [start, end) character positions.
    std::vector<std::pair<int, int>> BoldRanges() const;
    RECT WindowRect(HWND wnd) const;        // screen coordinates
    RECT ClientRectOf(HWND wnd) const;
    RECT RectInBox(HWND child) const;       // a child's rectangle in the box's client coordinates
    HWND Focus() const;
    HWND DefaultButton() const;             // the button drawn as default, or nullptr
    bool CloseCommandGrey() const;

    void Key(WPARAM virtualKey) const;      // key down and up at the focused window
    void AltKey(char letter) const;         // Alt held with a letter key
    void Click(HWND button) const;

private:
    HWND box_;
    DWORD threadId_;
};

class MsgBoxDriver {
public:
    using Script = std::function<void(const MsgBoxView&)>;

    // Watches for a box (a window of className) of the calling thread. watchdogMs: how long after the
    // script (or, when no box comes, after the start) the box may stay open before the driver closes it.
    explicit MsgBoxDriver(Script script, DWORD watchdogMs = 10000, const char* className = kMsgBoxClass);
    ~MsgBoxDriver();
    MsgBoxDriver(const MsgBoxDriver&) = delete;
    MsgBoxDriver& operator=(const MsgBoxDriver&) = delete;

    // Waits for the driver thread; afterwards Found() and LeftOpen() are final.
    void Finish();
    bool Found() const { return found_; }
    bool LeftOpen() const { return leftOpen_; }

private:
    void Run();

    Script script_;
    DWORD watchdogMs_;
    const char* className_;
    DWORD threadId_;
    std::atomic<bool> found_{false};
    std::atomic<bool> leftOpen_{false};
    std::thread thread_;
};

// The open (visible) box window of a thread, or nullptr.
HWND FindMsgBoxOfThread(DWORD threadId, const char* className = kMsgBoxClass);

// Closes any box of the calling thread that is still open after ms milliseconds (for tests that
// expect a box to close by itself, or not to open at all).
class MsgBoxWatchdog {
public:
    explicit MsgBoxWatchdog(DWORD ms, const char* className = kMsgBoxClass);
    ~MsgBoxWatchdog();
    bool Fired() const { return fired_; }

private:
    HANDLE stop_;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

} // namespace testing_support

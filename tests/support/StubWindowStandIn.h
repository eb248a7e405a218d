// A stand-in for the stub's main window until the real one exists, for the tests and benchmarks of
// the progress display: a 492 x 110 window with the status label (70, 20, 340 x 18), MainBar
// (70, 38, 392 x 13) and BusyBar (416, 20, 46 x 13, hidden), as the main window creates them. It can
// hand its handles to the stub state (MainWnd, StatusLabel, MainBar, BusyBar), which it clears again
// when it goes.
#pragma once

#include <windows.h>

namespace testing_support {

class StubWindowStandIn {
public:
    // shown: the window is visible (its bars paint); asStubWindow: its handles become the stub's.
    StubWindowStandIn(int x, int y, bool shown, bool asStubWindow);
    ~StubWindowStandIn();
    StubWindowStandIn(const StubWindowStandIn&) = delete;
    StubWindowStandIn& operator=(const StubWindowStandIn&) = delete;

    HWND Window() const { return window_; }
    HWND Label() const { return label_; }
    HWND Main() const { return main_; }
    HWND Busy() const { return busy_; }
    // Dispatches the messages waiting for the thread's windows (paints included).
    static void Pump();

private:
    HWND window_ = nullptr;
    HWND label_ = nullptr;
    HWND main_ = nullptr;
    HWND busy_ = nullptr;
    bool asStubWindow_ = false;
};

} // namespace testing_support

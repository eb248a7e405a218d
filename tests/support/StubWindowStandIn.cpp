// A stand-in for the stub's main window (see StubWindowStandIn.h).
#include "StubWindowStandIn.h"

#include <commctrl.h>

#include "StubGlob.h"

namespace testing_support {

namespace {

const char* const kClassName = "StubWindowStandIn";

// Registration happens once per process: later objects find the class through GetClassInfoA and
// skip it. DefWindowProcA gives the window no behaviour of its own.
void RegisterStandInClass()
{
    WNDCLASSA wc = {};
    if (GetClassInfoA(GetModuleHandleA(nullptr), kClassName, &wc))
        return;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
}

} // namespace

StubWindowStandIn::StubWindowStandIn(int x, int y, bool shown, bool asStubWindow) : asStubWindow_(asStubWindow)
{
    // The progress class must be registered before PROGRESS_CLASSA windows can be made.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    RegisterStandInClass();
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // Made without WS_VISIBLE, so it appears only when shown is true.
    window_ = CreateWindowExA(0, kClassName, "Setup", WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, x, y, 492, 110,
                              nullptr, nullptr, inst, nullptr);
    label_ = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 70, 20, 340, 18, window_, nullptr, inst, nullptr);
    main_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 70, 38, 392, 13, window_, nullptr, inst,
                            nullptr);
    // busy_ has no WS_VISIBLE, so it starts hidden.
    busy_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 416, 20, 46, 13, window_, nullptr, inst, nullptr);
    if (shown && window_) {
        // SW_SHOWNOACTIVATE shows the window without taking focus from the test's windows.
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
    }
    // The handles are published into the globals from StubGlob.h. The destructor clears them
    // before destroying the window.
    if (asStubWindow_) {
        MainWnd = window_;
        StatusLabel = label_;
        MainBar = main_;
        BusyBar = busy_;
    }
    // Handles the messages from creating and showing the window before the constructor returns.
    Pump();
}

StubWindowStandIn::~StubWindowStandIn()
{
    if (asStubWindow_) {
        MainWnd = nullptr;
        StatusLabel = nullptr;
        MainBar = nullptr;
        BusyBar = nullptr;
    }
    if (window_)
        DestroyWindow(window_);
}

void StubWindowStandIn::Pump()
{
    MSG msg;
    // Takes only messages already queued for this thread and returns once the queue is empty; it
    // never waits.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace testing_support

// A hidden window of a test's own class (see TestWindow.h).
#include "TestWindow.h"

namespace testing_support {

TestWindow::TestWindow(const char* className, WNDPROC proc) : className_(className)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    wnd_ = CreateWindowA(className, "", 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

TestWindow::~TestWindow()
{
    if (wnd_)
        DestroyWindow(wnd_);
    UnregisterClassA(className_, GetModuleHandleA(nullptr));
}

} // namespace testing_support

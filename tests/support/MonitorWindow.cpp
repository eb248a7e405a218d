// A monitor window of the test (see MonitorWindow.h).
#include "MonitorWindow.h"

namespace testing_support {

MonitorWindow::MonitorWindow(const char* className, UINT messageId) : className_(className), messageId_(messageId)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    // A failed registration, for example when the class already exists, is ignored.
    RegisterClassA(&wc);
    // Without WS_VISIBLE the window stays hidden; messages sent during creation find no user data
    // yet and go to DefWindowProcA.
    wnd_ = CreateWindowA(className, "", 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    if (wnd_)
        SetWindowLongPtrA(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MonitorWindow::~MonitorWindow()
{
    if (wnd_)
        DestroyWindow(wnd_);
    // Unregistering succeeds only once no window of the class is left, hence it comes after
    // DestroyWindow.
    UnregisterClassA(className_, GetModuleHandleA(nullptr));
}

std::string MonitorWindow::Switch() const
{
    // The handle is written as a decimal number.
    return "/WM_MSG=" + std::to_string(reinterpret_cast<UINT_PTR>(wnd_)) + ":" + std::to_string(messageId_);
}

const MonitorWindow::Notes& MonitorWindow::Received()
{
    MSG msg;
    // Pumps every message of the calling thread, so it has to be called on the thread that made
    // the window.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return notes_;
}

const MonitorWindow::Notes& MonitorWindow::WaitFor(size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (Received().size() < count && GetTickCount() - start < timeoutMs)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    return notes_;
}

LRESULT CALLBACK MonitorWindow::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MonitorWindow*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (self && msg == self->messageId_) {
        self->notes_.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

} // namespace testing_support

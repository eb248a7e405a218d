// A hidden window of a test's own class, for tests that need messages dispatched to a procedure
// of theirs. The window and its class are given back when the object goes away, also when an
// assertion leaves the test early.
#pragma once

#include <windows.h>

namespace testing_support {

class TestWindow {
public:
    TestWindow(const char* className, WNDPROC proc);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND get() const { return wnd_; }

private:
    const char* className_;
    HWND wnd_ = nullptr;
};

} // namespace testing_support

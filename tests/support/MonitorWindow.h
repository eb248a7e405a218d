// A monitor window of the test: the window a program under test is told to notify ("/WM_MSG=" with
// its handle and message id, or the agent's monitor variables in-process). It records the (code,
// detail) of every notification in order; they arrive while the test pumps its messages.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class MonitorWindow {
public:
    using Notes = std::vector<std::pair<WPARAM, LPARAM>>;

    MonitorWindow(const char* className, UINT messageId);
    ~MonitorWindow();
    MonitorWindow(const MonitorWindow&) = delete;
    MonitorWindow& operator=(const MonitorWindow&) = delete;

    HWND get() const { return wnd_; }
    UINT MessageId() const { return messageId_; }
    // "/WM_MSG=<window>:<message id>".
    std::string Switch() const;
    // Dispatches what has arrived, then gives every notification so far.
    const Notes& Received();
    // Pumps until count notifications have come or timeoutMs have passed.
    const Notes& WaitFor(size_t count, DWORD timeoutMs);
    void Clear() { notes_.clear(); }

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    const char* className_;
    UINT messageId_;
    HWND wnd_ = nullptr;
    Notes notes_;
};

} // namespace testing_support

// A stand-in for the debug viewer: a hidden top-level window of class ".KDebug." on its own thread
// that records every chunk it receives through the registered message, reading the atom's text while
// it handles the message as the real viewer does. Creating one installs the debug device in the test
// process. Test programs that use it (or start programs that write debug lines) hold the ctest lock
// "debug_viewer", so that no other test's lines arrive meanwhile.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> Chunks() const;     // every chunk in arrival order
    std::string Text() const;                    // all chunks joined
    std::vector<std::string> Lines() const;      // Text() split at CR LF (without them)
    bool Contains(const std::string& part) const;
    void Clear();
    // Every wParam seen (the device always sends 1).
    std::vector<WPARAM> WParams() const;
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
    void Run();

    HANDLE ready_ = nullptr;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> chunks_;
    std::vector<WPARAM> wparams_;
};

} // namespace testing_support

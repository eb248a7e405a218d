// A stand-in for the debug viewer window (see DebugCapture.h).
#include "DebugCapture.h"

#include "KDebug.h"

namespace testing_support {

namespace {
// This is the capture that the static WndProc records into, since WndProc has no other way to
// reach the object.
DebugCapture* g_active = nullptr;
}

DebugCapture::DebugCapture()
{
    InstallDebugDevice();
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // This is set before the thread starts, so messages handled from its first moment already find
    // this object.
    g_active = this;
    thread_ = std::thread([this] { Run(); });
    // Waits up to 20 seconds for Run to signal; Run signals after its creation attempts whether or
    // not a window came of them.
    WaitForSingleObject(ready_, 20000);
}

DebugCapture::~DebugCapture()
{
    // WM_CLOSE leads through DestroyWindow and WM_DESTROY to PostQuitMessage, which ends Run's
    // loop; without a window, the quit is posted to the thread directly.
    if (window_)
        PostMessageA(window_, WM_CLOSE, 0, 0);
    else if (threadId_)
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    if (thread_.joinable())
        thread_.join();
    g_active = nullptr;
    CloseHandle(ready_);
}

void DebugCapture::Run()
{
    threadId_ = GetCurrentThreadId();
    WNDCLASSA wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kDebugViewerClass;
    RegisterClassA(&wc);  // may already exist from an earlier capture in this process
    // The process's first window needs the desktop, whose program a busy machine may start late: the
    // creation is tried again for a while rather than leaving the test without a viewer.
    for (int attempt = 0; attempt < 100 && !window_; ++attempt) {
        // Up to 100 tries with 100 ms between them give the desktop about ten seconds.
        if (attempt > 0)
            Sleep(100);
        window_ = CreateWindowExA(0, kDebugViewerClass, "debug viewer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    }
    // This is signalled even when no window was made, so the constructor does not wait out its
    // whole limit.
    SetEvent(ready_);
    MSG msg;
    // GetMessageA returns 0 on WM_QUIT and -1 on failure; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    window_ = nullptr;
}

LRESULT CALLBACK DebugCapture::WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // The msg != 0 test keeps a zero message id from ever matching. lParam names a global atom
    // holding the chunk, and text beyond 511 characters is cut off.
    if (msg == DebugMessageId() && msg != 0 && g_active) {
        char text[512] = {};
        GlobalGetAtomNameA(static_cast<ATOM>(lp), text, sizeof text);
        // The lock is needed because the test thread reads the chunks through Chunks and WParams
        // meanwhile.
        std::lock_guard<std::mutex> lock(g_active->mutex_);
        g_active->chunks_.emplace_back(text);
        g_active->wparams_.push_back(wp);
        return 1;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(wnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
}

std::vector<std::string> DebugCapture::Chunks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
}

std::vector<WPARAM> DebugCapture::WParams() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wparams_;
}

std::string DebugCapture::Text() const
{
    std::string all;
    for (const std::string& c : Chunks())
        all += c;
    return all;
}

std::vector<std::string> DebugCapture::Lines() const
{
    std::vector<std::string> lines;
    const std::string all = Text();
    size_t from = 0;
    // For example, "a\r\nb" gives "a" and "b"; "a\r\n" gives only "a", since no text follows the
    // last CR LF; "\r\n\r\n" gives two empty lines.
    for (size_t p = all.find("\r\n"); p != std::string::npos; p = all.find("\r\n", from)) {
        lines.push_back(all.substr(from, p - from));
        from = p + 2;
    }
    if (from < all.size())
        lines.push_back(all.substr(from));
    return lines;
}

bool DebugCapture::Contains(const std::string& part) const
{
    return Text().find(part) != std::string::npos;
}

void DebugCapture::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.clear();
    wparams_.clear();
}

} // namespace testing_support

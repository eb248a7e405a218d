// Utils, windows and screen: window texts and owners, the work area, screen resolution (see
// Utils_window.h).
#include "Utils_window.h"

#include "Handles.h"

namespace {

// Pixels per logical inch, 0 until read; a failed read leaves 0, so the next call tries again.
int g_logPixelsY = 0;

} // namespace

int ScreenLogPixelsY()
{
    if (g_logPixelsY == 0) {
        const WindowDC screen(nullptr);
        if (screen)
            g_logPixelsY = GetDeviceCaps(screen.get(), LOGPIXELSY);
    }
    return g_logPixelsY;
}

int PointsToPixels(int points)
{
    // 12 points at 96 pixels per inch give 16 pixels, with MulDiv rounding. While the resolution
    // reads 0, every size is 0.
    return MulDiv(points, ScreenLogPixelsY(), 72);
}

std::string GetWindowClassName(HWND wnd)
{
    if (!wnd)
        return std::string();
    char buf[1024];
    // The count excludes the closing NUL; 0 on failure gives the empty text.
    const int n = GetClassNameA(wnd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string GetWindowCaption(HWND wnd)
{
    if (!wnd)
        return std::string();
    std::string buf(102401, '\0');
    const int n = GetWindowTextA(wnd, &buf[0], static_cast<int>(buf.size()));
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

HWND GetTopOwnerWindow(HWND wnd)
{
    // Climbs the owner chain; a window without owner answers itself, and null answers null.
    for (HWND owner = wnd ? GetWindow(wnd, GW_OWNER) : nullptr; owner; owner = GetWindow(wnd, GW_OWNER))
        wnd = owner;
    return wnd;
}

bool GetWorkArea(RECT& rect)
{
    return SystemParametersInfoA(SPI_GETWORKAREA, 0, &rect, 0) != FALSE;
}

void CenterInWorkArea(int width, int height, int& x, int& y)
{
    RECT area{};
    if (!GetWorkArea(area))
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    CenterInRect(area, width, height, x, y);
}

void CenterInRect(const RECT& area, int width, int height, int& x, int& y)
{
    // Area 0..1024 with width 300 gives x = 362; width 1100 gives -38.
    x = area.left + (area.right - area.left - width) / 2;  // division rounds toward zero
    y = area.top + (area.bottom - area.top - height) / 2;
}

bool RegisterFaceClass(HINSTANCE instance, const char* className, WNDPROC proc)
{
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    // System colour brushes are given as the colour index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = className;
    // A name already registered makes RegisterClassA fail, yet counts as success.
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Download speed over loopback, for scripts/bench-http.sh (not a test):
//   InetHTTP_bench shown URL FILE    HTTP_DownloadFile into FILE, reporting through a TProgBar to the
//                                    two progress bars of a shown window, as the setup stub's web
//                                    package downloads
//   InetHTTP_bench hidden URL FILE   the same with the window hidden and wnd 0 (a hidden run)
//   InetHTTP_bench bare URL FILE     a bare WinINet loop: 8 KiB reads written to one open file
// Prints the milliseconds taken, the bytes in FILE, the milliseconds spent in the display procedure,
// and the error text if any.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "Files.h"
#include "InetHTTP.h"
#include "KProgBar.h"

namespace {

HWND mainBar = nullptr;
HWND busyBar = nullptr;
int busyPos = 0;
double displayMs = 0;

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// The stub's display procedure: the main bar takes the range and the steps, the busy bar cycles
// through 0..5, one position per step.
void UpdateBars(int kind, int reserved, int max, int position, int step, const std::string&)
{
    const double start = Now();
    if (kind == 0) {
        SendMessageA(mainBar, PBM_SETRANGE, reserved, MAKELPARAM(0, max));
        SendMessageA(mainBar, PBM_SETPOS, position, 0);
        SendMessageA(mainBar, PBM_SETSTEP, step, 0);
        SendMessageA(busyBar, PBM_SETRANGE, 0, MAKELPARAM(0, 5));
        SendMessageA(busyBar, PBM_SETPOS, 0, 0);
        SendMessageA(busyBar, PBM_SETSTEP, 1, 0);
    } else if (kind == 1) {
        SendMessageA(mainBar, PBM_STEPIT, 0, 0);
        busyPos = busyPos + 1 > 5 ? 0 : busyPos + 1;
        SendMessageA(busyBar, PBM_SETPOS, busyPos, 0);
    }
    displayMs += Now() - start;
}

// The stub's main window: 492 by 110 pixels, a label and two progress bars.
HWND CreateMainWindow()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HINSTANCE inst = GetModuleHandleA(nullptr);
    HWND wnd = CreateWindowA("STATIC", "Download", WS_OVERLAPPED | WS_CAPTION, 100, 100, 492, 110, nullptr,
                             nullptr, inst, nullptr);
    CreateWindowA("STATIC", "Downloading...", WS_CHILD | WS_VISIBLE, 8, 4, 460, 16, wnd, nullptr, inst, nullptr);
    mainBar = CreateWindowA(PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 8, 24, 460, 16, wnd, nullptr, inst, nullptr);
    busyBar = CreateWindowA(PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 8, 44, 460, 16, wnd, nullptr, inst, nullptr);
    return wnd;
}

bool BareLoop(const std::string& url, const std::string& file)
{
    HINTERNET session = DynInternetOpen("HTTP_Connect_3", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET request = DynInternetOpenUrl(session, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
    HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = request && out != INVALID_HANDLE_VALUE;
    static char buffer[8192];
    DWORD read = 0;
    do {
        read = 0;
        if (!ok || !DynInternetReadFile(request, buffer, sizeof buffer, &read))
            break;
        DWORD written = 0;
        ok = WriteFile(out, buffer, read, &written, nullptr) && written == read;
    } while (read > 0);
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    DynInternetCloseHandle(request);
    DynInternetCloseHandle(session);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "shown" && mode != "hidden" && mode != "bare") {
        std::fprintf(stderr, "usage: InetHTTP_bench shown|hidden|bare URL FILE\n");
        return 2;
    }
    const std::string url = argv[2], file = argv[3];
    std::string errText;
    double ms = 0;
    if (mode == "bare") {
        const double start = Now();
        if (!BareLoop(url, file))
            errText = "bare loop failed";
        ms = Now() - start;
    } else {
        HWND wnd = CreateMainWindow();
        TProgBar bar(UpdateBars);
        std::string memData;
        const double start = Now();
        HTTP_DownloadFile(mode == "shown" ? wnd : nullptr, url, file, memData, &bar, errText);
        ms = Now() - start;
    }
    std::printf("%.1f %lld %.1f %s\n", ms, static_cast<long long>(GetFileSizeByName(file)), displayMs,
                errText.c_str());
    std::fflush(stdout);
    ExitProcess(errText.empty() ? 0 : 1);
}

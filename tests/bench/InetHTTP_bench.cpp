// Download speed over loopback, for scripts/bench-http.sh (not a test):
//   InetHTTP_bench shown URL FILE       HTTP_DownloadFile into FILE through the stub's progress
//                                       reporter (StubProgBar, UpdateProgressBars) on a stand-in of
//                                       the main window, which the download shows, as the web package
//                                       downloads
//   InetHTTP_bench shownbusy URL FILE   the same with the busy bar shown
//   InetHTTP_bench hidden URL FILE      the same with the window hidden and wnd 0 (a hidden run)
//   InetHTTP_bench bare URL FILE        a bare WinINet loop: 8 KiB reads written to one open file
// Prints the milliseconds taken, the bytes in FILE, the milliseconds spent in the display procedure,
// and the error text if any. The program carries the stub's manifest, so its bars are the stub's.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Files.h"
#include "InetHTTP.h"
#include "KProgBar.h"
#include "StubGlob.h"
#include "StubWindowStandIn.h"

namespace {

double displayMs = 0;

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// The stub's display procedure, timed.
void TimedUpdate(int kind, int reserved, int max, int position, int step, const std::string& text)
{
    const double start = Now();
    UpdateProgressBars(kind, reserved, max, position, step, text);
    displayMs += Now() - start;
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
    if (mode != "shown" && mode != "shownbusy" && mode != "hidden" && mode != "bare") {
        std::fprintf(stderr, "usage: InetHTTP_bench shown|shownbusy|hidden|bare URL FILE\n");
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
        testing_support::StubWindowStandIn window(100, 100, false, true);
        if (mode == "shownbusy")
            ShowWindow(BusyBar, SW_SHOWNOACTIVATE);
        CreateGlobalProgBar();
        StubProgBar->Proc = TimedUpdate;
        std::string memData;
        const double start = Now();
        HTTP_DownloadFile(mode == "hidden" ? nullptr : MainWnd, url, file, memData, StubProgBar, errText);
        ms = Now() - start;
    }
    std::printf("%.1f %lld %.1f %s\n", ms, static_cast<long long>(GetFileSizeByName(file)), displayMs,
                errText.c_str());
    std::fflush(stdout);
    ExitProcess(errText.empty() ? 0 : 1);
}

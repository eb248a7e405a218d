// Stand-in for an installed product that the update agent shuts down and starts again (tests only).
//
// One captioned top-level window, shown with the show command it was started with. Every start
// appends a block "[product]" (pid, command line, working folder, own path, show command, caption,
// mode) to the record file that the environment variable PRODUCT_RECORD names; what reaches it later
// is appended as "[close]" (WM_CLOSE: action closing or ignored), "[quit]" (a WM_QUIT it did not post
// itself: action ending or ignored) and "[end]" blocks, each with its pid.
// Switches:
//   /PS_MODE=close      (default) ends on WM_CLOSE and on WM_QUIT
//   /PS_MODE=noclose    ignores WM_CLOSE; ends on WM_QUIT or termination
//   /PS_MODE=stubborn   ignores WM_CLOSE and WM_QUIT; ends only by termination
//   /PS_CAPTION=TEXT    the window caption (default "Product Stand-in")
//   /PS_CLOSE_MS=N      in close mode, ends N ms after WM_CLOSE (default 0: at once), as a program that
//                       saves and cleans up first
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "StandInCommon.h"

using namespace standin;

namespace {

constexpr char kClassName[] = "ProductStandInWindow";
constexpr char kRecordVariable[] = "PRODUCT_RECORD";

constexpr UINT_PTR kCloseTimerId = 1;

std::string g_mode;
std::string g_recordPath;
UINT g_closeMs = 0;
bool g_destroying = false;

void RecordEvent(const char* kind, const std::string& action)
{
    std::string block = std::string("[") + kind + "]\r\n";
    AddLine(block, "pid", std::to_string(GetCurrentProcessId()));
    if (!action.empty())
        AddLine(block, "action", action);
    AppendRecord(g_recordPath, block);
}

LRESULT CALLBACK ProductWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CLOSE:
        if (g_mode != "close") {
            RecordEvent("close", "ignored");
            return 0;
        }
        RecordEvent("close", "closing");
        if (g_closeMs > 0) {
            SetTimer(wnd, kCloseTimerId, g_closeMs, nullptr);
            return 0;
        }
        g_destroying = true;
        DestroyWindow(wnd);
        return 0;
    case WM_TIMER:
        if (wParam == kCloseTimerId) {
            KillTimer(wnd, kCloseTimerId);
            g_destroying = true;
            DestroyWindow(wnd);
        }
        return 0;
    case WM_DESTROY:
        g_destroying = true;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCmd)
{
    const std::string commandLine = GetCommandLineA();
    const std::vector<std::string> args = SplitArgs(commandLine);
    g_mode = Lower(SwitchValue(args, "PS_MODE", "close"));
    const std::string caption = SwitchValue(args, "PS_CAPTION", "Product Stand-in");
    g_closeMs = static_cast<UINT>(std::strtoul(SwitchValue(args, "PS_CLOSE_MS", "0").c_str(), nullptr, 10));
    g_recordPath = EnvValue(kRecordVariable);

    std::string block = "[product]\r\n";
    AddLine(block, "pid", std::to_string(GetCurrentProcessId()));
    AddLine(block, "cmdline", commandLine);
    AddLine(block, "cwd", CurrentFolder());
    AddLine(block, "exe", OwnPath());
    AddLine(block, "show", StartShowCommand());
    AddLine(block, "caption", caption);
    AddLine(block, "mode", g_mode);
    AppendRecord(g_recordPath, block);

    WNDCLASSA wc{};
    wc.lpfnWndProc = ProductWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
    HWND wnd = CreateWindowExA(0, kClassName, caption.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 320, 200, nullptr,
                               nullptr, instance, nullptr);
    if (!wnd)
        return 1;
    ShowWindow(wnd, showCmd);

    MSG msg;
    for (;;) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            if (g_destroying)
                break;  // the quit this program posted itself after WM_CLOSE
            if (g_mode == "stubborn") {
                RecordEvent("quit", "ignored");
                continue;
            }
            RecordEvent("quit", "ending");
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    RecordEvent("end", "");
    return 0;
}

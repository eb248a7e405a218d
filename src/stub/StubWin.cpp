// StubWin: the main window, its message loop and its private messages (see StubWin.h).
#include "StubWin.h"

#include <commctrl.h>

#include <algorithm>

#include "Handles.h"
#include "InetHTTP.h"
#include "KDebug.h"
#include "KMsgBox.h"
#include "PackX.h"
#include "StubGlob.h"
#include "StubSettings.h"
#include "StubUtil.h"
#include "Utils_cmdline.h"
#include "Utils_diag.h"
#include "Utils_paths.h"
#include "Utils_text.h"
#include "Utils_window.h"

const char* const kDefaultMainCaption = "Kirvan Installation Suite";

// The class name that RegisterMainClass registers and WinMain creates the main window with; it
// must be set before WinMain runs.
std::string g_MainClassName;
// Set by EndMainLoop and cleared at the start of WinMain. RunMainLoop checks it before each
// GetMessageA, and IsRunStopped treats it as a stop.
bool MainLoopEnded = false;

namespace {

// A longer name goes through MainClassNameFor's hash instead: the prefix's 11 characters plus 16
// hex digits, so 27 characters.
constexpr size_t kMaxClassNameLength = 255;  // RegisterClassA refuses 256 characters and more
const char* const kHashedClassPrefix = ".StubClass.";
const char* const kLabelFontFace = "Tahoma";
// A negative height asks CreateFontA for a character height of 11 rather than a cell height.
constexpr int kLabelFontHeight = -11;
constexpr int kIconX = 18;
constexpr int kIconY = 20;

// Set by SetMainTimerHandlers. WM_TIMER calls the agent tick in the auto-update program and the
// setup tick otherwise; a null hook means the tick does nothing.
void (*g_SetupTick)(HWND) = nullptr;
void (*g_AgentTick)() = nullptr;

// Owns the status label's font. A later WM_CREATE replaces it through reset, which releases the
// earlier font.
GdiObjectHandle g_LabelFont;

// The description of the program's own package, or an empty one outside the program body.
const TGFileInfo& OwnPackage()
{
    // Static, so the reference returned stays valid for the whole process even when no package is
    // loaded.
    static const TGFileInfo g_none{std::string()};
    return g_OwnPackage ? *g_OwnPackage : g_none;
}

HWND CreateControl(HWND parent, const char* className, DWORD style, const RECT& r)
{
    return CreateWindowExA(0, className, "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Registration uses g_MainClassName's buffer only for the duration of RegisterClassA.
bool RegisterMainClass(HINSTANCE instance)
{
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "MainIcon");
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    wc.lpszClassName = g_MainClassName.c_str();
    // A class left registered by an earlier window of this process serves as well.
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The loop ends on WM_QUIT (GetMessageA gives 0), on an error (-1), or once a dispatched message
// has set MainLoopEnded, even while other messages are still queued.
void RunMainLoop()
{
    MSG msg;
    while (!MainLoopEnded) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Cases that break fall through to DefWindowProcA. The private messages return 0 or their own
// result without reaching it.
LRESULT HandleMainMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        OnMainWindowCreate(wnd);
        break;
    case WM_DESTROY:
        DebugWriteLine("- wm_Destroy -");
        DestroyMainWindow();
        break;
    case WM_PAINT:
        PaintMainWindow(wnd);
        break;
    // Returning 0 refuses the close; only a break lets DefWindowProcA destroy the window.
    case WM_CLOSE:
        if (!CloseMainWindow())
            return 0;
        break;
    case WM_QUIT:
        DebugWriteLine("- wm_Quit -");
        DestroyMainWindow();
        break;
    case WM_TIMER:
        if (ThisIs_AutoUpdateProg) {
            if (g_AgentTick)
                g_AgentTick();
        } else if (g_SetupTick) {
            g_SetupTick(wnd);
        }
        break;
    case wm_ShutDown:
        // wParam carries the stop countdown.
        RequestAgentStop(static_cast<int32_t>(wParam));
        return 0;
    case wm_LocalMsg: {
        // The monitor's window comes in wParam and its message id in lParam. Only an acceptable
        // pair is stored, and the monitor is then told this window and the id of wm_AgentMsg.
        const HWND monitor = reinterpret_cast<HWND>(wParam);
        const uint32_t messageId = static_cast<uint32_t>(lParam);
        if (!IsAcceptableMonitor(monitor, messageId)) {
            WriteLogLine({"wm_LocalMsg ignored: ", std::to_string(static_cast<uint32_t>(wParam)), ":",
                          std::to_string(messageId)});
            return 0;
        }
        MonitorWnd = monitor;
        MonitorMsg = messageId;
        NotifyMonitor(ntf_AgentWindow, static_cast<int32_t>(reinterpret_cast<INT_PTR>(wnd)));
        NotifyMonitor(ntf_AgentMsgId, static_cast<int32_t>(wm_AgentMsg));
        return 0;
    }
    case wm_AgentMsg:
        // The command's result becomes the reply to SendMessage.
        return static_cast<LRESULT>(HandleAgentCommand(static_cast<uint32_t>(wParam), static_cast<int32_t>(lParam)));
    default:
        // The msg != 0 test keeps WM_NULL from matching when GetAutoPlayMsg gives 0.
        if (msg != 0 && msg == GetAutoPlayMsg())
            return 1;  // cancels AutoPlay for the disk just inserted
        break;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

} // namespace

void SetMainTimerHandlers(void (*setupTick)(HWND window), void (*agentTick)())
{
    g_SetupTick = setupTick;
    g_AgentTick = agentTick;
}

// The flag makes RunMainLoop stop after the current dispatch, before the posted WM_QUIT is even
// fetched.
void EndMainLoop(uint32_t exitCode)
{
    PostQuitMessage(static_cast<int>(exitCode));
    MainLoopEnded = true;
}

namespace {

// prefix and a hash of name in upper case (FNV-1a, 64 bits, in hexadecimal).
std::string HashedName(const char* prefix, const std::string& name)
{
    uint64_t hash = 14695981039346656037ull;
    // Each byte of the upper-cased name is XORed in, then multiplied. Names that differ only in
    // letter case therefore hash alike.
    for (char c : UpperText(name)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // The digits are filled from the right, starting with the lowest nibble at index 15. A hash of
    // 0xAB gives "00000000000000AB", always 16 digits.
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        hex[static_cast<size_t>(i)] = "0123456789ABCDEF"[hash & 0xF];
    return prefix + hex;
}

} // namespace

// Names of up to 255 characters pass unchanged. A 300-character name becomes ".StubClass."
// followed by its 16-digit hash.
std::string MainClassNameFor(const std::string& name)
{
    if (name.size() <= kMaxClassNameLength)
        return name;
    return HashedName(kHashedClassPrefix, name);
}

MainWindowLayout MainControlsLayout(int charset)
{
    const bool rightToLeft = charset == 177 || charset == 178;
    const int labelX = rightToLeft ? 122 : 70;
    const int busyX = rightToLeft ? 70 : 416;
    MainWindowLayout layout{};
    layout.label = RECT{labelX, 20, labelX + 340, 20 + 18};
    layout.mainBar = RECT{70, 38, 70 + 392, 38 + 13};
    layout.busyBar = RECT{busyX, 20, busyX + 46, 20 + 13};
    return layout;
}

// The message id must lie between WM_USER and 0xFFFF. The window must exist and belong to another
// process; an owner of 0 means the lookup failed.
bool IsAcceptableMonitor(HWND monitor, uint32_t messageId)
{
    if (messageId < WM_USER || messageId > 0xFFFF || !monitor || !IsWindow(monitor))
        return false;
    DWORD owner = 0;
    GetWindowThreadProcessId(monitor, &owner);
    return owner != 0 && owner != GetCurrentProcessId();
}

// The busy bar is made without WS_VISIBLE, so it starts hidden. The timer started here drives the
// WM_TIMER ticks.
void OnMainWindowCreate(HWND window)
{
    const MainWindowLayout layout = MainControlsLayout(OwnPackage().GetCharset());
    StatusLabel = CreateControl(window, "Static", WS_CHILD | WS_VISIBLE, layout.label);
    MainBar = CreateControl(window, PROGRESS_CLASSA, WS_CHILD | WS_VISIBLE, layout.mainBar);
    BusyBar = CreateControl(window, PROGRESS_CLASSA, WS_CHILD, layout.busyBar);
    SetTimer(window, kMainTimerId, kMainTimerMs, nullptr);
    g_LabelFont.reset(CreateFontA(kLabelFontHeight, 0, 0, 0, 0, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, kLabelFontFace));
    if (StatusLabel && g_LabelFont)
        SendMessageA(StatusLabel, WM_SETFONT, reinterpret_cast<WPARAM>(g_LabelFont.get()), FALSE);
}

void PaintMainWindow(HWND window)
{
    // The icon is loaded once, on the first paint, and kept for the process.
    static const HICON g_icon = LoadIconA(GetModuleHandleA(nullptr), "MainIcon");
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    if (dc) {
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        if (g_icon)
            DrawIcon(dc, kIconX, kIconY, g_icon);
    }
    EndPaint(window, &ps);
}

// The first close only sets the download abort and returns false, which refuses the close. A later
// close, with the abort already set, is allowed. An active run is flagged cancelled either way.
bool CloseMainWindow()
{
    WriteLogLine(".. CloseMainWindow() - Start");
    const bool allowed = IsDownloadAborted();
    if (!allowed)
        SetDownloadAbort(true);
    if (SetupRunActive)
        SetupRunCancelled = true;
    WriteLogLine(".. CloseMainWindow() - End");
    return allowed;
}

void DestroyMainWindow()
{
    WriteLogLine(".. DestroyMainWindow() - Start");
    SetDownloadAbort(true);
    // A run still uses the work folder: it stops, and removes the folder once its files are closed.
    if (SetupRunActive)
        SetupRunCancelled = true;
    else
        RemoveSetupTempDir();
    EndMainLoop(0);
    WriteLogLine(".. DestroyMainWindow() - End");
}

// Unknown codes give 0. The interval and time getters return the low 32 bits of their values. The
// flag setters take only the low byte of value, so 0x1FF passes 0xFF.
int32_t HandleAgentCommand(uint32_t code, int32_t value)
{
    // For example, 0x100000005 gives 5.
    const auto low32 = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
    const auto overrideByte = static_cast<uint8_t>(value & 0xFF);
    switch (code) {
    case AU_GetVersionOriginal:
        return GetVersionOriginal();
    case AU_GetVersionNew:
        return GetVersionNew();
    case AU_GetPhase:
        return GetAUPhase();
    case AU_GetProbeSecondsInterval:
        return low32(GetProbeSecondsInterval());
    case AU_GetReAskSecondsInterval:
        return low32(GetReAskSecondsInterval());
    case AU_GetProbeSecondsLast:
        return low32(GetProbeSecondsLast());
    case AU_GetReAskSecondsLast:
        return low32(GetReAskSecondsLast());
    case AU_SetProbeSecondsInterval:
        SetProbeSecondsInterval(value);
        return 0;
    case AU_SetReAskSecondsInterval:
        SetReAskSecondsInterval(value);
        return 0;
    case AU_SetProbeSecondsLast:
        SetProbeSecondsLast(value);
        return 0;
    case AU_SetReAskSecondsLast:
        SetReAskSecondsLast(value);
        return 0;
    case AU_SetAskBeforeCheck:
        SetAskBeforeCheck(overrideByte);
        return 0;
    case AU_SetConfirmBeforeDownload:
        SetRequestConfirmationBeforeDownload(overrideByte);
        return 0;
    case AU_SetConfirmBeforeInstall:
        SetRequestConfirmationBeforeInstall(overrideByte);
        return 0;
    case AU_SetBackgroundUpdate:
        SetBackgroundUpdate(overrideByte);
        return 0;
    case AU_SetInformFinish:
        SetInformFinish(overrideByte);
        return 0;
    case AU_SetRestartProcess:
        SetRestartProcess(overrideByte);
        return 0;
    case AU_SetStopCountdown:
        RequestAgentStop(value);
        return 0;
    case AU_PerformUpdateCycle:
        ForceShot = true;
        // Raises a negative or zero count (as /SleepX sets) to 1; a larger count stays.
        AutoUpdateTimerCount = std::max<int32_t>(1, AutoUpdateTimerCount);
        if (value == 2) {
            // A user-requested cycle that runs keeps its mode to its end; this one follows it.
            if (CycleMode == 1)
                UserCycleQueued = true;
            else
                CycleMode = 2;
        }
        return 0;
    case AU_JustDownloadInfoFile:
        JustDownloadInfoFile = true;
        return 0;
    default:
        return 0;
    }
}

// The countdown is always stored. The stop itself runs only for a countdown of 0 or more, and only
// in the auto-update program.
void RequestAgentStop(int32_t countdown)
{
    StopCountdown = countdown;
    if (countdown < 0 || !ThisIs_AutoUpdateProg)
        return;
    SetDownloadAbort(true);
    if (SetupRunActive)
        SetupRunStopped = true;
    SignalAgentStop(false);
    // A user is not waited for: the run's boxes close at once (a message wakes their loops).
    SetModalStopCheck(IsRunStopped);
    // Posted to the thread's queue with no window, so that a modal loop waiting in GetMessage
    // wakes and sees the stop check.
    PostMessageA(nullptr, WM_NULL, 0, 0);
}

bool IsRunStopped()
{
    return (SetupRunActive && SetupRunStopped) || MainLoopEnded;
}

// ---- The agent's stop across its restart ------------------------------------------------------------

namespace {

// A manual-reset event, created unsignalled and named after the agent's path. Once set, it stays
// set for every later check.
FileHandle g_AgentStopEvent;

std::string OwnAgentStopEventName()
{
    const std::string agent = TrimText(OwnPackage().GetAgentExeName());
    return AgentStopEventName(Concat({GetExeDir(true), agent}));
}

} // namespace

// The name is case-insensitive for the path and of fixed length, whatever the path's length.
std::string AgentStopEventName(const std::string& agentPath)
{
    return HashedName(".StubAgentStop.", agentPath);
}

void HoldAgentStopEvent()
{
    if (!g_AgentStopEvent)
        g_AgentStopEvent.reset(CreateEventA(nullptr, TRUE, FALSE, OwnAgentStopEventName().c_str()));
}

// The handle this process holds is used first. Otherwise, only when byName is set, an existing
// event of that name is opened; the result is false when none exists.
bool SignalAgentStop(bool byName)
{
    if (g_AgentStopEvent)
        return SetEvent(g_AgentStopEvent.get()) != FALSE;
    if (!byName)
        return false;
    const FileHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, OwnAgentStopEventName().c_str()));
    return event && SetEvent(event.get());
}

// A zero-timeout poll that never blocks. It is false when this process holds no event.
bool AgentStopSignalled()
{
    return g_AgentStopEvent && WaitForSingleObject(g_AgentStopEvent.get(), 0) == WAIT_OBJECT_0;
}

LRESULT CALLBACK MainWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return GuardedWindowProc("MainWindowProc", wnd, msg, wParam, lParam, [&]() -> std::optional<LRESULT> {
        return HandleMainMessage(wnd, msg, wParam, lParam);
    });
}

void StubWin::WinMain()
{
    MainLoopEnded = false;
    // /SleepX=N stores -N, capped at INT32_MAX; for example, /SleepX=30 gives -30.
    const int64_t sleepX = GetSwitchInt64("/SleepX=", -1);
    if (sleepX >= 0)
        AutoUpdateTimerCount = static_cast<int32_t>(-std::min<int64_t>(sleepX, INT32_MAX));

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    const bool registered = RegisterMainClass(instance);
    int x = 0;
    int y = 0;
    CenterInWorkArea(kMainWndWidth, kMainWndHeight, x, y);
    const TGFileInfo& package = OwnPackage();
    const std::string caption = package.GetLangText("s0", kDefaultMainCaption);
    MainWnd = registered ? CreateWindowExA(0, g_MainClassName.c_str(), caption.c_str(),
                                           WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, x, y, kMainWndWidth,
                                           kMainWndHeight, nullptr, nullptr, instance, nullptr)
                         : nullptr;
    // Read right away, before the following calls can overwrite the creation error.
    const DWORD createError = GetLastError();
    SetMsgBoxFont(package.GetFontName(), package.GetFontSize(), package.GetCharset());

    if (MainWnd) {
        // The window stays hidden; the loop still runs its timer and private messages.
        ShowWindow(MainWnd, SW_HIDE);
        RunMainLoop();
    } else {
        WriteLogLine({"WinMain: no main window: ", GetLastErrorText(createError)});
        g_ProcessExitCode = kExitRunFailed;
    }

    // Runs after the loop ends or the window fails, and tells the monitor that the agent has
    // exited.
    KillTimer(MainWnd, kMainTimerId);
    SetDownloadAbort(true);
    UnloadWinInet();
    NotifyMonitor(ntf_AgentExit, 0);
}

// StubWin: the stub's hidden main window and its message loop. Every mode that does real work runs
// inside it: its one-second timer runs the setup on the first tick of a setup file, one step of the
// update cycle on every tick of an agent. The window is also the agent's remote interface: a monitor
// program, or a second start of the plain agent, talks to it through three private messages, and the
// agent answers with notifications.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// ---- Private messages ----------------------------------------------------------------------------

constexpr UINT wm_ShutDown = 0x463;  // wParam: ticks until the agent ends (StopCountdown)
constexpr UINT wm_LocalMsg = 0x464;  // wParam: monitor window, lParam: its message id for notifications
constexpr UINT wm_AgentMsg = 0x465;  // wParam: command code, lParam: value; the result is the answer

// Command codes of wm_AgentMsg.
constexpr uint32_t AU_GetVersionOriginal = 4;
constexpr uint32_t AU_GetVersionNew = 5;
constexpr uint32_t AU_GetPhase = 7;
constexpr uint32_t AU_GetProbeSecondsInterval = 8;
constexpr uint32_t AU_GetReAskSecondsInterval = 9;
constexpr uint32_t AU_GetProbeSecondsLast = 10;
constexpr uint32_t AU_GetReAskSecondsLast = 11;
constexpr uint32_t AU_SetProbeSecondsInterval = 12;
constexpr uint32_t AU_SetReAskSecondsInterval = 13;
constexpr uint32_t AU_SetProbeSecondsLast = 14;
constexpr uint32_t AU_SetReAskSecondsLast = 15;
constexpr uint32_t AU_SetAskBeforeCheck = 20;
constexpr uint32_t AU_SetConfirmBeforeDownload = 21;
constexpr uint32_t AU_SetConfirmBeforeInstall = 22;
constexpr uint32_t AU_SetBackgroundUpdate = 23;
constexpr uint32_t AU_SetInformFinish = 24;
constexpr uint32_t AU_SetRestartProcess = 25;
constexpr uint32_t AU_SetStopCountdown = 30;
constexpr uint32_t AU_PerformUpdateCycle = 31;
constexpr uint32_t AU_JustDownloadInfoFile = 32;

// Notification codes, posted to the monitor as its message with wParam = code, lParam = detail.
constexpr uint32_t ntf_InfoDownload = 40;    // 1 start, 2 end
constexpr uint32_t ntf_UpdateDownload = 41;  // 1 start, 2 end
constexpr uint32_t ntf_Install = 42;         // 1 start, 2 end
constexpr uint32_t ntf_AgentExit = 43;       // 0; the message loop has ended
constexpr uint32_t ntf_AgentWindow = 50;     // the main window's handle, in answer to wm_LocalMsg
constexpr uint32_t ntf_AgentMsgId = 51;      // wm_AgentMsg, right after 50

// ---- The window ----------------------------------------------------------------------------------

constexpr int kMainWndWidth = 492;
constexpr int kMainWndHeight = 110;
constexpr UINT_PTR kMainTimerId = 1;
constexpr UINT kMainTimerMs = 1000;
extern const char* const kDefaultMainCaption;  // "Kirvan Installation Suite"

// The class name of the main window, set by the start-up before WinMain runs (see MainClassNameFor).
extern std::string g_MainClassName;
// Set when the message loop is to end: a pumped wait that takes the quit message off the queue would
// otherwise leave the loop running.
extern bool MainLoopEnded;

// What the timer runs: the setup run of a setup file (given the window), one step of an agent. The
// start-up names them before WinMain; a tick without its handler does nothing.
void SetMainTimerHandlers(void (*setupTick)(HWND window), void (*agentTick)());

// Ends the message loop: posts the quit message with exitCode and sets MainLoopEnded. The only way
// the window, the setup run and the agent end the loop.
void EndMainLoop(uint32_t exitCode);

namespace StubWin {
// Registers the class, creates the hidden window with its controls and timer, runs the message loop
// until it ends, then stops the timer and the downloads and tells the monitor. When the window cannot
// be created the process exit code becomes kExitRunFailed and no loop runs.
void WinMain();
} // namespace StubWin

LRESULT CALLBACK MainWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Creates the label and the two bars (right to left for charsets 177 and 178), starts the timer and
// gives the label its font.
void OnMainWindowCreate(HWND window);
// Fills the client area with the button-face colour and draws the icon "MainIcon" at (18, 20).
void PaintMainWindow(HWND window);
// A first close request stops a running download (sets the abort flag) and keeps the window; a later
// one lets it close. Every close request during a setup run cancels the run (SetupRunCancelled).
bool CloseMainWindow();
// The window goes: downloads stop, the loop ends, and the work folder this process made is removed;
// during a setup run the run is cancelled instead and removes its folder itself.
void DestroyMainWindow();
// The answer to wm_AgentMsg; codes outside the table change nothing and answer 0. A request for a
// user-requested cycle while one runs is kept for after it (UserCycleQueued), so that the running one
// stays as it began.
int32_t HandleAgentCommand(uint32_t code, int32_t value);
// wm_ShutDown and AU_SetStopCountdown: StopCountdown := countdown. In an agent a stop (0 or more) also
// ends a running download (the abort flag), stops a running check before its setup program starts
// (SetupRunStopped), closes its boxes and windows and keeps further ones from showing (the modal stop
// is IsRunStopped), and sets the stop event that this process holds for a waiting successor.
void RequestAgentStop(int32_t countdown);
// A stop reached the running setup run (SetupRunStopped), or the message loop is to end.
bool IsRunStopped();

// ---- The agent's stop across its restart -----------------------------------------------------------
//
// While an agent restarts itself, a named event of its folder's agent lives: the old copy makes it
// before it starts its successor (the plain agent with "/_ZZ=99"), and the successor holds it until it
// has handed over to its own copy. A stop sets it, so that the successor ends without making its
// copy, whichever process the stop reached.

// The event's name for the plain agent file agentPath (letter case ignored).
std::string AgentStopEventName(const std::string& agentPath);
// Makes (or opens) the event of this folder's agent and holds it for the rest of the process.
void HoldAgentStopEvent();
// Sets the event this process holds or, with byName, the one that another process holds. True when an
// event was set.
bool SignalAgentStop(bool byName);
// Whether the event this process holds has been set.
bool AgentStopSignalled();
// Whether wm_LocalMsg may name this monitor: a window of another process and a message id from
// WM_USER to 0xFFFF. Anything else would let any process make the agent post its notifications to
// any window (a WM_CLOSE anywhere, or a wm_ShutDown to the agent itself).
bool IsAcceptableMonitor(HWND monitor, uint32_t messageId);

// ---- Pure parts, open to the tests -----------------------------------------------------------------

// A name that the system accepts as a window class: name itself when it is shorter than 256
// characters, else a fixed prefix and a hash of the name in upper case (class names ignore case, so
// two spellings of one path give one class).
std::string MainClassNameFor(const std::string& name);

// The controls' rectangles (left, top, right, bottom) in client coordinates for a charset.
struct MainWindowLayout {
    RECT label;
    RECT mainBar;
    RECT busyBar;
};
MainWindowLayout MainControlsLayout(int charset);

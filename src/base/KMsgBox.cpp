// KMsgBox: the program's own modal message box (see KMsgBox.h).
#include "KMsgBox.h"

#include <richedit.h>

#include <algorithm>
#include <string>

#include "Handles.h"
#include "KSUB.h"
#include "Utils_diag.h"
#include "Utils_os.h"
#include "Utils_paths.h"
#include "Utils_text.h"
#include "Utils_window.h"

// Registered for each box by RegisterMsgBoxClass and unregistered again by MsgBoxRelease when that
// box ends.
const char* const kMsgBoxClass = "KMsgBox";

namespace {

// The id that RegisterAutoPlayMsg registered, or 0 while it is off; HandleMsgBoxMessage answers
// this message with 1.
uint16_t g_autoPlayMsg = 0;
// Consulted by IsModalStopped; null means no stop is ever reported. A stop prevents new boxes and
// ends the loop of an open one.
bool (*g_modalStop)() = nullptr;

// Loaded before any box, so that the pane class kRichEditClass exists when CreateTextPane asks for
// it.
const char* const kRichEditLibrary = "RICHED32.DLL";
const char* const kRichEditClass = "RICHEDIT";
// Started at WM_CREATE only when a time-out was given; when it fires, the box answers with its
// first slot's button.
const UINT_PTR kTimeoutTimerId = 1;
const int kBandWidth = 54;        // the coloured band on the left
const int kStripHeight = 36;      // the button strip with its two lines
const COLORREF kBandColour = 0x984E00;

// Settings shared by every box of the process.
struct MsgBoxSettings {
    // These defaults hold until SetMsgBoxFont changes them. nextX and nextY stay -1 (centred)
    // unless SetMsgBoxPosition sets them, and RunMsgBox resets them once a box is shown, so a
    // position applies to one box only.
    std::string faceName = "Tahoma";
    int sizePt = 8;
    int charset = DEFAULT_CHARSET;
    int nextX = -1;
    int nextY = -1;
};

MsgBoxSettings g_settings;

// One open box. The window keeps a pointer to it in its user data.
struct MsgBoxState {
    // Meaningful only when answered is set; RunMsgBox returns 0 for a box that ends unanswered.
    int result = 0;
    bool answered = false;   // the first answer stands
    bool done = false;       // the box window is gone
    // Above 0, it starts the time-out timer at WM_CREATE and is killed again at WM_CLOSE.
    int timeoutMs = 0;
    HICON icon = nullptr;
    HFONT font = nullptr;
    HINSTANCE instance = nullptr;
    HWND box = nullptr;
    HWND pane = nullptr;
    // The window that was active when ShowMsgBoxWindow began; it is disabled for the box's
    // lifetime.
    HWND previousActive = nullptr;
    bool reenable = false;   // previousActive was enabled before the box disabled it
    // Written by the pane's EN_REQUESTRESIZE notification and read right after the
    // EM_REQUESTRESIZE call in SetRichText.
    int requestedWidth = 0;  // the pane's last request-resize notification
    int requestedHeight = 0;
    // Indexed by slot 0 to 2, with null for a slot that has no button; captions use the same slots
    // and serve for the accelerator keys.
    std::array<HWND, 3> buttons{};
    std::array<std::string, 3> captions;
};

// The pointer is stored at WM_NCCREATE and cleared at WM_NCDESTROY, so this is null for any other
// window and after destruction.
MsgBoxState* StateOf(HWND wnd)
{
    return reinterpret_cast<MsgBoxState*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
}

// CreateButtons stores the button's result id (IDOK, IDYES, ...) in its user data.
int ButtonResult(HWND button)
{
    return static_cast<int>(GetWindowLongPtrA(button, GWLP_USERDATA));
}

// Later answers still close the box but keep the first result. The close is posted, so the message
// being handled finishes before DefWindowProc destroys the box.
void Answer(MsgBoxState& st, int result)
{
    if (!st.answered) {
        st.answered = true;
        st.result = result;
    }
    PostMessageA(st.box, WM_CLOSE, 0, 0);
}

// Gives the disabled window back its input, once, however the box ends.
void RestorePreviousWindow(MsgBoxState& st, bool activate)
{
    // Clearing reenable makes WM_CLOSE, WM_DESTROY and MsgBoxRelease enable the window at most
    // once between them.
    if (st.reenable && IsWindow(st.previousActive))
        EnableWindow(st.previousActive, TRUE);
    st.reenable = false;
    // Only WM_CLOSE passes activate, and it does so before DefWindowProc destroys the box.
    if (activate && IsWindow(st.previousActive)) {
        SetActiveWindow(st.previousActive);
        SetFocus(st.previousActive);
    }
}

SIZE WindowSize(HWND wnd)
{
    RECT rc{};
    GetWindowRect(wnd, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void ResizeWindow(HWND wnd, int width, int height)
{
    SetWindowPos(wnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Measures with the pane's DC and the box font. The line height is tmHeight plus
// tmExternalLeading, one pixel more for "MS PGothic". Line widths come from GetTextExtentPoint32A
// through LayoutMsgText. When no DC is obtained, the size is empty.
MsgTextSize MeasureMsgText(HWND pane, HFONT font, const std::string& text)
{
    const WindowDC paneDC(pane);
    if (!paneDC)
        return MsgTextSize{};
    const HDC dc = paneDC.get();
    const SelectedObject selected(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    int lineHeight = tm.tmHeight + tm.tmExternalLeading;
    if (SameTrimmedText(g_settings.faceName, "MS PGothic"))
        ++lineHeight;
    return LayoutMsgText(text, lineHeight, [dc](const std::string& line) {
        SIZE ext{};
        GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &ext);
        return static_cast<int>(ext.cx);
    });
}

// Puts the marked-up text into the pane with its bold runs and sizes the pane to fit it.
void SetRichText(MsgBoxState& st, const std::string& markedUp)
{
    // The text is set without its marks; the bold runs are character positions in that text. The
    // mask also names italic, underline and strikeout while the effects hold only bold, so those
    // three are switched off on each run.
    const BoldText bold = ParseBoldMarks(markedUp);
    SetWindowTextA(st.pane, bold.text.c_str());
    for (size_t i = 0; i < bold.starts.size(); ++i) {
        CHARRANGE range{bold.starts[i], bold.ends[i]};
        SendMessageA(st.pane, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMATA format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
        format.dwEffects = CFE_BOLD;
        SendMessageA(st.pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    // Puts the caret back at the start, so no run stays selected.
    CHARRANGE caret{0, 0};
    SendMessageA(st.pane, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));

    const MsgTextSize size = MeasureMsgText(st.pane, st.font, bold.text);
    // Ten pixels are added to the measured width as room for the pane.
    ResizeWindow(st.pane, size.width + 10, size.height);
    if (bold.starts.empty())
        return;
    // Bold runs are wider than the plain measure: widen the pane until it asks for no more height.
    // The pane reflows lazily after a resize, so it is asked for its request at once.
    int widest = size.width;
    // Up to 21 tries, each 10 pixels wider than the last. With a measured width of 200, the tries
    // run from 200 to 400. If none fits the height, the widest width the pane asked for, plus 10,
    // is used.
    for (int step = 0; step <= 20; ++step) {
        ResizeWindow(st.pane, size.width + 10 * step, size.height);
        SendMessageA(st.pane, EM_REQUESTRESIZE, 0, 0);
        // requestedHeight is already fresh here: the pane sends EN_REQUESTRESIZE to the box during
        // the SendMessageA above, on the same thread.
        if (st.requestedHeight <= size.height)
            return;
        widest = std::max(widest, st.requestedWidth);
    }
    ResizeWindow(st.pane, widest + 10, size.height);
}

// The position and size given here are only initial values. SetRichText sizes the pane and
// RunMsgBox places it. MB_RIGHT and MB_RTLREADING become the matching pane styles. The event mask
// holds only ENM_REQUESTRESIZE, which SetRichText relies on. The function returns null when the
// pane cannot be created.
HWND CreateTextPane(MsgBoxState& st, const std::string& text, uint32_t flags)
{
    DWORD style = WS_CHILD | WS_VISIBLE | ES_WANTRETURN | ES_READONLY | ES_MULTILINE;
    if (flags & MB_RIGHT)
        style |= ES_RIGHT;
    const DWORD exStyle = (flags & MB_RTLREADING) ? WS_EX_RTLREADING : 0;
    st.pane = CreateWindowExA(exStyle, kRichEditClass, "", style, 86, 30, 100, 13, st.box, nullptr,
                              st.instance, nullptr);
    if (!st.pane)
        return nullptr;
    SendMessageA(st.pane, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
    SendMessageA(st.pane, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
    SendMessageA(st.pane, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
    SetRichText(st, text);
    return st.pane;
}

// The outer size follows from the pane size and the system frame and caption metrics. The box is
// centred in the work area unless SetMsgBoxPosition gave coordinates. In developer mode, one
// particular question is shifted by 150 pixels.
void ComputeBoxBounds(MsgBoxState& st, const std::string& text, RECT& bounds)
{
    const SIZE pane = WindowSize(st.pane);
    const SIZE size = MsgBoxOuterSize(pane.cx, pane.cy, GetSystemMetrics(SM_CXFRAME),
                                      GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYCAPTION));
    int x = 0, y = 0;
    CenterInWorkArea(size.cx, size.cy, x, y);
    const bool shift = IsDeveloperMode() &&
                       text.find("Do you want to store the new Entry in") != std::string::npos;
    const POINT at = PlaceMsgBox(POINT{x, y}, g_settings.nextX, g_settings.nextY, shift);
    bounds = RECT{at.x, at.y, at.x + size.cx, at.y + size.cy};
}

// Returns -1 when the focus is on the pane or elsewhere. From there, Right gives 0, and Left gives
// -2, which WrapButtonIndex turns into slot 1 of 3.
int FocusedButtonIndex(const MsgBoxState& st)
{
    const HWND focus = GetFocus();
    for (int slot = 0; slot < 3; ++slot)
        if (focus && st.buttons[slot] == focus)
            return slot;
    return -1;
}

// Assumes buttons fill the slots from 0 upwards; it reports 1 even when no button exists.
int ButtonCount(const MsgBoxState& st)
{
    return st.buttons[2] ? 3 : st.buttons[1] ? 2 : 1;
}

// The index wraps, so with 2 buttons an index of 3 focuses slot 1. Every button is first reset to
// a plain push button, so only one shows the default border.
void FocusButton(MsgBoxState& st, int index)
{
    const int slot = WrapButtonIndex(index, ButtonCount(st));
    const HWND button = st.buttons[slot];
    if (!button)
        return;
    SetFocus(button);
    for (HWND other : st.buttons)
        if (other)
            SendMessageA(other, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// Buttons are made from slot 2 down to 0, each with its caption item from buttonCaptions and with
// its result id as both control id and user data. The MB_DEFBUTTONn bits choose the focused one:
// MB_DEFBUTTON2 (0x100) gives index 1.
void CreateButtons(MsgBoxState& st, uint32_t flags, const std::string& buttonCaptions)
{
    const MsgBoxButtonSlots slots = MsgBoxButtonGroup(flags);
    const int count = MsgBoxButtonCount(slots);
    RECT client{};
    GetClientRect(st.box, &client);
    for (int slot = 2; slot >= 0; --slot) {
        if (slots[slot].captionItem < 0)
            continue;
        st.captions[slot] = SUB::GetItem(buttonCaptions, slots[slot].captionItem, "");
        const POINT at = MsgBoxButtonOrigin(slot, count, client.right, client.bottom);
        HWND button = CreateWindowExA(0, "BUTTON", st.captions[slot].c_str(),
                                      WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, at.x, at.y,
                                      kMsgBoxButtonWidth, kMsgBoxButtonHeight, st.box,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(slots[slot].resultId)),
                                      st.instance, nullptr);
        if (!button)
            continue;
        SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
        SetWindowLongPtrA(button, GWLP_USERDATA, slots[slot].resultId);
        st.buttons[slot] = button;
    }
    FocusButton(st, static_cast<int>((flags & 0xF00) >> 8));
}

// A system icon when MsgBoxIconId names one, otherwise the program's "MainIcon" resource.
HICON SelectIcon(const MsgBoxState& st, uint32_t flags)
{
    const int iconId = MsgBoxIconId(flags);
    if (iconId != 0)
        return LoadIconA(nullptr, MAKEINTRESOURCEA(iconId));
    return LoadIconA(st.instance, "MainIcon");
}

// Paints the white client area, a dark line at ch-37 and a white line at ch-36, the button-face
// strip from ch-35 down, the coloured band left of the pane above the lines, and the icon at (11,
// 20). Pens and brush are freed at the end of their scope.
void PaintMsgBox(const MsgBoxState& st, HDC dc)
{
    RECT client{};
    GetClientRect(st.box, &client);
    const int cw = client.right;
    const int ch = client.bottom;
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const std::pair<int, COLORREF> lines[] = {{ch - 37, GetSysColor(COLOR_3DDKSHADOW)}, {ch - 36, 0xFFFFFF}};
    for (const auto& [y, colour] : lines) {
        const GdiObjectHandle pen(CreatePen(PS_SOLID, 1, colour));
        const SelectedObject selected(dc, pen.get());
        MoveToEx(dc, 0, y, nullptr);
        LineTo(dc, cw, y);
    }
    const RECT strip{0, ch - 35, cw, ch};
    FillRect(dc, &strip, GetSysColorBrush(COLOR_BTNFACE));
    const RECT band{0, 0, kBandWidth, ch - 37};
    const GdiObjectHandle bandBrush(CreateSolidBrush(kBandColour));
    FillRect(dc, &band, static_cast<HBRUSH>(bandBrush.get()));
    if (st.icon)
        DrawIcon(dc, 11, 20, st.icon);
}

// Keys go to the box's own windows only; a key of another window of the thread is not an answer.
bool HandleMsgBoxKey(MsgBoxState& st, const MSG& msg)
{
    // A key for another window returns false and is dispatched normally.
    if (msg.hwnd != st.box && !IsChild(st.box, msg.hwnd))
        return false;
    const MsgBoxKeyAction action = DecideMsgBoxKey(msg.message, msg.wParam, FocusedButtonIndex(st), st.captions);
    switch (action.kind) {
    case MsgBoxKeyAction::Focus:
        FocusButton(st, action.slot);
        break;
    case MsgBoxKeyAction::Choose:
        // Choosing an empty slot is not consumed, so the key goes on to normal dispatch.
        if (st.buttons[action.slot])
            Answer(st, ButtonResult(st.buttons[action.slot]));
        else
            return false;
        break;
    case MsgBoxKeyAction::Close:
        PostMessageA(st.box, WM_CLOSE, 0, 0);
        break;
    case MsgBoxKeyAction::None:
        break;
    }
    // Focus and Close actions are not consumed, so the key is still translated and dispatched
    // after the box has acted on it.
    return action.consumed;
}

bool RegisterMsgBoxClass(HINSTANCE instance)
{
    return RegisterFaceClass(instance, kMsgBoxClass, MsgBoxWndProc);
}

// Builds the box around st and runs its loop until the box window is gone (MsgBoxRelease gives back
// what the box holds).
int RunMsgBox(MsgBoxState& st, HWND owner, const std::string& text, const std::string& caption,
              const std::string& buttonCaptions, uint32_t flags)
{
    // The font is made before the class is registered; MsgBoxRelease deletes it whatever happens
    // next.
    st.instance = GetModuleHandleA(nullptr);
    st.font = CreateFontA(-PointsToPixels(g_settings.sizePt), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                          static_cast<BYTE>(g_settings.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, g_settings.faceName.c_str());
    if (RegisterMsgBoxClass(st.instance)) {
        // The no-close flag is taken out of flags before the button, icon and pane bits are read;
        // it only greys the system menu's Close item.
        const bool noClose = (flags & kMsgBoxNoCloseFlag) != 0;
        flags &= ~kMsgBoxNoCloseFlag;
        // Created off-screen and tiny until ComputeBoxBounds moves it. &st arrives at WM_NCCREATE,
        // where MsgBoxWndProc stores it.
        st.box = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kMsgBoxClass, caption.c_str(),
                                 WS_VISIBLE | WS_CAPTION | WS_SYSMENU, -100, -100, 10, 10, owner, nullptr,
                                 st.instance, &st);
        if (st.box && noClose)
            EnableMenuItem(GetSystemMenu(st.box, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        // DestroyWindow runs WM_DESTROY, which sets done, so the block below is skipped and 0 is
        // returned.
        if (st.box && !CreateTextPane(st, text, flags))
            DestroyWindow(st.box);  // without its pane the box cannot show anything
    }

    // Also skipped when the class cannot be registered; the box then returns 0.
    if (st.box && !st.done) {
        RECT bounds{};
        ComputeBoxBounds(st, text, bounds);
        MoveWindow(st.box, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        ShowWindow(st.box, SW_SHOW);
        RECT client{};
        GetClientRect(st.box, &client);
        const SIZE pane = WindowSize(st.pane);
        const RECT paneBounds = ComputePaneBounds(client.right, client.bottom, pane.cx, pane.cy);
        MoveWindow(st.pane, paneBounds.left, paneBounds.top, paneBounds.right - paneBounds.left,
                   paneBounds.bottom - paneBounds.top, TRUE);
        ShowWindow(st.pane, SW_SHOW);
        g_settings.nextX = -1;
        g_settings.nextY = -1;
        st.icon = SelectIcon(st, flags);
        // Buttons are made after the box has its final size, since their origins are taken from
        // its client rectangle.
        CreateButtons(st, flags, buttonCaptions);

        MSG msg;
        bool quit = false;
        WPARAM quitCode = 0;
        // A box closed by the modal stop is gone with the release, unanswered.
        while (!st.done && !IsModalStopped()) {
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == -1)
                break;
            // A return of 0 means WM_QUIT was retrieved.
            if (got == 0) {
                // A quit message does not end the box; it is posted again when the box has closed, so
                // that the loop it was meant for still ends.
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            if (HandleMsgBoxKey(st, msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (quit)
            PostQuitMessage(static_cast<int>(quitCode));
    }
    // 0 for Escape, the Close item, a modal stop or a box that could not be built.
    return st.answered ? st.result : 0;
}

// Gives back what a box holds when it ends, by a return or by an exception: a box window left behind
// would keep a pointer to state that is gone, and the window the box disabled would stay disabled.
class MsgBoxRelease {
public:
    // Holds a reference only; it is declared after the state in ShowMsgBoxWindow, so it is
    // destroyed first, while that state still exists.
    explicit MsgBoxRelease(MsgBoxState& st) : st_(st) {}
    ~MsgBoxRelease()
    {
        // Destroying the window runs WM_DESTROY, which also restores the window; the reenable flag
        // keeps the second call here from doing it again.
        if (st_.box && IsWindow(st_.box))
            DestroyWindow(st_.box);
        RestorePreviousWindow(st_, false);
        if (st_.instance)
            UnregisterClassA(kMsgBoxClass, st_.instance);
        if (st_.font)
            DeleteObject(st_.font);
    }
    MsgBoxRelease(const MsgBoxRelease&) = delete;
    MsgBoxRelease& operator=(const MsgBoxRelease&) = delete;

private:
    MsgBoxState& st_;
};

// Runs with st already attached, since MsgBoxWndProc sends nothing here for a window without
// state. Each case that breaks also reaches DefWindowProcA.
LRESULT HandleMsgBoxMessage(MsgBoxState& st, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        // timeoutMs is set before CreateWindowExA, and the state is attached at WM_NCCREATE, which
        // comes before WM_CREATE.
        if (st.timeoutMs > 0)
            SetTimer(wnd, kTimeoutTimerId, static_cast<UINT>(st.timeoutMs), nullptr);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        if (dc)
            PaintMsgBox(st, dc);
        EndPaint(wnd, &ps);
        return 0;
    }
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only the pane has the request-resize event mask, so this notification comes from it.
        if (header && header->code == EN_REQUESTRESIZE) {
            const REQRESIZE* request = reinterpret_cast<const REQRESIZE*>(lParam);
            st.requestedWidth = request->rc.right - request->rc.left;
            st.requestedHeight = request->rc.bottom - request->rc.top;
        }
        break;
    }
    case WM_COMMAND: {
        const HWND sender = reinterpret_cast<HWND>(lParam);
        // The sender is matched against the box's own buttons, so no other control's click gives
        // an answer.
        if (sender && HIWORD(wParam) == BN_CLICKED)
            for (HWND button : st.buttons)
                if (button == sender)
                    Answer(st, ButtonResult(button));
        break;
    }
    case WM_TIMER:
        if (wParam == kTimeoutTimerId)
            Answer(st, st.buttons[0] ? ButtonResult(st.buttons[0]) : 0);
        break;
    case WM_CLOSE:
        // After this, DefWindowProcA destroys the box.
        RestorePreviousWindow(st, true);
        if (st.timeoutMs > 0)
            KillTimer(wnd, kTimeoutTimerId);
        break;
    case WM_DESTROY:
        // Also reached when the owner goes away without closing the box first.
        RestorePreviousWindow(st, false);
        st.done = true;
        PostMessageA(nullptr, WM_NULL, 0, 0);  // wakes the loop when this came from another thread
        // Returns 1 here instead of calling DefWindowProcA for WM_DESTROY.
        return 1;
    default:
        // In the QueryCancelAutoPlay protocol, an answer of 1 cancels AutoPlay while the box is
        // up.
        if (msg != 0 && msg == GetAutoPlayMsg())
            return 1;
        break;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

} // namespace

// ---- Window -----------------------------------------------------------------------------------

int ShowMsgBoxWindow(HWND owner, const std::string& text, const std::string& caption,
                     const std::string& buttonCaptions, uint32_t flags, int timeoutMs)
{
    // When a stop is in force, no box is made at all.
    if (IsModalStopped())
        return 0;
    try {
        // Its result is not checked: without the library the pane cannot be created, the box is
        // destroyed and 0 comes back.
        LoadRichEditLibrary();
        MsgBoxState st;
        const MsgBoxRelease release(st);
        st.previousActive = GetActiveWindow();
        if (st.previousActive)
            st.reenable = !EnableWindow(st.previousActive, FALSE);
        st.timeoutMs = timeoutMs;
        return RunMsgBox(st, owner, text, caption, buttonCaptions, flags);
    } catch (const std::exception& e) {
        LogException(e, "ShowMsgBoxWindow", caption);
        return 0;
    }
}

bool LoadRichEditLibrary()
{
    return LoadKeptLibrary(kRichEditLibrary) != nullptr;
}

void SetModalStopCheck(bool (*stop)())
{
    g_modalStop = stop;
}

bool IsModalStopped()
{
    return g_modalStop && g_modalStop();
}

// A sizePt of 0 keeps the current size; faceName and charset are always replaced.
void SetMsgBoxFont(const std::string& faceName, int sizePt, int charset)
{
    g_settings.faceName = faceName;
    if (sizePt != 0)
        g_settings.sizePt = sizePt;
    g_settings.charset = charset;
}

void SetMsgBoxPosition(int x, int y)
{
    g_settings.nextX = x;
    g_settings.nextY = y;
}

// WM_NCCREATE is the first message that carries the create parameters. At WM_NCDESTROY the user
// data is cleared, but st was read before that, so the message is still handled.
LRESULT CALLBACK MsgBoxWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A message of a window without box state, or one whose handling failed, goes to the default
    // procedure.
    return GuardedWindowProc("MsgBoxWndProc", wnd, msg, wParam, lParam, [&]() -> std::optional<LRESULT> {
        if (msg == WM_NCCREATE) {
            auto* st = static_cast<MsgBoxState*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
            st->box = wnd;
            SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(st));
        }
        MsgBoxState* st = StateOf(wnd);
        if (msg == WM_NCDESTROY)
            SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        if (!st)
            return std::nullopt;
        return HandleMsgBoxMessage(*st, wnd, msg, wParam, lParam);
    });
}

void RegisterAutoPlayMsg(bool enable)
{
    // RegisterWindowMessageA returns ids from 0xC000 to 0xFFFF, which fit in 16 bits.
    g_autoPlayMsg = enable ? static_cast<uint16_t>(RegisterWindowMessageA("QueryCancelAutoPlay")) : 0;
}

uint16_t GetAutoPlayMsg()
{
    return g_autoPlayMsg;
}

// ---- Layout and keys --------------------------------------------------------------------------

BoldText ParseBoldMarks(const std::string& text)
{
    // Returns the text without its marks, plus the start and end positions of each bold run in
    // that text.
    BoldText out;
    // A marked character (VerbatimText) is held aside while the mark-up is applied: its mark stands in
    // its place, where no mark can form, and the character takes it back at the end.
    std::string held, work = text;
    // Each mark keeps its place while the character after it moves into held. For example, "a",
    // mark, "X", "b" becomes "a", mark, "b" with held "X". A mark at the very end stays as it is.
    for (size_t at = work.find(kVerbatimMark); at < work.size() - 1; at = work.find(kVerbatimMark, at + 1)) {
        held += work[at + 1];
        work.erase(at + 1, 1);
    }
    // Escapes are expanded after the held characters were taken out, so those characters escape
    // both expansion and mark-up.
    work = ExpandEscapes(work);
    // A text starting "<<b>" is handled as one starting with "<b>".
    if (work.compare(0, 4, "<<b>") == 0)
        work.erase(0, 1);
    // The marks are matched case-insensitively through this copy, and every erase is mirrored in
    // both strings.
    std::string upper = UpperText(work);  // same length, so positions agree
    // Each opening mark is removed, and its closing mark is searched only after that. For example,
    // "ab<b>cd</b>e" gives open 2, then "abcd</b>e" with close 4, then "abcde" with a run from 2
    // to 4 covering "cd". An opening mark without a later closing mark is removed without a run.
    for (size_t open = upper.find("<B>"); open != std::string::npos; open = upper.find("<B>")) {
        work.erase(open, 3);
        upper.erase(open, 3);
        const size_t close = upper.find("</B>");
        if (close == std::string::npos || close < open)
            continue;
        work.erase(close, 4);
        upper.erase(close, 4);
        out.starts.push_back(static_cast<int>(open));
        out.ends.push_back(static_cast<int>(close));
    }
    // Closing marks without an opening one go too.
    for (size_t close = upper.find("</B>"); close != std::string::npos; close = upper.find("</B>", close)) {
        work.erase(close, 4);
        upper.erase(close, 4);
    }
    // Marks are given their held characters back in order, up to the number held.
    size_t next = 0;
    for (char& c : work)
        if (c == kVerbatimMark && next < held.size())
            c = held[next++];
    out.text = std::move(work);
    return out;
}

SIZE MsgBoxOuterSize(int paneW, int paneH, int cxFrame, int cyFrame, int cyCaption)
{
    // Small panes get wider margins, and the width is at least 360. A 150x26 pane with frames of 4
    // and a caption of 18 gives a width of 150+54+128+8 = 340, raised to 360, and a height of
    // 26+36+90+8+18 = 178.
    const int marginX = paneW < 200 ? 64 : 32;
    const int marginY = paneH < 39 ? 45 : 32;
    const int width = paneW + kBandWidth + 2 * marginX + 2 * cxFrame;
    const int height = paneH + kStripHeight + 2 * marginY + 2 * cyFrame + cyCaption;
    return SIZE{std::max(width, 360), height};
}

POINT PlaceMsgBox(POINT centred, int nextX, int nextY, bool developerShift)
{
    // Each coordinate is taken independently: -1 keeps the centred value.
    POINT at{nextX != -1 ? nextX : centred.x, nextY != -1 ? nextY : centred.y};
    if (developerShift) {
        at.x += 150;
        at.y += 150;
    }
    return at;
}

RECT ComputePaneBounds(int cw, int ch, int paneW, int paneH)
{
    // Centres the pane in the area right of the band and above the strip; its height reaches down
    // to 39 pixels above the bottom. For example, cw 400, ch 150 and a 200x40 pane give x = 73+54
    // = 127, y = 37 and height 74.
    const int x = (cw - kBandWidth - paneW) / 2 + kBandWidth;
    const int y = (ch - kStripHeight - paneH) / 2;
    const int height = ch - y - 39;
    return RECT{x, y, x + paneW, y + height};
}

MsgBoxButtonSlots MsgBoxButtonGroup(uint32_t flags)
{
    // {caption item, result id}: OK 0/1, Cancel 1/2, Yes 2/6, No 3/7, Abort 4/3, Retry 5/4, Ignore 6/5.
    const MsgBoxButtonSlot ok{0, IDOK}, cancel{1, IDCANCEL}, yes{2, IDYES}, no{3, IDNO};
    const MsgBoxButtonSlot abort{4, IDABORT}, retry{5, IDRETRY}, ignore{6, IDIGNORE}, none{};
    // The low four bits select the group; any other type gives no buttons, and then only Escape,
    // the Close item or the time-out end the box.
    switch (flags & 0xF) {
    case MB_OK: return {ok, none, none};
    case MB_OKCANCEL: return {ok, cancel, none};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no, none};
    case MB_RETRYCANCEL: return {retry, cancel, none};
    default: return {none, none, none};
    }
}

int MsgBoxButtonCount(const MsgBoxButtonSlots& slots)
{
    int count = 0;
    for (const MsgBoxButtonSlot& slot : slots)
        if (slot.captionItem >= 0)
            ++count;
    return count;
}

POINT MsgBoxButtonOrigin(int slot, int count, int cw, int ch)
{
    // The last button stands 80 pixels from the right edge; the others touch it on its left.
    return POINT{cw - 80 - kMsgBoxButtonWidth * (count - 1 - slot), ch - 29};
}

int WrapButtonIndex(int index, int count)
{
    // Wraps in both directions: -1 with 3 buttons gives 2, 5 with 3 gives 2.
    if (count <= 0)
        return 0;
    if (index < 0)
        index += count;
    index %= count;
    return index < 0 ? index + count : index;
}

char ButtonAccelerator(const std::string& caption)
{
    // Takes the character after the first single "&", so "&&Save &As" gives 'A'. Without one, the
    // first character is used ("Yes" gives 'Y'), and an empty caption gives '\0'.
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption[i + 1];
        ++i;  // "&&" shows a plain "&"
    }
    return caption.empty() ? '\0' : caption[0];
}

int FindButtonByKey(char key, const std::array<std::string, 3>& captions)
{
    int found = -1;
    // Matches case-insensitively; when several slots match, the last one found wins.
    for (int slot = 0; slot < 3; ++slot) {
        const char accel = ButtonAccelerator(captions[slot]);
        if (accel != '\0' && UpperChar(accel) == UpperChar(key))
            found = slot;
    }
    return found;
}

char MsgBoxKeyLetter(WPARAM virtualKey)
{
    // The virtual keys of letters are the upper-case ASCII codes, and any other key gives '\0'.
    return virtualKey >= 'A' && virtualKey <= 'Z' ? static_cast<char>(virtualKey) : '\0';
}

MsgBoxKeyAction DecideMsgBoxKey(UINT msg, WPARAM wParam, int focused, const std::array<std::string, 3>& captions)
{
    MsgBoxKeyAction action;
    // WM_SYSCHAR carries Alt+key; only printable characters above the space are looked up.
    if (msg == WM_SYSCHAR) {
        const char c = static_cast<char>(wParam);
        const int slot = static_cast<unsigned char>(c) > ' ' ? FindButtonByKey(c, captions) : -1;
        if (slot >= 0)
            action = {MsgBoxKeyAction::Choose, slot, true};
        return action;
    }
    if (msg != WM_KEYDOWN)
        return action;
    switch (wParam) {
    case VK_LEFT:
    case VK_UP:
        // Focus moves are not wrapped here; FocusButton wraps them.
        return {MsgBoxKeyAction::Focus, focused - 1, false};
    case VK_TAB:
    case VK_RIGHT:
    case VK_DOWN:
        return {MsgBoxKeyAction::Focus, focused + 1, false};
    case VK_RETURN:
        if (focused >= 0)
            action = {MsgBoxKeyAction::Choose, focused, true};
        return action;
    case VK_ESCAPE:
        return {MsgBoxKeyAction::Close, -1, false};
    default:
        break;
    }
    const char letter = MsgBoxKeyLetter(wParam);
    const int slot = letter ? FindButtonByKey(letter, captions) : -1;
    if (slot >= 0)
        action = {MsgBoxKeyAction::Choose, slot, true};
    return action;
}

int MsgBoxIconId(uint32_t flags)
{
    // flags & 0xF0 selects the icon type; 0 means SelectIcon uses the program's own icon.
    switch (flags & 0xF0) {
    case MB_ICONHAND: return 32513;
    case MB_ICONQUESTION: return 32514;
    case MB_ICONEXCLAMATION: return 32515;
    case MB_ICONASTERISK: return 32516;
    default: return 0;
    }
}

// StubInformDlg: the agent's announcement window (see StubInformDlg.h).
#include "StubInformDlg.h"

#include <richedit.h>

#include <algorithm>
#include <utility>

#include "Handles.h"
#include "KMsgBox.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"
#include "Utils_window.h"

const char* const kInformClass = "KRichEditBox";

namespace {

const char* const kRichEditClass = "RICHEDIT";

struct FontTraits {
    using Type = HFONT;
    static HFONT None() { return nullptr; }
    static bool IsValid(HFONT h) { return h != nullptr; }
    static void Close(HFONT h) { DeleteObject(h); }
};
using FontHandle = HandleOwner<FontTraits>;

// The open window. One at a time: the agent's step that shows it waits for it.
std::string g_Link;        // the web address the button opens; empty: it only closes the window
bool g_HasButton = false;  // the announcement named a link: button and band
HINSTANCE g_Instance = nullptr;
FontHandle g_ButtonFont;
FontHandle g_PaneFont;
HWND g_Dialog = nullptr;
HWND g_Pane = nullptr;
HWND g_Button = nullptr;
bool g_Done = false;       // the window is gone: its loop ends

bool RegisterInformClass()
{
    return RegisterFaceClass(g_Instance, kInformClass, InformWindowProc);
}

// Gives back what the window holds however RunInformDialog ends, an exception included.
class InformRelease {
public:
    InformRelease() = default;
    ~InformRelease()
    {
        if (g_Dialog && IsWindow(g_Dialog))
            DestroyWindow(g_Dialog);
        UnregisterClassA(kInformClass, g_Instance);
        g_Dialog = g_Pane = g_Button = nullptr;
        g_ButtonFont.reset();
        g_PaneFont.reset();
        g_Link.clear();
        g_HasButton = false;
    }
    InformRelease(const InformRelease&) = delete;
    InformRelease& operator=(const InformRelease&) = delete;
};

HFONT MakeFont(int height, int charset, const std::string& face)
{
    return CreateFontA(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, static_cast<BYTE>(charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       face.c_str());
}

// The smallest outer size that still shows the caption bar with its close box and the button band.
SIZE MinimumInformSize(DWORD style, DWORD exStyle)
{
    RECT rc{0, 0, kInformButtonWidth, kInformBandHeight};
    AdjustWindowRectEx(&rc, style, FALSE, exStyle);
    return SIZE{std::max<LONG>(rc.right - rc.left, GetSystemMetrics(SM_CXMINTRACK)),
                std::max<LONG>(rc.bottom - rc.top, GetSystemMetrics(SM_CYMINTRACK))};
}

SIZE WorkAreaSize()
{
    RECT area{};
    if (!GetWorkArea(area))
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return SIZE{area.right - area.left, area.bottom - area.top};
}

void PlaceChild(HWND child, const RECT& rc)
{
    if (child)
        SetWindowPos(child, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_SHOWWINDOW);
}

void PaintInform(HWND wnd, HDC dc)
{
    RECT client{};
    GetClientRect(wnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    if (!g_HasButton)
        return;
    const RECT line{0, client.bottom - kInformBandHeight, client.right, client.bottom - kInformBandHeight + 1};
    FillRect(dc, &line, GetSysColorBrush(COLOR_3DDKSHADOW));
    const RECT band{0, client.bottom - kInformBandHeight + 1, client.right, client.bottom};
    FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
}

[[gnu::noinline]] void OpenInBrowser(const std::string& address)
{
    ShellOpenFile(address, "", SW_SHOW);
}

void CreateLinkButton(const std::string& caption, const RECT& rc)
{
    g_Button = CreateWindowExA(0, "Button", caption.c_str(), WS_CHILD | WS_VISIBLE, rc.left, rc.top,
                               rc.right - rc.left, rc.bottom - rc.top, g_Dialog, nullptr, g_Instance, nullptr);
    if (!g_Button)
        return;
    SetWindowLongPtrA(g_Button, GWLP_USERDATA, 1);
    SendMessageA(g_Button, WM_SETFONT, reinterpret_cast<WPARAM>(g_ButtonFont.get()), FALSE);
    SetActiveWindow(g_Dialog);
    SetFocus(g_Button);
    SendMessageA(g_Button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// Runs the window's loop until the window is gone or the modal stop closes it. A quit request for the
// thread ends the window too; its exit code is returned in quitCode so that the request can be posted
// again.
bool RunInformLoop(WPARAM& quitCode)
{
    MSG msg;
    while (!g_Done && !IsModalStopped()) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            quitCode = msg.wParam;
            return true;
        }
        if (got == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return false;
}

LRESULT HandleInformMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DESTROY:
        g_Done = true;
        return 1;
    case WM_SIZE: {
        RECT client{};
        GetClientRect(wnd, &client);
        const InformLayout layout = ComputeInformLayout(client, g_HasButton);
        PlaceChild(g_Pane, layout.pane);
        PlaceChild(g_Button, layout.button);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        if (dc)
            PaintInform(wnd, dc);
        EndPaint(wnd, &ps);
        return 0;
    }
    case WM_COMMAND:
        if (g_Button && reinterpret_cast<HWND>(lParam) == g_Button && HIWORD(wParam) == BN_CLICKED) {
            // Opened once: a second click before the window closes opens nothing more.
            const std::string address = std::exchange(g_Link, std::string());
            if (!address.empty())
                OpenInBrowser(address);
            PostMessageA(wnd, WM_CLOSE, 0, 0);
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

} // namespace

// ---- Window -----------------------------------------------------------------------------------

bool ShowInform(HWND owner, const std::string& caption, const std::string& buttonCaption,
                const std::string& richText, const std::string& url, int width, int height,
                bool rightToLeft, const std::string& fontName, int fontSize, int charset)
{
    try {
        const std::string link = TrimText(url);
        if (!richText.empty())
            return RunInformDialog(owner, caption, buttonCaption, richText, link, width, height, rightToLeft,
                                   fontName, fontSize, charset);
        const std::string address = InformWebAddress(link);
        if (address.empty())
            return false;
        OpenInBrowser(address);
        return true;
    } catch (const std::exception& e) {
        LogException(e, "ShowInform", caption);
        return false;
    }
}

bool RunInformDialog(HWND owner, const std::string& caption, const std::string& buttonCaption,
                     const std::string& richText, const std::string& link, int width, int height,
                     bool rightToLeft, const std::string& fontName, int fontSize, int charset)
{
    WPARAM quitCode = 0;
    bool quit = false;
    if (IsModalStopped())
        return false;
    {
        const InformRelease release;
        g_Link = InformWebAddress(link);
        g_HasButton = !link.empty();
        g_Done = false;
        g_Instance = GetModuleHandleA(nullptr);
        LoadRichEditLibrary();
        g_ButtonFont.reset(MakeFont(-PointsToPixels(fontSize), charset, fontName));
        g_PaneFont.reset(MakeFont(kInformPaneFontHeight, charset, InformPaneFontFace(fontName)));
        if (!RegisterInformClass())
            return false;

        const DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        const DWORD exStyle = WS_EX_DLGMODALFRAME;
        const SIZE size = ClampInformSize(width, height, MinimumInformSize(style, exStyle), WorkAreaSize());
        const int x = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
        const int y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
        g_Dialog = CreateWindowExA(exStyle, kInformClass, caption.c_str(), style, x, y, size.cx, size.cy, owner,
                                   nullptr, g_Instance, nullptr);
        if (!g_Dialog)
            return false;

        RECT client{};
        GetClientRect(g_Dialog, &client);
        const InformLayout layout = ComputeInformLayout(client, g_HasButton);
        DWORD paneStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_READONLY;
        if (rightToLeft)
            paneStyle |= ES_RIGHT;
        const RECT& p = layout.pane;
        g_Pane = CreateWindowExA(rightToLeft ? WS_EX_RTLREADING : 0, kRichEditClass, "", paneStyle, p.left, p.top,
                                 p.right - p.left, p.bottom - p.top, g_Dialog, nullptr, g_Instance, nullptr);
        if (!g_Pane)
            return false;  // the release takes the empty window away: nothing was shown to read
        SendMessageA(g_Pane, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
        SendMessageA(g_Pane, WM_SETFONT, reinterpret_cast<WPARAM>(g_PaneFont.get()), FALSE);
        SendMessageA(g_Pane, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
        SetWindowTextA(g_Pane, richText.c_str());
        if (g_HasButton)
            CreateLinkButton(buttonCaption, layout.button);

        quit = RunInformLoop(quitCode);
    }
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    // Closed by the modal stop: as if it had not been shown.
    return !IsModalStopped();
}

LRESULT CALLBACK InformWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return GuardedWindowProc("InformWindowProc", wnd, msg, wParam, lParam, [&]() -> std::optional<LRESULT> {
        return HandleInformMessage(wnd, msg, wParam, lParam);
    });
}

// ---- Layout, link and size ----------------------------------------------------------------------

InformLayout ComputeInformLayout(const RECT& client, bool withLink)
{
    const LONG L = client.left, T = client.top, R = client.right, B = client.bottom;
    InformLayout layout{};
    const LONG x = L + kInformPaneLeft;
    const LONG y = T;
    const LONG width = R - L - x;
    const LONG height = B - T - y - (withLink ? kInformBandHeight : 0);
    layout.pane = RECT{x, y, x + width, y + height};
    // Centred in the band; both divisions round toward zero.
    const LONG bx = (R - kInformButtonWidth) / 2;
    const LONG by = (kInformBandHeight - kInformButtonHeight) / 2 + (B - kInformBandHeight) + 1;
    layout.button = RECT{bx, by, bx + kInformButtonWidth, by + kInformButtonHeight};
    return layout;
}

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text before the first colon has the form of a scheme name: a letter, then letters, digits,
// "+", "-" or ".".
bool IsSchemeName(const std::string& text)
{
    if (text.empty() || !IsAsciiLetter(text[0]))
        return false;
    for (char c : text)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The colon at pos begins a port number: digits up to the end or to a "/", "?" or "#".
bool IsPortAt(const std::string& text, size_t pos)
{
    size_t i = pos + 1;
    while (i < text.size() && IsAsciiDigit(text[i]))
        ++i;
    return i > pos + 1 && (i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#');
}

// Whether text begins with prefix, letter case ignored.
bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerChar(text[i]) != LowerChar(prefix[i]))
            return false;
    return true;
}

std::string EscapeForCommandLine(const std::string& address)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || c == '"' || u == 127) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string InformWebAddress(const std::string& link)
{
    const std::string text = TrimText(link);
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (StartsWithNoCase(text, scheme))
            return text.size() > scheme.size() ? EscapeForCommandLine(text) : std::string();
    }
    if (text.empty() || text[0] == '\\' || text[0] == '/')
        return "";  // a UNC or rooted path
    const size_t colon = text.find(':');
    if (colon != std::string::npos && IsSchemeName(text.substr(0, colon))) {
        // A drive letter, or a scheme other than the two above; a host name followed by a port stays.
        if (colon == 1 || !IsPortAt(text, colon))
            return "";
    }
    return "http://" + EscapeForCommandLine(text);
}

std::string InformPaneFontFace(const std::string& fontName)
{
    return fontName.empty() || fontName == "Tahoma" ? std::string("Verdana") : fontName;
}

SIZE ClampInformSize(int width, int height, SIZE minimum, SIZE maximum)
{
    return SIZE{static_cast<LONG>(ClampInt64(width, minimum.cx, maximum.cx)),
                static_cast<LONG>(ClampInt64(height, minimum.cy, maximum.cy))};
}

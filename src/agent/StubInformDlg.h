// StubInformDlg: the agent's announcement window. A resizable window of class "KRichEditBox" shows an
// announcement in a read-only rich-text pane and, when the announcement names a link, a band at the
// bottom with one button that opens the link in the web browser. The layout, the link check and the
// window size are pure functions below, apart from the window, so that tables can check them.
#pragma once

#include <windows.h>

#include <string>

extern const char* const kInformClass;  // "KRichEditBox"

// Shows an announcement and returns when its window has been closed. url is trimmed first; an empty
// url means no button and no band. With an empty richText the link is opened at once and no window
// shows. True when the link was opened or the window was shown; false when both texts are empty,
// when an empty announcement's link is no web address, when the window could not be made, or when the
// modal stop (IsModalStopped, KMsgBox.h) kept it from showing or closed it.
// width and height are the window's outer size, held between what shows the caption bar, the close
// box and the button band, and the work area. fontName is the button's face and, unless it is empty or
// "Tahoma", also the pane's (else "Verdana"); fontSize (points) is the button font's size; charset
// applies to both fonts. rightToLeft lays the pane out right to left.
bool ShowInform(HWND owner, const std::string& caption, const std::string& buttonCaption,
                const std::string& richText, const std::string& url, int width, int height,
                bool rightToLeft, const std::string& fontName, int fontSize, int charset);

// The window itself: builds it around richText and runs its message loop until it is destroyed. A
// quit request that the loop takes ends the window and is posted again for the thread's own loop.
// link is the trimmed url (empty: no button). False when the window or its pane could not be made,
// and when the modal stop (IsModalStopped) kept it from showing or closed it.
bool RunInformDialog(HWND owner, const std::string& caption, const std::string& buttonCaption,
                     const std::string& richText, const std::string& link, int width, int height,
                     bool rightToLeft, const std::string& fontName, int fontSize, int charset);

LRESULT CALLBACK InformWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Layout, link and size, without the window ----

constexpr int kInformPaneLeft = 3;         // the pane leaves this much of the client area on its left
constexpr int kInformBandHeight = 43;      // the button band at the bottom, its line included
constexpr int kInformButtonWidth = 160;
constexpr int kInformButtonHeight = 25;
constexpr int kInformPaneFontHeight = 15;  // cell height of the pane font in pixels

struct InformLayout {
    RECT pane;    // in client coordinates
    RECT button;
};
// Pane and button inside the client rectangle client; the pane leaves the band free when withLink.
InformLayout ComputeInformLayout(const RECT& client, bool withLink);

// The address the button may hand to the shell, or "" when the link is no web address. A link that
// begins with http:// or https:// (any letter case) stays as it is; one that names no scheme and no
// drive or UNC path gets "http://" in front, as a browser would guess. A drive, UNC or rooted path,
// file: or any other scheme gives "". A quote, blank or control character is written as "%" and two
// hex digits, so that the address stays one argument of the browser's command line.
std::string InformWebAddress(const std::string& link);

// The pane font's face: "Verdana" for an empty face name or exactly "Tahoma", else the face name.
std::string InformPaneFontFace(const std::string& fontName);

// The requested outer size held between minimum and maximum in each direction (maximum wins).
SIZE ClampInformSize(int width, int height, SIZE minimum, SIZE maximum);

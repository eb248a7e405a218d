// KMsgBox: the program's own modal message box. A window of class "KMsgBox" with a rich-edit pane
// that shows marked-up text (line breaks, tabs, bold runs), a coloured band with an icon, a strip of
// up to three buttons laid from the right, its own message loop with keyboard handling and an
// optional time-out that answers with the first button. The layout and key arithmetic are pure
// functions below, apart from the window, so that tables can check them.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

extern const char* const kMsgBoxClass;  // "KMsgBox"

// Not an operating-system flag: the box's Close command (and the caption's close button) is grey.
constexpr uint32_t kMsgBoxNoCloseFlag = 0x10000000;

// Shows one modal box owned by owner and returns the result id of the chosen button (the system's
// dialog result values), 0 when it closed without one or could not be shown. flags use the system's
// message-box values: button group (0xF), icon group (0xF0), default button (0xF00), MB_RIGHT,
// MB_RTLREADING and kMsgBoxNoCloseFlag. A timeoutMs above 0 answers with the first button.
int ShowMsgBoxWindow(HWND owner, const std::string& text, const std::string& caption,
                     const std::string& buttonCaptions, uint32_t flags, int timeoutMs);

// The program's test whether its modal windows are to close (null: never): while it answers true, a box
// answers 0 without showing, and an open box closes as without a button. Windows that run a loop of
// their own ask it too (IsModalStopped). A loop asks after every message it takes: whoever makes the
// test answer true posts a message to the thread to wake it.
void SetModalStopCheck(bool (*stop)());
bool IsModalStopped();

// Font of the boxes shown afterwards; face and charset are always replaced, the size unless it is 0.
void SetMsgBoxFont(const std::string& faceName, int sizePt, int charset);
// Top-left screen position of the next box only; -1 keeps the centred value of that coordinate.
void SetMsgBoxPosition(int x, int y);

LRESULT CALLBACK MsgBoxWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Registers "QueryCancelAutoPlay" (enable) or forgets it; boxes and the main window answer it with 1
// while further volumes are asked for.
void RegisterAutoPlayMsg(bool enable);
uint16_t GetAutoPlayMsg();

// Loads the rich edit 1.0 library (RICHED32.DLL, class "RICHEDIT") from the system folder once per
// process; it stays loaded until the program ends. False when it cannot be loaded.
bool LoadRichEditLibrary();

// ---- Layout and keys, without the window ----

// The pane's text after the mark-up, with its bold ranges as character positions counted from 0
// (starts[i] is the first bold character, ends[i] the first character after the run).
struct BoldText {
    std::string text;
    std::vector<int> starts;
    std::vector<int> ends;
};
BoldText ParseBoldMarks(const std::string& text);

struct MsgTextSize {
    int width = 0;
    int height = 0;
};
// Width and height the text needs: lines are cut at CR LF, each is extent(line) pixels wide and wraps
// every 600 pixels; the width stays within 600. An empty text counts as one blank. extent is called
// as int(const std::string& line).
constexpr int kMsgBoxMaxTextWidth = 600;
template <typename Extent>
MsgTextSize LayoutMsgText(const std::string& text, int lineHeight, Extent extent)
{
    const std::string measured = text.empty() ? std::string(" ") : text;
    MsgTextSize size;
    size_t from = 0;
    for (;;) {
        const size_t end = measured.find("\r\n", from);
        const std::string line = measured.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (end == std::string::npos && line.empty())
            break;  // a trailing line break adds no line
        const int cx = extent(line);
        size.width = std::max(size.width, cx + 10);
        size.height += (cx / kMsgBoxMaxTextWidth + 1) * lineHeight;
        if (end == std::string::npos)
            break;
        from = end + 2;
    }
    size.width = std::min(size.width, kMsgBoxMaxTextWidth);
    return size;
}

// Outer size of the box for a pane of paneW x paneH with the given frame and caption metrics.
SIZE MsgBoxOuterSize(int paneW, int paneH, int cxFrame, int cyFrame, int cyCaption);
// The box's top-left: the centred position, with a stored next-box coordinate other than -1 in its
// place, and 150 pixels further right and down when developerShift is set.
POINT PlaceMsgBox(POINT centred, int nextX, int nextY, bool developerShift);
// Pane rectangle (left, top, right, bottom) inside a client area of cw x ch.
RECT ComputePaneBounds(int cw, int ch, int paneW, int paneH);

struct MsgBoxButtonSlot {
    int captionItem = -1;  // item of the button-caption list; -1: no button in this slot
    int resultId = 0;
};
using MsgBoxButtonSlots = std::array<MsgBoxButtonSlot, 3>;
MsgBoxButtonSlots MsgBoxButtonGroup(uint32_t flags);
int MsgBoxButtonCount(const MsgBoxButtonSlots& slots);

constexpr int kMsgBoxButtonWidth = 70;
constexpr int kMsgBoxButtonHeight = 23;
// Top-left of the button in slot (of count buttons) in a client area of cw x ch.
POINT MsgBoxButtonOrigin(int slot, int count, int cw, int ch);
// The slot that an index names among count buttons: one step past either end wraps around.
int WrapButtonIndex(int index, int count);

// The accelerator of a caption: the character after its "&" ("&&" stands for a plain "&"), or its
// first character when it has none; 0 for an empty caption.
char ButtonAccelerator(const std::string& caption);
// The slot whose accelerator equals the key (letter case ignored); the last match wins; -1: none.
int FindButtonByKey(char key, const std::array<std::string, 3>& captions);
// The letter of a key-down code: only the letter keys A..Z give one, every other code 0.
char MsgBoxKeyLetter(WPARAM virtualKey);

struct MsgBoxKeyAction {
    enum Kind { None, Focus, Choose, Close } kind = None;
    int slot = -1;          // Focus: the index to focus (unwrapped); Choose: the chosen slot
    bool consumed = false;  // the message goes no further
};
// What a key message does in a box whose focused slot is focused (-1: none) and whose buttons carry
// these captions (empty: no button).
MsgBoxKeyAction DecideMsgBoxKey(UINT msg, WPARAM wParam, int focused,
                                const std::array<std::string, 3>& captions);

// System icon id of the icon group (32513..32516), 0 for the program's own icon.
int MsgBoxIconId(uint32_t flags);

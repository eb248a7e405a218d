// Mark-up, measuring, bounds, button slots and keys of the message box, without a window.
#include <gtest/gtest.h>

#include "KMsgBox.h"
#include "Utils.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Pairs starts[i] with ends[i]. The ends vector must be at least as long as starts.
Ranges RangesOf(const BoldText& bold)
{
    Ranges out;
    for (size_t i = 0; i < bold.starts.size(); ++i)
        out.emplace_back(bold.starts[i], bold.ends[i]);
    return out;
}

// \n and <P>/<p> become CR LF, and \t and <T>/<t> become a tab. An upper-case letter after a
// backslash, and any other mark, pass through unchanged.
TEST(KMsgBoxMarkup, EscapesBecomeBreaksAndTabs)
{
    const struct {
        std::string text, expected;
    } cases[] = {
        {"a\\nb", "a\r\nb"},
        {"a\\tb", "a\tb"},
        {"a<P>b<p>c", "a\r\nb\r\nc"},
        {"a<T>b<t>c", "a\tb\tc"},
        {"a\\Nb\\T", "a\\Nb\\T"},          // only a backslash and a lower-case letter
        {"<PP> <x> <B>", "<PP> <x> <B>"},  // other marks stay
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandEscapes(c.text), c.expected) << c.text;
}

// Bold marks are case-insensitive. Ranges are offsets into the output text with the end exclusive,
// so "one" is {0,3}. A start mark without an end mark vanishes. An end mark that comes before a
// start mark leaves that pair, and every later pair, without a range. A leading "<<b>" drops its
// extra "<".
TEST(KMsgBoxMarkup, BoldRunsAndTheirPositions)
{
    const struct {
        std::string text, expected;
        Ranges bold;
    } cases[] = {
        {"<b>one</b> and <B>two</B>", "one and two", {{0, 3}, {8, 11}}},
        {"<<b>ERROR</b><P><P>Disk full<P>", "ERROR\r\n\r\nDisk full\r\n", {{0, 5}}},
        {"a\\n<b>b</b>", "a\r\nb", {{3, 4}}},       // escapes first, so positions count CR LF
        {"x <b>y", "x y", {}},                      // no end mark: the mark vanishes
        {"a</B>b<B>c", "abc", {}},                  // end mark before the only start mark
        {"x</b>y<b>a</b>z", "xyaz", {}},             // ... keeps every later pair plain
        {"keep <i>this</i> and <<b>", "keep <i>this</i> and <", {}},  // "<<b>" inside is a bold mark
        {"<<x>", "<<x>", {}},
    };
    for (const auto& c : cases) {
        const BoldText bold = ParseBoldMarks(c.text);
        EXPECT_EQ(bold.text, c.expected) << c.text;
        EXPECT_EQ(RangesOf(bold), c.bold) << c.text;
    }
}

// The measure gives 10 pixels per character with a line height of 13. The width is the widest line
// plus 10, capped at 600. A line measuring at least 600 pixels counts as its pixels divided by
// 600, plus one, lines. For example, 150 w measure 1500, giving a width of 600 and 1500/600 + 1 =
// 3 lines, so a height of 39. An empty text is measured as one blank, giving 20, while "\r\n"
// gives 10.
TEST(KMsgBoxLayout, TextSize)
{
    const auto tenPerChar = [](const std::string& line) { return 10 * static_cast<int>(line.size()); };
    const struct {
        std::string text;
        int width, height;
    } cases[] = {
        {"", 20, 13},                       // measured as one blank
        {"abc", 40, 13},
        {"abc\r\n", 40, 13},                // a trailing line break adds nothing
        {"a\r\n\r\nb", 20, 39},             // an empty line inside counts
        {"\r\n", 10, 13},
        {std::string(150, 'w'), 600, 39},   // 1500 pixels: capped at 600, wraps into 3 lines
        {std::string(60, 'w'), 600, 26},    // exactly 600 pixels counts a second line
        {"ab\r\n" + std::string(30, 'w'), 310, 26},
    };
    for (const auto& c : cases) {
        const MsgTextSize size = LayoutMsgText(c.text, 13, tenPerChar);
        EXPECT_EQ(size.width, c.width) << c.text;
        EXPECT_EQ(size.height, c.height) << c.text;
    }
}

// The width is never below 360. Below a pane of 200 by 39 the extra margins are 128 across and 90
// down; from those sizes on they are 64 each. The 19 passed last appears as the final term of
// every expected height.
TEST(KMsgBoxLayout, OuterSizeAndPlacement)
{
    const struct {
        int paneW, paneH, width, height;
    } sizes[] = {
        {100, 13, 360, 13 + 36 + 90 + 8 + 19},   // narrow: never below 360
        {199, 38, 199 + 54 + 128 + 8, 38 + 36 + 90 + 8 + 19},
        {200, 39, 360, 39 + 36 + 64 + 8 + 19},   // wider margins end at 200 and 39
        {610, 100, 610 + 54 + 64 + 8, 100 + 36 + 64 + 8 + 19},
        {300, 2000, 300 + 54 + 64 + 8, 2000 + 36 + 64 + 8 + 19},  // no height limit
    };
    for (const auto& c : sizes) {
        const SIZE size = MsgBoxOuterSize(c.paneW, c.paneH, 4, 4, 19);
        EXPECT_EQ(size.cx, c.width) << c.paneW << "x" << c.paneH;
        EXPECT_EQ(size.cy, c.height) << c.paneW << "x" << c.paneH;
    }

    // A next coordinate of -1 keeps that coordinate of the given point, whereas 0 is a real
    // position. Shift adds 150 to both coordinates, so {5,6} becomes {155,156} and the default
    // {100,200} becomes {250,350}.
    const struct {
        int nextX, nextY;
        bool shift;
        LONG x, y;
    } places[] = {
        {-1, -1, false, 100, 200}, {10, -1, false, 10, 200}, {-1, 20, false, 100, 20},
        {0, 0, false, 0, 0},       {5, 6, true, 155, 156},   {-1, -1, true, 250, 350},
    };
    for (const auto& c : places) {
        const POINT at = PlaceMsgBox(POINT{100, 200}, c.nextX, c.nextY, c.shift);
        EXPECT_EQ(at.x, c.x) << c.nextX << "," << c.nextY << "," << c.shift;
        EXPECT_EQ(at.y, c.y) << c.nextX << "," << c.nextY << "," << c.shift;
    }
}

// In both cases right equals left plus the pane width. A pane taller than the client area gets a
// negative top, which is not clamped.
TEST(KMsgBoxLayout, PaneBounds)
{
    const struct {
        int cw, ch, paneW, paneH;
        RECT expected;
    } cases[] = {
        {400, 150, 200, 40, {127, 37, 327, 111}},
        {301, 60, 300, 40, {28, -8, 328, 21}},   // halves truncate toward zero
    };
    for (const auto& c : cases) {
        const RECT rc = ComputePaneBounds(c.cw, c.ch, c.paneW, c.paneH);
        EXPECT_EQ(rc.left, c.expected.left) << c.cw;
        EXPECT_EQ(rc.top, c.expected.top) << c.cw;
        EXPECT_EQ(rc.right, c.expected.right) << c.cw;
        EXPECT_EQ(rc.bottom, c.expected.bottom) << c.cw;
    }
}

TEST(KMsgBoxButtons, GroupsSlotsAndPositions)
{
    // {caption item, result id} per slot; -1 no button.
    const struct {
        uint32_t flags;
        int items[3], ids[3];
    } groups[] = {
        {MB_OK, {0, -1, -1}, {IDOK, 0, 0}},
        {MB_OKCANCEL, {0, 1, -1}, {IDOK, IDCANCEL, 0}},
        {MB_ABORTRETRYIGNORE, {4, 5, 6}, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL, {2, 3, 1}, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {2, 3, -1}, {IDYES, IDNO, 0}},
        {MB_RETRYCANCEL, {5, 1, -1}, {IDRETRY, IDCANCEL, 0}},
        {6, {-1, -1, -1}, {0, 0, 0}},
        {15, {-1, -1, -1}, {0, 0, 0}},
    };
    for (const auto& g : groups) {
        const MsgBoxButtonSlots slots = MsgBoxButtonGroup(g.flags);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(slots[s].captionItem, g.items[s]) << g.flags << " slot " << s;
            EXPECT_EQ(slots[s].resultId, g.ids[s]) << g.flags << " slot " << s;
        }
    }
    EXPECT_EQ(MsgBoxButtonCount(MsgBoxButtonGroup(MB_ABORTRETRYIGNORE)), 3);
    EXPECT_EQ(MsgBoxButtonCount(MsgBoxButtonGroup(7)), 0);

    // The last button stands 80 pixels from the right; the others touch it on its left.
    const struct {
        int slot, count;
        LONG x;
    } origins[] = {{2, 3, 320}, {1, 3, 250}, {0, 3, 180}, {1, 2, 320}, {0, 2, 250}, {0, 1, 320}};
    for (const auto& o : origins) {
        const POINT at = MsgBoxButtonOrigin(o.slot, o.count, 400, 150);
        EXPECT_EQ(at.x, o.x) << o.slot << " of " << o.count;
        EXPECT_EQ(at.y, 121);
    }

    // The index wraps modulo the count into 0 to count-1, with negative indexes counting back from
    // the end. For example, -1 of 3 gives 2, -2 of 2 gives 0, and 4 of 3 gives 1.
    const struct {
        int index, count, slot;
    } wraps[] = {{0, 2, 0}, {2, 2, 0}, {-1, 2, 1}, {-1, 3, 2}, {-2, 3, 1}, {-2, 2, 0}, {-2, 1, 0},
                 {3, 3, 0}, {15, 3, 0}, {4, 3, 1}};
    for (const auto& w : wraps)
        EXPECT_EQ(WrapButtonIndex(w.index, w.count), w.slot) << w.index << " of " << w.count;
}

TEST(KMsgBoxButtons, Accelerators)
{
    // The accelerator is the character after a single &, with its case kept. "&&" is a literal
    // ampersand and is skipped. Without a single &, the first character is used; an empty caption
    // gives '\0'.
    const struct {
        std::string caption;
        char accel;
    } cases[] = {
        {"&OK", 'O'}, {"Ja &bitte", 'b'}, {"Weiter", 'W'}, {"R&&D", 'R'}, {"R&&D &Go", 'G'}, {"", '\0'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ButtonAccelerator(c.caption), c.accel) << c.caption;

    const std::array<std::string, 3> yesNo{"&Yes", "&No", ""};
    // Keys are matched without regard to case, and -1 means no caption matches. When several
    // captions share a key, the highest index wins.
    EXPECT_EQ(FindButtonByKey('y', yesNo), 0);
    EXPECT_EQ(FindButtonByKey('N', yesNo), 1);
    EXPECT_EQ(FindButtonByKey('x', yesNo), -1);
    EXPECT_EQ(FindButtonByKey('S', {"&Save", "&Skip", "&Stop"}), 2);  // the last match wins
}

// Key-down messages match accelerators by virtual-key code, so only the upper-case letter codes
// count. Function and numpad keys whose codes equal lower-case letters choose nothing. Alt
// combinations arrive as WM_SYSCHAR and match the character in either case. Choosing consumes the
// key, while a focus move or Escape does not.
TEST(KMsgBoxKeys, Decisions)
{
    using A = MsgBoxKeyAction;
    const std::array<std::string, 3> yesNo{"&Yes", "&No", ""};
    const std::array<std::string, 3> abortRetryIgnore{"&Abort", "&Retry", "&Ignore"};
    const std::array<std::string, 3> ownWords{"Ja &bitte", "Weiter", ""};
    const struct {
        const char* name;
        UINT msg;
        WPARAM key;
        int focused;
        std::array<std::string, 3> captions;
        A::Kind kind;
        int slot;
        bool consumed;
    } cases[] = {
        {"Y", WM_KEYDOWN, 'Y', 0, yesNo, A::Choose, 0, true},
        {"N", WM_KEYDOWN, 'N', 0, yesNo, A::Choose, 1, true},
        {"Alt+y", WM_SYSCHAR, 'y', 0, yesNo, A::Choose, 0, true},
        {"Alt+N", WM_SYSCHAR, 'N', 1, yesNo, A::Choose, 1, true},
        {"Alt+x", WM_SYSCHAR, 'x', 0, yesNo, A::None, -1, false},
        {"Alt+Space is no caption", WM_SYSCHAR, ' ', 0, {" x", "", ""}, A::None, -1, false},
        {"F10 shares its code with y", WM_KEYDOWN, VK_F10, 0, yesNo, A::None, -1, false},
        {"numpad point shares its code with n", WM_KEYDOWN, VK_DECIMAL, 0, yesNo, A::None, -1, false},
        {"numpad 1 shares its code with a", WM_KEYDOWN, VK_NUMPAD1, 0, abortRetryIgnore, A::None, -1, false},
        {"F3 shares its code with r", WM_KEYDOWN, VK_F3, 0, abortRetryIgnore, A::None, -1, false},
        {"I", WM_KEYDOWN, 'I', 0, abortRetryIgnore, A::Choose, 2, true},
        {"letter after & in the middle", WM_KEYDOWN, 'B', 0, ownWords, A::Choose, 0, true},
        {"Alt+letter after & in the middle", WM_SYSCHAR, 'b', 0, ownWords, A::Choose, 0, true},
        {"Alt+second letter is no accelerator", WM_SYSCHAR, 'a', 0, ownWords, A::None, -1, false},
        {"first letter without &", WM_KEYDOWN, 'W', 0, ownWords, A::Choose, 1, true},
        {"Alt+first letter without &", WM_SYSCHAR, 'w', 0, ownWords, A::Choose, 1, true},
        {"Enter on focused", WM_KEYDOWN, VK_RETURN, 1, yesNo, A::Choose, 1, true},
        {"Enter without focus", WM_KEYDOWN, VK_RETURN, -1, yesNo, A::None, -1, false},
        {"Tab", WM_KEYDOWN, VK_TAB, 0, yesNo, A::Focus, 1, false},
        {"Right", WM_KEYDOWN, VK_RIGHT, 1, yesNo, A::Focus, 2, false},
        {"Down", WM_KEYDOWN, VK_DOWN, -1, yesNo, A::Focus, 0, false},
        {"Left", WM_KEYDOWN, VK_LEFT, 0, yesNo, A::Focus, -1, false},
        {"Up", WM_KEYDOWN, VK_UP, 1, yesNo, A::Focus, 0, false},
        {"Escape", WM_KEYDOWN, VK_ESCAPE, 0, yesNo, A::Close, -1, false},
        {"a character message is no key", WM_CHAR, 'y', 0, yesNo, A::None, -1, false},
    };
    for (const auto& c : cases) {
        const A action = DecideMsgBoxKey(c.msg, c.key, c.focused, c.captions);
        EXPECT_EQ(action.kind, c.kind) << c.name;
        // Slots are checked only for Choose and Focus; for None and Close the slot is not
        // compared.
        if (c.kind != A::None && c.kind != A::Close) {
            EXPECT_EQ(action.slot, c.slot) << c.name;
        }
        EXPECT_EQ(action.consumed, c.consumed) << c.name;
    }
}

TEST(KMsgBoxLayout, IconsAndDefaults)
{
    // The expected ids are IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION and IDI_ASTERISK. Other values
    // in the icon bits give 0.
    const struct {
        uint32_t flags;
        int id;
    } icons[] = {{MB_ICONHAND, 32513}, {MB_ICONQUESTION | MB_YESNO, 32514}, {MB_ICONEXCLAMATION, 32515},
                 {MB_ICONASTERISK, 32516}, {0, 0}, {0x50, 0}, {0xF0, 0}};
    for (const auto& i : icons)
        EXPECT_EQ(MsgBoxIconId(i.flags), i.id) << i.flags;

    // An empty caption is filled by kind: 0 gives "Error", 1 "Attention" and 2 "Confirm". An empty
    // button list becomes kDefaultButtonCaptions. Non-empty inputs are kept as they are.
    const struct {
        int kind;
        std::string caption, buttons, expectedCaption, expectedButtons;
    } fills[] = {
        {0, "", "", "Error", kDefaultButtonCaptions},
        {1, "", "|x|", "Attention", "|x|"},
        {2, "", "", "Confirm", kDefaultButtonCaptions},
        {0, "Fehler", "|OK|", "Fehler", "|OK|"},
    };
    for (const auto& f : fills) {
        std::string caption = f.caption, buttons = f.buttons;
        FillMsgBoxDefaults(f.kind, caption, buttons);
        EXPECT_EQ(caption, f.expectedCaption);
        EXPECT_EQ(buttons, f.expectedButtons);
    }
}

TEST(KMsgBoxMarkup, ValuesInsertedVerbatimShowAsWritten)
{
    // The texts' own mark-up around values that hold every mark: the marks of the texts work, the
    // values come out letter for letter, and bold ranges count the values' letters.
    const std::string path = "C:\\new\\tab<B>b</B><P>p<T>\\";
    const struct {
        std::string text, expected;
        Ranges bold;
    } cases[] = {
        {VerbatimText(path) + "<P><P>Unable to save!", path + "\r\n\r\nUnable to save!", {}},
        {"<<b>ERROR</b><P><P>" + VerbatimText(path) + "\\nnext", "ERROR\r\n\r\n" + path + "\r\nnext", {{0, 5}}},
        {"<B>" + VerbatimText(path) + "</B>\\t" + VerbatimText("<b>x</b>"), path + "\t<b>x</b>",
         {{0, static_cast<int>(path.size())}}},
        {VerbatimText("<<b>head</b>"), "<<b>head</b>", {}},  // a value at the start is no heading
        {VerbatimText("x\\") + "n" + VerbatimText("<") + "P>", "x\\n<P>", {}},  // no mark across its ends
        {VerbatimText(std::string("a") + kVerbatimMark + "\\n"), std::string("a") + kVerbatimMark + "\\n", {}},
        {VerbatimText("C:\\Temp\\name"), "C:\\Temp\\name", {}},
        {VerbatimText(""), "", {}},
    };
    for (const auto& c : cases) {
        const BoldText bold = ParseBoldMarks(c.text);
        EXPECT_EQ(bold.text, c.expected) << c.text;
        EXPECT_EQ(RangesOf(bold), c.bold) << c.text;
    }
    // Lines that are not shown in a box drop the marks.
    std::string line = "log: ";
    // AppendUnmarked strips the verbatim marks from a value for lines not shown in a box.
    AppendUnmarked(line, VerbatimText(path));
    EXPECT_EQ(line, "log: " + path);
    // VerbatimConcat marks every part verbatim, literal "<b>" included, so the result equals one
    // VerbatimText of the joined string.
    EXPECT_EQ(VerbatimConcat({"Unable to save ", path, " as ", "<b>"}), VerbatimText("Unable to save " + path + " as <b>"));
}

} // namespace

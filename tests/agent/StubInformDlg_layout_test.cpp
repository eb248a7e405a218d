// Layout, link check, pane font and window size of the announcement window, without a window.
#include <gtest/gtest.h>

#include <string>

#include "StubInformDlg.h"

namespace {

std::string Text(const RECT& rc)
{
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "-" + std::to_string(rc.right) + "," +
           std::to_string(rc.bottom);
}

TEST(InformLayout, PaneAndButtonFromTheClientArea)
{
    const struct {
        RECT client;
        bool link;
        RECT pane, button;
    } cases[] = {
        {{0, 0, 354, 321}, true, {3, 0, 354, 278}, {97, 288, 257, 313}},
        {{0, 0, 354, 321}, false, {3, 0, 354, 321}, {97, 288, 257, 313}},  // no button is made
        {{0, 0, 355, 300}, true, {3, 0, 355, 257}, {97, 267, 257, 292}},   // (355 - 160) / 2 rounds down
        {{0, 0, 101, 43}, true, {3, 0, 101, 0}, {-29, 10, 131, 35}},       // -59 / 2 rounds toward zero
        {{0, 0, 3, 0}, false, {3, 0, 3, 0}, {-78, -33, 82, -8}},
    };
    for (const auto& c : cases) {
        const InformLayout layout = ComputeInformLayout(c.client, c.link);
        EXPECT_EQ(Text(layout.pane), Text(c.pane)) << Text(c.client) << " link " << c.link;
        EXPECT_EQ(Text(layout.button), Text(c.button)) << Text(c.client) << " link " << c.link;
    }
}

TEST(InformLink, OnlyWebAddressesReachTheShell)
{
    const struct {
        std::string link, address;
    } cases[] = {
        {"http://example.com/new", "http://example.com/new"},
        {"HTTPS://Example.com/New?v=2#top", "HTTPS://Example.com/New?v=2#top"},
        {"  hTtP://example.com/  ", "hTtP://example.com/"},
        {"www.example.com/get", "http://www.example.com/get"},  // no scheme: the shell's guess
        {"example.com", "http://example.com"},
        {"example.com:8080/get", "http://example.com:8080/get"},  // a port is no scheme
        {"localhost:8080", "http://localhost:8080"},
        {"192.168.1.1:80/x", "http://192.168.1.1:80/x"},
        {"www.example.com/a:b", "http://www.example.com/a:b"},    // a colon in the path
        {"setup.exe", "http://setup.exe"},                        // a bare name goes to the browser
        // Quotes, blanks and control characters would split the browser's command line.
        {"http://example.com/a b\"c", "http://example.com/a%20b%22c"},
        {"http://x/\" --new-window \"file:///c:/x.exe", "http://x/%22%20--new-window%20%22file:///c:/x.exe"},
        {"www.x.com/\t\x7f", "http://www.x.com/%09%7F"},
        // Local programs, files and other schemes are never opened.
        {"C:\\Windows\\notepad.exe", ""},
        {"c:/windows/notepad.exe", ""},
        {"Z:", ""},
        {"\\\\server\\share\\setup.exe", ""},
        {"//server/share/setup.exe", ""},
        {"\\Windows\\notepad.exe", ""},
        {"file:///C:/Windows/notepad.exe", ""},
        {"FILE:C:\\x.exe", ""},
        {"ftp://example.com/x", ""},
        {"mailto:a@example.com", ""},
        {"javascript:alert(1)", ""},
        {"ms-settings:", ""},
        {"shell:startup", ""},
        {"http:example.com", ""},  // not "http://"
        {"http://", ""},           // no address after the scheme
        {"https://   ", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InformWebAddress(c.link), c.address) << c.link;
}

TEST(InformFonts, PaneFaceStandsInForTheDefault)
{
    const struct {
        std::string fontName, paneFace;
    } cases[] = {
        {"Tahoma", "Verdana"},
        {"", "Verdana"},
        {"Arial", "Arial"},
        {"tahoma", "tahoma"},    // only the exact name
        {"Tahoma ", "Tahoma "},
        {"MS PGothic", "MS PGothic"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InformPaneFontFace(c.fontName), c.paneFace) << c.fontName;
}

TEST(InformSize, HeldBetweenMinimumAndWorkArea)
{
    const SIZE minimum{180, 90};
    const SIZE area{1024, 738};
    const struct {
        int width, height;
        LONG cx, cy;
    } cases[] = {
        {360, 360, 360, 360},
        {0, 0, 180, 90},
        {-5, -100000, 180, 90},
        {179, 89, 180, 90},
        {180, 90, 180, 90},
        {1024, 738, 1024, 738},
        {1025, 739, 1024, 738},
        {2147483647, 2147483647, 1024, 738},
        {-2147483647 - 1, 500, 180, 500},
    };
    for (const auto& c : cases) {
        const SIZE size = ClampInformSize(c.width, c.height, minimum, area);
        EXPECT_EQ(size.cx, c.cx) << c.width << "x" << c.height;
        EXPECT_EQ(size.cy, c.cy) << c.width << "x" << c.height;
    }
    // A work area smaller than the minimum wins.
    const SIZE tiny = ClampInformSize(360, 360, minimum, SIZE{100, 50});
    EXPECT_EQ(tiny.cx, 100);
    EXPECT_EQ(tiny.cy, 50);
}

} // namespace

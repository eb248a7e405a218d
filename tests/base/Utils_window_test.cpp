// Window class, caption and owner chain of real windows, and centring in the work area.
#include <gtest/gtest.h>

#include "Utils.h"

namespace {

// The class is registered before and unregistered after each WindowTest.
const char* const kClassName = "Utils_window_test.Class";

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc{};
        // DefWindowProcA as the procedure means the windows need no message handling of their own.
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
    }
    void TearDown() override
    {
        // Windows are destroyed in reverse creation order, so owned windows go before their
        // owners.
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            DestroyWindow(*it);
        // Unregistering comes last, after every window of the class is gone.
        UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
    }
    HWND Make(const std::string& caption, HWND owner = nullptr)
    {
        // For an overlapped window, the owner argument makes the new window owned, not a child. A
        // window that fails to be created is not recorded.
        HWND wnd = CreateWindowExA(0, kClassName, caption.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, owner,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
        if (wnd)
            windows_.push_back(wnd);
        return wnd;
    }

    std::vector<HWND> windows_;
};

TEST_F(WindowTest, ClassAndCaption)
{
    HWND wnd = Make("Setup \xE4 caption");
    ASSERT_TRUE(wnd);
    EXPECT_EQ(GetWindowClassName(wnd), kClassName);
    EXPECT_EQ(GetWindowCaption(wnd), "Setup \xE4 caption");
    // A null window gives empty texts.
    EXPECT_EQ(GetWindowClassName(nullptr), "");
    EXPECT_EQ(GetWindowCaption(nullptr), "");

    // Captions are not cut to a short length.
    std::string longCaption(60000, 'c');
    // A different last character shows any cut made before the end.
    longCaption.back() = 'E';
    ASSERT_TRUE(SetWindowTextA(wnd, longCaption.c_str()));
    EXPECT_EQ(GetWindowCaption(wnd), longCaption);
    ASSERT_TRUE(SetWindowTextA(wnd, ""));
    EXPECT_EQ(GetWindowCaption(wnd), "");
}

TEST_F(WindowTest, TopOwnerIsTheEndOfTheOwnerChain)
{
    HWND top = Make("top");
    HWND middle = Make("middle", top);
    HWND bottom = Make("bottom", middle);
    ASSERT_TRUE(top && middle && bottom);
    // GetTopOwnerWindow climbs owner after owner. A window without an owner is its own top, and
    // null stays null.
    EXPECT_EQ(GetTopOwnerWindow(bottom), top);
    EXPECT_EQ(GetTopOwnerWindow(middle), top);
    EXPECT_EQ(GetTopOwnerWindow(top), top);
    EXPECT_EQ(GetTopOwnerWindow(nullptr), nullptr);
}

TEST(UtilsWindow, CentringArithmetic)
{
    // x = left + (area width - width) / 2, with C++ division truncating toward zero. For example,
    // (1024 - 360) / 2 = 332 and (738 - 200) / 2 = 269. In the last row, -1280 + (1280 - 100) / 2
    // = -690.
    struct Case {
        RECT area;
        int width, height, x, y;
    } const cases[] = {
        {{0, 0, 1024, 738}, 360, 200, 332, 269},
        {{0, 0, 1024, 738}, 1024, 738, 0, 0},
        {{100, 50, 1124, 788}, 360, 200, 432, 319},   // the area's own origin counts
        {{0, 0, 1024, 738}, 1027, 741, -1, -1},       // larger than the area: left of and above it
        {{0, 0, 1024, 738}, 1026, 740, -1, -1},
        {{0, 0, 1024, 738}, 1025, 739, 0, 0},         // -1 div 2 rounds toward zero
        {{-1280, 0, 0, 1024}, 100, 100, -690, 462},   // a work area left of the primary screen
    };
    for (const Case& c : cases) {
        // Start values that no case expects show any output left unset.
        int x = 12345;
        int y = 12345;
        CenterInRect(c.area, c.width, c.height, x, y);
        EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    }
}

TEST(UtilsWindow, CentresInTheRealWorkArea)
{
    RECT area{};
    ASSERT_TRUE(GetWorkArea(area));
    EXPECT_GT(area.right - area.left, 0);
    EXPECT_GT(area.bottom - area.top, 0);
    int x = 0;
    int y = 0;
    // The same arithmetic as CenterInRect, applied to the rectangle GetWorkArea gives.
    CenterInWorkArea(360, 200, x, y);
    EXPECT_EQ(x, area.left + (area.right - area.left - 360) / 2);
    EXPECT_EQ(y, area.top + (area.bottom - area.top - 200) / 2);
}

} // namespace

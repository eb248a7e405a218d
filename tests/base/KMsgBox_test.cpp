// Real message boxes under Wine, shown by the test thread and driven by a second thread.
#include <gtest/gtest.h>

#include "KMsgBox.h"
#include "MsgBoxDriver.h"
#include "Utils.h"

using testing_support::MsgBoxDriver;
using testing_support::MsgBoxView;

namespace {

TEST(KMsgBoxWindow, Smoke)
{
    std::string title, text;
    std::vector<std::pair<int, int>> bold;
    std::vector<std::string> captions;
    MsgBoxDriver driver([&](const MsgBoxView& box) {
        title = box.Title();
        text = box.PaneText();
        bold = box.BoldRanges();
        for (HWND b : box.Buttons())
            captions.push_back(GetWindowCaption(b));
        box.AltKey('n');
    });
    const DWORD t0 = GetTickCount();
    const int result = ShowMsgBox(0, "Hello <b>world</b> x <b>y</b>z\\nline two", "Confirm", kDefaultButtonCaptions, 1, MB_YESNO, 0);
    printf("box took %lu ms\n", GetTickCount() - t0);
    driver.Finish();
    EXPECT_TRUE(driver.Found());
    EXPECT_FALSE(driver.LeftOpen());
    EXPECT_EQ(result, IDNO);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(text, "CONFIRM\r\n\r\nHello world\r\nline two\r\n");
    for (auto [a, b] : bold)
        printf("bold %d %d\n", a, b);
    for (auto& c : captions)
        printf("cap %s\n", c.c_str());
}

} // namespace
namespace {
TEST(KMsgBoxWindow, Timing)
{
    for (int i = 0; i < 3; ++i) {
        DWORD found = 0;
        const DWORD t0 = GetTickCount();
        MsgBoxDriver driver([&](const MsgBoxView& box) { found = GetTickCount() - t0; box.Key(VK_ESCAPE); printf("key at %lld\n", (long long)PerfMilliseconds()); });
        const int result = ShowMsgBox(1, "Hello", "T", kDefaultButtonCaptions, 1, MB_YESNO, 0);
        printf("box %d took %lu ms, found after %lu, result %d\n", i, GetTickCount() - t0, found, result);
    }
}
}

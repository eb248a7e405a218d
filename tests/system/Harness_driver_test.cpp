// The window driver on a real message box of another process: a copy of this test program shows the
// program's own box as a child; the test finds the box by class and process, reads its caption, pane
// and buttons, and answers it by click, key, Alt key or WM_CLOSE.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildRun.h"
#include "KMsgBox.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace {

constexpr char kCaption[] = "Driver Test";
// Button captions separated by "|". The Yes/No/Cancel box is expected to show "&Yes", "&No" and
// "&Cancel" from this list.
constexpr char kButtons[] = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";

// In the child: shows one Yes/No/Cancel box and reports the answer. HARNESS_BOX_NOCLOSE=1 greys the
// box's close command.
TEST(HarnessDriverChild, ShowsOneBox)
{
    const std::string report = ChildReportPath();
    // The child's report path comes from its environment, so when the suite runs on its own this
    // test does nothing.
    if (report.empty())
        GTEST_SKIP() << "runs only as the child of the driver test";
    char flag[8] = {};
    GetEnvironmentVariableA("HARNESS_BOX_NOCLOSE", flag, sizeof flag);
    // Only the value "1" greys the close command; "0", or the variable being unset, leaves it
    // enabled.
    const uint32_t flags = MB_YESNOCANCEL | (flag[0] == '1' ? kMsgBoxNoCloseFlag : 0);
    const int answer = ShowMsgBoxWindow(nullptr, "First line<P>Then a <B>bold</B> word", kCaption, kButtons, flags, 0);
    // The answer is written as decimal text, which the parent compares with std::to_string of the
    // expected id.
    WriteBytes(report, std::to_string(answer));
}

// One way of answering the box: what labels the trace, act answers the box, result is the id the
// child must report, and noClose greys its close command.
struct Answer {
    const char* what;
    std::function<void(const ForeignMsgBox&)> act;
    int result;
    bool noClose;
};

TEST(HarnessDriver, ReadsAndAnswersAnotherProcesssBox)
{
    // Each row starts a fresh child. 'N' and Alt+c reach No and Cancel through their "&" letters,
    // Enter takes the default Yes, and WM_CLOSE with the close command grey is expected to report
    // 0.
    const Answer answers[] = {
        {"click No", [](const ForeignMsgBox& box) { EXPECT_TRUE(box.Press("No")); }, IDNO, false},
        {"click by caption with its &", [](const ForeignMsgBox& box) { EXPECT_TRUE(box.Press("&Cancel")); }, IDCANCEL,
         false},
        {"accelerator key", [](const ForeignMsgBox& box) { box.Key('N'); }, IDNO, false},
        {"Alt with a letter", [](const ForeignMsgBox& box) { box.AltKey('c'); }, IDCANCEL, false},
        {"Enter on the default button", [](const ForeignMsgBox& box) { box.Key(VK_RETURN); }, IDYES, false},
        {"WM_CLOSE, close command grey", [](const ForeignMsgBox& box) { box.Close(); }, 0, true},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        // A new run per row, so each child and its report file live in their own folder.
        SystemRun run("drv");
        const std::string report = run.Root() + "\\answer.txt";
        SystemRun::StartOptions options;
        // GTEST_FILTER makes the copy run only the child test.
        options.env = {{"GTEST_FILTER", "HarnessDriverChild.*"},
                       {"STUB_CHILD_REPORT", report},
                       {"HARNESS_BOX_NOCLOSE", a.noClose ? "1" : "0"}};
        const ProcessRef child = run.StartProgram(OwnProgramPath(), "", options);
        ASSERT_TRUE(child.Valid());
        const auto box = ForeignMsgBox::Wait(child.Id(), 20000);
        ASSERT_TRUE(box.has_value());

        EXPECT_EQ(box->Caption(), kCaption);
        // The pane shows "<P>" as a CR LF line break and drops the "<B>" tags.
        EXPECT_EQ(box->PaneText(), "First line\r\nThen a bold word");
        EXPECT_EQ(box->ButtonCaptions(), (std::vector<std::string>{"&Yes", "&No", "&Cancel"}));
        EXPECT_FALSE(box->Press("Retry"));
        EXPECT_TRUE(IsShown(box->Window()));
        // The box's children as the finder sees them: the pane inside the client area, three buttons.
        int buttons = 0;
        const RECT client = ClientRectOf(box->Window());
        for (const ChildInfo& child : ChildrenOf(box->Window())) {
            // The pane must lie within the box's client width. Each of the three buttons must have
            // the box's fixed button height.
            if (ClassOf(child.wnd) == "RICHEDIT") {
                EXPECT_TRUE(child.visible);
                EXPECT_GE(child.rect.left, 0);
                EXPECT_LE(child.rect.right, client.right);
            } else if (child.className == "Button") {
                ++buttons;
                EXPECT_EQ(child.rect.bottom - child.rect.top, kMsgBoxButtonHeight);
            }
        }
        EXPECT_EQ(buttons, 3);

        a.act(*box);
        // The box must disappear before the child's exit and report are checked, so a posted
        // answer that did nothing fails here.
        EXPECT_TRUE(box->WaitGone(10000));
        ASSERT_TRUE(run.WaitOrKill(child, 20000));
        EXPECT_EQ(child.ExitCode(), 0u);
        EXPECT_EQ(ReadBytes(report), std::to_string(a.result));
    }
}

// A box of this process, driven from a second thread: here the window menu can be read.
TEST(HarnessDriver, SeesTheGreyCloseCommandOfABoxItCanRead)
{
    // Runs once with the close command enabled and once with it grey.
    for (const bool noClose : {false, true}) {
        std::optional<bool> grey;
        std::thread driver([&] {
            // ShowMsgBoxWindow blocks the main thread in the box's message loop, so only a second
            // thread can find and answer the box.
            if (const auto box = ForeignMsgBox::Wait(GetCurrentProcessId(), 20000)) {
                grey = box->CloseCommandGrey();
                box->Press("Yes");
                // If Yes does not end the box, WM_CLOSE is tried, so the main thread's call can
                // return and join can finish.
                if (!box->WaitGone(10000))
                    box->Close();
            }
        });
        const int answer = ShowMsgBoxWindow(nullptr, "In process", kCaption, kButtons,
                                            MB_YESNO | (noClose ? kMsgBoxNoCloseFlag : 0), 0);
        driver.join();
        EXPECT_EQ(answer, IDYES);
        // grey is compared as an optional, so a menu that could not be read (nullopt) fails
        // against both false and true.
        EXPECT_EQ(grey, noClose);
    }
}

TEST(HarnessDriver, WatchSeesTheShownWindowsItIsAskedFor)
{
    SystemRun run("drv");
    const std::string exe = run.CopyIn(ProductStandInPath());
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        std::atomic<DWORD> pid{0};
        // pid is still 0 until the program starts, so the watch accepts no window before then.
        ShownWindowWatch watch([&pid](HWND wnd) { return pid != 0 && ProcessOf(wnd) == pid; });
        SystemRun::StartOptions options;
        options.hidden = hidden;
        const ProcessRef product = run.StartProgram(exe, "", options);
        pid = product.Id();
        WindowQuery query;
        query.processId = pid;
        // By class: the process also owns Wine's hidden "Default IME" window, which may come first.
        query.className = "ProductStandInWindow";
        // A hidden window must still be found, so only the shown case asks for visibility.
        query.visibleOnly = !hidden;
        const HWND wnd = WaitForTopWindow(query, 15000);
        ASSERT_NE(wnd, nullptr);
        // Gives the watch, which polls every 5 ms, many rounds to see the window before it stops.
        Sleep(200);
        watch.Stop();
        EXPECT_EQ(IsShown(wnd), !hidden);
        const auto seen = watch.Seen();
        if (hidden) {
            EXPECT_TRUE(seen.empty());
        } else {
            // The shown window must appear exactly once, with its process, class and caption.
            EXPECT_EQ(seen, std::vector<std::string>{"pid " + std::to_string(pid.load()) +
                                                     " class ProductStandInWindow title Product Stand-in"});
        }
        SendClose(wnd);
        EXPECT_TRUE(run.WaitOrKill(product, 10000));
    }
}

TEST(HarnessDriver, FindsByClassTitleAndProcessWithinItsTimeLimit)
{
    WindowQuery nothing;
    nothing.className = "HarnessNoSuchClass";
    const DWORD start = GetTickCount();
    // A search that never matches must return nullptr, and only after the full 300 ms.
    EXPECT_EQ(WaitForTopWindow(nothing, 300), nullptr);
    EXPECT_GE(GetTickCount() - start, 300u);
    // With nothing to wait for, a timeout of 0 still returns true.
    EXPECT_TRUE(WaitNoTopWindow(nothing, 0));

    SystemRun run("drv");
    const ProcessRef product = run.StartProgram(run.CopyIn(ProductStandInPath()), "/PS_CAPTION=Finder");
    WindowQuery byTitle;
    byTitle.title = "Finder";
    byTitle.className = "productstandinwindow";  // letter case ignored
    const HWND wnd = WaitForTopWindow(byTitle, 15000);
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(ProcessOf(wnd), product.Id());
    EXPECT_EQ(TextOf(wnd), "Finder");
    const RECT rect = WindowRectOf(wnd);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 200);

    WindowQuery otherProcess = byTitle;
    otherProcess.processId = GetCurrentProcessId();
    // Same class and title, but in this process, so nothing matches.
    EXPECT_EQ(FindTopWindow(otherProcess), nullptr);
    WindowQuery otherTitle = byTitle;
    // Titles compare whole, so "Find" does not match "Finder".
    otherTitle.title = "Find";
    EXPECT_EQ(FindTopWindow(otherTitle), nullptr);

    SendClose(wnd);
    EXPECT_TRUE(WaitNoTopWindow(byTitle, 10000));
}

} // namespace

// The debug device as the viewer sees it (chunks of at most 128 characters through atoms), the line
// formats, exception lines from window procedures, the pumped waits and the millisecond clock.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ChildRun.h"
#include "DebugCapture.h"
#include "KDebug.h"
#include "KWriteln.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// Each chunk holds at most 128 characters, and the line end counts toward that limit. The 300
// characters plus CR LF make 302, which go out as 128, 128 and 46; the last chunk holds 44 x and
// the line end. Every chunk must arrive with a wParam of 1.
TEST(KDebug, LongLineArrivesInChunksOf128)
{
    DebugCapture viewer;
    WritelnText(std::string(300, 'x'));
    const auto chunks = viewer.Chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 128u);
    EXPECT_EQ(chunks[1].size(), 128u);
    EXPECT_EQ(chunks[2], std::string(44, 'x') + "\r\n");
    for (WPARAM wp : viewer.WParams())
        EXPECT_EQ(wp, 1u);
}

// Each line is sent on its own; nothing of a following line fills up the last chunk of the line
// before. 127 a plus CR fill a chunk, so LF travels alone. 126 b plus CR LF fit exactly into one
// chunk. 128 c fill a whole chunk, so CR LF follows as a chunk of its own.
TEST(KDebug, LineEndSplitsWhenTheBufferFillsBetween)
{
    DebugCapture viewer;
    WritelnText(std::string(127, 'a'));
    WritelnText(std::string(126, 'b'));
    WritelnText(std::string(128, 'c'));
    const std::vector<std::string> expected = {std::string(127, 'a') + "\r", "\n",
                                               std::string(126, 'b') + "\r\n", std::string(128, 'c'),
                                               "\r\n"};
    EXPECT_EQ(viewer.Chunks(), expected);
}

// DebugWrite only buffers its text. The next line sends it together with its own text, as the
// single chunk "abcdef\r\n". Text written after the last line end stays in the buffer until
// FlushDebugBuffer sends it without adding a line end.
TEST(KDebug, TextWithoutLineEndWaitsForTheNextLine)
{
    DebugCapture viewer;
    DebugWrite("abc");
    EXPECT_TRUE(viewer.Chunks().empty());
    WritelnText("def");
    DebugWrite("tail");
    EXPECT_EQ(viewer.Chunks(), std::vector<std::string>{"abcdef\r\n"});
    FlushDebugBuffer();
    FlushDebugBuffer();  // an empty buffer sends nothing
    EXPECT_EQ(viewer.Chunks(), (std::vector<std::string>{"abcdef\r\n", "tail"}));
}

// Lines() gives the text without CR LF. WritelnParts joins its parts with no separator and drops
// empty ones, and it passes "%s" through as plain text. LogException takes the message from what()
// and leaves out the empty Remark.
TEST(KDebug, LineFormats)
{
    DebugCapture viewer;
    WritelnParts("a", "b", "", "d", "%s");
    WritelnKeyValue("key", "value");
    LogException(std::runtime_error("boom"), "YieldX", "");
    LogException("", "", "");
    WritelnText("");
    const std::vector<std::string> expected = {"abd%s", "[key]  [value]",
                                               " ---  [ Method = YieldX ]  [ ErrMsg = boom ] ", " --- ", ""};
    EXPECT_EQ(viewer.Lines(), expected);

    // Fields appear after " --- " in the order Method, Remark, ErrMsg, each as "  [ Name = value ]
    // ". An empty field is left out entirely, so three empty strings give only " --- ".
    const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
        {"", "", "", " --- "},
        {"msg", "", "", " ---  [ ErrMsg = msg ] "},
        {"", "M", "R", " ---  [ Method = M ]  [ Remark = R ] "},
        {"e", "Utils.GetExeVersion()", "r", " ---  [ Method = Utils.GetExeVersion() ]  [ Remark = r ]  [ ErrMsg = e ] "},
    };
    for (const auto& [msg, method, remark, line] : cases)
        EXPECT_EQ(FormatExceptionLine(msg, method, remark), line);
}

// The process id makes each atom name unique to this run, so a leftover from another process
// cannot satisfy or spoil the checks.
TEST(KDebug, AtomsAreDeletedWithOrWithoutAViewer)
{
    const std::string withViewer = "atom test with viewer " + std::to_string(GetCurrentProcessId());
    {
        DebugCapture viewer;
        WritelnText(withViewer);
        EXPECT_TRUE(viewer.Contains(withViewer));
    }
    // The atom is named by the full chunk, CR LF included, and it must be gone once the viewer has
    // read it.
    EXPECT_EQ(GlobalFindAtomA((withViewer + "\r\n").c_str()), 0);

    // No viewer window: the line is dropped and leaves nothing behind.
    ASSERT_EQ(FindWindowA(kDebugViewerClass, nullptr), nullptr);
    const std::string alone = "atom test alone " + std::to_string(GetCurrentProcessId());
    WritelnText(alone);
    SendDebugText(alone);
    EXPECT_EQ(GlobalFindAtomA((alone + "\r\n").c_str()), 0);
    EXPECT_EQ(GlobalFindAtomA(alone.c_str()), 0);
}

// A viewer window whose thread stops taking messages must not stop the program.
TEST(KDebug, HungViewerDoesNotHangTheProgram)
{
    // No DebugCapture is created here, so the device is installed directly. The thread registers a
    // viewer-class window but then blocks on an event, so anything sent to that window stays
    // unanswered.
    InstallDebugDevice();
    ASSERT_EQ(FindWindowA(kDebugViewerClass, nullptr), nullptr);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread hung([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kDebugViewerClass;
        RegisterClassA(&wc);  // may exist already from a capture in this process
        HWND wnd = CreateWindowExA(0, kDebugViewerClass, "hung", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   wc.hInstance, nullptr);
        SetEvent(ready);
        WaitForSingleObject(release, 30000);  // takes no messages meanwhile
        DestroyWindow(wnd);
    });
    WaitForSingleObject(ready, 10000);
    ASSERT_NE(FindWindowA(kDebugViewerClass, nullptr), nullptr);
    // Only the write itself is timed. It must return well under 4000 ms even though the viewer
    // never answers.
    const int64_t start = PerfMilliseconds();
    WritelnText("to a viewer that does not answer");
    const int64_t elapsed = PerfMilliseconds() - start;
    // Releasing and joining the thread before the checks destroys the window, so the next test
    // again finds no viewer.
    SetEvent(release);
    hung.join();
    CloseHandle(ready);
    CloseHandle(release);
    EXPECT_LT(elapsed, 4000);
    EXPECT_EQ(GlobalFindAtomA("to a viewer that does not answer\r\n"), 0);
}

// Child: writes text without a line end and ends.
TEST(ChildProbe, DebugTailAtExit)
{
    // The test runs only when started as a child; an empty report path means an ordinary run.
    if (ChildReportPath().empty())
        GTEST_SKIP() << "runs as a child of BufferedTextIsFlushedAtExit";
    // The child has no capture of its own, so it installs the device itself. Its unterminated tail
    // must still reach the parent's viewer when the process ends.
    InstallDebugDevice();
    WritelnText("child line");
    DebugWrite("child tail without a line end");
}

TEST(KDebug, BufferedTextIsFlushedAtExit)
{
    DebugCapture viewer;
    ASSERT_EQ(RunChildTests("\"" + OwnProgramPath() + "\"", "ChildProbe.DebugTailAtExit", "-"), 0);
    EXPECT_TRUE(viewer.Contains("child line\r\n"));
    EXPECT_TRUE(viewer.Contains("child tail without a line end"));
}

// A window procedure that throws on two messages and records a third.
std::atomic<int> g_handled{0};
const UINT kThrowStd = WM_APP + 1, kThrowOther = WM_APP + 2, kRecord = WM_APP + 3;

// CatchInCallback runs the lambda. If the lambda throws, it logs a line naming
// "TestWindow.WndProc" and returns -1 instead, as the SendMessageA checks below show. An exception
// that is not a std::exception is logged as "unknown exception".
LRESULT CALLBACK ThrowingProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    return CatchInCallback("TestWindow.WndProc", -1, [&]() -> LRESULT {
        if (msg == kThrowStd)
            throw std::runtime_error("handler failed");
        if (msg == kThrowOther)
            throw 42;
        if (msg == kRecord) {
            ++g_handled;
            return 7;
        }
        return DefWindowProcA(wnd, msg, wp, lp);
    });
}

TEST(KDebug, ExceptionInWindowProcedureIsLoggedAndTheWaitGoesOn)
{
    DebugCapture viewer;
    const std::string cls = "KDebugTestWindow_" + std::to_string(GetCurrentProcessId());
    WNDCLASSA wc{};
    wc.lpfnWndProc = ThrowingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls.c_str();
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND wnd = CreateWindowExA(0, cls.c_str(), "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                               nullptr);
    ASSERT_NE(wnd, nullptr);
    g_handled = 0;
    PostMessageA(wnd, kThrowStd, 0, 0);
    PostMessageA(wnd, kThrowOther, 0, 0);
    PostMessageA(wnd, kRecord, 0, 0);
    // The 30 ms pumped wait dispatches all three posted messages. The two exceptions do not end
    // the wait, so kRecord is still handled and g_handled reaches 1.
    WaitYielding(0, 30);
    EXPECT_EQ(g_handled, 1);
    EXPECT_EQ(SendMessageA(wnd, kThrowStd, 0, 0), -1);
    EXPECT_EQ(SendMessageA(wnd, kRecord, 0, 0), 7);
    // The first two lines come from the posted messages and the third from the kThrowStd send; the
    // kRecord send logs nothing.
    const std::vector<std::string> expected = {
        " ---  [ Method = TestWindow.WndProc ]  [ ErrMsg = handler failed ] ",
        " ---  [ Method = TestWindow.WndProc ]  [ ErrMsg = unknown exception ] ",
        " ---  [ Method = TestWindow.WndProc ]  [ ErrMsg = handler failed ] ",
    };
    EXPECT_EQ(viewer.Lines(), expected);
    DestroyWindow(wnd);
    UnregisterClassA(cls.c_str(), wc.hInstance);
}

TEST(KDebug, PumpedWaits)
{
    // The expected steps equal a tenth of the total, truncated, then held between 1 and 25. For
    // example, 249 gives 24; 5 gives 0, raised to 1; 1000 gives 100, lowered to 25; and -10 gives
    // 1.
    const std::pair<int64_t, unsigned> steps[] = {{200, 20}, {50, 5}, {1000, 25}, {100000, 25},
                                                  {0, 1},    {5, 1},  {249, 24},  {-10, 1}};
    for (const auto& [total, step] : steps)
        EXPECT_EQ(DefaultYieldStep(total), step) << total;

    int64_t start = PerfMilliseconds();
    WaitYielding(0, 200);
    const int64_t waited = PerfMilliseconds() - start;
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 1000);

    // A wait of 0 ms still takes the waiting messages, a quit message included.
    PostQuitMessage(0);
    start = PerfMilliseconds();
    WaitYielding(0, 0);
    EXPECT_LT(PerfMilliseconds() - start, 200);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Long loops pump as often as they like; the queue is looked at only once per interval.
TEST(KDebug, PumpIfDueLooksAtTheQueueOncePerInterval)
{
    // The first call pumps and starts the interval. The immediate second call must not look at the
    // queue, so the quit posted between the two calls stays. PM_NOREMOVE keeps it there for the
    // final check, which runs after the interval has passed.
    PumpMessagesIfDue();  // the first call always pumps
    PostQuitMessage(0);
    PumpMessagesIfDue();
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "pumped again at once";
    Sleep(kPumpIntervalMs + 5);
    PumpMessagesIfDue();
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "not pumped when due";
}

TEST(KDebug, MillisecondClock)
{
    // The lower bound of 45 rather than 50 allows for the coarse timing of Sleep. The last check
    // requires that the clock never goes backwards.
    const int64_t a = PerfMilliseconds();
    Sleep(50);
    const int64_t b = PerfMilliseconds();
    EXPECT_GE(b - a, 45);
    EXPECT_LT(b - a, 1000);
    EXPECT_GE(PerfMilliseconds(), b);
}

TEST(KDebug, ValuesMarkedForABoxArriveAsWritten)
{
    DebugCapture viewer;
    // The verbatim marks are dropped on the debug line. Backslashes and <B> arrive exactly as
    // written.
    WritelnText("saved " + VerbatimText("C:\\new\\tab<B>x\\"));
    EXPECT_EQ(viewer.Chunks(), std::vector<std::string>{"saved C:\\new\\tab<B>x\\\r\n"});
}

} // namespace

// The progress reporter: what its procedure receives, and that every report lets messages through.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "KProgBar.h"
#include "TestWindow.h"
#include "Utils.h"

namespace {

struct Call {
    int kind, reserved, max, position, step;
    std::string text;
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls;

void Record(int kind, int reserved, int max, int position, int step, const std::string& text)
{
    calls.push_back({kind, reserved, max, position, step, text});
}

TEST(KProgBar, ProcedureReceivesRangeStepsAndTheEmptyingOnDestruction)
{
    calls.clear();
    {
        TProgBar bar(Record);
        bar.SetRange(1, 11);
        bar.SetCaption("setup.exe");
        bar.Step("100/1000 BytesArr");
        bar.Step("200/1000 BytesArr");
    }
    const std::vector<Call> expected = {
        {0, 0, 11, 1, 1, ""},
        {1, 0, 0, 0, 0, "100/1000 BytesArr"},
        {1, 0, 0, 0, 0, "200/1000 BytesArr"},
        {0, 0, 0, 0, 1, ""},
    };
    EXPECT_EQ(calls, expected);
}

int dispatched = 0;

LRESULT CALLBACK CountingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP + 7) {
        ++dispatched;
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Reports dispatch the messages waiting for the thread's windows, with or without a procedure.
TEST(KProgBar, EveryReportLetsMessagesThroughAlsoWithoutProcedure)
{
    testing_support::TestWindow window("KProgBarTestWindow", CountingProc);
    HWND wnd = window.get();
    ASSERT_NE(wnd, nullptr);

    // Messages are let through when the last pump is the pump interval ago.
    auto postAndWait = [wnd] {
        PostMessageA(wnd, WM_APP + 7, 0, 0);
        Sleep(kPumpIntervalMs + 5);
    };
    for (TProgBarProc proc : {static_cast<TProgBarProc>(Record), static_cast<TProgBarProc>(nullptr)}) {
        dispatched = 0;
        auto* bar = new TProgBar(proc);
        postAndWait();
        bar->SetRange(0, 5);
        postAndWait();
        bar->Step("x");
        postAndWait();
        bar->SetCaption("x");
        postAndWait();
        delete bar;
        EXPECT_EQ(dispatched, 4) << (proc ? "with procedure" : "without procedure");
    }
}

} // namespace

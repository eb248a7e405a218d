// KProgBar: the progress reporter (see KProgBar.h).
#include "KProgBar.h"

#include "Utils_diag.h"

TProgBar::TProgBar(TProgBarProc proc) : Proc(proc) {}

TProgBar::~TProgBar()
{
    Report(0, 0, 0, 1, std::string());
}

// The waiting messages go through without a sleep, and only when they are due: a report must not slow
// the operation down (a sleep is rounded up to the system timer's period, about 15.6 ms on Windows,
// and every look at the queue is a round trip to the system).
void TProgBar::Report(int kind, int max, int position, int step, const std::string& text)
{
    PumpMessagesIfDue();
    if (Proc) {
        try {
            Proc(kind, 0, max, position, step, text);
        } catch (const std::exception& e) {
            LogException(e, "TProgBar.Report", text);
        } catch (...) {
            // Reports also run from the destructor: nothing may leave them.
            LogException(std::string_view("unknown exception"), "TProgBar.Report", text);
        }
    }
    PumpMessagesIfDue();
}

void TProgBar::SetRange(int pos, int max)
{
    Report(0, max, pos, 1, std::string());
}

void TProgBar::Step(const std::string& text)
{
    Report(1, 0, 0, 0, text);
}

void TProgBar::SetCaption(const std::string& text)
{
    (void)text;
    PumpMessagesIfDue();
}

// KProgBar: the progress reporter through which a long operation (a download) reports its range,
// its steps and their status texts to whatever displays them. Every report also lets the thread's
// waiting messages through, so the windows stay responsive while the operation runs.
#pragma once

#include <string>

// Displays progress. kind 0: set the range 0..max, the position and the step size; kind 1: advance
// one step, text being that step's status text. reserved is always 0.
using TProgBarProc = void (*)(int kind, int reserved, int max, int position, int step,
                              const std::string& text);

class TProgBar {
public:
    // proc may be null: reports then go nowhere, but messages are still let through.
    explicit TProgBar(TProgBarProc proc);
    // Empties the display (range 0, position 0, step 1).
    virtual ~TProgBar();
    TProgBar(const TProgBar&) = delete;
    TProgBar& operator=(const TProgBar&) = delete;

    void SetRange(int pos, int max);
    void Step(const std::string& text);
    // The display receives nothing; only the messages are let through.
    void SetCaption(const std::string& text);

    TProgBarProc Proc;

private:
    void Report(int kind, int max, int position, int step, const std::string& text);
};

// Runs a setup file (the built stub with a package) as a user would and watches it to its end: its
// exit code, every top-level window it shows, the boxes it asks (answered by the test's script), the
// runs of the Vizava.exe stand-in, what is left in TEMP and whether the atom of its token is gone. Used
// by the StubSetup system tests.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KMsgBox.h"
#include "StandInRecord.h"
#include "StubGlob.h"
#include "StubSetup.h"
#include "SystemRun.h"
#include "WindowDriver.h"

namespace testing_support {

struct SeenBox {
    std::string caption;
    std::string text;
};

struct SetupOutcome {
    bool ended = false;                 // within the time limit
    std::optional<DWORD> exitCode;
    DWORD durationMs = 0;
    bool windowShown = false;           // a window of the stub other than a box was ever visible
    std::vector<SeenBox> boxes;
    std::vector<VizavaRun> runs;
    bool atomLeft = false;              // the atom of the stand-in's token still exists afterwards
    bool dialogSeen = false;            // a dialog-class window of the token existed while it ran
    bool dialogOutlived = false;        // the stub ended while such a window still existed
};

// Called for each box the process shows; answers it (e.g. box.Press("OK")).
using BoxScript = std::function<void(const ForeignMsgBox& box)>;

struct SetupStart {
    std::string args;
    BoxScript onBox;                    // none: a box is closed with WM_CLOSE
    // Runs between a suspended start and its resume, with the stub's thread token.
    std::function<void(const std::string& token)> beforeResume;
    DWORD timeoutMs = 60000;
};

inline SetupOutcome RunSetupFile(SystemRun& run, const std::string& setupPath, const SetupStart& start)
{
    SetupOutcome out;
    SystemRun::StartOptions options;
    options.suspended = true;
    const ProcessRef process = run.StartProgram(setupPath, start.args, options);
    if (!process.Valid())
        return out;
    const std::string token = ThreadToken(process.MainThreadId());
    const std::string dialogClass = std::string(kSetupDialogClassPrefix) + token;
    if (start.beforeResume)
        start.beforeResume(token);
    const DWORD began = GetTickCount();
    process.Resume();
    for (;;) {
        const bool ended = process.Wait(20);
        const bool dialog = FindWindowA(dialogClass.c_str(), nullptr) != nullptr;
        out.dialogSeen = out.dialogSeen || dialog;
        if (ended) {
            out.ended = true;
            out.dialogOutlived = dialog;
            break;
        }
        if (GetTickCount() - began > start.timeoutMs) {
            run.KillAll();
            break;
        }
        WindowQuery shown;
        shown.processId = process.Id();
        shown.visibleOnly = true;
        for (HWND wnd : FindTopWindows(shown)) {
            if (ClassOf(wnd) != kMsgBoxClass) {
                out.windowShown = true;
                continue;
            }
            const auto box = ForeignMsgBox::Wait(process.Id(), 5000);
            if (!box)
                continue;
            out.boxes.push_back({box->Caption(), box->PaneText()});
            if (start.onBox)
                start.onBox(*box);
            else
                box->Close();
            box->WaitGone(10000);
        }
    }
    out.durationMs = GetTickCount() - began;
    out.exitCode = process.ExitCode();
    out.runs = run.VizavaRuns();
    out.atomLeft = GlobalFindAtomA((std::string(kSetupAtomPrefix) + token).c_str()) != 0;
    return out;
}

} // namespace testing_support

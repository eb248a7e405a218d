// StubSetup: the setup run (see StubSetup.h).
#include "StubSetup.h"

#include "StubGlob.h"
#include "StubWin.h"

void RunStubSetup(HWND window)
{
    KillTimer(window, kMainTimerId);
    WriteLogLine("RunStubSetup: nothing to run");
    g_ProcessExitCode = kExitRunFailed;
    EndMainLoop(kExitRunFailed);
}

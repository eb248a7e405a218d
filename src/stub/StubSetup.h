// StubSetup: the setup run of a setup file: on the main window's first timer tick it runs the package
// appended to the program's own file and ends the message loop.
#pragma once

#include <windows.h>

// The timer handler of a setup file (every mode but the agent's): stops the timer, runs the setup once
// and ends the message loop. For now nothing is run: the process exit code becomes kExitRunFailed.
void RunStubSetup(HWND window);

// The program: a setup stub that runs the package appended to its own file, or, installed beside a
// product, that product's update agent. The start-up and everything after it live in StubStart.
#include <windows.h>

#include "StubGlob.h"
#include "StubStart.h"
#include "Utils_paths.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Before anything loads a library by a bare name: the program runs elevated from folders that
    // others can write, such as a download folder.
    RestrictLibrarySearch();
    StubMain();
    return static_cast<int>(g_ProcessExitCode);
}

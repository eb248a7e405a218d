// The program: a setup stub that runs the package appended to its own file, or, installed beside a
// product, that product's update agent. At this stage it only initialises its modules and exits.
#include <windows.h>

#include "KDebug.h"
#include "Win64.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Module start-up, in dependency order: the debug device first, so every later line reaches it.
    InstallDebugDevice();
    PreloadSystemLibraries();
    return 0;
}

// The program: a setup stub that runs the package appended to its own file, or, installed beside a
// product, that product's update agent. At this stage it only initialises its modules and exits.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}

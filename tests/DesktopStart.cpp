// Linked into every test program: the program connects to its Wine desktop before its tests run, one
// program at a time. Many test programs run on a desktop of their own (see the *_desktop.reg files),
// whose process Wine starts when a program first asks for it; started by several programs at once,
// as a parallel test run does, a desktop could stall a program's first window for good.
#include <windows.h>

namespace {

struct DesktopStart {
    DesktopStart()
    {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, "StubTests.DesktopStart");
        const DWORD wait = mutex ? WaitForSingleObject(mutex, 60000) : WAIT_FAILED;
        GetDesktopWindow();  // makes Wine start the desktop's process and waits until it is up
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            ReleaseMutex(mutex);
        if (mutex)
            CloseHandle(mutex);
    }
};

const DesktopStart g_desktopStart;

} // namespace

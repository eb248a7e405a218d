// Win64: 64-bit Windows detection and the start-up preloading of system libraries (see Win64.h).
#include "Win64.h"

#include <float.h>

#include <cstdint>

#include "Utils_once.h"
#include "Utils_paths.h"

namespace {

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);

// Each flag remembers whether its lookup succeeded; a pointer is called only after its flag
// answered true.
DecidedOnce g_hasNativeSysInfo;
DecidedOnce g_hasIsWow64;
DecidedOnce g_hasRedirection;
DecidedOnce g_isWin64;
GetNativeSystemInfoFn g_getNativeSystemInfo = nullptr;
IsWow64ProcessFn g_isWow64Process = nullptr;

bool HasExport(const char* module, const char* name)
{
    HMODULE m = GetModuleHandleA(module);
    return m && GetProcAddress(m, name);
}

// Whether kernel32 has the function, which is looked up once and kept in fn.
template <typename Fn>
bool Lookup(DecidedOnce& found, Fn& fn, const char* name)
{
    return found.Get([&fn, name] {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        fn = kernel ? reinterpret_cast<Fn>(GetProcAddress(kernel, name)) : nullptr;
        return fn != nullptr;
    });
}

} // namespace

bool GetNativeSysInfo(SYSTEM_INFO& info)
{
    // GetNativeSystemInfo describes the machine rather than the WOW64 view a 32-bit process sees;
    // on false, info is left unfilled.
    if (!Lookup(g_hasNativeSysInfo, g_getNativeSystemInfo, "GetNativeSystemInfo"))
        return false;
    g_getNativeSystemInfo(&info);
    return true;
}

bool QueryWow64Process(HANDLE process, BOOL& isWow64)
{
    if (!Lookup(g_hasIsWow64, g_isWow64Process, "IsWow64Process"))
        return false;
    // False both when the function is missing and when the call fails; isWow64 holds an answer
    // only on true.
    return g_isWow64Process(process, &isWow64) != FALSE;
}

bool HasFsRedirectionControl()
{
    return g_hasRedirection.Get([] {
        return HasExport("kernel32.dll", "Wow64DisableWow64FsRedirection") &&
               HasExport("kernel32.dll", "Wow64RevertWow64FsRedirection");
    });
}

bool IsWin64()
{
    return g_isWin64.Get([] {
        SYSTEM_INFO info;
        BOOL wow64 = FALSE;
        // True only when every check holds: the process runs under WOW64, and the redirection
        // pair, GetSystemWow64DirectoryA and RegDeleteKeyExA are exported. A 64-bit process is not
        // under WOW64 and gets false.
        return GetNativeSysInfo(info) && QueryWow64Process(GetCurrentProcess(), wow64) && wow64 &&
               HasFsRedirectionControl() && HasExport("kernel32.dll", "GetSystemWow64DirectoryA") &&
               HasExport("advapi32.dll", "RegDeleteKeyExA");
    });
}

bool IsRegistry64View()
{
    // Always false, so registry reads that pass this flag use the default view.
    return false;
}

void PreloadSystemLibraries()
{
    const char* const libraries[] = {"shell32.dll", "USP10.dll", "MSLS31.dll", "RICHED32.DLL"};
    for (const char* name : libraries) {
        // The error mode and the floating-point control word are both restored after each load,
        // since a library's start-up can change them.
        const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
        const unsigned int fpu = _control87(0, 0);
        LoadKeptLibrary(name);
        _control87(fpu, _MCW_EM | _MCW_RC | _MCW_PC | _MCW_IC);
        SetErrorMode(oldMode);
    }
}

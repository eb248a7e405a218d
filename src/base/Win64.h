// Win64: whether this 32-bit process runs on 64-bit Windows, the optional WOW64 functions behind that
// answer, and the start-up preloading of a few system libraries.
#pragma once

#include <windows.h>

bool GetNativeSysInfo(SYSTEM_INFO& info);
bool QueryWow64Process(HANDLE process, BOOL& isWow64);
bool HasFsRedirectionControl();
bool IsWin64();
bool IsRegistry64View();

// Loads shell32, USP10, MSLS31 and RICHED32 from the system folder without error boxes; a missing
// library is passed over. Called once at program start.
void PreloadSystemLibraries();

// ShellDir: the user's and all users' special folders (profile, application data, documents, start
// menu, desktop) for the installation macros. They come from the shell's folder functions, with
// fallbacks built from the Windows folder and the registered owner's name for systems where those
// functions are missing or fail. Nothing is cached: every getter asks anew.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Every getter gives its folder without a trailing "\", or with exactly one when withSlash is set.
std::string GetUserDir(bool withSlash);
std::string GetDocumentsAndSettingsDir(bool withSlash);
std::string GetAllUsersDir(bool withSlash);
std::string GetUserAppDataDir(bool withSlash);
std::string GetUserLocalAppDataDir(bool withSlash);
std::string GetAllUsersAppDataDir(bool withSlash);
std::string GetMyDocumentsDir(bool withSlash);
std::string GetAllUsersDocumentsDir(bool withSlash);
std::string GetUserStartMenuDir(bool withSlash);
std::string GetAllUsersStartMenuDir(bool withSlash);
std::string GetUserStartProgramMenuDir(bool withSlash);
std::string GetAllUsersStartProgramMenuDir(bool withSlash);
std::string GetUserDesktopDir(bool withSlash);
std::string GetAllUsersDesktopDir(bool withSlash);

// Shell folder ids, with the create flag where the folder-path function is asked.
constexpr int kCsidlPersonalCreate = 0x8005;
constexpr int kCsidlAppDataCreate = 0x801A;
constexpr int kCsidlLocalAppDataCreate = 0x801C;
constexpr int kCsidlCommonAppDataCreate = 0x8023;
constexpr int kCsidlCommonDocumentsCreate = 0x802E;
constexpr int kCsidlPrograms = 2;
constexpr int kCsidlStartMenu = 11;
constexpr int kCsidlDesktopDirectory = 16;
constexpr int kCsidlCommonStartMenu = 22;
constexpr int kCsidlCommonPrograms = 23;
constexpr int kCsidlCommonDesktopDirectory = 25;

// SHGetSpecialFolderPathA of shell32.dll and SHGetFolderPathA of SHFolder.dll, looked up by name on
// every call. A function that cannot be found fails: the first answers FALSE, the second -1.
BOOL CallSHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
HRESULT CallSHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);
// The folder of a shell folder id, or empty when the call fails: GetSpecialFolder never creates it,
// GetFolderPath passes the id as given (with its create flag).
std::string GetSpecialFolder(int csidl);
std::string GetFolderPath(int csidl);
// The Windows folder + "Profiles\" + the registered owner's name when that folder exists, else the
// Windows folder: the per-user fallback of systems without per-user profile folders.
std::string GetProfilesDir();
// The Windows folder: the fallback of the all-users folders.
std::string GetFallbackWinDir();

// How the two Call... functions find the shell's functions: GetDllProc, unless replaced. Tests
// replace it to make the functions missing or failing; nullptr restores GetDllProc.
using ShellProcLookup = void* (*)(std::string_view dllName, std::string_view procName);
void SetShellProcLookup(ShellProcLookup lookup);

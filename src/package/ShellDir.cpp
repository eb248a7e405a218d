// ShellDir: special folders from the shell, with fallbacks (see ShellDir.h).
#include "ShellDir.h"

#include <cstring>

#include "Files.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_text.h"

namespace {

using SpecialFolderPathProc = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
using FolderPathProc = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);

constexpr size_t kPathBuffer = 1025;

ShellProcLookup g_shellProcLookup = nullptr;  // nullptr: GetDllProc

void* LookUpShellProc(std::string_view dllName, std::string_view procName)
{
    return g_shellProcLookup ? g_shellProcLookup(dllName, procName) : GetDllProc(dllName, procName);
}

// The text of a path buffer, which a misbehaving function may have left without its NUL.
std::string BufferText(const char* buffer)
{
    return std::string(buffer, strnlen(buffer, kPathBuffer - 1));
}

// The folder that holds path: the text before its last "\" (C:\ProgramData gives C:).
std::string ParentFolder(const std::string& path)
{
    const std::string folder = RemoveTrailingBackslash(path);
    const size_t sep = folder.find_last_of('\\');
    return sep == std::string::npos ? std::string() : folder.substr(0, sep);
}

// folder with one trailing "\" and then name.
std::string Under(const std::string& folder, std::string_view name)
{
    std::string path = SetTrailingBackslash(folder, true);
    path.append(name);
    return path;
}

std::string Finish(const std::string& folder, bool withSlash)
{
    return SetTrailingBackslash(folder, withSlash);
}

using FolderGetter = std::string (*)();

// The shell's folder csidl, else name under the folder that base gives (asked for only then).
std::string FolderOr(int csidl, FolderGetter base, const char* name, bool withSlash)
{
    std::string folder = GetFolderPath(csidl);
    if (!IsExistingFolder(folder))
        folder = Under(base(), name);
    return Finish(folder, withSlash);
}

} // namespace

BOOL CallSHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create)
{
    const auto proc =
        reinterpret_cast<SpecialFolderPathProc>(LookUpShellProc("shell32.dll", "SHGetSpecialFolderPathA"));
    return proc ? proc(owner, path, csidl, create) : FALSE;
}

HRESULT CallSHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path)
{
    const auto proc = reinterpret_cast<FolderPathProc>(LookUpShellProc("SHFolder.dll", "SHGetFolderPathA"));
    return proc ? proc(owner, csidl, token, flags, path) : static_cast<HRESULT>(-1);
}

std::string GetSpecialFolder(int csidl)
{
    char buffer[kPathBuffer] = {};
    return CallSHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE) ? BufferText(buffer) : std::string();
}

std::string GetFolderPath(int csidl)
{
    char buffer[kPathBuffer] = {};
    return CallSHGetFolderPathA(nullptr, csidl, nullptr, 0, buffer) == S_OK ? BufferText(buffer) : std::string();
}

std::string GetProfilesDir()
{
    const std::string windows = GetWindowsDir(false);
    const std::string profile = Under(windows, Concat({"Profiles\\", GetRegisteredOwner()}));
    return IsExistingFolder(profile) ? profile : windows;
}

std::string GetFallbackWinDir()
{
    return GetWindowsDir(false);
}

namespace {

// The folder levels above the shell's folder csidl, each taken while the folder so far exists; the
// folder that fallback gives when the result is no existing folder.
std::string AboveFolderOr(int csidl, int levels, FolderGetter fallback, bool withSlash)
{
    std::string folder = GetFolderPath(csidl);
    for (int level = 0; level < levels; ++level)
        if (IsExistingFolder(folder))
            folder = ParentFolder(folder);
    if (!IsExistingFolder(folder))
        folder = fallback();
    return Finish(folder, withSlash);
}

} // namespace

std::string GetUserDir(bool withSlash)
{
    return AboveFolderOr(kCsidlPersonalCreate, 1, GetProfilesDir, withSlash);
}

std::string GetDocumentsAndSettingsDir(bool withSlash)
{
    return AboveFolderOr(kCsidlPersonalCreate, 2, GetProfilesDir, withSlash);
}

std::string GetAllUsersDir(bool withSlash)
{
    return AboveFolderOr(kCsidlCommonAppDataCreate, 1, GetFallbackWinDir, withSlash);
}

std::string GetUserAppDataDir(bool withSlash)
{
    return FolderOr(kCsidlAppDataCreate, GetProfilesDir, "Application Data", withSlash);
}

std::string GetUserLocalAppDataDir(bool withSlash)
{
    return FolderOr(kCsidlLocalAppDataCreate, GetProfilesDir, "Application Data", withSlash);
}

std::string GetAllUsersAppDataDir(bool withSlash)
{
    return FolderOr(kCsidlCommonAppDataCreate, GetFallbackWinDir, "Application Data", withSlash);
}

std::string GetMyDocumentsDir(bool withSlash)
{
    return FolderOr(kCsidlPersonalCreate, GetProfilesDir, "My Documents", withSlash);
}

std::string GetAllUsersDocumentsDir(bool withSlash)
{
    return FolderOr(kCsidlCommonDocumentsCreate, GetFallbackWinDir, "Documents", withSlash);
}

namespace {

// A folder of the shell, else (for a user folder) name under the user's folder when that exists, else
// name under the all-users folder.
std::string ShellFolderOr(int csidl, const char* name, bool userFolder, bool withSlash)
{
    std::string folder = GetSpecialFolder(csidl);
    if (userFolder && !IsExistingFolder(folder))
        folder = Under(GetUserDir(false), name);
    if (!IsExistingFolder(folder))
        folder = Under(GetAllUsersDir(false), name);
    return Finish(folder, withSlash);
}

} // namespace

std::string GetUserStartMenuDir(bool withSlash)
{
    return ShellFolderOr(kCsidlStartMenu, "Start Menu", true, withSlash);
}

std::string GetAllUsersStartMenuDir(bool withSlash)
{
    return ShellFolderOr(kCsidlCommonStartMenu, "Start Menu", false, withSlash);
}

std::string GetUserStartProgramMenuDir(bool withSlash)
{
    return ShellFolderOr(kCsidlPrograms, "Start Menu\\Programs", true, withSlash);
}

std::string GetAllUsersStartProgramMenuDir(bool withSlash)
{
    return ShellFolderOr(kCsidlCommonPrograms, "Start Menu\\Programs", false, withSlash);
}

std::string GetUserDesktopDir(bool withSlash)
{
    return ShellFolderOr(kCsidlDesktopDirectory, "Desktop", true, withSlash);
}

std::string GetAllUsersDesktopDir(bool withSlash)
{
    return ShellFolderOr(kCsidlCommonDesktopDirectory, "Desktop", false, withSlash);
}

void SetShellProcLookup(ShellProcLookup lookup)
{
    g_shellProcLookup = lookup;
}

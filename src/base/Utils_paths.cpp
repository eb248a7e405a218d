// Utils, paths: the program's own and the system's folders, path texts, run-time binding (see
// Utils_paths.h).
#include "Utils_paths.h"

#include <shellapi.h>

#include <utility>
#include <vector>

#include "Utils_text.h"

// Asks the system's ANSI code page; in a double-byte code page a backslash byte after a lead byte
// is the second half of a character, not a separator, so the backslash functions below leave it.
bool IsLeadByte(char c)
{
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

// At most one trailing backslash is removed, and only from texts longer than two characters, so
// "C:\" becomes "C:" while "a\" keeps it; include then adds one, and an empty path gives "\".
std::string SetTrailingBackslash(const std::string& path, bool include)
{
    std::string result = path;
    if (result.size() > 2 && result.back() == '\\' && !IsLeadByte(result[result.size() - 2]))
        result.pop_back();
    if (include)
        result += '\\';
    return result;
}

// A lone "\" becomes empty; from two characters on, one trailing backslash goes unless a lead byte
// precedes it: "C:\" gives "C:", a doubled one loses only the last.
std::string RemoveTrailingBackslash(const std::string& path)
{
    if (path == "\\")
        return std::string();
    std::string result = path;
    if (result.size() > 1 && result.back() == '\\' && !IsLeadByte(result[result.size() - 2]))
        result.pop_back();
    return result;
}

// Paths shorter than three characters only pass through RemoveTrailingBackslash. The first
// character is set aside, so the leading "\\" of a network path survives; "C:\a\\b" gives
// "C:\a\b".
std::string NormalizePath(const std::string& path, bool noTrailingBackslash)
{
    std::string result = path;
    if (path.size() >= 3) {
        const char first = path.front();
        const char last = path.back();
        std::string rest = path.substr(1);
        // 1-based i over rest, from its length minus 2 down to 2; deleting at i leaves lower ones.
        for (int i = static_cast<int>(rest.size()) - 2; i >= 2; --i) {
            const size_t at = static_cast<size_t>(i - 1);
            if (at + 1 >= rest.size() || rest[at] != '\\' || rest[at + 1] != '\\')
                continue;
            const char before = rest[at - 1];
            // When the path starts and ends with the same character, a pair right after another
            // occurrence of that character is kept.
            if (IsLeadByte(before) || (first == last && before == first))
                continue;
            rest.erase(at, 1);
        }
        // The loop needs a character before a pair, so a pair at the very start of rest is handled
        // here: three leading backslashes keep two.
        if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\')
            rest.erase(0, 1);
        result = first + rest;
    }
    return noTrailingBackslash ? RemoveTrailingBackslash(result) : result;
}

std::string ExtractFileName(const std::string& path)
{
    const size_t sep = path.find_last_of("\\:");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Only the file-name part loses extensions, so dots in folder names stay: "C:\x.y\a.tar.gz" gives
// "a.tar", or "a" with allExtensions.
std::string ExtractBaseName(const std::string& path, bool allExtensions)
{
    std::string name = ExtractFileName(path);
    do {
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            break;
        name.erase(dot);
    } while (allExtensions);
    return name;
}

// GetModuleFileNameA returns the buffer size when it cuts the path, so only a smaller count is the
// whole name. The buffer doubles from 260 up to 33280, the first size not below 32768; beyond
// that, and on failure (0), the name is empty.
std::string GetExeName(bool baseOnly)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) {
            path.clear();
            break;
        }
        path.resize(path.size() * 2);
    }
    return baseOnly ? ExtractBaseName(path, false) : path;
}

std::string GetExeDir(bool withBackslash)
{
    const std::string path = GetExeName(false);
    const size_t sep = path.find_last_of("\\:");
    return SetTrailingBackslash(path.substr(0, sep + 1), withBackslash);  // npos + 1 is 0: empty
}

namespace {

// The query returns the characters written, or the size it needs when 261 bytes are too few, which
// is never below 261; that and a failure (0) both give an empty folder.
std::string FolderFrom(UINT (WINAPI* query)(LPSTR, UINT), bool withBackslash)
{
    char buf[261] = {};
    const UINT n = query(buf, sizeof buf);
    return SetTrailingBackslash(std::string(buf, n < sizeof buf ? n : 0), withBackslash);
}

// Puts GetTempPathA's size-then-buffer parameters in the order FolderFrom calls with.
UINT WINAPI TempPathQuery(LPSTR buf, UINT size)
{
    return GetTempPathA(size, buf);
}

} // namespace

std::string GetWindowsDir(bool withBackslash)
{
    return FolderFrom(GetWindowsDirectoryA, withBackslash);
}

std::string GetSystemDir(bool withBackslash)
{
    return FolderFrom(GetSystemDirectoryA, withBackslash);
}

std::string GetTempDir(bool withBackslash)
{
    return FolderFrom(TempPathQuery, withBackslash);
}

std::string SystemLibraryPath(std::string_view dllName)
{
    if (dllName.find_first_of("\\/:") != std::string_view::npos)
        return std::string(dllName);
    return Concat({GetSystemDir(true), dllName});
}

// module is set even when loading fails; this handle is not recorded in the list kept by
// LoadKeptLibrary.
void* LoadDllProc(const char* dllName, const char* procName, void*& module)
{
    HMODULE lib = LoadLibraryA(SystemLibraryPath(dllName).c_str());
    module = lib;
    if (!lib)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(lib, procName));
}

namespace {

// The libraries that LoadKeptLibrary loaded, by their path in upper case. They are never freed: what was
// bound from them stays callable to the end of the process.
std::vector<std::pair<std::string, HMODULE>>& KeptLibraries()
{
    static std::vector<std::pair<std::string, HMODULE>> kept;
    return kept;
}

} // namespace

// Keyed by the full path with ASCII letters upper-cased, so differently cased names share one
// entry; a failed load stores nothing, so the next call tries again.
HMODULE LoadKeptLibrary(std::string_view dllName)
{
    const std::string path = SystemLibraryPath(dllName);
    const std::string key = UpperText(path);
    for (const auto& [keptPath, module] : KeptLibraries())
        if (keptPath == key)
            return module;
    HMODULE module = LoadLibraryA(path.c_str());
    if (module)
        KeptLibraries().emplace_back(key, module);
    return module;
}

void RestrictLibrarySearch()
{
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryAFn = BOOL(WINAPI*)(LPCSTR);
    // Both functions are looked up by name because not every system exports them.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel)
        return;
    const auto setDefault =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(GetProcAddress(kernel, "SetDefaultDllDirectories"));
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    const auto setDirectory = reinterpret_cast<SetDllDirectoryAFn>(GetProcAddress(kernel, "SetDllDirectoryA"));
    if (setDirectory)
        setDirectory("");
}

// procName is copied because a string_view need not end with the NUL that GetProcAddress needs.
void* GetDllProc(std::string_view dllName, std::string_view procName)
{
    HMODULE lib = LoadKeptLibrary(dllName);
    return lib ? reinterpret_cast<void*>(GetProcAddress(lib, std::string(procName).c_str())) : nullptr;
}

bool ShellOpenFile(const std::string& fileName, const std::string& parameters, int showCmd)
{
    const HINSTANCE result =
        ShellExecuteA(GetDesktopWindow(), nullptr, fileName.c_str(), parameters.c_str(), nullptr, showCmd);
    // ShellExecuteA returns a value above 32 on success and 32 or less on error; a null verb asks
    // for the default action.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

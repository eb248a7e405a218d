// RunTimeDir: run-time folders from their definitions (see RunTimeDir.h).
#include "RunTimeDir.h"

#include <array>
#include <optional>

#include "Files.h"
#include "KSUB.h"
#include "LangRes0.h"
#include "Utils_msgbox.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_text.h"
#include "Win64.h"

namespace {

// Callers number the folders 1 to 8, while the arrays use 0 to 7. Every public entry checks
// IsValidIndex and then subtracts 1.
constexpr int kRunTimeDirCount = 8;
const char* const kAppPathsKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// There is one state per process. It holds the definitions, the cached result of each one, the
// not-found flag and the two hooks.
struct RunTimeDirState {
    std::array<RunTimeDirDef, kRunTimeDirCount> definitions;
    // A resolution that found nothing is cached as an empty string. Its searches are not run again
    // until SetRunTimeDirDef or ResetRunTimeDirs clears that slot.
    std::array<std::optional<std::string>, kRunTimeDirCount> results;  // none: not resolved yet
    bool notFound = false;
    std::function<void()> searchHook;
    std::function<void()> notFoundHook;
};

RunTimeDirState g_runTimeDirs;

bool IsValidIndex(int index)
{
    return index >= 1 && index <= kRunTimeDirCount;
}

// A definition item that is missing reads as the empty text. An absent switch therefore counts as
// off.
[[gnu::noinline]] std::string Field(const RunTimeDirDef& definition, RunTimeDirField field)
{
    return SUB::GetItem(definition, field, "");
}

[[gnu::noinline]] bool IsOn(const RunTimeDirDef& definition, RunTimeDirField field)
{
    return Field(definition, field) == "1";
}

[[gnu::noinline]] int FieldInt(const RunTimeDirDef& definition, RunTimeDirField field)
{
    // An empty or non-numeric field gives 0. As a view, 0 means the program's own view setting.
    return static_cast<int>(TextToInt64Def(Field(definition, field), 0));
}

// Whether the first read of a view goes to the 64-bit registry.
bool FirstReadIs64(int view)
{
    // For example, view 3 reads the 32-bit registry first, while view 0 or an unknown value such
    // as 7 follows IsRegistry64View.
    switch (view) {
    case kRegView32:
    case kRegView32Then64:
        return false;
    case kRegView64:
        return true;
    default:
        return IsRegistry64View();
    }
}

// read(use64) in the view; the two-step view reads the 64-bit registry when the 32-bit one gave nothing.
template <typename Read>
std::string ReadInView(int view, const Read& read)
{
    std::string value = read(FirstReadIs64(view));
    // Only view 3 retries in the 64-bit registry. An empty read in views 0, 1 or 2 stays empty.
    if (value.empty() && view == kRegView32Then64)
        value = read(true);
    return value;
}

// A string value of the registry (name empty: the key's default value); empty when it has none.
[[gnu::noinline]] std::string ReadValue(const std::string& key, std::string_view name, bool use64)
{
    return ReadRegString(key, std::string(name).c_str(), {}, use64);
}

// The text before the last "\" of a path (the folder of a file), empty when it has none.
std::string FolderPart(const std::string& path)
{
    // For example, "C:\Tools\app.exe" gives "C:\Tools", "C:\" gives "C:", and "app.exe" gives an
    // empty string.
    const size_t sep = path.find_last_of('\\');
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// The box that tells that the folder of a definition was not found; name is what it names.
[[gnu::noinline]] void ShowNotFound(const std::string& name)
{
    const std::string defaults;  // the error box's own caption and buttons
    ShowErrorBox(0, GetLangStringArg("RunTimeDir_01", "RunTimeDir (<?>)<P><P>Not Found!", VerbatimText(name)), defaults,
                 defaults, 0);
}

void CallSearchHook(bool callHook)
{
    // The hook runs before the search whether or not that search then finds anything.
    if (callHook && g_runTimeDirs.searchHook)
        g_runTimeDirs.searchHook();
}

} // namespace

std::string GetAppPathDir(const std::string& exeName, int view)
{
    const std::string key = kAppPathsKey + exeName;
    // The value may be quoted, as a path with blanks often is.
    const std::string value = ReadInView(view, [&key](bool use64) { return ReadValue(key, {}, use64); });
    return FolderPart(UnquoteText(value, false));
}

std::string GetRegPathDir(const std::string& regPath, int view)
{
    const std::string value = ReadInView(view, [&regPath](bool use64) {
        // For example, "HKLM\Software\X\InstallDir" is first read as a key's default value. If
        // that is empty, the value "InstallDir" is read under "HKLM\Software\X". The fallback sits
        // inside the lambda, so view 3 repeats both reads in the 64-bit registry.
        std::string read = ReadValue(regPath, {}, use64);
        const size_t sep = regPath.find_last_of('\\');
        if (read.empty() && sep != std::string::npos)
            read = ReadValue(regPath.substr(0, sep), std::string_view(regPath).substr(sep + 1), use64);
        return read;
    });
    // A value that names a folder is returned unchanged. A file name that has no existing folder
    // is also returned unchanged.
    if (IsExistingFile(value) && !IsExistingFolder(value) && IsExistingFolder(FolderPart(value)))
        return FolderPart(value);
    return value;
}

std::string SearchDrivesForFile(const std::string& fileName, int driveType, bool callHook)
{
    CallSearchHook(callHook);
    return FindFileOnDrives(fileName, driveType);
}

std::string SearchDrivesForDir(const std::string& folderName, int driveType, bool callHook)
{
    CallSearchHook(callHook);
    return FindFolderOnDrives(folderName, driveType);
}

// The methods run in a fixed order, and each later one runs only while folder is still empty. App
// Paths and the registry path overwrite name. The searches fill name only when it is empty, so the
// error box names the App Paths executable or the registry path when either was tried.
std::string ResolveRunTimeDir(const RunTimeDirDef& definition)
{
    const int kFixed = DRIVE_FIXED;
    const int kRemote = DRIVE_REMOTE;
    std::string folder;
    std::string name;  // what the error box names
    if (IsOn(definition, kRtdAppPathOn)) {
        name = Field(definition, kRtdAppPathExe);
        folder = RemoveTrailingBackslash(
            GetAppPathDir(name, FieldInt(definition, kRtdAppPathView)));
    }
    if (folder.empty() && IsOn(definition, kRtdRegPathOn)) {
        name = Field(definition, kRtdRegPath);
        folder = RemoveTrailingBackslash(
            GetRegPathDir(name, FieldInt(definition, kRtdRegPathView)));
    }
    if (folder.empty() && IsOn(definition, kRtdFileSearchOn)) {
        const bool hook = IsOn(definition, kRtdHookBeforeFile);
        const std::string fileName = Field(definition, kRtdFileName);
        if (name.empty())
            name = fileName;
        std::string found;
        // Remote drives are searched only when the fixed drives gave nothing. With both switches
        // and the hook on, the hook runs twice.
        if (IsOn(definition, kRtdFileOnFixed))
            found = SearchDrivesForFile(fileName, kFixed, hook);
        if (found.empty() && IsOn(definition, kRtdFileOnRemote))
            found = SearchDrivesForFile(fileName, kRemote, hook);
        // found is the full path of the file, so only its folder is kept.
        folder = FolderPart(found);
    }
    if (folder.empty() && IsOn(definition, kRtdDirSearchOn)) {
        const bool hook = IsOn(definition, kRtdHookBeforeDir);
        const std::string dirName = Field(definition, kRtdDirName);
        if (name.empty())
            name = dirName;
        if (IsOn(definition, kRtdDirOnFixed))
            folder = SearchDrivesForDir(dirName, kFixed, hook);
        if (folder.empty() && IsOn(definition, kRtdDirOnRemote))
            folder = SearchDrivesForDir(dirName, kRemote, hook);
    }
    // The literal folder is the last resort and is taken as written.
    if (folder.empty() && IsOn(definition, kRtdLiteralOn))
        folder = Field(definition, kRtdLiteral);
    if (folder.empty()) {
        if (IsOn(definition, kRtdShowBox))
            ShowNotFound(name);
        // Once raised, the flag stays up for later resolutions too. Only ResetRunTimeDirs lowers
        // it.
        if (IsOn(definition, kRtdSetFlag))
            g_runTimeDirs.notFound = true;
    }
    // This hook runs at the end of every resolution, found or not, despite its name.
    if (g_runTimeDirs.notFoundHook)
        g_runTimeDirs.notFoundHook();
    return folder;
}

std::string GetRunTimeDir(int index)
{
    if (!IsValidIndex(index))
        return std::string();
    // This is a reference into the cache, so the assignment below fills the slot that later calls
    // read.
    std::optional<std::string>& result = g_runTimeDirs.results[static_cast<size_t>(index - 1)];
    if (!result)
        result = ResolveRunTimeDir(g_runTimeDirs.definitions[static_cast<size_t>(index - 1)]);
    return *result;
}

bool IsRunTimeDirNotFound()
{
    return g_runTimeDirs.notFound;
}

void SetRunTimeDirDef(int index, const RunTimeDirDef& definition)
{
    if (!IsValidIndex(index))
        return;
    g_runTimeDirs.definitions[static_cast<size_t>(index - 1)] = definition;
    // Clearing the cached result makes the next GetRunTimeDir resolve the new definition.
    g_runTimeDirs.results[static_cast<size_t>(index - 1)].reset();
}

void SetRunTimeDirHooks(std::function<void()> searchHook, std::function<void()> notFoundHook)
{
    g_runTimeDirs.searchHook = std::move(searchHook);
    g_runTimeDirs.notFoundHook = std::move(notFoundHook);
}

void ResetRunTimeDirs()
{
    // Assigning a fresh state empties the definitions and results, lowers the flag and drops both
    // hooks at once.
    g_runTimeDirs = RunTimeDirState();
}

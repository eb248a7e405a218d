// RunTimeDir: up to eight run-time folders of a product for the installation macros
// "<RunTimeDir_1>" to "<RunTimeDir_8>". Each is described by a definition and resolved once: looked up
// under the registry's App Paths or under a registry path, searched for on the drives as a file or a
// folder, or taken literally. A folder that cannot be found may be reported in an error box and
// through a flag.
#pragma once

#include <functional>
#include <string>

// A run-time folder definition: a delimited list whose items are read by index; "1" in a switch
// field turns that method on.
using RunTimeDirDef = std::string;

enum RunTimeDirField : int {
    kRtdAppPathOn = 0,       // look the folder up under App Paths
    kRtdAppPathExe = 1,      // executable name for App Paths
    kRtdRegPathOn = 2,       // look the folder up under a registry path
    kRtdRegPath = 3,         // registry path (a key, or a key and a value name)
    kRtdFileSearchOn = 4,    // search the drives for a file
    kRtdFileName = 5,        // file name to search for
    kRtdFileOnFixed = 6,     // search fixed drives for the file
    kRtdFileOnRemote = 7,    // search remote drives for the file
    kRtdDirSearchOn = 8,     // search the drives for a folder
    kRtdDirName = 9,         // folder name to search for
    kRtdDirOnFixed = 10,     // search fixed drives for the folder
    kRtdDirOnRemote = 11,    // search remote drives for the folder
    kRtdLiteralOn = 12,      // use a literal folder
    kRtdLiteral = 13,        // the literal folder
    kRtdShowBox = 16,        // show an error box when no folder is found
    kRtdSetFlag = 17,        // set the not-found flag when no folder is found
    kRtdHookBeforeFile = 18, // call the search hook before each file search
    kRtdHookBeforeDir = 19,  // call the search hook before each folder search
    kRtdAppPathView = 20,    // registry view for App Paths
    kRtdRegPathView = 21,    // registry view for the registry path
};

// Registry views of a definition: the program's view setting, the 32-bit view, the 64-bit view, and
// the 32-bit view first with the 64-bit view when nothing was read there. Other values count as 0.
constexpr int kRegViewSetting = 0;
constexpr int kRegView32 = 1;
constexpr int kRegView64 = 2;
constexpr int kRegView32Then64 = 3;

// Run-time folder index (1 to 8), resolved on the first call and cached, an empty result too. Any
// other index gives the empty text.
std::string GetRunTimeDir(int index);
// The folder a definition describes, without trailing "\", or empty.
std::string ResolveRunTimeDir(const RunTimeDirDef& definition);
// The folder of the program that App Paths registers under exeName (the value unquoted), or empty.
std::string GetAppPathDir(const std::string& exeName, int view);
// The value of a registry path: the default value of the key it names, else the value named by its
// last part in the key before it. A value that names an existing file (and no folder) gives the
// file's folder when that exists.
std::string GetRegPathDir(const std::string& regPath, int view);
// The full path of the first file (or folder) of that name on the drives of that type (3 fixed,
// 4 remote), or empty; the search hook is called first when callHook is set.
std::string SearchDrivesForFile(const std::string& fileName, int driveType, bool callHook);
std::string SearchDrivesForDir(const std::string& folderName, int driveType, bool callHook);
// Whether a resolution that asked for the flag found no folder.
bool IsRunTimeDirNotFound();

// Nothing in the program fills a definition or installs a hook; these are for tests.
// Definition index (1 to 8) becomes definition, unresolved.
void SetRunTimeDirDef(int index, const RunTimeDirDef& definition);
// The search hook runs before a drive search that asks for it; the not-found hook at the end of every
// resolution, found or not. Empty functions mean no hook.
void SetRunTimeDirHooks(std::function<void()> searchHook, std::function<void()> notFoundHook);
// Back to the start: no definitions, nothing resolved, the flag down, no hooks.
void ResetRunTimeDirs();

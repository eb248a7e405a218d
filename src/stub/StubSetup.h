// StubSetup: the setup run. On the main window's first tick a setup file extracts the package appended
// to its own file into the run's work folder, starts the program the package marks to start (the
// packaged setup program), waits for it and for its dialog windows, and cleans up. The update agent
// installs a downloaded update through the same ExtractAndRun.
//
// The contract with the started program: its command line carries "/TH_ID=" with the thread token
// ("_" and the stub's thread id), "/OriginExe=" with the stub's quoted path (unless the arguments hold
// one already) and, in an agent, "/AutoUpdateProg". Before the start the stub adds the global atom
// kSetupAtomPrefix + token; the program deletes it when it succeeds. While the program works on after
// its process has ended, it keeps a top-level window of class kSetupDialogClassPrefix + token open.
// The program's exit code becomes the stub's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Handles.h"

constexpr char kSetupAtomPrefix[] = "IdsxCliqypHvwbZpvvkYuRhiiqz";
constexpr char kSetupDialogClassPrefix[] = ".SDialog_Class_Name.";

// ---- The setup run -----------------------------------------------------------------------------------

// The timer handler of a setup file: kills timer 1 of window, runs the setup once, removes the work
// folder and ends the main loop. Sets the process exit code (g_ProcessExitCode: the started program's
// code, else kExitUserCancelled or kExitRunFailed) on every way out; nothing it meets, an
// exception included, leaves it.
void RunStubSetup(HWND window) noexcept;

// Extracts the package at packagePath into workFolder (or into the alternative work folder when the
// temporary drive is short of space), starts its marked program with extraParams and waits for it.
// agentName names the agent copy that the extraction writes. foreground: the main window shows during
// the extraction, the space question may be asked and the program starts shown. True only when the
// started program removed the atom. Sets the process exit code.
bool ExtractAndRun(const std::string& workFolder, const std::string& packagePath, const std::string& agentName,
                   const std::string& extraParams, bool foreground);

// True exactly when the string value "ForcePrompt" under HKCU\Software\Dorlenth\Kirvan\SpanDisk is "1".
bool ReadForcePrompt();

// Starts programPath with commandLine (whose first item is that path, quoted) and the show command; the
// path is also given as the application name, so no part of it can start another program. The process
// handle, none when the start failed; the thread handle is closed.
FileHandle StartProcess(const std::string& programPath, const std::string& commandLine, uint16_t showCmd);

// Waits until the process has ended, dispatching the thread's messages meanwhile. Returns at once for
// no handle.
void WaitProcessEnd(HANDLE process);

// Removes the first occurrence of the switch (case-sensitive) and everything after it up to the next
// "/": its value and the blanks behind it go, the blank before it stays.
std::string RemoveSwitch(const std::string& commandLine, const std::string& switchName);

// ---- Pure parts, open to the tests ---------------------------------------------------------------

// "_" and the decimal thread id.
std::string ThreadToken(DWORD threadId);

// The start specification split at its first "*": the file name before it and the start parameters
// after it, both trimmed; without "*" all of it is the file name.
struct StartSpec {
    std::string fileName;
    std::string parameters;
};
StartSpec SplitStartSpec(const std::string& spec);

// Removes every occurrence (any letter case) of the switch from the arguments, as RemoveSwitch does one.
std::string RemoveSwitchEverywhere(const std::string& arguments, const std::string& switchName);

// The started program's command line: the program's quoted path (workFolder, "\" and fileName), the
// start parameters and extraParams (the caller's "/TH_ID=" and "/AutoUpdateProg" taken out, so that
// only the stub's count), " /TH_ID=" with the token, " /OriginExe=" with the quoted ownPath unless the
// line holds "/OriginExe=" already, " /AutoUpdateProg" for an agent; then "/SpanCdLvl=" and
// "/SpanDiskFName1=" removed.
std::string BuildStartCommandLine(const std::string& workFolder, const StartSpec& spec,
                                  const std::string& extraParams, const std::string& token,
                                  const std::string& ownPath, bool isAgent);

// Whether a shortcut path from the settings file may be deleted: it ends in ".lnk" (any letter case).
bool IsShortcutPath(const std::string& path);

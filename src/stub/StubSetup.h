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
#include <string_view>

#include "Handles.h"

class TGFileInfo;

constexpr char kSetupAtomPrefix[] = "IdsxCliqypHvwbZpvvkYuRhiiqz";
constexpr char kSetupDialogClassPrefix[] = ".SDialog_Class_Name.";

// ---- The setup run -----------------------------------------------------------------------------------

// The timer handler of a setup file: kills timer 1 of window, runs the setup once, removes the work
// folder (still within the run: a close request meanwhile only cancels it) and ends the main loop.
// Sets the process exit code (g_ProcessExitCode: the started program's code, else kExitUserCancelled
// or kExitRunFailed) on every way out; nothing it meets, an exception included, leaves it.
void RunStubSetup(HWND window) noexcept;

// Extracts the package at packagePath into workFolder (or into the alternative work folder when the
// temporary drive is short of space), starts its marked program with extraParams and waits for it.
// agentName names the agent copy that the extraction writes. foreground: the main window shows during
// the extraction, the space question may be asked and the program starts shown. True only when the
// started program removed the atom. Sets the process exit code. The package's first volume is read,
// from its description to its last record, through one handle that holds it as it is
// (OpenHeldForReading): the caller's heldPackage, taken over here, or when that is null one opened here;
// it is closed once the extraction is over, before the program starts. A package that cannot be opened
// is reported in an error box with the system's reason (kExitRunFailed). The run is part of the
// caller's setup run when one is on (SetupRunScope): a close request since that began cancels it, and
// so does an agent's stop (the exit code then stays). An attempt that starts no program leaves the main
// window hidden when it found it so.
bool ExtractAndRun(const std::string& workFolder, const std::string& packagePath, const std::string& agentName,
                   const std::string& extraParams, bool foreground, FileHandle* heldPackage = nullptr);

// A hidden run: "/hide" on the command line, or the running package's silent flag.
bool IsHiddenRun();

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
std::string RemoveSwitch(const std::string& commandLine, std::string_view switchName);

// ---- Pure parts, open to the tests ---------------------------------------------------------------

// "_" and the decimal thread id.
std::string ThreadToken(DWORD threadId);

// The start entry split at its first "*": the file name before it and the start parameters
// after it, both trimmed; without "*" all of it is the file name.
struct StartSpec {
    std::string fileName;
    std::string parameters;
};
StartSpec SplitStartSpec(const std::string& spec);

// Removes every occurrence (any letter case) of the switch from the arguments, as RemoveSwitch does one.
std::string RemoveSwitchEverywhere(const std::string& arguments, std::string_view switchName);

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

// ---- Web package (StubSetup_web.cpp) -------------------------------------------------------------
//
// A web package carries no files of its own but names where its real setup file lies. The setup run
// takes that file from beside the program or from the named folder, or downloads it into the
// temporary folder, checks that it carries the running package's setup token, and runs it through
// ExtractAndRun as a plain setup file is run. A downloaded file is held without write and delete
// sharing from its creation to its extraction, one from a folder from its check on: what is checked
// and run is what was fetched. Whatever the outcome, nothing of the step stays in the
// temporary folder. Texts come from the running package's language table.

// The web branch of the setup run: writes the agent copy into the work folder when agentName is set,
// takes the program's folder as the source when the setup file lies there (unless the package says
// "no local copy"), then RunWebSetup.
void RunWebPackage(const std::string& agentName);

// The whole web step: fetch (or find) setupFileName at source, check its token, run it, remove a
// downloaded copy, report a failure in one error box. Sets the process exit code: the started
// program's, kExitUserCancelled for a declined question, an aborted download or a close request after
// the download (no box), kExitRunFailed for every other failure.
void RunWebSetup(const std::string& workFolder, const std::string& source, const std::string& setupFileName);

// True when both packages carry a well-formed setup token and the two are exactly equal (letter case
// counts). A missing or malformed token item on either side never matches.
bool SameSetupToken(const TGFileInfo& fetched, const TGFileInfo& running);

// ---- Pure parts and test hooks, open to the tests ---------------------------------------------------

// A setup file or agent name that may be joined to a folder: a name under the extraction's safe-name
// rule without any folder part.
bool IsPlainFileName(const std::string& name);

// The agent copy of a web package's own file image: cut at its stored package size S when
// 0 < S < the image's size, then the trailer's agent byte (the fifth byte from the end) set to 1.
std::string WebAgentImage(const std::string& image);

// The download question: the "s11" text with every "<SIZE>" replaced by the megabytes of sizeText
// (0 when it is no number).
std::string DownloadQuestion(const std::string& text, const std::string& sizeText);

// Whether path names an existing file other than the running program's own file.
bool IsOtherExistingFile(const std::string& path);
// Whether path names the running program's own file (letter case, short names and "." and ".." parts
// aside).
bool IsOwnProgramFile(const std::string& path);

// The download target of a web setup whose first target is another run's or its own program file:
// "_" and the process id before the file name's extension (TEMP\Setup.exe gives TEMP\Setup_1234.exe).
std::string DownloadTargetName(std::string_view target, DWORD processId);

// The connection test of the web step (TestInternetConnection unless a test sets another); null
// restores it.
using ConnectionTestFn = bool (*)(std::string& errText);
void SetWebConnectionTest(ConnectionTestFn test);

// StubSetup: the setup run (see StubSetup.h).
#include "StubSetup.h"

#include <exception>

#include "Files.h"
#include "KWriteln.h"
#include "PackX.h"
#include "ProcessViewer.h"
#include "StubGlob.h"
#include "StubSettings.h"
#include "StubUtil.h"
#include "StubWin.h"
#include "UnPack.h"
#include "Utils_cmdline.h"
#include "Utils_diag.h"
#include "Utils_msgbox.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_text.h"
#include "Win64.h"
#include "ZLibOpen.h"

namespace {

constexpr char kSpanDiskKey[] = "HKEY_CURRENT_USER\\Software\\Dorlenth\\Kirvan\\SpanDisk";
// Bounds the loops that delete a global atom: its reference count can never be that high.
constexpr int kMaxAtomDeletes = 0x10000;

// Debug line: the process id and the parts. Never throws: a line that cannot be made is dropped.
[[gnu::noinline]] void Note(std::initializer_list<std::string_view> parts) noexcept
{
    try {
        WritelnText(std::to_string(GetCurrentProcessId()) + Concat(parts));
    } catch (...) {
    }
}

// Debug line: the process id, text and a number. Never throws.
[[gnu::noinline]] void NoteNumber(const char* text, int64_t number) noexcept
{
    try {
        Note({text, std::to_string(number)});
    } catch (...) {
    }
}

// Debug line: the process id, text, the system's text of the thread's last error and the parts after
// it. Never throws.
[[gnu::noinline]] void NoteLastError(const char* text, std::initializer_list<std::string_view> after = {}) noexcept
{
    try {
        const std::string error = GetLastErrorText();
        Note({text, error, Concat(after)});
    } catch (...) {
    }
}

// A line of the debug output. Never throws.
[[gnu::noinline]] void DebugLine(const char* text) noexcept
{
    try {
        WritelnText(text);
    } catch (...) {
    }
}

// Writes the exception being handled as an exception line under method. Call only inside a catch block.
[[gnu::noinline]] void LogCurrentException(const char* method) noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        LogCaughtException(e.what(), method);
    } catch (...) {
        LogCaughtException("unknown exception", method);
    }
}

// Deletes every reference to the global atom of that name; true when none is left.
bool DeleteGlobalAtomName(const std::string& name)
{
    for (int i = 0; i < kMaxAtomDeletes; ++i) {
        const ATOM atom = GlobalFindAtomA(name.c_str());
        if (atom == 0)
            return true;
        GlobalDeleteAtom(atom);
    }
    return GlobalFindAtomA(name.c_str()) == 0;
}

// Deletes the atom when it goes, so that no atom of this run outlives it, whatever way it ends.
class AtomRemover {
public:
    explicit AtomRemover(const std::string& name) : name_(name) {}  // name must outlive the remover
    ~AtomRemover() { DeleteGlobalAtomName(name_); }
    AtomRemover(const AtomRemover&) = delete;
    AtomRemover& operator=(const AtomRemover&) = delete;

private:
    const std::string& name_;
};

// Deletes the shortcut when the update information asks for it and the settings file names one. Only a
// file ending in ".lnk" is deleted: the settings file may name any path.
void RemoveShortcut(bool wanted, const std::string& link)
{
    if (!wanted || link.empty())
        return;
    if (!IsShortcutPath(link)) {
        Note({" Not a shortcut, left in place: ", link});
        return;
    }
    if (!IsExistingFile(link))
        return;
    if (!DeleteFileA(link.c_str()))
        Note({" Shortcut not removed: ", link, " (", GetLastErrorText(), ")"});
}

// Starts the program that the start entry names from folder, waits for it and its dialogs, and tells
// whether it removed the atom. started tells whether a process ran (its exit code is then the stub's).
// Kept out of line: inlined into its one caller it makes the program larger.
[[gnu::noinline]] bool RunStartedProgram(const std::string& folder, const std::string& startSpec,
                                         const std::string& extraParams, bool foreground, bool& started)
{
    const StartSpec spec = SplitStartSpec(startSpec);
    const std::string token = ThreadToken(GetCurrentThreadId());
    const std::string atomName = kSetupAtomPrefix + token;
    const std::string programPath = SetTrailingBackslash(folder, true) + spec.fileName;
    const std::string commandLine =
        BuildStartCommandLine(folder, spec, extraParams, token, GetExeName(false), ThisIs_AutoUpdateProg);
    // The shortcuts as they were before the program (an installer) changes the settings file.
    const std::string startUpLink = GetStartUpLink();
    const std::string updateLink = GetCheckforNewUpdateLink();
    WriteLogLine(Concat({"WinExec(Vizava.exe): ", commandLine}));
    Note({" ==== WinExec(Vizava.exe) >>", commandLine, "<<"});

    // A leftover of a killed stub whose thread id came back would make a failure look like success.
    AtomRemover atomRemover(atomName);
    DeleteGlobalAtomName(atomName);
    const ATOM atom = GlobalAddAtomA(atomName.c_str());
    if (atom == 0)
        NoteLastError(" GlobalAddAtom failed: ");

    FileHandle process = StartProcess(programPath, commandLine, foreground ? SW_SHOW : SW_HIDE);
    if (!process) {
        NoteLastError(" Start failed: ", {" >>", programPath, "<<"});
        g_ProcessExitCode = kExitRunFailed;
        return false;
    }
    started = true;
    ShowWindow(MainWnd, SW_HIDE);
    WaitYielding(0, 1000);
    WaitProcessEnd(process.get());
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode))
        exitCode = kExitRunFailed;
    process.reset();
    g_ProcessExitCode = exitCode;
    NoteNumber(" ==== Vizava.exe ended, exit code ", exitCode);

    // The program may go on in a dialog window after its process ended; no time limit, it decides.
    WaitWindowGone((kSetupDialogClassPrefix + token).c_str(), nullptr);
    WaitYielding(0, 1000);

    const bool result = atom != 0 && GlobalFindAtomA(atomName.c_str()) == 0;
    Note({result ? " ==== Setup result=TRUE" : " ==== Setup result=FALSE"});
    if (result) {
        RemoveShortcut(GetRemoveStartUpShortcut(), startUpLink);
        RemoveShortcut(GetRemoveCheckForNewUpdateShortcut(), updateLink);
    }
    return result;
}

// A close request (SetupRunCancelled) or a stop (SetupRunStopped) came since the run began: the run
// stops before its program starts. The extraction's stop check.
bool IsSetupRunHalted()
{
    return SetupRunCancelled || SetupRunStopped;
}

// The exit code of a run that ends before its program starts; a stopped agent keeps its own.
void SetUnstartedExitCode(uint32_t code)
{
    if (!SetupRunStopped)
        g_ProcessExitCode = code;
}

// ExtractAndRun with its package open and held: the description, the space question, the extraction
// through that handle (closed when the extraction is over) and the start.
bool ExtractHeldAndRun(const std::string& workFolder, const std::string& packagePath, FileHandle& held,
                       const std::string& agentName, const std::string& extraParams, bool foreground,
                       bool& started)
{
    const HANDLE packageFile = held.get();
    const TGFileInfo package(packageFile);
    if (package.GetShowBusyBar())
        ShowWindow(BusyBar, SW_SHOW);
    const int charset = package.GetCharset();
    SetLabelText(StatusLabel, package.GetLangText("s1", "Extracting Files..."), package.GetFontName(),
                 package.GetFontSize(), charset);

    std::string folder = workFolder;
    if (!HasEnoughTempSpace(folder, package) && FindAltTempDrive()) {
        const std::string alt = GetAltWorkDir();
        if (!alt.empty())
            folder = alt;
    }
    DebugLine(foreground ? "========= ForegroundOp=TRUE ==========" : "========= ForegroundOp=FALSE ==========");

    // Closed or stopped since the run began (at a web package's download or check, at an update's
    // shut-down of its product), or declined at the question.
    if (IsSetupRunHalted() || (foreground && !ConfirmTempSpace(folder, package))) {
        Note({" Setup declined or cancelled before the extraction"});
        SetUnstartedExitCode(kExitUserCancelled);
        return false;
    }
    const std::string diskPrompt =
        package.GetLangText("s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
    const std::string attention = package.GetLangText("Attention", "Attention");
    const std::string buttons = package.GetLangText("BtnText", kDefaultButtonCaptions);
    if (foreground)
        ShowWindow(MainWnd, SW_SHOW);
    WaitYielding(1, 1000);

    bool checksumOk = false;
    std::string startSpec;
    try {
        ExtractPackage(packagePath, folder, agentName, checksumOk, UpdateProgressBars, diskPrompt, attention,
                       buttons, static_cast<uint8_t>(charset), ReadForcePrompt(), startSpec, packageFile);
    } catch (const EZLibError& e) {
        // A record that does not inflate is damage, as a failed checksum is.
        LogException(e, "ExtractAndRun", packagePath);
        checksumOk = false;
        startSpec.clear();
    }
    held.reset();  // the extraction is over: others may change the package again
    WaitYielding(0, 1000);

    if (!checksumOk) {
        ShowErrorBox(0,
                     package.GetLangText("s7", "Bad CRC!<P>This indicates that your setup file might be "
                                               "corrupted..."),
                     package.GetLangText("Error", "Error"), buttons, charset);
        g_ProcessExitCode = kExitRunFailed;
        return false;
    }
    if (startSpec.empty() || IsSetupRunHalted()) {
        // A cancelled disk prompt, or a close request or a stop before the start.
        const bool cancelled = IsSetupRunHalted() || ExtractionCancelledByUser();
        Note({cancelled ? " Setup cancelled by the user" : " Nothing to start (no file marked, or a file not written)"});
        SetUnstartedExitCode(cancelled ? kExitUserCancelled : kExitRunFailed);
        return false;
    }
    return RunStartedProgram(folder, startSpec, extraParams, foreground, started);
}

} // namespace

// ---- The setup run -----------------------------------------------------------------------------------

void RunStubSetup(HWND window) noexcept
{
    // From here to the start of the program every close request cancels the run, whatever step it is
    // in: the download, the waits after it, the token check, the question, the extraction. The run
    // goes on to the removal of its work folder: a close request during that removal (whose waits let
    // messages through) leaves the folder to it, and the program ends after it.
    SetupRunScope run;
    try {
        KillTimer(window, kMainTimerId);
        Note({" RunStubSetup() --- Start"});
        std::string agentName;
        if (g_OwnPackage && g_OwnPackage->GetHasAUAgent())
            agentName = g_OwnPackage->GetAgentExeName();
        if (g_OwnPackage && g_OwnPackage->GetIsWebSetup()) {
            RunWebPackage(agentName);
        } else {
            std::string packagePath = GetSwitchValue("/SpanDiskFName1", "");
            if (packagePath.empty())
                packagePath = GetExeName(false);
            ExtractAndRun(GetSetupTempDir(), packagePath, agentName, GetCmdLineArgs(), !IsHiddenRun());
        }
    } catch (...) {
        LogCurrentException("RunStubSetup");
        g_ProcessExitCode = kExitRunFailed;
    }
    try {
        RemoveSetupTempDir();
    } catch (...) {
        LogCurrentException("RunStubSetup");
    }
    NoteNumber(" RunStubSetup() --- End, exit code ", g_ProcessExitCode);
    EndMainLoop(g_ProcessExitCode);
}

bool ExtractAndRun(const std::string& workFolder, const std::string& packagePath, const std::string& agentName,
                   const std::string& extraParams, bool foreground, FileHandle* heldPackage)
{
    bool result = false;
    bool started = false;
    bool failed = false;  // by an exception
    SetupRunScope run;
    SetExtractionStopCheck(IsSetupRunHalted);
    // An attempt that starts nothing leaves the main window as it found it: a resident agent's hidden.
    const bool wasVisible = IsWindowVisible(MainWnd) != FALSE;
    try {
        FileHandle held = heldPackage ? std::move(*heldPackage) : OpenHeldForReading(packagePath);
        if (!held) {
            // Held for writing by another program, or gone: there is no description to check.
            ShowErrorBox(0, PackageOpenFailureText(packagePath, GetLastError()), "", "", 0);
            g_ProcessExitCode = kExitRunFailed;
        } else {
            result = ExtractHeldAndRun(workFolder, packagePath, held, agentName, extraParams, foreground, started);
        }
    } catch (...) {
        LogCurrentException("ExtractAndRun");
        failed = true;
    }
    if (failed) {
        result = false;
        if (!started)
            g_ProcessExitCode = kExitRunFailed;
    }
    if (!started && !wasVisible)
        ShowWindow(MainWnd, SW_HIDE);
    RemoveAltWorkDir();  // within the run, as RunStubSetup removes the work folder
    return result;
}

bool IsHiddenRun()
{
    return HasSwitch("/hide") || (g_OwnPackage && g_OwnPackage->GetSilentFlag());
}

bool ReadForcePrompt()
{
    return ReadRegString(kSpanDiskKey, "ForcePrompt", "0", IsRegistry64View()) == "1";
}

FileHandle StartProcess(const std::string& programPath, const std::string& commandLine, uint16_t showCmd)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCmd;
    PROCESS_INFORMATION info{};
    std::string line = commandLine;  // CreateProcessA may write into its command line
    if (!CreateProcessA(programPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return FileHandle();
    CloseHandle(info.hThread);
    return FileHandle(info.hProcess);
}

void WaitProcessEnd(HANDLE process)
{
    if (process == nullptr || process == INVALID_HANDLE_VALUE)
        return;
    for (;;) {
        const DWORD wait = PumpedWait(process, 500);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED)
            return;
    }
}

std::string RemoveSwitch(const std::string& commandLine, std::string_view switchName)
{
    if (switchName.empty())
        return commandLine;
    const size_t at = commandLine.find(switchName);
    if (at == std::string::npos)
        return commandLine;
    const size_t next = commandLine.find('/', at + 1);
    std::string line = commandLine;
    line.erase(at, next == std::string::npos ? std::string::npos : next - at);
    return line;
}

// ---- The process exit code ---------------------------------------------------------------------------

// ---- Pure parts ----------------------------------------------------------------------------------

std::string ThreadToken(DWORD threadId)
{
    return "_" + std::to_string(threadId);
}

StartSpec SplitStartSpec(const std::string& spec)
{
    const size_t star = spec.find('*');
    if (star == std::string::npos)
        return {TrimText(spec), ""};
    return {TrimText(spec.substr(0, star)), TrimText(spec.substr(star + 1))};
}

std::string RemoveSwitchEverywhere(const std::string& arguments, std::string_view switchName)
{
    if (switchName.empty())
        return arguments;
    const std::string name(switchName);
    std::string line = arguments;
    for (int at = PosNoCase(name, line); at > 0; at = PosNoCase(name, line)) {
        const size_t from = static_cast<size_t>(at - 1);
        const size_t next = line.find('/', from + 1);
        line.erase(from, next == std::string::npos ? std::string::npos : next - from);
    }
    return line;
}

std::string BuildStartCommandLine(const std::string& workFolder, const StartSpec& spec,
                                  const std::string& extraParams, const std::string& token,
                                  const std::string& ownPath, bool isAgent)
{
    std::string callerArgs = RemoveSwitchEverywhere(extraParams, "/TH_ID=");
    callerArgs = RemoveSwitchEverywhere(callerArgs, "/AutoUpdateProg");
    std::string params = TrimText(callerArgs);
    if (!spec.parameters.empty())
        params = TrimText(Concat({params, " ", spec.parameters}));

    std::string line = QuoteText(SetTrailingBackslash(workFolder, true) + spec.fileName);
    if (!params.empty())
        line.append(" ").append(params);
    line.append(" /TH_ID=").append(token);
    if (line.find("/OriginExe=") == std::string::npos)
        line.append(" /OriginExe=\"").append(ownPath).append("\"");
    if (isAgent)
        line += " /AutoUpdateProg";
    line = RemoveSwitch(line, "/SpanCdLvl=");
    return RemoveSwitch(line, "/SpanDiskFName1=");
}

bool IsShortcutPath(const std::string& path)
{
    return EndsWithText(".lnk", path, true);
}

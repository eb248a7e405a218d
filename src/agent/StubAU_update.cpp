// StubAU, update download and install (see StubAU_update.h).
#include "StubAU_update.h"

#include <cstring>
#include <exception>

#include "Common.h"
#include "CommUtils.h"
#include "Files.h"
#include "Handles.h"
#include "InetHTTP.h"
#include "KWriteln.h"
#include "PackX.h"
#include "ProcessViewer.h"
#include "StubGlob.h"
#include "StubSettings.h"
#include "StubWin.h"
#include "StubSetup.h"
#include "StubUtil.h"
#include "UnPack.h"
#include "Utils_diag.h"
#include "Utils_msgbox.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_text.h"

namespace {

// A local copy moves the main bar in this many steps, this far apart, when the window shows.
constexpr int kLocalCopySteps = 10;
constexpr int64_t kLocalCopyStepMs = 300;
constexpr DWORD kCopyBlockSize = 65536;
// How long the update run waits for the product to end after a termination or an unknown method.
constexpr uint32_t kProductGoneWaitMs = 1000;
// The error of a fetch that a close or a stop ended or kept from starting, as a download's abort says.
const char* const kFetchAborted = "Download Aborted";

// The most bytes a download of the kind may bring: what the update information announced for an update
// or announcement, with the check's tolerance (its size was checked against that); 0 (no limit of its
// own) for the information and for a size of 0 or less.
uint32_t MostBytesOf(uint8_t kind)
{
    const int32_t announced = kind == DownloadKind_Update   ? GetSizeOfUpdateFile()
                              : kind == DownloadKind_Inform ? GetSizeOfInformFile()
                                                            : 0;
    return announced > 0 ? static_cast<uint32_t>(announced + kSizeTolerance - 1) : 0;
}

// Whether the agent is to end without waiting for anything more: a stop with a countdown of 0 came
// outside a check or during this one (a countdown that was pending when the check began and has run
// down to 0 lets it run to its end), or the loop is told to end.
bool IsStopDue()
{
    return (StopCountdown == 0 && (!SetupRunActive || SetupRunStopped)) || MainLoopEnded;
}

// Whether a fetch of the kind is not to start (or go on): after a close since the check began or a stop
// due, and for an update or announcement also after any stop since the check began.
bool IsFetchGivenUp(uint8_t kind)
{
    return kind == DownloadKind_Info ? IsCheckClosed() || IsStopDue() : IsCheckGivenUp();
}

void Checkpoint(const char* number) noexcept
{
    AgentCheckpoint("PerformAutoUpdate-", number);
}

enum class BoxKind { Error, Attention, YesNo, OkCancel };

// A box of the kind with the settings file's caption, button texts and character set; true when the
// user chose Yes or OK.
[[gnu::noinline]] bool AgentBox(BoxKind kind, intptr_t ownerMode, const std::string& text)
{
    const std::string caption = kind == BoxKind::Error   ? GetMsgBoxError()
                                : kind == BoxKind::YesNo ? GetMsgBoxConfirm()
                                                         : GetMsgBoxAttention();
    const std::string buttons = GetMsgBoxBtnText();
    const int charset = GetMsgBoxCharSet();
    switch (kind) {
    case BoxKind::Error:
        ShowErrorBox(ownerMode, text, caption, buttons, charset);
        return false;
    case BoxKind::Attention:
        ShowAttentionBox(ownerMode, text, caption, buttons, charset, 0);
        return false;
    case BoxKind::YesNo:
        return ConfirmYesNo(ownerMode, text, caption, buttons, charset, 0);
    case BoxKind::OkCancel:
        break;
    }
    return ConfirmOkCancel(ownerMode, text, caption, buttons, charset);
}

bool OkCancelBoxAU(intptr_t ownerMode, const std::string& text)
{
    return AgentBox(BoxKind::OkCancel, ownerMode, text);
}

// Whether the fetched update carries the update token of package.
bool SameUpdateToken(const TGFileInfo& package, const TGFileInfo& fetched)
{
    return fetched.GetUpdateToken(true) == package.GetUpdateToken(true);
}

// errText: path, what failed and the system's reason for code.
[[gnu::noinline]] void SetFileError(std::string& errText, const std::string& path, const char* what, DWORD code)
{
    errText = VerbatimConcat({path, " --- Unable to ", what, " file (", GetLastErrorText(code), ")"});
}

// The location of name under base: base, separator, name.
[[gnu::noinline]] std::string LocationOf(const std::string& base, const char* separator, const std::string& name)
{
    return Concat({base, separator, name});
}

// ---- Fetched files ----

std::string AgentExeName()
{
    return g_OwnPackage ? g_OwnPackage->GetAgentExeName() : std::string();
}

// The names of the agent's own files in the program's folder: the running file, the plain agent and its
// X_ copy, the settings file, the log and (for all but the information file's own download) the update
// information file.
std::string RunningFilePath()
{
    return GetExeName(false);
}

std::vector<std::string> OwnFileNames(uint8_t kind)
{
    using PathGetter = std::string (*)();
    static const PathGetter kOwnPaths[] = {RunningFilePath, GetOriginalFilePath, GetLogFilePath};
    std::vector<std::string> names;
    for (const PathGetter path : kOwnPaths)
        names.push_back(ExtractFileName(path()));
    std::string agent = PathFileName(AgentExeName());
    if (!agent.empty()) {
        names.push_back(Concat({"X_", agent}));
        names.push_back(std::move(agent));
    }
    if (kind != DownloadKind_Info)
        names.push_back(ExtractFileName(GetInfoFilePath()));
    return names;
}

// The long form of an existing file's name (a short 8.3 name can stand for an own file); the name
// itself otherwise.
std::string LongFileName(const std::string& folder, const std::string& fileName)
{
    const std::string path = Concat({folder, fileName});
    char buffer[MAX_PATH * 2] = {};
    const DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer)
        return fileName;
    return ExtractFileName(std::string(buffer, n));
}

// Deletes a fetch's temporary file and what an HTTP download left of it (its "<temp>.<digits>" file).
void RemoveFetchTemp(const std::string& temp)
{
    if (temp.empty())
        return;
    DeleteFileA(temp.c_str());
    DeleteEarlierTempFiles(temp);
}

// The file that the last fetch of an update or announcement put in place, as it was then.
WIN32_FILE_ATTRIBUTE_DATA g_fetchedFile{};

// What tells one file at a path from another that took its place: its size and its creation and write
// times (zero when there is none); the access time and the attributes are left out.
WIN32_FILE_ATTRIBUTE_DATA FileStamp(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        data = {};
    data.dwFileAttributes = 0;
    data.ftLastAccessTime = {};
    return data;
}

bool MoveInPlace(const std::string& temp, const std::string& target, std::string& errText)
{
    if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    const DWORD code = GetLastError();
    errText = VerbatimConcat({"Unable to save ", temp, " as ", target, " (", GetLastErrorText(code), ")"});
    return false;
}

// Copies the file at source into target block by block. When show, the main bar goes through ten
// steps 300 ms apart as the copy passes each tenth. Nothing is written for an empty source (nothing
// was fetched). errText says what failed.
void CopyLocalFile(const std::string& source, const std::string& target, bool show, std::string& errText)
{
    FileHandle in = OpenForReading(source);
    const int64_t size = in ? GetFileSize64(in.get()) : -1;
    if (size < 0) {
        SetFileError(errText, source, "read", GetLastError());
        return;
    }
    if (size == 0)
        return;
    FileHandle out(CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        SetFileError(errText, target, "create", GetLastError());
        return;
    }
    const std::string noText;
    if (show)
        UpdateProgressBars(0, 0, kLocalCopySteps, 0, 1, noText);
    std::string buffer(kCopyBlockSize, '\0');
    int64_t done = 0;
    for (int step = 1; step <= kLocalCopySteps && errText.empty(); ++step) {
        const int64_t stepEnd = size * step / kLocalCopySteps;
        while (done < stepEnd) {
            PumpMessagesIfDue();
            if (IsCheckGivenUp()) {
                errText = kFetchAborted;
                break;
            }
            const DWORD want = static_cast<DWORD>(Min64(stepEnd - done, kCopyBlockSize));
            DWORD read = 0;
            if (!ReadFile(in.get(), buffer.data(), want, &read, nullptr) || read != want) {
                SetFileError(errText, source, "read", GetLastError());
                break;
            }
            DWORD code = NO_ERROR;
            if (!WriteAll(out.get(), buffer.data(), read, code)) {
                SetFileError(errText, target, "write", code);
                break;
            }
            done += read;
        }
        if (show && errText.empty()) {
            UpdateProgressBars(1, 0, 0, 0, 0, noText);
            WaitYielding(0, kLocalCopyStepMs);
        }
    }
    if (show)
        UpdateProgressBars(0, 0, 0, 0, 0, noText);
}

// The update information from a local file, held in memory as a download into memory is.
std::string ReadLocalInfo(const std::string& source, std::string& errText)
{
    std::string data = ReadFileToString(source, static_cast<int64_t>(kMaxMemoryDownload) + 1);
    if (data.size() > kMaxMemoryDownload) {
        errText = VerbatimText(TooLargeForMemory(source));
        data.clear();
    }
    return data;
}

// The update information that arrived (data, from location): true when it is one, with a [NewSetup]
// section (as the INI reader finds it in the written file) and no error page; only then, and only when
// written whole, it replaces the last good file at target. An error text that begins with "3" (a
// redirection) is dropped.
[[gnu::noinline]] bool KeepInfoFile(const std::string& data, const std::string& location, const std::string& target,
                                    std::string& errText)
{
    if (errText.empty() && !data.empty())
        errText = BuildHttp404Message("", data, location, "");
    bool ok = errText.empty() && !data.empty();
    if (ok) {
        const std::string infoTemp = Concat({target, kFetchTempSuffix});
        ok = WriteStringToFile(infoTemp, data);
        if (!ok)
            errText = VerbatimConcat({infoTemp, " --- Unable to write file"});
        else
            ok = HoldsNewSetupSection(infoTemp) && MoveInPlace(infoTemp, target, errText);
        if (!ok)
            DeleteFileA(infoTemp.c_str());
    }
    if (!errText.empty() && errText[0] == '3')
        errText.clear();
    return ok;
}

// The user hears of a wrong token: the temporary file goes, an error line and box say so.
[[gnu::noinline]] void ReportBadToken(const std::string& temp, const std::string& location)
{
    const std::string text = BuildHttp404Message(temp, "", location, "Bad Secret Token!");
    RemoveFetchTemp(temp);
    AgentLog("ERROR: ", text);
    ErrorBoxAU(0, text);
}

// A failed download: the temporary file goes, and the user hears of it when the information file asks
// for confirmation before downloading.
[[gnu::noinline]] void ReportFailedFetch(const std::string& temp, const std::string& location)
{
    RemoveFetchTemp(temp);
    // An agent that is to stop shows no box that would hold it.
    if (location.size() > 2 && GetRequestConfirmationBeforeDownload() && !IsCheckStopped()) {
        const std::string text =
            DownloadFailureText(location, IsDownloadAborted(), AgentText("s3", "File Download Aborted!"),
                                AgentText("s4", "File not Found!"), AgentText("s5", "Unable to Download File!"));
        AgentLog("ATTENTION: ", text);
        AttentionBoxAU(0, text);
    }
}

// An update or announcement that arrived at temp: true when it carries the running package's token and
// took its own name target.
bool KeepFetchedFile(const std::string& temp, const std::string& target, const std::string& location, uint8_t kind,
                     std::string& errText)
{
    bool ok = false;
    if (errText.empty()) {
        ok = g_OwnPackage && SecretTokenMatches(*g_OwnPackage, temp, kind);
        if (!ok)
            ReportBadToken(temp, location);
        else if (!MoveInPlace(temp, target, errText))
            ok = false;
        else
            g_fetchedFile = FileStamp(target);
    }
    if (!errText.empty())
        ReportFailedFetch(temp, location);
    return ok;
}

// ---- The product ----

// Returns once the product no longer runs or timeoutMs have passed, pumping meanwhile; tested once at
// least. A stop cuts what is left of the wait to kProductGoneWaitMs: a product that is ending then
// still comes back, and the agent does not wait on for one that takes its time.
void WaitProductGone(const std::string& path, uint32_t timeoutMs)
{
    int64_t deadline = PerfMilliseconds() + timeoutMs;
    bool stopped = false;
    do {
        if (!IsProductRunning(path))
            return;
        if (!stopped && IsCheckStopped()) {
            stopped = true;
            deadline = Min64(deadline, PerfMilliseconds() + kProductGoneWaitMs);
        }
        WaitYielding(0, 100);
    } while (deadline >= PerfMilliseconds());
}

// ---- The update run's steps ----

// A confirmation before a step: text (PROG_NAME replaced by programName) as a notice when forced, else
// as a question; then a pause of waitMs. False when the user declines.
[[gnu::noinline]] bool ConfirmStep(const std::string& text, const std::string& programName, bool forced,
                                   uint32_t waitMs)
{
    const std::string shown = ReplaceProgName(text, programName);
    bool proceed = true;
    if (forced)
        AttentionBoxAU(2, shown);
    else
        proceed = YesNoBoxAU(0, shown);
    WaitYielding(0, waitMs);
    return proceed;
}

// Asks before the download when the information file wants it; false when the user declines, and
// without a question once the check is given up.
bool AskBeforeDownload(const std::string& programName)
{
    if (IsCheckGivenUp())
        return false;
    if (!GetRequestConfirmationBeforeDownload() || CycleMode == 1)
        return true;
    const bool beforeInstall = GetRequestConfirmationBeforeInstall();
    const bool forced = GetRequestConfirmationBeforeDownloadForce();
    std::string text = AgentText("s11");
    text += AgentText(forced ? (beforeInstall ? "s19" : "s18") : (beforeInstall ? "s13" : "s12"));
    return ConfirmStep(text, programName, forced, 500) && !IsCheckGivenUp();
}

// Asks before the install when the information file wants it; false when the user declines, and
// without a question once the check is given up.
bool AskBeforeInstall(const std::string& programName)
{
    if (IsCheckGivenUp())
        return false;
    if (!GetRequestConfirmationBeforeInstall() || CycleMode == 1)
        return true;
    const bool forced = GetRequestConfirmationBeforeInstallForce();
    return ConfirmStep(AgentText(forced ? "s20" : "s14"), programName, forced, 100) && !IsCheckGivenUp();
}

// Deletes the fetched update when it is still the file that was fetched: a file that the setup put
// there under its name stays.
void RemoveFetchedUpdate(const std::string& updateFile)
{
    const WIN32_FILE_ATTRIBUTE_DATA now = FileStamp(updateFile);
    if (std::memcmp(&now, &g_fetchedFile, sizeof now) == 0)
        DeleteFileA(updateFile.c_str());
}

// The install with the product shut down: the update's setup program through the setup run, the work
// folder removed, the new version recorded, the update file deleted. True when the install succeeded.
bool InstallUpdate(const std::string& updateFile, FileHandle& update)
{
    const std::string extra = Concat({"/OriginalInfoFile=\"", GetInfoFilePath(), "\""});
    SetAUPhase(AUPhase_Install);
    NotifyMonitor(ntf_Install, 1);
    Checkpoint("10");
    const bool result =
        ExtractAndRun(GetSetupTempDir(), updateFile, AgentExeName(), extra, !GetBackgroundUpdate(), &update);
    // Still inside the run: a close during the removal only marks the run.
    RemoveSetupTempDir();
    NotifyMonitor(ntf_Install, 2);
    Checkpoint("11");
    if (result)
        SetVersionOriginal(GetVersionNew());
    RemoveFetchedUpdate(updateFile);
    return result;
}

bool RunAutoUpdate()
{
    Checkpoint("4");
    const std::string url = GetDownloadURL_UPDATE();
    const std::string updateName = GetNameOfUpdateFile();
    if (url.empty() || updateName.empty())
        return false;
    Checkpoint("5");
    // Part of the check's run when one is on; on its own otherwise. From here to the start of the setup
    // program a close request cancels the install and a stop keeps it from starting.
    SetupRunScope run;
    const std::string programName = GetProgramNameNew();
    if (!AskBeforeDownload(programName))
        return false;

    Checkpoint("6");
    if (!DownloadOffered(url, updateName, DownloadKind_Update))
        return false;
    const std::string updateFile = FetchedFilePath(updateName, DownloadKind_Update);
    if (!AskBeforeInstall(programName)) {
        if (IsCheckGivenUp())
            RemoveFetchedUpdate(updateFile);
        return false;
    }

    Checkpoint("7");
    // The update is held as it is from this check to the end of its extraction: what runs is what was
    // checked, whoever tries to change the file while the product is shut down.
    FileHandle update = OpenHeldForReading(updateFile);
    if (!update) {
        AgentLog({"Update not opened: ", updateFile, " (", GetLastErrorText(), ")"});
        return false;
    }
    if (!g_OwnPackage || !SameUpdateToken(*g_OwnPackage, TGFileInfo(update.get()))) {
        AgentLog("Update not as checked: ", updateFile);
        return false;
    }
    SetInstallFolders(GetTargetDir(), GetSharedDir(), GetAuxiliaryDir());
    const std::string product = ResolveProductPath(GetRunningProcess());
    const ProductShutDown shutDown = ShutDownProduct(product, GetShutDownMethod());
    Checkpoint("9");
    if (shutDown.abandoned)
        return false;

    bool result = false;
    if (IsCheckGivenUp()) {
        // Asked to stop or closed while the product was shut down: no install; the product comes back
        // as after a failed one.
        AgentLog("Install not started: the agent was stopped or closed");
        update.reset();
        RemoveFetchedUpdate(updateFile);
    } else {
        result = InstallUpdate(updateFile, update);
    }
    // Decided when the install has ended, whatever its outcome: a product that ended late, during the
    // install, still comes back; one that still runs is not started a second time.
    const bool restart = GetRestartProcess() && shutDown.state != 0 && !IsProductRunning(product);

    bool answer = true;
    if (result && (GetInformFinish() || CycleMode == 1)) {
        const std::string text = ReplaceProgName(AgentText("s16"), programName);
        if (restart)
            answer = YesNoBoxAU(1, Concat({text, AgentText("s17")}));
        else
            AttentionBoxAU(1, text);
    }
    Checkpoint("12");
    AgentNote({" ", BoolText(restart), " ", BoolText(answer), " >", product, "<"});
    if (restart && answer && !IsProductRunning(product))
        StartProduct(product);
    Checkpoint("13");
    return result;
}

} // namespace

// ---- Lines, texts and boxes --------------------------------------------------------------------------

[[gnu::noinline]] void AgentNote(std::initializer_list<std::string_view> parts) noexcept
{
    try {
        std::string line = std::to_string(GetCurrentProcessId());
        for (const std::string_view part : parts)
            line += part;
        WritelnText(line);
    } catch (...) {
    }
}

[[gnu::noinline]] void AgentNote(const char* text, std::string_view detail) noexcept
{
    AgentNote({text, detail});
}

[[gnu::noinline]] void AgentCheckpoint(const char* step, const char* number) noexcept
{
    AgentNote({" ==== ", step, number, " ===="});
}

[[gnu::noinline]] void AgentLog(std::initializer_list<std::string_view> parts) noexcept
{
    try {
        WriteLogLine(Concat(parts));
    } catch (...) {
    }
}

[[gnu::noinline]] void AgentLog(const char* text, std::string_view detail) noexcept
{
    AgentLog({text, detail});
}

[[gnu::noinline]] bool RunCaught(const char* name, bool (*step)()) noexcept
{
    try {
        return step();
    } catch (const std::exception& e) {
        LogCaughtException(e.what(), name);
    } catch (...) {
        LogCaughtException("unknown exception", name);
    }
    return false;
}

[[gnu::noinline]] std::string AgentText(const char* id, const char* def)
{
    return GetAutoUpdateText(id, def);
}

void ErrorBoxAU(intptr_t ownerMode, const std::string& text)
{
    AgentBox(BoxKind::Error, ownerMode, text);
}

void AttentionBoxAU(intptr_t ownerMode, const std::string& text)
{
    AgentBox(BoxKind::Attention, ownerMode, text);
}

bool YesNoBoxAU(intptr_t ownerMode, const std::string& text)
{
    return AgentBox(BoxKind::YesNo, ownerMode, text);
}

// ---- Downloads ----------------------------------------------------------------------------------------

void ShowDownloadLabel(uint8_t kind)
{
    static const char* const kLabels[3][2] = {{"s31", "Downloading INFO File..."},
                                              {"s32", "Downloading UPDATE File..."},
                                              {"s33", "Downloading INFORM File..."}};
    std::string text;
    if (kind >= DownloadKind_Info && kind <= DownloadKind_Inform)
        text = AgentText(kLabels[kind - 1][0], kLabels[kind - 1][1]);
    SetLabelText(StatusLabel, text, GetMsgBoxFontName(), GetMsgBoxFontSize(), GetMsgBoxCharSet());
}

std::string FetchedFilePath(const std::string& name, uint8_t kind)
{
    // An update's or announcement's name comes over plain HTTP: only a plain file name is taken.
    if (kind != DownloadKind_Info && !IsPlainFileName(name))
        return "";
    const std::string fileName = PathFileName(name);
    const std::vector<std::string> own = OwnFileNames(kind);
    const std::string folder = GetExeDir(true);
    if (IsRefusedFetchName(fileName, own) || IsRefusedFetchName(LongFileName(folder, fileName), own))
        return "";
    std::string path = Concat({folder, fileName});
    // An update or announcement replaces nothing but an earlier fetch of its kind: any other file or
    // folder of that name (the product's program, a library, its settings) keeps its place.
    if (kind != DownloadKind_Info && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !(g_OwnPackage && SecretTokenMatches(*g_OwnPackage, path, kind)))
        return "";
    return path;
}

bool DownloadFileAU(const std::string& baseUrl, const std::string& fileName, uint8_t kind, std::string& errText)
{
    errText.clear();
    bool ok = false;
    std::string data;
    const std::string name = PathFileName(fileName);
    // Only CheckTestMode changes TestModeURL, and no step that downloads reaches it.
    const std::string& base = TestMode ? TestModeURL : baseUrl;
    std::string location = LocationOf(base, "\\", name);
    AgentNote(" DownloadFileAU: ", location);
    AgentLog("TestMode=", BoolText(TestMode));
    AgentLog("Download START: ", location);

    const bool show = kind == DownloadKind_Update && GetRequestConfirmationBeforeDownload() && CycleMode != 1;
    if (show)
        ShowWindow(MainWnd, SW_SHOW);
    ShowDownloadLabel(kind);

    const bool toFile = kind == DownloadKind_Update || kind == DownloadKind_Inform;
    const std::string target = FetchedFilePath(fileName, kind);
    const std::string temp = toFile && !target.empty() ? Concat({target, kFetchTempSuffix}) : std::string();
    if (target.empty()) {
        errText = VerbatimConcat({name, " --- Refused as a local file name"});
        AgentLog("Refused file name: ", fileName);
    } else if (IsFetchGivenUp(kind)) {
        errText = kFetchAborted;
    } else if (IsExistingFile(location)) {
        if (toFile)
            CopyLocalFile(location, temp, show, errText);
        else
            data = ReadLocalInfo(location, errText);
    } else if (!TestMode && IsInternetConnected()) {
        WaitYielding(0, 500);
        location = LocationOf(base, "/", name);
        // A close or stop during the wait is not erased by clearing the abort flag: nothing is fetched.
        if (IsFetchGivenUp(kind)) {
            errText = kFetchAborted;
        } else {
            SetDownloadAbort(false);
            CreateGlobalProgBar();
            HTTP_DownloadFile(CycleMode == 1 ? MainWnd : nullptr, location, temp, data, StubProgBar, errText,
                              MostBytesOf(kind));
        }
        WaitYielding(0, 500);
    }
    if (show)
        ShowWindow(MainWnd, SW_HIDE);
    AgentLog("Download END:   ", location);

    if (kind == DownloadKind_Info)
        ok = KeepInfoFile(data, location, target, errText);
    else if (toFile)
        ok = KeepFetchedFile(temp, target, location, kind, errText);
    return ok;
}

[[gnu::noinline]] bool DownloadOffered(const std::string& url, const std::string& name, uint8_t kind)
{
    SetAUPhase(AUPhase_UpdateDownload);
    NotifyMonitor(ntf_UpdateDownload, 1);
    std::string errText;
    const bool ok = DownloadFileAU(url, name, kind, errText);
    NotifyMonitor(ntf_UpdateDownload, 2);
    return ok;
}

std::string ReadAnnouncementFile(const std::string& path)
{
    std::string text = ReadFileToString(path, static_cast<int64_t>(kMaxMemoryDownload) + 1);
    if (text.size() > kMaxMemoryDownload)
        text.clear();
    return text;
}

bool SecretTokenMatches(const TGFileInfo& package, const std::string& path, uint8_t kind)
{
    if (path.empty() || !IsExistingFile(path))
        return false;
    if (kind == DownloadKind_Update)
        return SameUpdateToken(package, TGFileInfo(path));
    if (kind == DownloadKind_Inform) {
        std::string token, rest;
        ParseInformRecord(ReadAnnouncementFile(path), token, rest);
        return token == package.GetUpdateToken(true);
    }
    return false;
}

// ---- The update run ------------------------------------------------------------------------------------

bool PerformAutoUpdate()
{
    AgentLog("PerformAutoUpdate() - START");
    const bool result = RunCaught("PerformAutoUpdate", RunAutoUpdate);
    AgentLog("PerformAutoUpdate() - END    Result=", BoolText(result));
    return result;
}

std::string ResolveProductPath(const std::string& runningProcess)
{
    const std::string expanded = ExpandMacros(runningProcess, "\\", true, true, true);
    std::string path = ProductPathFrom(expanded, GetExeDir(true));
    if (!path.empty()) {
        char buffer[MAX_PATH * 2] = {};
        const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
        path = n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
    }
    if (path.empty() || !IsExistingFile(path)) {
        AgentLog("RunningProcess is no local program, left alone: ", expanded);
        return "";
    }
    return path;
}

bool IsProductRunning(const std::string& path)
{
    return !path.empty() && FindPidInProcessList(path, true, false) != 0;
}

ProductShutDown ShutDownProduct(const std::string& path, const std::string& method, uint32_t closeWaitMs)
{
    ProductShutDown result;
    result.state = IsProductRunning(path) ? 1 : 0;
    AgentLog({"Shut Down Process() - START  (", path, ")  Method: ", method});
    // Once the check is given up the product is left as it runs: the install will not start.
    const ShutDownMethod how =
        path.empty() || IsCheckGivenUp() ? ShutDownMethod::DontShutDown : ParseShutDownMethod(method);
    if (how == ShutDownMethod::MessageBox) {
        const std::string text = ReplaceProgName(AgentText("s15"), ExtractFileName(path));
        AgentNote({" s1=", text, "<"});
        // A stop or a close since the check began ends the asking (a stop closes the box).
        while (IsProductRunning(path) && !IsCheckGivenUp()) {
            if (!OkCancelBoxAU(0, text)) {
                result.abandoned = !IsCheckStopped();
                break;
            }
        }
    }
    Checkpoint("8");
    if (how == ShutDownMethod::Close)
        CloseExe(path, true, 0);
    else if (how == ShutDownMethod::Quit)
        QuitExe(path, true);
    else if (how == ShutDownMethod::Terminate)
        KillExe(path, true);
    // A program asked to close or quit may take its time (saving, cleaning up): it is waited for.
    const bool asked = how == ShutDownMethod::Close || how == ShutDownMethod::Quit;
    if (how != ShutDownMethod::DontShutDown && !result.abandoned)
        WaitProductGone(path, asked ? closeWaitMs : kProductGoneWaitMs);
    AgentLog("Shut Down Process() - END");
    if (result.state == 1 && !IsProductRunning(path))
        result.state = 2;
    return result;
}

bool StartProduct(const std::string& path)
{
    if (path.empty())
        return false;
    const FileHandle process = StartProcess(path, QuoteText(path), SW_SHOW);
    if (!process)
        AgentNote({" Product start failed: ", GetLastErrorText(), " >", path, "<"});
    return static_cast<bool>(process);
}

// ---- The agent's restart -----------------------------------------------------------------------------

bool IsStopAsked()
{
    // A countdown set (also one due now), or the loop told to end, as a stop due in this very tick does.
    return StopCountdown >= 0 || MainLoopEnded;
}

bool IsCheckClosed()
{
    return SetupRunActive && SetupRunCancelled;
}

bool IsCheckStopped()
{
    return IsRunStopped();
}

bool IsCheckGivenUp()
{
    return IsCheckClosed() || IsCheckStopped();
}

namespace {

// The fresh agent that ReStartAutoUpdateExe started, until this one ends: a stop that reaches this
// agent meanwhile ends it too.
FileHandle g_Successor;

// Ends the successor, which still waits (its "/WAIT=10") before it makes its copy: it leaves nothing
// behind.
void EndSuccessor()
{
    AgentLog(".. Stop asked: successor ended");
    TerminateProcess(g_Successor.get(), kKilledExitCode);
    g_Successor.reset();
}

// Takes every message waiting for this thread (sent ones are handled on the way) and keeps a stop among
// the posted ones, also one posted to the main window before it was destroyed.
void TakeQueuedStops()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == wm_ShutDown)
            StopCountdown = static_cast<int32_t>(msg.wParam);
        else if (msg.message == wm_AgentMsg && msg.wParam == AU_SetStopCountdown)
            StopCountdown = static_cast<int32_t>(msg.lParam);
    }
}

} // namespace

void ReStartAutoUpdateExe()
{
    AgentLog(".. ReStartAutoUpdateExe() - Start");
    // A stop asked for is never undone: the agent then ends without a successor.
    if (!IsStopAsked()) {
        const std::string agentPath = Concat({GetExeDir(true), AgentExeName()});
        const std::string command = AgentRestartCommand(agentPath, BuildTransientList());
        AgentLog(".. WinExec - ", command);
        // From before the successor's start, a stop that reaches this agent also reaches the successor.
        HoldAgentStopEvent();
        g_Successor = StartProcess(agentPath, command, SW_HIDE);
        if (!g_Successor) {
            // Without a successor the product would be left without its agent: this one stays.
            AgentLog(".. Start failed: ", GetLastErrorText());
        } else {
            WaitYielding(0, 1000);
            if (IsStopAsked()) {
                EndSuccessor();
            } else {
                AgentLog(".. PostMessage(WM_DESTROY)");
                PostMessageA(MainWnd, WM_DESTROY, 0, 0);
            }
        }
    }
    AgentLog(".. ReStartAutoUpdateExe() - End");
}

void EndSuccessorOnStop()
{
    if (!g_Successor)
        return;
    // Messages posted before the window's destruction are taken; after it, a stop can no longer be
    // delivered, so its sender learns that it did not arrive.
    TakeQueuedStops();
    DestroyWindow(MainWnd);
    TakeQueuedStops();
    if (StopCountdown >= 0) {
        SignalAgentStop(false);
        EndSuccessor();
    }
}

// ---- Pure parts ----------------------------------------------------------------------------------

bool IsRefusedFetchName(const std::string& fileName, const std::vector<std::string>& ownNames)
{
    if (!IsSafeTargetName(fileName))
        return true;
    const std::string name = UpperText(fileName);
    const std::string temp = UpperText(Concat({fileName, kFetchTempSuffix}));
    for (const std::string& own : ownNames) {
        const std::string ownUpper = UpperText(own);
        if (!own.empty() && (ownUpper == name || ownUpper == temp))
            return true;
    }
    return false;
}

bool HoldsNewSetupSection(const std::string& path)
{
    return HasIniSection(path, "NewSetup");
}

ShutDownMethod ParseShutDownMethod(const std::string& text)
{
    static const struct {
        const char* text;
        ShutDownMethod method;
    } kMethods[] = {{"Issue a Message Box", ShutDownMethod::MessageBox},
                    {"Using WM_CLOSE", ShutDownMethod::Close},
                    {"Using WM_QUIT", ShutDownMethod::Quit},
                    {"Using Terminate Process", ShutDownMethod::Terminate},
                    {"Don't Shut Down", ShutDownMethod::DontShutDown}};
    for (const auto& entry : kMethods)
        if (text == entry.text)
            return entry.method;
    return ShutDownMethod::Other;
}

std::string ProductPathFrom(const std::string& expanded, const std::string& programFolder)
{
    std::string path = TrimText(expanded);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = TrimText(path.substr(1, path.size() - 2));
    if (path.empty() || !EndsWithText(".exe", path, true))
        return "";
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 32 || std::strchr("\"<>|?*", c) != nullptr)
            return "";
    path = ReplaceChar(path, '/', '\\');
    const bool bare = path.find_first_of("\\:") == std::string::npos;
    if (bare)
        return Concat({programFolder, path});
    const char drive = UpperChar(path[0]);
    const bool drivePath = path.size() > 3 && drive >= 'A' && drive <= 'Z' && path[1] == ':' && path[2] == '\\';
    if (!drivePath || path.find(':', 2) != std::string::npos)
        return "";
    return path;
}

std::string ReplaceProgName(const std::string& text, const std::string& name)
{
    return ReplaceAll(text, "PROG_NAME", VerbatimText(name));
}

std::string DownloadFailureText(const std::string& location, bool aborted, const std::string& s3,
                                const std::string& s4, const std::string& s5)
{
    if (aborted)
        return s3;
    const bool driveOrUnc = (location.size() > 1 && location[1] == ':') || location.compare(0, 2, "\\\\") == 0;
    return VerbatimText(location).append("<P><P>").append(driveOrUnc ? s4 : s5);
}

std::string AgentRestartCommand(const std::string& agentPath, const std::string& transientList)
{
    return Concat({QuoteText(agentPath), " /_ZZ=99 /WAIT=10 /TRANSIENT=", transientList});
}

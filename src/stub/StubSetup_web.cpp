// StubSetup, web package: the setup run of a web package (see StubSetup.h).
#include "StubSetup.h"

#include "CommUtils.h"
#include "Files.h"
#include "InetHTTP.h"
#include "KWriteln.h"
#include "PackX.h"
#include "StubGlob.h"
#include "StubUtil.h"
#include "UnPack.h"
#include "Utils_cmdline.h"
#include "Utils_diag.h"
#include "Utils_msgbox.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"

namespace {

const char* const kDownloadingText = "Downloading File...";
const char* const kDownloadQuestion =
    "<b>INTERNET DOWNLOAD</b><p><p>Kirvan will download the Setup File from the Internet...<p>Please make sure "
    "your Internet connection is properly set.<p><p>Continue with Setup?<p><P>Size: <SIZE> MB<P>";
const char* const kNoConnectionText = "No valid Internet Connection.<p>Can not Download File!";
const char* const kBadTokenText = "Bad Secret Token!";
// errText of a declined download or of a run closed after its download: the run ends without a box.
const char* const kDeclined = "!";

ConnectionTestFn g_ConnectionTest = nullptr;

// A debug line: the process id, a blank and the parts. Never throws: a line that cannot be made is
// dropped.
[[gnu::noinline]] void WebLog(std::initializer_list<std::string_view> parts) noexcept
{
    try {
        std::string line = Concat({DecimalText(GetCurrentProcessId()), " "});
        for (const std::string_view part : parts)
            line += part;
        WritelnText(line);
    } catch (...) {
    }
}

// A debug line: the process id, a blank, text, subject and the system's text of the thread's last
// error in brackets. Never throws.
[[gnu::noinline]] void WebLogLastError(const char* text, std::string_view subject) noexcept
{
    try {
        const std::string error = GetLastErrorText();
        WebLog({text, subject, " (", error, ")"});
    } catch (...) {
    }
}

// The package description of the running program; empty, the one given, outside the program body's
// span.
const TGFileInfo& RunningPackage(const TGFileInfo& empty)
{
    return g_OwnPackage ? *g_OwnPackage : empty;
}

bool TestConnection(std::string& errText)
{
    return g_ConnectionTest ? g_ConnectionTest(errText) : TestInternetConnection(errText);
}

// The full path with long names, for comparing two paths to one file.
std::string FullLongPath(const std::string& path)
{
    char buffer[MAX_PATH * 4];
    std::string result = path;
    DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    if (n > 0 && n < sizeof buffer)
        result.assign(buffer, n);
    n = GetLongPathNameA(result.c_str(), buffer, sizeof buffer);
    if (n > 0 && n < sizeof buffer)
        result.assign(buffer, n);
    return result;
}

// Removes the download target and every partial temporary file of a download to it when it goes, so
// that nothing of the step stays in the temporary folder, whatever way the step ends.
class DownloadCleanup {
public:
    DownloadCleanup() = default;
    ~DownloadCleanup() { RemoveNow(); }
    DownloadCleanup(const DownloadCleanup&) = delete;
    DownloadCleanup& operator=(const DownloadCleanup&) = delete;

    void Watch(const std::string& target) { target_ = target; }

    void RemoveNow()
    {
        if (target_.empty())
            return;
        if (IsExistingFile(target_) && !DeleteFileA(target_.c_str()))
            WebLogLastError("Not removed: ", target_);
        DeleteEarlierTempFiles(target_);
        target_.clear();
    }

private:
    std::string target_;
};

// Deletes what lies at the download target before the download, so that only the file just fetched
// can ever be checked and run. The system's error code when something is there and cannot be deleted
// (a folder of that name counts as access denied), else NO_ERROR.
DWORD ClearDownloadTarget(const std::string& target)
{
    DeleteEarlierTempFiles(target);
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NO_ERROR;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_ACCESS_DENIED;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileA(target.c_str()) ? NO_ERROR : GetLastError();
}

// Chooses and clears the download target, which starts as TEMP + the setup file's name. The program's
// own file is never the target, nor a file that another process holds (another web setup that checked
// the setup file it fetched there and extracts it): DownloadTargetName is taken then. False (with
// errText) when the target cannot be cleared.
bool ChooseDownloadTarget(std::string& target, std::string& errText)
{
    DWORD error = ERROR_SHARING_VIOLATION;
    if (!IsOwnProgramFile(target))
        error = ClearDownloadTarget(target);
    if (error == ERROR_SHARING_VIOLATION) {
        target = DownloadTargetName(target, GetCurrentProcessId());
        error = ClearDownloadTarget(target);
    }
    if (error != NO_ERROR)
        errText = VerbatimConcat({"Unable to delete ", target, " (", GetLastErrorText(error), ")"});
    return error == NO_ERROR;
}

// The download half of the web step: asks, tests the connection, downloads into target, which held
// receives, held since its creation. errText stays empty on success; aborted tells whether the abort
// flag ended the download.
void FetchSetupFile(const TGFileInfo& running, bool hidden, const std::string& url, std::string& target,
                    DownloadCleanup& cleanup, std::string& errText, bool& aborted, FileHandle& held)
{
    const int charset = running.GetCharset();
    SetLabelText(StatusLabel, running.GetLangText("s10", kDownloadingText), running.GetFontName(),
                 running.GetFontSize(), charset);
    if (running.GetConfirmDownload() && !hidden) {
        const std::string question =
            DownloadQuestion(running.GetLangText("s11", kDownloadQuestion), running.GetSetupFileSize());
        if (!ConfirmYesNo(0, question, running.GetLangText("Confirm", "Confirm"),
                          running.GetLangText("BtnText", kDefaultButtonCaptions), charset, 0))
            errText = kDeclined;
    }
    // Tested whatever the answer: offline, the declined download becomes this error.
    std::string connectionError;
    if (!TestConnection(connectionError)) {
        errText = running.GetLangText("s12", kNoConnectionText);
        if (!connectionError.empty())
            errText.append("<P><P>").append(connectionError);
    }
    // A close before the download (at the question) cancels the run: the download does not start,
    // as clearing the abort flag that the close set would let it run.
    if (SetupRunCancelled)
        errText = kDeclined;
    SetDownloadAbort(false);
    const HWND window = hidden ? nullptr : MainWnd;
    CreateGlobalProgBar();
    if (errText.empty() && ChooseDownloadTarget(target, errText)) {
        cleanup.Watch(target);
        // The package's size of its setup file, when it gives one, is the most the download may bring.
        const int64_t size = TextToInt64Def(running.GetSetupFileSize(), 0);
        HTTP_DownloadHeldFile(window, url, target, StubProgBar, errText,
                              size > 0 && size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0, held);
        aborted = !errText.empty() && IsDownloadAborted();
    }
    WaitYielding(0, 300);
    UpdateProgressBars(0, 0, 10, 0, 1, "");
    WaitYielding(0, 700);
}

} // namespace

void RunWebPackage(const std::string& agentName)
{
    const TGFileInfo none(nullptr);
    const TGFileInfo& running = RunningPackage(none);
    const std::string workFolder = GetSetupTempDir();
    if (!agentName.empty()) {
        const std::string name = PathFileName(agentName);
        const std::string path = SetTrailingBackslash(workFolder, true) + name;
        if (!IsPlainFileName(name)) {
            WebLog({"No AU-Agent: not a plain file name: ", agentName});
        } else {
            const std::string own = GetExeName(false);
            uint32_t ownDate = 0;
            if (const FileHandle file = OpenForReading(own))
                ownDate = GetFileDosDate(file.get());
            const std::string image = ReadFileToString(own);
            if (image.empty() || !WriteStringToFile(path, WebAgentImage(image), ownDate))
                WebLogLastError("AU-Agent not written: ", path);
            else
                WebLog({"New AU-Agent: ", path});
        }
    }

    const std::string setupFileName = running.GetSetupFileName();
    std::string source = running.GetSetupSourceURL();
    if (!running.GetNoLocalCopy() && IsPlainFileName(setupFileName) &&
        IsOtherExistingFile(GetExeDir(true) + setupFileName))
        source = GetExeDir(false);
    RunWebSetup(workFolder, source, setupFileName);
}

void RunWebSetup(const std::string& workFolder, const std::string& source, const std::string& setupFileName)
{
    WebLog({"RunWebSetup() --- Start: ", source, " >> ", setupFileName});
    const TGFileInfo none(nullptr);
    const TGFileInfo& running = RunningPackage(none);
    const bool hidden = IsHiddenRun();
    const std::string url = Concat({source, "/", setupFileName});
    std::string errText;
    bool aborted = false;
    std::string setupFile;
    DownloadCleanup cleanup;
    // The setup file, held without write and delete sharing from its download's start (or from its
    // check, when taken from a folder) to its extraction: what is checked and run is what was fetched.
    FileHandle package;

    // The name is joined to folders, and a download target is deleted: it must not lead out of them.
    if (!IsPlainFileName(setupFileName)) {
        errText = VerbatimConcat({"Invalid setup file name: ", setupFileName});
    } else {
        // An empty source names no folder (not the root of the current drive).
        const std::string local = source.empty() ? std::string() : SetTrailingBackslash(source, true) + setupFileName;
        if (!local.empty() && IsOtherExistingFile(local)) {
            setupFile = local;
        } else {
            setupFile = GetTempDir(true) + setupFileName;
            FetchSetupFile(running, hidden, url, setupFile, cleanup, errText, aborted, package);
        }
    }

    // A close request in the waits after the download cancels as one during it does.
    if (errText.empty() && SetupRunCancelled)
        errText = kDeclined;
    if (errText.empty()) {
        // The token is checked through the handle that the extraction reads.
        if (!package)
            package = OpenHeldForReading(setupFile);
        if (!package)
            errText = PackageOpenFailureText(setupFile, GetLastError());
        else if (!SameSetupToken(TGFileInfo(package.get()), running))
            errText = BuildHttp404Message(setupFile, "", url, kBadTokenText);
        else
            ExtractAndRun(workFolder, setupFile, "", GetCmdLineArgs(), !hidden, &package);
    }

    if (errText == kDeclined) {
        g_ProcessExitCode = kExitUserCancelled;
    } else if (!errText.empty()) {
        WebLog({"RunWebSetup(): ", errText});
        g_ProcessExitCode = aborted ? kExitUserCancelled : kExitRunFailed;
    }
    // The downloaded copy goes before the box, so that nothing is left when the user walks away.
    package.reset();
    cleanup.RemoveNow();
    if (!errText.empty() && errText != kDeclined)
        ShowErrorBox(0, errText, running.GetLangText("Error", "Error"),
                     running.GetLangText("BtnText", kDefaultButtonCaptions), running.GetCharset());
    WebLog({"RunWebSetup() --- End, exit code ", DecimalText(g_ProcessExitCode)});
}

bool SameSetupToken(const TGFileInfo& fetched, const TGFileInfo& running)
{
    std::string fetchedToken, runningToken;
    return TryDescrambleToken(fetched.GetSetupToken(false), fetchedToken) &&
           TryDescrambleToken(running.GetSetupToken(false), runningToken) && fetchedToken == runningToken;
}

// ---- Pure parts and test hooks ------------------------------------------------------------------

bool IsPlainFileName(const std::string& name)
{
    return name.find_first_of("\\/") == std::string::npos && IsSafeTargetName(name);
}

std::string WebAgentImage(const std::string& image)
{
    std::string copy = image;
    const int64_t stored = GetStoredSizeFromImage(image);
    if (stored > 0 && stored < static_cast<int64_t>(image.size()))
        copy.resize(static_cast<size_t>(stored));
    if (copy.size() >= 6)
        copy[copy.size() - 5] = 1;
    return copy;
}

std::string DownloadQuestion(const std::string& text, const std::string& sizeText)
{
    return ReplaceAll(text, "<SIZE>", FormatMegabytes(static_cast<double>(TextToInt64Def(sizeText, 0))));
}

bool IsOtherExistingFile(const std::string& path)
{
    return IsExistingFile(path) && !IsOwnProgramFile(path);
}

bool IsOwnProgramFile(const std::string& path)
{
    return UpperText(FullLongPath(path)) == UpperText(FullLongPath(GetExeName(false)));
}

std::string DownloadTargetName(std::string_view target, DWORD processId)
{
    size_t dot = target.rfind('.');
    if (dot == std::string_view::npos || dot < target.find_last_of("\\/:") + 1)
        dot = target.size();
    return Concat({target.substr(0, dot), "_", DecimalText(processId), target.substr(dot)});
}

void SetWebConnectionTest(ConnectionTestFn test)
{
    g_ConnectionTest = test;
}

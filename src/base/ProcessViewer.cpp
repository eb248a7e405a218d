// ProcessViewer: process finder and closer (see ProcessViewer.h).
#include "ProcessViewer.h"

#include <algorithm>

#include "ExecPipe.h"
#include "Handles.h"
#include "Process.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_os.h"
#include "Utils_paths.h"
#include "Utils_text.h"
#include "Utils_window.h"

namespace {

constexpr DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION, Vista and later
constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410
constexpr DWORD kImagePathSize = 1024;
constexpr DWORD kIdListStep = 1024;            // bytes
constexpr DWORD kIdListMax = 16 * 1024 * 1024;  // bytes; no system lists that many processes
constexpr WPARAM kCloseWParam = 15;
constexpr LPARAM kCloseLParam = 255;

// ---- Optional system functions, bound by name on first use and kept for the process's life ----

using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using GetModuleFileNameExFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);
using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);

struct PsApiProcs {
    EnumProcessesFn enumProcesses = nullptr;
    GetModuleFileNameExFn moduleFileName = nullptr;
};

// PsAPI from the system folder; the library stays loaded.
const PsApiProcs& BoundPsApi()
{
    // The lambda runs once, on the first call; C++ makes that first initialization of a
    // function-local static happen exactly once, even with several threads. Either field may stay
    // nullptr, and each user checks the field it needs.
    static const PsApiProcs g_procs = [] {
        PsApiProcs procs;
        void* module = nullptr;
        procs.enumProcesses = reinterpret_cast<EnumProcessesFn>(LoadDllProc("PSAPI.dll", "EnumProcesses", module));
        // GetModuleFileNameExA is looked up only in the module that LoadDllProc reports. When it
        // reports none, moduleFileName stays nullptr and ImagePathByPsApi gives an empty path.
        if (module)
            procs.moduleFileName = reinterpret_cast<GetModuleFileNameExFn>(
                GetProcAddress(static_cast<HMODULE>(module), "GetModuleFileNameExA"));
        return procs;
    }();
    return g_procs;
}

FARPROC KernelProc(const char* name)
{
    // GetModuleHandleA takes no reference on the module, so nothing here has to be freed.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? GetProcAddress(kernel, name) : nullptr;
}

QueryFullProcessImageNameFn BoundQueryImageName()
{
    // Bound once for the process's life. It is nullptr where kernel32 has no such export, and
    // ImagePathByQuery then gives an empty path.
    static const auto g_fn = reinterpret_cast<QueryFullProcessImageNameFn>(KernelProc("QueryFullProcessImageNameA"));
    return g_fn;
}

std::string g_tasklistProgram;  // set by tests only

// ---- Names ------------------------------------------------------------------------------------

std::string NormalizeName(const std::string& exeName)
{
    return UnquoteText(exeName, true);
}

bool HasFolder(const std::string& name)
{
    // A backslash or a drive colon marks a path. "C:app.exe" counts as one; a name with only
    // forward slashes does not.
    return name.find_first_of("\\:") != std::string::npos;
}

// The 8.3 form of an existing file's path; empty when it has none.
std::string ShortPathOf(const std::string& path)
{
    if (path.empty())
        return std::string();
    char buffer[kImagePathSize];
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    // A return of 0 is a failure. A return at or above the buffer size is the size the path would
    // need, so a path too long for the buffer also gives empty.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// The long form of an existing file's path; the path itself when it has none.
std::string LongPathOf(const std::string& path)
{
    char buffer[kImagePathSize];
    const DWORD n = !path.empty() ? GetLongPathNameA(path.c_str(), buffer, sizeof buffer) : 0;
    // A failed lookup keeps the path as given, so a name of a file that does not exist passes
    // through unchanged.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

// The file name under which process lists show the program: that of the long form, so that a short
// path finds it too.
std::string ListedFileName(const std::string& name)
{
    // For example, "C:\PROGRA~1\App\APP~1.EXE" of an existing file becomes "C:\Program
    // Files\App\Application.exe" and then "Application.exe", the form that process lists and
    // tasklist show.
    return ExtractFileName(LongPathOf(name));
}

// The name searched for, compared with process names as they are and by their short forms.
class NameMatcher {
public:
    // The short form of the searched name is computed once. Each ShortEquals call still converts
    // its candidate, which costs one file-system lookup per process tested.
    explicit NameMatcher(const std::string& name) : name_(name), shortName_(ShortPathOf(name)) {}
    bool Equals(const std::string& candidate) const { return SameTrimmedText(name_, candidate); }
    bool ShortEquals(const std::string& candidate) const
    {
        // A name without a short form matches no short form.
        return !shortName_.empty() && !candidate.empty() &&
               SameTrimmedText(shortName_, ShortPathOf(candidate));
    }
    bool Matches(const std::string& candidate) const { return Equals(candidate) || ShortEquals(candidate); }
    // A process's image path: the path itself, its file name unless fullPathOnly, or its short form.
    bool MatchesImage(const std::string& path, bool fullPathOnly) const
    {
        // With name "app.exe" and path "C:\x\app.exe", the full-path test fails and the file-name
        // test succeeds. With fullPathOnly only the full path or the short forms can match.
        return Equals(path) || (!fullPathOnly && Equals(ExtractFileName(path))) || ShortEquals(path);
    }

private:
    std::string name_;
    std::string shortName_;
};

// ---- Image paths and process lists --------------------------------------------------------------

std::string ImagePathByQuery(DWORD pid)
{
    QueryFullProcessImageNameFn query = BoundQueryImageName();
    if (!query)
        return std::string();
    // This asks for the limited query right only, so processes that refuse the broader PsAPI
    // rights can still be read.
    FileHandle process(OpenProcess(kQueryLimited, FALSE, pid));
    if (!process)
        return std::string();
    char buffer[kImagePathSize];
    // Passed in as the buffer size. On success the function writes back the number of characters,
    // without the terminating zero.
    DWORD size = sizeof buffer;
    if (!query(process.get(), 0, buffer, &size) || size >= sizeof buffer)
        return std::string();
    return std::string(buffer, size);
}

std::string ImagePathByPsApi(DWORD pid)
{
    const PsApiProcs& psapi = BoundPsApi();
    if (!psapi.moduleFileName)
        return std::string();
    FileHandle process(OpenProcess(kQueryAndRead, FALSE, pid));
    if (!process)
        return std::string();
    char buffer[kImagePathSize];
    // A nullptr module names the process's executable. A return equal to the buffer size means a
    // truncated path, which is rejected.
    const DWORD n = psapi.moduleFileName(process.get(), nullptr, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

struct ProcessEntry {
    std::string name;
    DWORD pid;
};

std::string SpecialProcessName(DWORD pid)
{
    if (pid == 0)
        return "System Idle Process";
    // Ids 0, 2 (OS flag NT) and 8 (OS flag 2000) are named here instead of through an image-path
    // lookup. PsApiEntries drops every id whose name comes out empty.
    if ((pid == 2 && GetOSFlags() == kOsFlagNT) || (pid == 8 && GetOSFlags() == kOsFlag2000))
        return "System Process";
    return std::string();
}

std::vector<ProcessEntry> PsApiEntries(bool fullPath)
{
    std::vector<ProcessEntry> entries;
    for (DWORD pid : GetProcessIdList()) {
        std::string name = SpecialProcessName(pid);
        if (name.empty())
            name = GetProcessImageName(pid, fullPath);
        if (!name.empty())
            entries.push_back({name, pid});
    }
    return entries;
}

// NT's snapshot holds file names only; the full path comes from the process itself.
std::vector<ProcessEntry> ToolhelpEntries(bool fullPath)
{
    std::vector<ProcessEntry> entries;
    for (const ProcessSnapshotEntry& entry : TakeProcessSnapshot()) {
        std::string name = entry.exeFile;
        // A snapshot name with a folder is already a full path and is kept. A bare file name, as
        // on NT, is replaced by the image path read from the process, which may be empty.
        if (fullPath && !HasFolder(name))
            name = GetProcessImageName(entry.pid, true);
        else if (!fullPath)
            name = ExtractFileName(name);
        // Processes whose name could not be found are left out of the list.
        if (!name.empty())
            entries.push_back({name, entry.pid});
    }
    return entries;
}

std::vector<ProcessEntry> ProcessEntries(bool fullPath)
{
    return IsWinXP() ? PsApiEntries(fullPath) : ToolhelpEntries(fullPath);
}

std::string FormatProcessList(const std::vector<ProcessEntry>& entries, bool withPids)
{
    // Entries {a.exe, 4} and {b.exe, 9} give "|a.exe=4|b.exe=9|" with withPids, else
    // "|a.exe|b.exe|". No entries give "|".
    std::string list = "|";
    for (const ProcessEntry& entry : entries)
        list += withPids ? Concat({entry.name, "=", DecimalText(entry.pid), "|"}) : Concat({entry.name, "|"});
    return list;
}

// The first two fields of a line of comma-separated values (quotes removed, "" inside quotes read as
// one quote); false when the line has only one field.
bool FirstTwoCsvFields(const std::string& line, std::string (&fields)[2])
{
    size_t count = 0;  // fields completed
    std::string* field = &fields[0];
    bool quoted = false;
    // The loop stops once the second comma ends field two. For example,
    // "\"a.exe\",\"12\",\"Console\"" yields a.exe and 12 and never reads the rest.
    for (size_t i = 0; i < line.size() && count < 2; ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                *field += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                *field += line[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            if (++count < 2)
                field = &fields[1];
        } else {
            *field += c;
        }
    }
    // A line without a comma completes no field, so header remnants and blank lines are rejected.
    return count >= 1;
}

DWORD PidOf(const std::string& text)
{
    const int64_t value = TextToInt64Def(TrimText(text), 0);
    // Values of 0 or below, and values above the DWORD range, give 0, which callers treat as no
    // process.
    return value > 0 && value <= 0xFFFFFFFFLL ? static_cast<DWORD>(value) : 0;
}

} // namespace

// ---- Lookups --------------------------------------------------------------------------------------

std::vector<DWORD> GetProcessIdList()
{
    const PsApiProcs& psapi = BoundPsApi();
    if (!psapi.enumProcesses)
        return {};
    // Each step adds 1024 bytes, or 256 ids. A result that fills the buffer exactly may have been
    // cut off, so the call is repeated with a larger buffer, at most 16384 times up to the 16 MiB
    // limit.
    for (DWORD bytes = kIdListStep; bytes <= kIdListMax; bytes += kIdListStep) {
        std::vector<DWORD> ids(bytes / sizeof(DWORD));
        DWORD returned = 0;
        if (!psapi.enumProcesses(ids.data(), bytes, &returned))
            return {};
        // Only a result shorter than the buffer proves the list is complete. A list that fills
        // even the largest buffer gives an empty result.
        if (returned < bytes) {
            ids.resize(returned / sizeof(DWORD));
            return ids;
        }
    }
    return {};
}

std::string GetProcessImageName(DWORD pid, bool fullPath)
{
    // XP has no QueryFullProcessImageNameA; PsAPI there, and the query for what PsAPI cannot read
    // (a 64-bit process seen from this 32-bit program).
    std::string path = IsWinXP() ? ImagePathByPsApi(pid) : ImagePathByQuery(pid);
    if (path.empty())
        path = IsWinXP() ? ImagePathByQuery(pid) : ImagePathByPsApi(pid);
    return fullPath ? path : ExtractFileName(path);
}

std::string BuildPsApiProcessList(bool fullPath, bool withPids)
{
    return FormatProcessList(PsApiEntries(fullPath), withPids);
}

std::string GetProcessList(bool fullPath, bool withPids)
{
    return FormatProcessList(ProcessEntries(fullPath), withPids);
}

std::vector<DWORD> ParseTasklistPids(const std::string& output, const std::string& fileName)
{
    std::vector<DWORD> pids;
    const std::string text = TrimText(output);
    // The output is trimmed first, so its first line is the header. An output with no line break
    // holds no data lines and gives no pids.
    size_t start = text.find('\n');  // the first line is the column header
    // An empty or blank fileName matches no line, so the loop never runs.
    while (start != std::string::npos && !TrimText(fileName).empty()) {
        ++start;
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // tasklist ends its lines with CR LF; the CR is dropped so that the last field compares
        // cleanly.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string fields[2];
        if (FirstTwoCsvFields(line, fields) && SameTrimmedText(fields[0], fileName)) {
            if (const DWORD pid = PidOf(fields[1]))
                pids.push_back(pid);
        }
        // After the last line, end is npos and the loop ends.
        start = end;
    }
    return pids;
}

std::string TasklistProgram()
{
    return g_tasklistProgram.empty() ? Concat({GetSystemDir(true), "tasklist.exe"}) : g_tasklistProgram;
}

void SetTasklistProgramForTests(const std::string& path)
{
    g_tasklistProgram = path;
}

DWORD FindPidByTasklist(const std::string& tasklistProgram, const std::string& exeName, bool fullPathOnly,
                        bool firstMatch)
{
    const std::string name = NormalizeName(exeName);
    if (name.empty())
        return 0;
    DWORD exitCode = 0;
    std::string output, errors;
    // Only the output text is used; the exit code and errors are not looked at. An empty output
    // yields no pids and the result 0.
    RunPiped(tasklistProgram, "/FO csv", SW_HIDE, exitCode, output, errors, 1, nullptr, kTasklistTimeLimitMs);
    // tasklist shows file names only, so the search uses the file name of the long form of the
    // name.
    std::vector<DWORD> pids = ParseTasklistPids(output, ListedFileName(name));
    // Reversing makes the last process in tasklist's order the first candidate.
    if (!firstMatch)
        std::reverse(pids.begin(), pids.end());
    // tasklist names images only: with fullPathOnly each candidate shows its path.
    const NameMatcher matcher(name);
    // Without fullPathOnly the first candidate wins at once. With it, a process whose image path
    // cannot be read gives an empty path, which matches nothing.
    for (DWORD pid : pids)
        if (!fullPathOnly || matcher.Matches(GetProcessImageName(pid, true)))
            return pid;
    return 0;
}

DWORD FindPidByToolhelp(const std::string& exeName, bool fullPathOnly, bool firstMatch)
{
    const std::string name = NormalizeName(exeName);
    if (name.empty())
        return 0;
    const NameMatcher matcher(name);
    // A name with a folder can never equal a bare file name, so such a name also forces each
    // snapshot name to be replaced by the image path.
    const bool byPath = fullPathOnly || HasFolder(name);
    DWORD result = 0;
    for (const ProcessSnapshotEntry& entry : TakeProcessSnapshot()) {
        std::string path = entry.exeFile;
        if (byPath && !HasFolder(path))  // NT's snapshot names the file only
            path = GetProcessImageName(entry.pid, true);
        if (path.empty())
            continue;
        if (matcher.MatchesImage(path, fullPathOnly)) {
            // Without firstMatch the loop goes on and keeps overwriting result, so the last match
            // in snapshot order is returned.
            result = entry.pid;
            if (firstMatch)
                break;
        }
    }
    return result;
}

bool IsExeRunningToolhelp(const std::string& exeName)
{
    // Whether the first or last match is asked for does not change the answer here: any match
    // gives a nonzero pid.
    return FindPidByToolhelp(exeName, false, false) != 0;
}

DWORD FindPidByPsApi(const std::string& exeName, bool fullPathOnly, bool firstMatch)
{
    const std::string name = NormalizeName(exeName);
    if (name.empty())
        return 0;
    std::vector<DWORD> ids = GetProcessIdList();
    if (!firstMatch)
        std::reverse(ids.begin(), ids.end());
    const NameMatcher matcher(name);
    for (DWORD pid : ids) {
        const std::string path = GetProcessImageName(pid, true);
        if (path.empty())
            continue;
        // Processes whose image path cannot be read were skipped above. The rest match by path, by
        // file name unless fullPathOnly, or by short form.
        if (matcher.MatchesImage(path, fullPathOnly))
            return pid;
    }
    return 0;
}

DWORD FindPidInProcessList(const std::string& exeName, bool fullPathOnly, bool firstMatch)
{
    std::string name = NormalizeName(exeName);
    // Without fullPathOnly the list holds file names, so the name is cut to the file name of its
    // long form. For example, "C:\x\app.exe" becomes "app.exe".
    if (!fullPathOnly)
        name = ListedFileName(name);
    if (name.empty())
        return 0;
    std::vector<ProcessEntry> entries = ProcessEntries(fullPathOnly);
    if (!firstMatch)
        std::reverse(entries.begin(), entries.end());
    const NameMatcher matcher(name);
    for (const ProcessEntry& entry : entries)
        if (matcher.Matches(entry.name))
            return entry.pid;
    return 0;
}

// ---- Main window ------------------------------------------------------------------------------------

void TAnalizer::Clear()
{
    Windows.clear();
    Scores.clear();
    Count = 0;
    ProcessId = 0;
}

void TAnalizer::ScoreWindows()
{
    // Count is clamped at 0 and at the list's size, so a stale or negative Count never indexes
    // past Windows.
    const size_t n = std::min(Windows.size(), static_cast<size_t>(std::max<int32_t>(Count, 0)));
    Scores.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // The root owner is found among the listed windows only. A root that belongs to another
        // process, or that is not top-level, adds no points.
        const HWND root = GetTopOwnerWindow(Windows[i]);
        for (size_t j = 0; j < n; ++j) {
            if (Windows[j] == root) {
                ++Scores[j];
                break;  // each window is listed once
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // Owner points become multiples of 4 and outweigh caption (2) and visibility (1). For
        // example, A owns B, and C is alone without caption or visibility: A scores 2×4+2+1 = 11
        // with a visible caption, B gets 3 and C gets 4.
        Scores[i] <<= 2;
        if (!GetWindowCaption(Windows[i]).empty())
            Scores[i] += 2;
        if (IsWindowVisible(Windows[i]))
            Scores[i] += 1;
    }
}

HWND TAnalizer::PickMainWindow()
{
    ScoreWindows();
    HWND best = nullptr;
    uint32_t bestScore = 0;
    for (size_t i = 0; i < Scores.size(); ++i) {
        // Only a strictly greater score replaces the best, so the earliest window of a tie wins
        // and a score of 0 never does.
        if (Scores[i] > bestScore) {
            bestScore = Scores[i];
            best = Windows[i];
        }
    }
    return best;
}

BOOL CALLBACK CollectProcessWindow(HWND wnd, LPARAM analyser)
{
    return static_cast<BOOL>(CatchInCallback("CollectProcessWindow", FALSE, [&]() -> LRESULT {
        TAnalizer& a = *reinterpret_cast<TAnalizer*>(analyser);
        DWORD pid = 0;
        // A failed call leaves pid at 0. FindMainWindow never asks for pid 0, so such windows are
        // not collected.
        GetWindowThreadProcessId(wnd, &pid);
        if (pid == a.ProcessId) {
            a.Windows.push_back(wnd);  // grows with the list: no window is lost, however many
            a.Scores.push_back(0);
            a.Count = static_cast<int32_t>(a.Windows.size());
        }
        // Enumeration always goes on to the last top-level window, so every window of the process
        // is collected.
        return TRUE;
    }));
}

// ---- Public operations ----------------------------------------------------------------------------

bool IsExeRunning(const std::string& exeName)
{
    const std::string name = NormalizeName(exeName);
    if (name.empty())
        return false;
    // On NT the process list is searched by file name and the last match counts. Elsewhere a
    // Toolhelp snapshot is used.
    return IsWinNT() ? FindPidInProcessList(name, false, false) != 0 : IsExeRunningToolhelp(name);
}

void WaitWindowGone(const char* className, const char* windowName)
{
    while (FindWindowA(className, windowName)) {
        YieldX(0);
        Sleep(100);
    }
}

void WaitExeGone(const std::string& exeName, uint32_t timeoutMs)
{
    const std::string name = NormalizeName(exeName);
    // The 64-bit clock: a deadline on the 32-bit tick count wraps after 49 days.
    const int64_t deadline = PerfMilliseconds() + (timeoutMs == 0 ? 1000 : timeoutMs);
    // The do-while tests the program at least once, even when the deadline has already passed.
    do {
        if (!IsExeRunning(name))
            return;
        WaitYielding(0, 100);
    } while (deadline >= PerfMilliseconds());
}

HWND FindMainWindow(const std::string& exeName, bool fullPathOnly, bool firstMatch)
{
    const std::string name = NormalizeName(exeName);
    if (name.empty())
        return nullptr;
    DWORD pid = 0;
    // The lookup is chosen by version: Toolhelp on 9x, tasklist from Windows 8 on, and PsAPI for
    // the NT versions between.
    if (!IsWinNT())
        pid = FindPidByToolhelp(name, fullPathOnly, firstMatch);
    else if (IsWin8OrLater())
        pid = FindPidByTasklist(TasklistProgram(), name, fullPathOnly, firstMatch);
    else
        pid = FindPidByPsApi(name, fullPathOnly, firstMatch);
    if (pid == 0)
        return nullptr;
    TAnalizer analyser;
    analyser.Clear();
    // ProcessId must be set after Clear, which resets it to 0.
    analyser.ProcessId = pid;
    // EnumWindows visits top-level windows only, so child windows never enter the scoring.
    EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&analyser));
    return analyser.PickMainWindow();
}

bool PostProcessMessage(const std::string& exeName, bool fullPathOnly, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND wnd = FindMainWindow(exeName, fullPathOnly, false);
    if (wnd)
        PostMessageA(wnd, msg, wParam, lParam);
    // The result reports only that a window was found; the return value of PostMessageA is not
    // checked.
    return wnd != nullptr;
}

bool CloseExe(const std::string& exeName, bool fullPathOnly, int32_t waitMs)
{
    const bool found = PostProcessMessage(exeName, fullPathOnly, WM_CLOSE, kCloseWParam, kCloseLParam);
    // The wait runs even when no window was found, and it ends at once if the program is not
    // running.
    if (waitMs > 0)
        WaitExeGone(exeName, static_cast<uint32_t>(waitMs));
    return found;
}

bool QuitExe(const std::string& exeName, bool fullPathOnly)
{
    return PostProcessMessage(exeName, fullPathOnly, WM_QUIT, kCloseWParam, kCloseLParam);
}

bool KillExe(const std::string& exeName, bool fullPathOnly)
{
    const std::string name = NormalizeName(exeName);
    if (name.empty())
        return false;
    // firstMatch is false, so the last matching process is the one terminated.
    const DWORD pid = IsWinNT() ? FindPidInProcessList(name, fullPathOnly, false)
                                : FindPidByToolhelp(name, fullPathOnly, false);
    if (pid == 0)
        return false;
    FileHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    // This is false when the process cannot be opened for termination or TerminateProcess fails.
    return process && TerminateProcess(process.get(), kKilledExitCode);
}

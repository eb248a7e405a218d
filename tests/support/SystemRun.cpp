// Runs programs for the system tests and cleans up after them (see SystemRun.h).
#include "SystemRun.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "TestSupport.h"
#include "Utils_text.h"

namespace testing_support {

namespace {

// How long KillAll waits for each process it has just ended, once per round.
constexpr DWORD kKillWaitMs = 5000;
// A later round catches processes that started, or were not yet listed, while an earlier round was
// ending others.
constexpr int kKillRounds = 5;

// Turns short (8.3) components into long ones, so paths compare with the image paths the system
// reports. When the call fails or the result does not fit the buffer (n is then the size it would
// need), the path comes back unchanged.
std::string LongPath(const std::string& path)
{
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetLongPathNameA(path.c_str(), buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : path;
}

// Empty when the process cannot be opened or queried. Processes of other accounts or of the system
// often cannot be, and they simply never match a folder.
std::string ImagePathOf(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::string();
    char buf[MAX_PATH * 2] = {};
    DWORD size = sizeof buf;
    const bool ok = QueryFullProcessImageNameA(process, 0, buf, &size);
    CloseHandle(process);
    return ok ? std::string(buf, size) : std::string();
}

// Case-insensitive prefix test with a backslash appended to the folder. So "C:\T\A" matches
// "C:\T\A\x.exe" but not "C:\T\AB\x.exe". The folder must not end in a backslash.
bool IsInside(const std::string& path, const std::string& folder)
{
    const std::string prefix = UpperText(folder) + "\\";
    return UpperText(path).rfind(prefix, 0) == 0;
}

// Depth-first: each folder's entry (with a trailing "\") comes before its contents. The order is
// whatever FindNextFile gives; the caller sorts.
void CollectEntries(const std::string& folder, const std::string& relative, std::vector<std::string>& out)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..")
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back(relative + name + "\\");
            CollectEntries(folder + "\\" + name, relative + name + "\\", out);
        } else {
            out.push_back(relative + name);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

// Names the folder <TEMP>\<tag>_<pid>_<n>, e.g. "…\sys_1234_0", taking the next n while the name
// exists. It gives up with an empty string on any other error. The TEMP path goes through LongPath
// so that ProcessesInFolder can match it against reported image paths.
std::string MakeRoot(const std::string& tag)
{
    static std::atomic<unsigned> counter{0};
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string base = LongPath(temp);
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    for (;;) {
        const std::string root =
            base + "\\" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
        if (CreateDirectoryA(root.c_str(), nullptr))
            return root;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
}

} // namespace

// ---- ProcessRef -------------------------------------------------------------------------------

ProcessRef::~ProcessRef()
{
    if (handle_)
        CloseHandle(handle_);
    if (thread_)
        CloseHandle(thread_);
}

ProcessRef::ProcessRef(ProcessRef&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), id_(std::exchange(other.id_, 0)),
      thread_(std::exchange(other.thread_, nullptr)), threadId_(std::exchange(other.threadId_, 0))
{
}

// The self-check keeps a self-move from closing the handles it would then keep.
ProcessRef& ProcessRef::operator=(ProcessRef&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            CloseHandle(handle_);
        if (thread_)
            CloseHandle(thread_);
        handle_ = std::exchange(other.handle_, nullptr);
        id_ = std::exchange(other.id_, 0);
        thread_ = std::exchange(other.thread_, nullptr);
        threadId_ = std::exchange(other.threadId_, 0);
    }
    return *this;
}

bool ProcessRef::Resume() const
{
    // ResumeThread returns (DWORD)-1 on failure. A process opened by id has no thread handle and
    // yields false.
    return thread_ && ResumeThread(thread_) != static_cast<DWORD>(-1);
}

bool ProcessRef::Wait(DWORD timeoutMs) const
{
    // False on timeout, on a failed wait and without a handle alike.
    return handle_ && WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0;
}

bool ProcessRef::Running() const
{
    return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ProcessRef::ExitCode() const
{
    DWORD code = 0;
    // Running is checked first because GetExitCodeProcess reports STILL_ACTIVE (259) for a live
    // process, which would pass for an exit code of 259.
    if (!handle_ || Running() || !GetExitCodeProcess(handle_, &code))
        return std::nullopt;
    return code;
}

void ProcessRef::Kill() const
{
    // Does not wait for the end; 0xDEAD is the same exit code KillAll uses.
    if (handle_)
        TerminateProcess(handle_, 0xDEAD);
}

ProcessRef OpenProcessById(DWORD pid)
{
    // SYNCHRONIZE serves Wait, the query right serves ExitCode, and PROCESS_TERMINATE serves Kill.
    // A failed open (e.g. the process is already gone) gives an invalid ProcessRef.
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    return h ? ProcessRef(h, pid) : ProcessRef();
}

// ---- Processes and folders --------------------------------------------------------------------

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> list;
    // One snapshot; an empty list when it cannot be taken.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return list;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, ImagePathOf(entry.th32ProcessID)});
    CloseHandle(snapshot);
    return list;
}

std::vector<ProcessEntry> ProcessesInFolder(const std::string& folder)
{
    std::vector<ProcessEntry> inside;
    // Both the given and the long form of the folder are tried, so a folder given with short
    // components still matches.
    const std::string longFolder = LongPath(folder);
    for (const ProcessEntry& entry : ListProcesses())
        if (!entry.imagePath.empty() && (IsInside(entry.imagePath, folder) || IsInside(entry.imagePath, longFolder)))
            inside.push_back(entry);
    return inside;
}

ProcessRef WaitForProcess(const std::string& imagePath, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // The wanted path is compared in its long form and as given, both upper-cased.
    const std::string wanted = UpperText(LongPath(imagePath));
    for (;;) {
        for (const ProcessEntry& entry : ListProcesses()) {
            if (UpperText(entry.imagePath) != wanted && UpperText(entry.imagePath) != UpperText(imagePath))
                continue;
            // The process may have ended since the snapshot; the open then fails and the scan goes
            // on.
            ProcessRef process = OpenProcessById(entry.pid);
            if (process.Valid())
                return process;
        }
        // The time check comes after a full scan, so a timeout of 0 still gets one scan. Unsigned
        // subtraction stays right across a GetTickCount wrap.
        if (GetTickCount() - start >= timeoutMs)
            return ProcessRef();
        Sleep(20);
    }
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> entries;
    CollectEntries(folder, "", entries);
    // Sorting makes the list independent of the order the file system returns names in.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool IsFolderEmpty(const std::string& folder)
{
    // A missing folder counts as not empty.
    return DirExists(folder) && FolderEntries(folder).empty();
}

std::string CdDriveRoot()
{
    return std::string(TEST_CD_DRIVE) + "\\";
}

// ---- SystemRun --------------------------------------------------------------------------------

SystemRun::SystemRun(const std::string& tag, DWORD watchdogMs)
    : root_(MakeRoot(tag)), stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    programDir_ = root_ + "\\Program Dir";
    tempDir_ = root_ + "\\Temp Dir";
    recordsDir_ = root_ + "\\Records";
    // Failures are ignored here; they show up when a test uses the folder.
    for (const std::string* dir : {&programDir_, &tempDir_, &recordsDir_})
        CreateDirectoryA(dir->c_str(), nullptr);
    // Started last, after the folders exist; the thread uses this, so the destructor joins it
    // before any member goes.
    watchdog_ = std::thread([this, watchdogMs] { Watch(watchdogMs); });
}

SystemRun::~SystemRun()
{
    // Setting stop_ ends the watchdog's wait early. Joining it before closing stop_ keeps the
    // thread from waiting on a closed handle.
    SetEvent(stop_);
    if (watchdog_.joinable())
        watchdog_.join();
    KillAll();
    for (HANDLE h : tracked_)
        CloseHandle(h);
    CloseHandle(stop_);
    // A program that just ended may still hold a file for a moment.
    for (const std::string& dir : {root_, cdDir_}) {
        // Up to 20 tries 100 ms apart (about 2 s per folder). An empty cdDir_ (CD folder never
        // used) is skipped.
        for (int attempt = 0; attempt < 20 && !dir.empty() && DirExists(dir); ++attempt) {
            RemoveTree(dir);
            if (DirExists(dir))
                Sleep(100);
        }
    }
}

void SystemRun::Watch(DWORD watchdogMs)
{
    // Returns at once when the destructor sets stop_. Only a plain timeout (watchdogMs, 180000 by
    // default) fires the watchdog.
    if (WaitForSingleObject(stop_, watchdogMs) != WAIT_TIMEOUT)
        return;
    watchdogFired_ = true;
    KillAll();
}

const std::string& SystemRun::CdDir()
{
    if (cdDir_.empty()) {
        // The CD folder reuses the root's unique last component, e.g. "R:\sys_1234_0". On failure
        // cdDir_ stays empty, and the next call tries again.
        const std::string name = root_.substr(root_.find_last_of('\\') + 1);
        const std::string dir = CdDriveRoot() + name;
        if (CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
            // KillAll reads cdDir_ under the same lock, possibly from the watchdog thread.
            const std::lock_guard<std::mutex> lock(mutex_);
            cdDir_ = dir;
        }
    }
    return cdDir_;
}

std::string SystemRun::Fixture(const std::string& relative)
{
    return std::string(TEST_BUILD_DIR) + "\\fixtures\\" + relative;
}

std::string SystemRun::CopyIn(const std::string& source, const std::string& name) const
{
    std::string target = name;
    if (target.empty()) {
        const size_t slash = source.find_last_of("\\/");
        // Cuts at the last "\" or "/"; CopyFileA's FALSE overwrites an existing file of that name.
        target = slash == std::string::npos ? source : source.substr(slash + 1);
    }
    const std::string path = InProgram(target);
    return CopyFileA(source.c_str(), path.c_str(), FALSE) ? path : std::string();
}

void SystemRun::SetEnv(const std::string& name, std::optional<std::string> value)
{
    // Names match case-insensitively, as Windows treats them, and the first spelling stays. A
    // nullopt is stored rather than dropped, so it can remove the variable in Environment.
    for (auto& [n, v] : env_) {
        if (UpperText(n) == UpperText(name)) {
            v = std::move(value);
            return;
        }
    }
    env_.emplace_back(name, std::move(value));
}

std::vector<std::string> SystemRun::Environment(const ChildEnv& extra) const
{
    // Entries by upper-case name; "=C:"-style entries (current folders per drive) stay first.
    std::vector<std::string> special;
    std::map<std::string, std::string> entries;
    if (char* block = GetEnvironmentStringsA()) {
        // The block is a run of NUL-terminated strings ended by an empty one.
        for (const char* p = block; *p; p += strlen(p) + 1) {
            const std::string entry = p;
            // Entries such as "=C:=C:\dir" would clash with real names by key, so they go through
            // unchanged and first.
            if (entry[0] == '=') {
                special.push_back(entry);
                continue;
            }
            const size_t eq = entry.find('=');
            if (eq != std::string::npos)
                entries[UpperText(entry.substr(0, eq))] = entry;
        }
        FreeEnvironmentStringsA(block);
    }
    // Applied in order, so later wins: defaults, then SetEnv, then this start's extras. E.g.
    // SetEnv("TEMP", nullopt) removes TEMP despite the default.
    ChildEnv all = {{"TEMP", tempDir_}, {"TMP", tempDir_}, {"VIZAVA_RECORD", VizavaRecordPath()},
                    {"PRODUCT_RECORD", ProductRecordPath()}};
    all.insert(all.end(), env_.begin(), env_.end());
    all.insert(all.end(), extra.begin(), extra.end());
    for (const auto& [name, value] : all) {
        if (value)
            entries[UpperText(name)] = name + "=" + *value;
        else
            entries.erase(UpperText(name));
    }
    // The map yields the entries sorted by upper-case name after the "=" entries.
    for (const auto& [key, entry] : entries)
        special.push_back(entry);
    return special;
}

ProcessRef SystemRun::Start(const std::string& commandLine, const StartOptions& options)
{
    return StartProgram("", commandLine, options);
}

ProcessRef SystemRun::StartProgram(const std::string& path, const std::string& arguments,
                                   const StartOptions& options)
{
    std::string block;
    for (const std::string& entry : Environment(options.env))
        block += entry + '\0';
    // Each entry ends in NUL and one more NUL ends the block. It is ANSI, matching the absence of
    // CREATE_UNICODE_ENVIRONMENT.
    block += '\0';
    // E.g. path "C:\a b\x.exe", arguments "/s" gives "\"C:\a b\x.exe\" /s". CreateProcessA needs a
    // writable command-line buffer, hence a non-const string.
    std::string cmd = path.empty() ? arguments : "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
    const std::string dir = options.currentDir.empty() ? programDir_ : options.currentDir;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (options.hidden) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(path.empty() ? nullptr : path.c_str(), &cmd[0], nullptr, nullptr, FALSE,
                        options.suspended ? CREATE_SUSPENDED : 0, &block[0], dir.c_str(), &si, &pi))
        return ProcessRef();
    // tracked_ gets its own duplicate because the returned ProcessRef closes its handle when it
    // goes. KillAll can then still end the process. If duplication fails, the process is found
    // only through its folder.
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        const std::lock_guard<std::mutex> lock(mutex_);
        tracked_.push_back(copy);
    }
    return ProcessRef(pi.hProcess, pi.dwProcessId, pi.hThread, pi.dwThreadId);
}

bool SystemRun::WaitOrKill(const ProcessRef& process, DWORD timeoutMs)
{
    if (process.Wait(timeoutMs))
        return true;
    // A timeout ends every process of the test, not just this one.
    KillAll();
    return false;
}

void SystemRun::Track(DWORD pid)
{
    // A pid that cannot be opened (e.g. already ended) is silently not tracked.
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!h)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    tracked_.push_back(h);
}

// Each round ends the tracked processes still running, then every process whose file lies in the
// root or CD folder. It then waits for them and repeats, stopping at the first round with nothing
// to end, or after kKillRounds.
void SystemRun::KillAll()
{
    const DWORD self = GetCurrentProcessId();
    for (int round = 0; round < kKillRounds; ++round) {
        std::vector<HANDLE> ending;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (HANDLE h : tracked_) {
                // Only those still running are ended and waited for; tracked_ keeps owning these
                // handles.
                if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
                    TerminateProcess(h, 0xDEAD);
                    ending.push_back(h);
                }
            }
        }
        std::vector<ProcessEntry> inside = ProcessesInFolder(root_);
        std::string cdDir;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Copied under the lock, then used without it, so the snapshot scan does not hold the
            // mutex.
            cdDir = cdDir_;
        }
        if (!cdDir.empty()) {
            const auto onCd = ProcessesInFolder(cdDir);
            inside.insert(inside.end(), onCd.begin(), onCd.end());
        }
        std::vector<HANDLE> opened;
        for (const ProcessEntry& entry : inside) {
            // Skips the calling process in case it runs from inside the test's folders.
            if (entry.pid == self)
                continue;
            if (HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.pid)) {
                TerminateProcess(h, 0xDEAD);
                opened.push_back(h);
            }
        }
        if (ending.empty() && opened.empty())
            return;
        for (HANDLE h : ending)
            WaitForSingleObject(h, kKillWaitMs);
        for (HANDLE h : opened) {
            WaitForSingleObject(h, kKillWaitMs);
            // Handles opened in this round are closed here; tracked ones are closed by the
            // destructor.
            CloseHandle(h);
        }
    }
}

} // namespace testing_support

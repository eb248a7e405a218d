// Processes that tests start (see Processes.h).
#include "Processes.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TestSupport.h"

namespace testing_support {

// The lambda runs once, on the first call, because it initialises a function-local static; later
// calls return that first result and never make a second job. The job handle is never closed, so
// the job lives until this program ends.
bool EndDescendantsAtExit()
{
    static const bool done = [] {
        // Kept open for the life of the program; the system closes it at the end, which ends the job.
        HANDLE job = CreateJobObjectA(nullptr, nullptr);
        // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE can only be set through the extended limit structure,
        // not the basic one.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
            AssignProcessToJobObject(job, GetCurrentProcess()))
            return true;
        // Where jobs do not nest, a copy started by a test program stays in that program's job.
        BOOL inJob = FALSE;
        // A null job handle asks whether the process is in any job at all. The result is true only
        // when the call succeeds and the process is in a job.
        return IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob;
    }();
    return done;
}

std::string FixturePath(const std::string& name)
{
    return std::string(TEST_BUILD_DIR) + "\\fixtures\\" + name;
}

StartedProcess::StartedProcess(const std::string& commandLine, const std::string& currentDir)
{
    // CreateProcessA takes a writable (non-const) command-line buffer, so a copy of the caller's
    // string is passed.
    std::string cmd = commandLine;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // With no application name, the program is the first token of the command line. An empty
    // currentDir makes the child start in this program's current folder. On failure, process_
    // stays null and pid_ stays 0, so Started() is false and Kill, Running and WaitExit do
    // nothing.
    if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi)) {
        // Only the process handle is kept; the thread handle is closed at once so it does not stay
        // open.
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        pid_ = pi.dwProcessId;
    }
}

StartedProcess::~StartedProcess()
{
    Kill();
    if (process_)
        CloseHandle(process_);
}

// The source is left empty (null handle, pid 0), so its destructor neither kills nor closes the
// process that now belongs to this object.
StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)), pid_(std::exchange(other.pid_, 0))
{
}

// The process this object already owns is ended and closed before taking over the other one.
// Without the self check, moving an object into itself would kill its own process.
StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept
{
    if (this != &other) {
        Kill();
        if (process_)
            CloseHandle(process_);
        process_ = std::exchange(other.process_, nullptr);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

bool StartedProcess::Running() const
{
    // A zero timeout only polls. WAIT_TIMEOUT means the handle is not signalled yet, so the
    // process still runs; a failed wait counts as not running.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

long StartedProcess::WaitExit(DWORD ms)
{
    // Returns -1 for no process, for a timeout, and for a failed wait alike.
    if (!process_ || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
}

void StartedProcess::Kill()
{
    if (Running()) {
        // The process is ended with exit code 254. The wait of up to 5 s lets it be gone before
        // the caller goes on; a wait that times out is ignored.
        TerminateProcess(process_, 254);
        WaitForSingleObject(process_, 5000);
    }
}

void KillPid(DWORD pid)
{
    // PROCESS_TERMINATE is needed for TerminateProcess and SYNCHRONIZE for the wait. When the pid
    // no longer exists or access is refused, nothing happens.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process) {
        TerminateProcess(process, 254);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

namespace {

std::vector<DWORD> PidsNamed(const std::string& fileName)
{
    std::vector<DWORD> pids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return pids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // szExeFile holds only the file name, so fileName must not carry a folder. The comparison
    // ignores letter case, so "app.exe" matches "APP.EXE".
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, fileName.c_str()) == 0)
            pids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return pids;
}

} // namespace

void KillProgramsNamed(const std::string& fileName)
{
    // Only the processes in the snapshot are ended; one that starts after the snapshot is taken
    // keeps running.
    for (DWORD pid : PidsNamed(fileName))
        KillPid(pid);
}

bool ProgramNamedRuns(const std::string& fileName)
{
    return !PidsNamed(fileName).empty();
}

// A manual-reset event that starts unset. Once the destructor sets it, it stays set, so it ends
// both waits of the thread.
Watchdog::Watchdog(DWORD ms, std::function<void()> onFire) : stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    thread_ = std::thread([this, ms, onFire = std::move(onFire)] {
        // Any result other than a timeout returns without firing: the stop event was set, or the
        // wait failed.
        if (WaitForSingleObject(stop_, ms) != WAIT_TIMEOUT)
            return;
        fired_ = true;
        std::fprintf(stderr, "watchdog: a call under watch did not return within %lu ms\n",
                     static_cast<unsigned long>(ms));
        if (onFire)
            onFire();
        // Second phase: onFire has had 15 s to unblock the call. If the destructor still has not
        // run, the whole test program ends with exit code 3.
        if (WaitForSingleObject(stop_, 15000) == WAIT_TIMEOUT) {
            std::fprintf(stderr, "watchdog: the call still hangs; ending the test program\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    });
}

Watchdog::~Watchdog()
{
    // Setting the event wakes the thread from either wait. The join can still block while onFire
    // runs.
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
}

WindowProgram::WindowProgram(const std::string& exePath, const std::string& args, DWORD readyMs)
{
    static std::atomic<unsigned> counter{0};
    // The pid and counter make names unique across parallel test programs and across objects in
    // one program. For example, pid 4120 making its third object gives tag "4120_2", log
    // "<exe>.4120_2.log" and event "WindowProgramReady_4120_2".
    const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
    // TRUE means fail if the file exists. On failure nothing starts: Ready() stays false and every
    // Window() is nullptr.
    if (!FileExists(exePath) && !CopyFileA(FixturePath("WindowProgram.exe").c_str(), exePath.c_str(), TRUE))
        return;
    log_ = exePath + "." + tag + ".log";
    const std::string report = exePath + "." + tag + ".report";
    const std::string eventName = "WindowProgramReady_" + tag;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    process_ = StartedProcess("\"" + exePath + "\" --ready=" + eventName + " \"--report=" + report + "\" \"--log=" +
                              log_ + "\" " + args);
    // Messages of this thread are dispatched meanwhile: the program may make windows owned by a window
    // of this thread, which waits for its answers.
    HANDLE waits[] = {event, process_.Handle()};
    const DWORD deadline = GetTickCount() + readyMs;
    // The loop stops when the event is set (ready), when the process ends (WAIT_OBJECT_0 + 1, the
    // second handle), or when the deadline passes.
    for (DWORD result = WAIT_TIMEOUT; process_.Started() && !ready_ && result != WAIT_OBJECT_0 + 1;) {
        const DWORD now = GetTickCount();
        // The signed difference survives a GetTickCount wrap. For example, now 0xFFFFFF00 plus
        // readyMs 0x200 gives deadline 0x100, and 0x100 - 0xFFFFFF00 is 0x200, still positive.
        if (static_cast<int32_t>(deadline - now) <= 0)
            break;
        result = MsgWaitForMultipleObjects(2, waits, FALSE, deadline - now, QS_ALLINPUT);
        ready_ = result == WAIT_OBJECT_0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    CloseHandle(event);
    const std::string lines = ReadBytes(report);
    DeleteFileA(report.c_str());
    // The report is read even after a timeout. Each CR LF line "label=decimal handle", such as
    // "main=66314", maps "main" to HWND 66314. Lines without '=' are skipped, and a repeated label
    // keeps its last value.
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find("\r\n", start);
        if (end == std::string::npos)
            end = lines.size();
        const std::string line = lines.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            windows_[line.substr(0, eq)] =
                reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(line.c_str() + eq + 1, nullptr, 10)));
        // Skips the CR LF. After the last line, end equals size, so start goes past size and the
        // loop stops.
        start = end + 2;
    }
}

HWND WindowProgram::Window(const std::string& label) const
{
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::string WindowProgram::Log() const
{
    return ReadBytes(log_);
}

} // namespace testing_support

// Runs programs for the system tests the way a user would, and cleans up after them even when an
// assertion ends the test early. A SystemRun owns a per-test folder with a program folder, a TEMP
// folder (both with a blank in their path) and a records folder; it starts programs with TEMP and TMP
// set in their environment block (and the stand-ins' record variables), hands back their process,
// waits with a time limit, and ends every process of the test on failure, on destruction and when its
// watchdog fires. "Every process of the test": those it started or was told of, and every process
// whose program file lies inside its folder (the stub's copies, the extracted setup program ...).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildRun.h"
#include "StandInRecord.h"

namespace testing_support {

// Owns a process handle (of a started process, or one opened by id) and, for a started one, the
// handle of its first thread.
class ProcessRef {
public:
    ProcessRef() = default;
    ProcessRef(HANDLE process, DWORD id, HANDLE thread = nullptr, DWORD threadId = 0)
        : handle_(process), id_(id), thread_(thread), threadId_(threadId)
    {
    }
    ~ProcessRef();
    ProcessRef(ProcessRef&& other) noexcept;
    ProcessRef& operator=(ProcessRef&& other) noexcept;
    ProcessRef(const ProcessRef&) = delete;
    ProcessRef& operator=(const ProcessRef&) = delete;

    bool Valid() const { return handle_ != nullptr; }
    HANDLE Handle() const { return handle_; }
    DWORD Id() const { return id_; }
    bool Wait(DWORD timeoutMs) const;  // true once it has ended
    bool Running() const;
    std::optional<DWORD> ExitCode() const;  // nullopt while it runs (or without a handle)
    void Kill() const;
    // The first thread of a started process (the stub's only thread, whose id names its atom and
    // dialog class); 0 for a process opened by id.
    DWORD MainThreadId() const { return threadId_; }
    bool Resume() const;  // lets a process started suspended run

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
};

// Opens a process the test did not start, so that it can wait for it and read its exit code.
ProcessRef OpenProcessById(DWORD pid);

struct ProcessEntry {
    DWORD pid = 0;
    DWORD parentPid = 0;
    std::string imagePath;  // full path of its program file, as the system gives it
};
std::vector<ProcessEntry> ListProcesses();
// Processes whose program file lies inside folder (at any depth; letter case ignored).
std::vector<ProcessEntry> ProcessesInFolder(const std::string& folder);
// Waits until a process runs the program file imagePath (letter case ignored) and opens it; an
// invalid ProcessRef when none came within timeoutMs.
ProcessRef WaitForProcess(const std::string& imagePath, DWORD timeoutMs);

// Everything inside a folder as relative paths (folders with a trailing "\"), sorted.
std::vector<std::string> FolderEntries(const std::string& folder);
// An existing folder with nothing in it.
bool IsFolderEmpty(const std::string& folder);
// Root of the pretend CD drive that the Wine prefix provides (scripts/wineprefix.sh), e.g. "R:\".
std::string CdDriveRoot();

class SystemRun {
public:
    // Makes <TEMP>\<tag>_<pid>_<n> holding "Program Dir", "Temp Dir" and "Records". The watchdog ends
    // every process of the test once watchdogMs have passed.
    explicit SystemRun(const std::string& tag = "sys", DWORD watchdogMs = 180000);
    // Ends every process of the test, waits for them and removes the folders.
    ~SystemRun();
    SystemRun(const SystemRun&) = delete;
    SystemRun& operator=(const SystemRun&) = delete;

    const std::string& Root() const { return root_; }
    const std::string& ProgramDir() const { return programDir_; }
    const std::string& TempDir() const { return tempDir_; }
    const std::string& RecordsDir() const { return recordsDir_; }
    std::string InProgram(const std::string& name) const { return programDir_ + "\\" + name; }
    std::string InTemp(const std::string& name) const { return tempDir_ + "\\" + name; }
    // A folder of the test's own on the pretend CD drive, made on first use and removed at the end;
    // its programs count as the test's. Tests that use it hold the ctest lock "cd_drive".
    const std::string& CdDir();

    // A file that a ctest fixture made: build\fixtures\<relative>.
    static std::string Fixture(const std::string& relative);
    // Copies a file into the program folder (under its own name when name is empty); its new path,
    // empty when the copy failed.
    std::string CopyIn(const std::string& source, const std::string& name = "") const;

    // A variable for every later start; nullopt leaves it out of the block.
    void SetEnv(const std::string& name, std::optional<std::string> value);

    struct StartOptions {
        bool hidden = false;     // started with SW_HIDE; otherwise no show command is given
        bool suspended = false;  // its first thread waits for ProcessRef::Resume
        std::string currentDir;  // empty: the program folder
        ChildEnv env;            // more variables for this start only
    };
    // Starts a command line as CreateProcess takes it (the program path quoted by the caller). An
    // invalid ProcessRef when the start failed.
    ProcessRef Start(const std::string& commandLine, const StartOptions& options);
    ProcessRef Start(const std::string& commandLine) { return Start(commandLine, StartOptions()); }
    // Starts a program file with arguments: its path quoted on the command line and given as the
    // application name, so no part of the path can start another program.
    ProcessRef StartProgram(const std::string& path, const std::string& arguments, const StartOptions& options);
    ProcessRef StartProgram(const std::string& path, const std::string& arguments = "")
    {
        return StartProgram(path, arguments, StartOptions());
    }

    // The environment block that a start with these extra variables gets (for a test that starts a
    // program otherwise); "name=value" entries.
    std::vector<std::string> Environment(const ChildEnv& extra = {}) const;

    // Waits for the process to end; when it does not within timeoutMs, ends every process of the
    // test and returns false.
    bool WaitOrKill(const ProcessRef& process, DWORD timeoutMs);
    // Ends every process of the test (see above) and waits up to a few seconds for them.
    void KillAll();
    // Another process to end with the test's (one it did not start and that runs from elsewhere).
    void Track(DWORD pid);
    bool WatchdogFired() const { return watchdogFired_; }

    // The stand-ins' record files (VIZAVA_RECORD, PRODUCT_RECORD in every start's environment).
    std::string VizavaRecordPath() const { return recordsDir_ + "\\Vizava.txt"; }
    std::string ProductRecordPath() const { return recordsDir_ + "\\Product.txt"; }
    std::vector<VizavaRun> VizavaRuns() const { return ReadVizavaRuns(VizavaRecordPath()); }
    std::vector<ProductStart> ProductStarts() const { return ReadProductStarts(ProductRecordPath()); }

private:
    void Watch(DWORD watchdogMs);

    std::string root_, programDir_, tempDir_, recordsDir_, cdDir_;
    ChildEnv env_;
    std::mutex mutex_;
    std::vector<HANDLE> tracked_;  // processes started or tracked, owned
    HANDLE stop_ = nullptr;
    std::atomic<bool> watchdogFired_{false};
    std::thread watchdog_;
};

} // namespace testing_support

// Processes that tests start. ctest runs test programs side by side, so every program a test starts is
// ended by the test, also when an assertion leaves early, and, as a backstop, when the test program
// itself ends in any way. Calls that could hang run under a watchdog.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace testing_support {

// Puts this test program into a job that ends every process it starts, and whatever those start, when
// the test program ends. Call it once before starting anything; true when it worked.
bool EndDescendantsAtExit();

// The path of a fixture program built into the build folder's "fixtures".
std::string FixturePath(const std::string& name);

// A started program; terminated when the object goes if it still runs.
class StartedProcess {
public:
    StartedProcess() = default;
    explicit StartedProcess(const std::string& commandLine, const std::string& currentDir = std::string());
    ~StartedProcess();
    StartedProcess(StartedProcess&& other) noexcept;
    StartedProcess& operator=(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD Pid() const { return pid_; }
    HANDLE Handle() const { return process_; }
    bool Running() const;
    // Waits up to ms for the end; its exit code, or -1 when it still runs (or never started).
    long WaitExit(DWORD ms);
    void Kill();

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// Ends the process with the given id (a program that a started program started).
void KillPid(DWORD pid);
// Ends every running process whose executable file name is fileName (letter case ignored); tests use
// it for copies named with their own process id.
void KillProgramsNamed(const std::string& fileName);
// Whether a process of that executable file name runs.
bool ProgramNamedRuns(const std::string& fileName);

// Calls onFire once after ms unless it goes first. onFire ends what the watched call waits for (a
// process, a window), so that the call returns and the test fails instead of hanging the suite; when
// the call still has not returned 15 s later, the watchdog ends the test program.
class Watchdog {
public:
    Watchdog(DWORD ms, std::function<void()> onFire);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    bool Fired() const { return fired_; }

private:
    HANDLE stop_;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// A copy of the window fixture program (fixtures/WindowProgram.exe, see there for its arguments),
// started with --ready, --report and --log of its own. The copy is made at exePath unless a file is
// there already.
class WindowProgram {
public:
    // readyMs: how long it may take to make its windows (thousands of windows take long on a busy
    // machine).
    WindowProgram(const std::string& exePath, const std::string& args, DWORD readyMs = 30000);
    bool Ready() const { return ready_; }  // its windows stood in time
    DWORD Pid() const { return process_.Pid(); }
    StartedProcess& Process() { return process_; }
    // The window made for the label; nullptr for an unknown label.
    HWND Window(const std::string& label) const;
    // What it logged so far (lines ending in CR LF).
    std::string Log() const;

private:
    std::string log_;
    std::map<std::string, HWND> windows_;
    StartedProcess process_;
    bool ready_ = false;
};

} // namespace testing_support

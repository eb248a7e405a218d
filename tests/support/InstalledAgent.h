// An update agent installed for a system test: a fixture package copied into a system run's program
// folder under its agent name (the plain agent file), and what it makes there: its X_ copy, the copy's
// process and window, and the log file that both share. Windows are found by class and by the
// process that runs this folder's copy, so agents of the same name in other folders never count.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "SystemRun.h"

namespace testing_support {

class InstalledAgent {
public:
    // name: the agent's name without ".exe"; the package is the fixture StubStart\<name>.exe.
    InstalledAgent(SystemRun& run, const std::string& name);
    // The same with the agent file copied from packagePath.
    InstalledAgent(SystemRun& run, const std::string& name, const std::string& packagePath);

    const std::string& Name() const { return name_; }
    std::string PlainPath() const;
    std::string CopyPath() const;   // the X_ copy beside it
    std::string LogPath() const;    // X_<name>.log beside it
    std::string ClassName() const;  // the copy's window class
    bool Installed() const { return installed_; }

    // Starts the plain agent with arguments (hidden, as a product would) and waits for it: its exit
    // code, nullopt when it did not end within timeoutMs (every process of the run is then ended).
    std::optional<DWORD> RunPlain(const std::string& args, DWORD timeoutMs = 60000);
    ProcessRef StartPlain(const std::string& args);

    // The copy's process (waiting up to timeoutMs for it), invalid when none runs.
    ProcessRef CopyProcess(DWORD timeoutMs = 5000) const;
    // The window of the copy's class that the process running this folder's copy owns, or nullptr.
    HWND CopyWindow() const;
    HWND WaitCopyWindow(DWORD timeoutMs) const;
    // Waits until the copy's file is gone (its self-deletion after its end).
    bool WaitCopyFileGone(DWORD timeoutMs) const;
    std::string LogText() const;

private:
    SystemRun& run_;
    std::string name_;
    bool installed_ = false;
};

// Sends a message to another process's window with a time limit; nullopt when it timed out.
std::optional<LRESULT> SendWithTimeout(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs = 5000);

} // namespace testing_support

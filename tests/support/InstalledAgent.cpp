// An update agent installed for a system test (see InstalledAgent.h).
#include "InstalledAgent.h"

#include "TestSupport.h"
#include "WindowDriver.h"

namespace testing_support {

InstalledAgent::InstalledAgent(SystemRun& run, const std::string& name)
    : InstalledAgent(run, name, SystemRun::Fixture("StubStart\\" + name + ".exe"))
{
}

InstalledAgent::InstalledAgent(SystemRun& run, const std::string& name, const std::string& packagePath)
    : run_(run), name_(name)
{
    // The agent counts as installed when CopyIn gives back a non-empty result; the file is copied
    // under the agent name, not under the package's name.
    installed_ = !run_.CopyIn(packagePath, name + ".exe").empty();
}

std::string InstalledAgent::PlainPath() const
{
    return run_.InProgram(name_ + ".exe");
}

std::string InstalledAgent::CopyPath() const
{
    return run_.InProgram("X_" + name_ + ".exe");
}

std::string InstalledAgent::LogPath() const
{
    return run_.InProgram("X_" + name_ + ".log");
}

std::string InstalledAgent::ClassName() const
{
    // The class carries the same X_ prefix as CopyPath, so it belongs to the copy and not to the
    // plain agent.
    return ".AutoUpdate.X_" + name_;
}

ProcessRef InstalledAgent::StartPlain(const std::string& args)
{
    SystemRun::StartOptions options;
    options.hidden = true;
    return run_.StartProgram(PlainPath(), args, options);
}

std::optional<DWORD> InstalledAgent::RunPlain(const std::string& args, DWORD timeoutMs)
{
    const ProcessRef plain = StartPlain(args);
    // An agent that failed to start and one that WaitOrKill ended both give nullopt.
    if (!plain.Valid() || !run_.WaitOrKill(plain, timeoutMs))
        return std::nullopt;
    return plain.ExitCode();
}

ProcessRef InstalledAgent::CopyProcess(DWORD timeoutMs) const
{
    return WaitForProcess(CopyPath(), timeoutMs);
}

HWND InstalledAgent::CopyWindow() const
{
    // A zero timeout looks once for a running copy, without waiting.
    const ProcessRef copy = CopyProcess(0);
    if (!copy.Valid())
        return nullptr;
    WindowQuery query;
    query.className = ClassName();
    query.processId = copy.Id();
    return FindTopWindow(query);
}

HWND InstalledAgent::WaitCopyWindow(DWORD timeoutMs) const
{
    // Polls CopyWindow every 50 ms, so each round also looks for the copy's process again.
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND wnd = CopyWindow())
            return wnd;
        if (GetTickCount() - start >= timeoutMs)
            return nullptr;
        Sleep(50);
    }
}

bool InstalledAgent::WaitCopyFileGone(DWORD timeoutMs) const
{
    const DWORD start = GetTickCount();
    // Polls every 100 ms; a timeout of 0 still checks once.
    while (FileExists(CopyPath())) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(100);
    }
    return true;
}

std::string InstalledAgent::LogText() const
{
    return ReadBytes(LogPath());
}

std::optional<LRESULT> SendWithTimeout(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs)
{
    DWORD_PTR result = 0;
    // SMTO_ABORTIFHUNG makes the call return at once for a window whose thread is already hung,
    // instead of waiting the full limit; a zero return, from timeout or failure, gives nullopt.
    if (!SendMessageTimeoutA(wnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &result))
        return std::nullopt;
    return static_cast<LRESULT>(result);
}

} // namespace testing_support

// Runs a test program again as a child process (see ChildRun.h).
#include "ChildRun.h"

#include "TestSupport.h"

namespace testing_support {

namespace {

std::optional<std::string> GetEnv(const std::string& name)
{
    // Asking with size 0 returns the size needed including the terminating zero, or 0 when the
    // variable is absent; any other zero result gives an empty string rather than nullopt.
    char small[1];
    const DWORD need = GetEnvironmentVariableA(name.c_str(), small, 0);
    if (need == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::string value(need, '\0');
    // This call returns the length without the terminator, so the resize drops the spare zero.
    const DWORD n = GetEnvironmentVariableA(name.c_str(), &value[0], need);
    value.resize(n);
    return value;
}

void SetEnv(const std::string& name, const std::optional<std::string>& value)
{
    // A null value removes the variable, which is how nullopt means "not set".
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

} // namespace

std::string OwnProgramPath()
{
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return std::string(buf, n);
}

ChildEnvironment::ChildEnvironment(const std::string& filter, const std::string& reportPath, const ChildEnv& env)
{
    ChildEnv all = env;
    // These two are appended after the caller's variables, so they win when env names them too.
    all.emplace_back("GTEST_FILTER", filter);
    all.emplace_back("STUB_CHILD_REPORT", reportPath);
    for (const auto& [name, value] : all) {
        saved_.emplace_back(name, GetEnv(name));
        SetEnv(name, value);
    }
}

ChildEnvironment::~ChildEnvironment()
{
    // Restoring in reverse order puts back the value that was saved first when a name was set
    // twice, which is the value from before the constructor.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
        SetEnv(it->first, it->second);
}

long RunChildTests(const std::string& commandLine, const std::string& filter, const std::string& reportPath,
                   const ChildEnv& env, DWORD timeoutMs, const std::string& currentDir)
{
    // The variables hold only while RunProgram runs and are restored when childEnv goes out of
    // scope.
    ChildEnvironment childEnv(filter, reportPath, env);
    return RunProgram(commandLine, timeoutMs, currentDir);
}

std::string ChildReportPath()
{
    return GetEnv("STUB_CHILD_REPORT").value_or("");
}

} // namespace testing_support

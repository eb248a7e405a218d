// A test program as the program that the setup run starts: run again as a child (ChildRun.h), it
// records what it got into the child report and behaves as its environment says. Both StubSetup test
// programs package or start themselves this way.
//   STUB_CHILD_EXIT=N        exit code (default 0)
//   STUB_CHILD_KEEP_ATOM=1   leave the stub's atom, as a failed setup program does
//   STUB_CHILD_RUN_MS=N      stay N ms before ending
// Report lines: exe=, cmdline=, cwd=, show=, token=, atom= (found, missing or none).
#pragma once

#include <windows.h>

#include <string>

#include "ChildRun.h"
#include "StubSetup.h"
#include "TestSupport.h"
#include "Utils.h"

namespace testing_support {

inline std::string ChildEnvText(const char* name)
{
    char value[256] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n < sizeof value ? std::string(value, n) : std::string();
}

// Runs the child's part when this process is such a child (it then never returns); nothing otherwise.
inline void RunAsSetupChild()
{
    const std::string report = ChildReportPath();
    if (report.empty())
        return;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    const std::string token = SwitchValueOf(GetCmdLineArgs(), "/TH_ID", "");
    const std::string atomName = kSetupAtomPrefix + token;
    const ATOM atom = token.empty() ? 0 : GlobalFindAtomA(atomName.c_str());
    std::string text = "exe=" + OwnProgramPath() + "\r\ncmdline=" + GetCommandLineA() + "\r\ncwd=" + cwd +
                       "\r\nshow=" +
                       ((startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow) : "none") +
                       "\r\ntoken=" + token + "\r\natom=" + (token.empty() ? "none" : atom ? "found" : "missing") +
                       "\r\n";
    WriteBytes(report, ReadBytes(report) + text);
    if (atom && ChildEnvText("STUB_CHILD_KEEP_ATOM") != "1")
        GlobalDeleteAtom(atom);
    Sleep(static_cast<DWORD>(TextToInt64Def(ChildEnvText("STUB_CHILD_RUN_MS"), 0)));
    ExitProcess(static_cast<UINT>(TextToInt64Def(ChildEnvText("STUB_CHILD_EXIT"), 0)));
}

// The value of "key=" in a child report (the first), or "".
inline std::string ReportValue(const std::string& report, const std::string& key)
{
    const size_t at = report.find(key + "=");
    if (at == std::string::npos || (at > 0 && report[at - 1] != '\n'))
        return "";
    const size_t from = at + key.size() + 1;
    return report.substr(from, report.find("\r\n", from) - from);
}

} // namespace testing_support

// Runs a test program again as a child process: only the tests that a filter selects, with extra
// environment variables for the child and a command line of the caller's choice. The child tests find
// the file they report into through ChildReportPath() and skip themselves in a normal run.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A variable for the child; no value means "not set" in the child.
using ChildEnv = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The full path of the running test program.
std::string OwnProgramPath();

// Sets GTEST_FILTER=filter, STUB_CHILD_REPORT=reportPath and the given variables in this process, so
// that a child started meanwhile (by any means) inherits them; restores the old values when it goes.
class ChildEnvironment {
public:
    ChildEnvironment(const std::string& filter, const std::string& reportPath, const ChildEnv& env = {});
    ~ChildEnvironment();
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

private:
    ChildEnv saved_;
};

// Starts commandLine (its program is normally this test program or a copy) in a ChildEnvironment and
// waits for it. Returns its exit code or -1.
long RunChildTests(const std::string& commandLine, const std::string& filter, const std::string& reportPath,
                   const ChildEnv& env = {}, DWORD timeoutMs = 60000, const std::string& currentDir = "");

// In a child: the file to report into; empty in a normal run.
std::string ChildReportPath();

} // namespace testing_support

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

// Starts commandLine (its program is normally this test program or a copy) with GTEST_FILTER=filter,
// STUB_CHILD_REPORT=reportPath and the given variables; waits for it. Returns its exit code or -1.
long RunChildTests(const std::string& commandLine, const std::string& filter, const std::string& reportPath,
                   const ChildEnv& env = {}, DWORD timeoutMs = 60000);

// In a child: the file to report into; empty in a normal run.
std::string ChildReportPath();

} // namespace testing_support

// Helpers shared by the test programs: per-test folders, whole-file access and running programs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// A fresh, empty folder under the Windows temporary folder, removed with everything in it when the
// object goes away. path() has no trailing backslash.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

bool WriteBytes(const std::string& path, const std::string& data);
std::string ReadBytes(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
void RemoveTree(const std::string& dir);

// The lines of a text (split at "\n", a "\r" before it dropped) and the tab-separated fields of a line.
std::vector<std::string> TextLines(const std::string& text);
std::vector<std::string> TabFields(const std::string& line);

// Starts a program (command line as CreateProcess takes it) and waits up to timeoutMs for it.
// Returns its exit code, or -1 when it could not start or did not end in time (it is then killed).
long RunProgram(const std::string& commandLine, DWORD timeoutMs = 60000,
                const std::string& currentDir = std::string());

} // namespace testing_support

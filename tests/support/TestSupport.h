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

// Folders at the root of drive C:, each holding one file, where a removal that lost its own folder
// would go on: it would take a subfolder of that name as "\" + name, at the root of the current
// drive. A test names its tree's subfolders after them and keeps its current folder on C:. The names
// hold the tag and the process id; the folders go when the object goes.
class DriveRootTwins {
public:
    DriveRootTwins(const std::string& tag, int count);
    ~DriveRootTwins();
    DriveRootTwins(const DriveRootTwins&) = delete;
    DriveRootTwins& operator=(const DriveRootTwins&) = delete;
    const std::vector<std::string>& Names() const { return names_; }
    // The names whose folder no longer holds its file as it was made.
    std::vector<std::string> Damaged() const;

private:
    std::vector<std::string> names_;
};

// The process's current folder is dir while the object lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& dir);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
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

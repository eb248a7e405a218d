// Helpers of the StubSettings tests: the running package taken from a fixture package, the program's
// folder, and the INI files as the system reads them.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "PackX.h"

namespace stub_settings_test {

// The folder of the running test program, with a trailing backslash (where the files lie).
std::string ProgramFolder();

// The names of the entries of a folder (no "." and ".."), sorted.
std::set<std::string> FolderEntries(const std::string& folder);

// Every section of an INI file with its entries as the system reads them ("key=value" each), the keys
// of skipKeys (any letter case, in any section) left out.
std::map<std::string, std::vector<std::string>> ReadAllSections(const std::string& path,
                                                               const std::set<std::string>& skipKeys = {});

// Makes the fixture package `fixture` (a file of the StubSettings fixtures folder) the running
// package while the object lives, and removes the settings and information files it names before and
// after. An empty fixture name means no package.
class RunningPackage {
public:
    explicit RunningPackage(const std::string& fixture);
    ~RunningPackage();
    RunningPackage(const RunningPackage&) = delete;
    RunningPackage& operator=(const RunningPackage&) = delete;

    // The settings and information files that the getters read (empty when there is none).
    const std::string& originalPath() const { return original_; }
    const std::string& infoPath() const { return info_; }

private:
    void RemoveFiles() const;

    TGFileInfo* package_ = nullptr;
    std::string original_, info_;
};

} // namespace stub_settings_test

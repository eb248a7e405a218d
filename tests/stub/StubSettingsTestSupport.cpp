// Helpers of the StubSettings tests (see StubSettingsTestSupport.h).
#include "StubSettingsTestSupport.h"

#include "ChildRun.h"
#include "Files.h"
#include "StubGlob.h"
#include "StubSettings.h"
#include "Utils.h"

namespace stub_settings_test {

// Keeps the path up to and including its last backslash. A path with no backslash gives an empty
// string, since npos + 1 is 0.
std::string ProgramFolder()
{
    const std::string self = testing_support::OwnProgramPath();
    return self.substr(0, self.find_last_of('\\') + 1);
}

// A folder that cannot be listed gives an empty set.
std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((SetTrailingBackslash(folder, true) + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.insert(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// Skip keys and each entry's text before its first '=' are both upper-cased, so matching ignores
// letter case. A section whose entries are all skipped still appears with an empty list. Each 1
// MiB buffer is walked as null-separated strings up to the returned length or the first empty
// string.
std::map<std::string, std::vector<std::string>> ReadAllSections(const std::string& path,
                                                               const std::set<std::string>& skipKeys)
{
    std::set<std::string> skip;
    for (const std::string& key : skipKeys)
        skip.insert(UpperText(key));
    std::map<std::string, std::vector<std::string>> sections;
    std::vector<char> names(1 << 20);
    const DWORD n = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), path.c_str());
    for (const char* name = names.data(); name < names.data() + n && *name; name += strlen(name) + 1) {
        std::vector<char> entries(1 << 20);
        const DWORD m = GetPrivateProfileSectionA(name, entries.data(), static_cast<DWORD>(entries.size()),
                                                  path.c_str());
        auto& list = sections[name];
        for (const char* e = entries.data(); e < entries.data() + m && *e; e += strlen(e) + 1) {
            const std::string entry = e;
            if (!skip.count(UpperText(entry.substr(0, entry.find('=')))))
                list.push_back(entry);
        }
    }
    return sections;
}

RunningPackage::RunningPackage(const std::string& fixture)
{
    if (!fixture.empty())
        package_ = new TGFileInfo(std::string(STUBSETTINGS_FIXTURES) + "\\" + fixture);
    // g_OwnPackage is set before the path getters run, since the paths are those the running
    // package names. Without a fixture it is null.
    g_OwnPackage = package_;
    original_ = GetOriginalFilePath();
    info_ = GetInfoFilePath();
    RemoveFiles();
}

RunningPackage::~RunningPackage()
{
    // The files go first, and g_OwnPackage is cleared before the package is deleted, so the global
    // never points at a freed object.
    RemoveFiles();
    g_OwnPackage = nullptr;
    delete package_;
}

void RunningPackage::RemoveFiles() const
{
    // Each file is deleted together with its "<path>.*.tmp" companions. Empty paths are skipped,
    // so no mask is built from an empty name.
    for (const std::string& path : {original_, info_})
        if (!path.empty()) {
            DeleteFilesByMask(path, true);
            DeleteFilesByMask(path + ".*.tmp", true);
        }
}

} // namespace stub_settings_test

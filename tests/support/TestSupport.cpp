// Helpers shared by the test programs (see TestSupport.h).
#include "TestSupport.h"

#include <atomic>

namespace testing_support {

// Same naming scheme as SystemRun's root but with its own counter and no long-path step. path_
// stays empty when creation fails for any reason but an existing name, and the destructor then
// removes nothing.
TempDir::TempDir(const std::string& tag)
{
    static std::atomic<unsigned> counter{0};
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string base(temp);
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    for (;;) {
        path_ = base + "\\" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(counter++);
        if (CreateDirectoryA(path_.c_str(), nullptr))
            break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            path_.clear();
            break;
        }
    }
}

TempDir::~TempDir()
{
    if (!path_.empty())
        RemoveTree(path_);
}

namespace {

constexpr char kTwinText[] = "a folder outside every tree that a test removes";

std::string TwinFile(const std::string& name)
{
    return "C:\\" + name + "\\keep.txt";
}

} // namespace

// Folders are C:\<tag>_<pid>_<i> for i from 0 to count-1, each with keep.txt holding kTwinText.
// Creation failures are not reported here; Damaged shows them.
DriveRootTwins::DriveRootTwins(const std::string& tag, int count)
{
    for (int i = 0; i < count; ++i) {
        names_.push_back(tag + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(i));
        CreateDirectoryA(("C:\\" + names_.back()).c_str(), nullptr);
        WriteBytes(TwinFile(names_.back()), kTwinText);
    }
}

DriveRootTwins::~DriveRootTwins()
{
    for (const std::string& name : names_)
        RemoveTree("C:\\" + name);
}

std::vector<std::string> DriveRootTwins::Damaged() const
{
    std::vector<std::string> damaged;
    // A missing file reads as empty, which differs from kTwinText, so a deleted file counts as
    // damaged too.
    for (const std::string& name : names_)
        if (ReadBytes(TwinFile(name)) != kTwinText)
            damaged.push_back(name);
    return damaged;
}

CurrentFolder::CurrentFolder(const std::string& dir)
{
    char saved[MAX_PATH] = {};
    // The previous folder is saved even when the change fails, and the destructor restores it
    // either way.
    GetCurrentDirectoryA(MAX_PATH, saved);
    saved_ = saved;
    ok_ = SetCurrentDirectoryA(dir.c_str()) != FALSE;
}

CurrentFolder::~CurrentFolder()
{
    SetCurrentDirectoryA(saved_.c_str());
}

bool WriteBytes(const std::string& path, const std::string& data)
{
    // CREATE_ALWAYS truncates an existing file; sharing 0 keeps others out while writing.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Empty data skips WriteFile: written stays 0, equal to the size, so the result is true.
    const BOOL ok = data.empty() || WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == data.size();
}

std::string ReadBytes(const std::string& path)
{
    std::string data;
    // All sharing modes let a file be read while another process holds it open. The loop ends when
    // a read returns 0 bytes at the end of the file.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return data;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0)
        data.append(buf, got);
    CloseHandle(f);
    return data;
}

bool FileExists(const std::string& path)
{
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& path)
{
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// In wide characters, where a name is the name itself: an ANSI name may read as "..\x" (a fullwidth
// full stop or reverse solidus given back with the code page's best fit) and lead out of the tree.
void RemoveTreeW(const std::wstring& dir)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring full = dir + L"\\" + name;
            // Attributes are cleared first, so read-only files and folders can be deleted.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A directory that is a reparse point (junction or link) is removed as the link itself
            // and not entered, so nothing it points to is deleted. Failures are ignored; the
            // folder itself goes last, once emptied.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTreeW(full);
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(full.c_str());
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

} // namespace

void RemoveTree(const std::string& dir)
{
    // ANSI to UTF-16 never yields more wide characters than bytes, so dir.size() is enough. A
    // failed conversion gives an empty string and nothing is removed.
    std::wstring wide(dir.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, dir.data(), static_cast<int>(dir.size()), &wide[0],
                                      static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // A trailing backslash is dropped except on a bare drive root such as "C:\" (3 characters).
    // E.g. "C:\t\" becomes "\\?\C:\t".
    if (wide.size() > 3 && wide.back() == L'\\')
        wide.pop_back();
    // "\\?\" before a drive path: names are taken as they are, a dot or blank at the end too.
    if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\')
        wide.insert(0, L"\\\\?\\");
    if (!wide.empty())
        RemoveTreeW(wide);
}

long RunProgram(const std::string& commandLine, DWORD timeoutMs, const std::string& currentDir)
{
    std::string cmd = commandLine;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Without an environment block the child inherits this process's environment; a null folder
    // keeps its current one.
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                        currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi))
        return -1;
    long result = -1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result = static_cast<long>(code);
    } else {
        // A killed program still yields -1, and the call does not wait for its end.
        TerminateProcess(pi.hProcess, 255);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

// A final newline adds no empty line and empty text yields none. E.g. "a\r\n\nb\n" gives {"a", "",
// "b"}.
std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// There is always at least one field. E.g. "a\t\tb" gives {"a", "", "b"}, a trailing tab adds an
// empty last field, and "" gives {""}.
std::vector<std::string> TabFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

} // namespace testing_support

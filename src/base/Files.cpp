// Files: file and folder operations (see Files.h).
#include "Files.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "Handles.h"
#include "KDebug.h"
#include "KWriteln.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_once.h"
#include "Utils_os.h"
#include "Utils_paths.h"
#include "Utils_text.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;  // "deny none"
constexpr int64_t kSingleWriteMax = 1048576;
constexpr int64_t kMaxSlice = 0x7FFFFFFF;  // one read or write is a 32-bit signed count
constexpr int64_t kReadWritePiece = 0x10000000;  // the most one system call reads or writes

// Opens the file for writing at its end, creating it when it is missing.
FileHandle OpenForAppending(const std::string& fileName)
{
    FileHandle file(CreateFileA(fileName.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file && SeekFile64(file.get(), kSeekEnd, 0) < 0)
        file.reset();
    return file;
}

// Creates the file or truncates it. An existing hidden or system file keeps those attributes: the
// system refuses to truncate such a file when they are not given again.
FileHandle CreateTruncated(const std::string& fileName)
{
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    const DWORD existing = GetFileAttributesA(fileName.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY) &&
        (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        attributes = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return FileHandle(CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, attributes, nullptr));
}

// One WriteChunked piece: all its bytes, or none counted.
int64_t WritePiece(HANDLE file, const char* data, uint32_t count)
{
    DWORD error = NO_ERROR;
    return WriteAll(file, data, count, error) ? count : 0;
}

} // namespace

namespace {

FileHandle OpenExistingForReading(const std::string& fileName, DWORD share)
{
    return FileHandle(
        CreateFileA(fileName.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

FileHandle OpenForReading(const std::string& fileName)
{
    return OpenExistingForReading(fileName, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

FileHandle OpenHeldForReading(const std::string& fileName)
{
    return OpenExistingForReading(fileName, FILE_SHARE_READ);
}

bool ReadExactly(HANDLE file, void* out, int64_t count)
{
    char* next = static_cast<char*>(out);
    while (count > 0) {
        const DWORD want = static_cast<DWORD>(Min64(count, kReadWritePiece));
        DWORD got = 0;
        if (!ReadFile(file, next, want, &got, nullptr) || got == 0)
            return false;
        next += got;
        count -= got;
    }
    return true;
}

bool WriteAll(HANDLE file, const char* data, size_t count, DWORD& error)
{
    while (count > 0) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(Min64(static_cast<int64_t>(count), kReadWritePiece));
        if (!WriteFile(file, data, want, &written, nullptr) || written == 0) {
            error = GetLastError();
            if (error == NO_ERROR)
                error = ERROR_WRITE_FAULT;
            return false;
        }
        data += written;
        count -= written;
    }
    return true;
}

int64_t SeekFile64(HANDLE file, int origin, int64_t offset)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(offset)), &high,
                                     static_cast<DWORD>(origin));
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t GetFileSize64(HANDLE file)
{
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

bool SetFileDosDate(HANDLE file, uint32_t dosDate)
{
    FILETIME local;
    FILETIME utc;
    return DosDateTimeToFileTime(HIWORD(dosDate), LOWORD(dosDate), &local) &&
           LocalFileTimeToFileTime(&local, &utc) && SetFileTime(file, nullptr, nullptr, &utc);
}

uint32_t GetFileDosDate(HANDLE file)
{
    FILETIME utc;
    FILETIME local;
    WORD date = 0;
    WORD time = 0;
    if (!GetFileTime(file, nullptr, nullptr, &utc) || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return 0;
    return static_cast<uint32_t>(date) << 16 | time;
}

int64_t GetFileSizeByName(const std::string& fileName)
{
    WIN32_FIND_DATAA fd;
    FindHandle find(FindFirstFileA(fileName.c_str(), &fd));
    if (!find)
        return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
}

bool IsExistingFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileToString(const std::string& fileName, int64_t maxLen, bool trim, int64_t offset)
{
    std::string result;
    try {
        FileHandle file = OpenForReading(fileName);
        if (file) {
            const int64_t size = GetFileSize64(file.get());
            int64_t count = size - offset;
            if (maxLen != 0)
                count = Min64(count, maxLen);
            if (size > 0 && offset >= 0 && offset < size && count > 0 && count <= kMaxSlice) {
                result.resize(static_cast<size_t>(count));
                if (SeekFile64(file.get(), kSeekBegin, offset) != offset ||
                    !ReadExactly(file.get(), &result[0], count))
                    result.clear();
            }
        }
    } catch (const std::exception&) {
        result.clear();  // a slice that does not fit in memory
    }
    return trim ? TrimText(result) : result;
}

int64_t ChunkSize(int64_t total, int64_t parts, int64_t maxChunk)
{
    const int64_t q = parts != 0 ? total / parts : total;
    if (q <= 1024)
        return Min64(1024, total);
    return Min64(q, maxChunk);
}

int64_t WriteChunked(const std::string& data, ChunkWriteFn write)
{
    const int64_t length = static_cast<int64_t>(data.size());
    if (length == 0)
        return 0;
    if (length <= kSingleWriteMax) {
        const int64_t n = write(data.data(), static_cast<uint32_t>(length));
        return n > 0 ? n : 0;
    }
    const int64_t chunk = ChunkSize(length, 10, kSingleWriteMax);
    int64_t written = 0;
    while (written < length) {
        const int64_t n = write(data.data() + written, static_cast<uint32_t>(Min64(chunk, length - written)));
        if (n <= 0)
            break;
        written += n;
    }
    return written;
}

bool WriteStringToFile(const std::string& fileName, const std::string& data, uint32_t fileDate, bool append)
{
    FileHandle file = append ? OpenForAppending(fileName) : CreateTruncated(fileName);
    if (!file)
        return false;
    const HANDLE h = file.get();
    const int64_t written = WriteChunked(data, [h](const char* p, uint32_t n) { return WritePiece(h, p, n); });
    const bool complete = written == static_cast<int64_t>(data.size());
    if (complete && fileDate != 0)
        SetFileDosDate(h, fileDate);
    return complete;
}

bool AppendTextToFile(const std::string& fileName, const std::string& text, bool addCRLF, uint32_t fileDate)
{
    const std::string line = addCRLF ? Concat({text, "\r\n"}) : text;
    FileHandle file = OpenForAppending(fileName);
    if (!file)
        return false;
    int64_t written = 0;
    if (!line.empty() && static_cast<int64_t>(line.size()) <= kMaxSlice)
        written = WritePiece(file.get(), line.data(), static_cast<uint32_t>(line.size()));
    if (fileDate != 0)
        SetFileDosDate(file.get(), fileDate);
    return written == static_cast<int64_t>(line.size());
}

// ---- Free space ----

namespace {

using GetDiskFreeSpaceExAFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

DecidedOnce g_hasFreeSpaceEx;
GetDiskFreeSpaceExAFn g_getDiskFreeSpaceEx = nullptr;

bool HasFreeSpaceEx()
{
    return g_hasFreeSpaceEx.Get([] {
        void* module = nullptr;
        g_getDiskFreeSpaceEx = reinterpret_cast<GetDiskFreeSpaceExAFn>(
            LoadDllProc("kernel32.dll", "GetDiskFreeSpaceExA", module));
        const LibraryHandle release(static_cast<HMODULE>(module));  // kernel32 itself stays loaded
        return g_getDiskFreeSpaceEx != nullptr;
    });
}

const char* RootArgument(const std::string& root)
{
    return root.empty() ? nullptr : root.c_str();
}

} // namespace

std::string DiskRootOf(const std::string& path, bool driveOnly)
{
    std::string root = ReplaceChar(path, '/', '\\');
    if (root.empty())
        return root;
    if (driveOnly || root.size() < 3) {
        const char drive[] = {UpperChar(root[0]), ':', '\\', '\0'};
        return drive;
    }
    const int cut = PosFrom("\\", root, 4, false);
    if (cut > 0)
        root.erase(static_cast<size_t>(cut - 1));
    return root;
}

double GetFreeDiskSpace(const std::string& path)
{
    const bool extended = HasFreeSpaceEx();
    std::string root = DiskRootOf(path, !extended);
    if (extended) {
        ULARGE_INTEGER available;
        ULARGE_INTEGER total;
        if (g_getDiskFreeSpaceEx(RootArgument(root), &available, &total, nullptr))
            return static_cast<double>(available.QuadPart);
        root = DiskRootOf(path, true);
        if (g_getDiskFreeSpaceEx(RootArgument(root), &available, &total, nullptr))
            return static_cast<double>(available.QuadPart);
        return -1;
    }
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!GetDiskFreeSpaceA(RootArgument(root), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return -1;
    return static_cast<double>(sectorsPerCluster * bytesPerSector) * freeClusters;
}

// ---- Searches ----

namespace {

// A folder as the file system knows it, so that a folder reached twice (through a link the system
// does not mark) is searched once.
struct FolderId {
    DWORD volume, high, low;
    bool operator<(const FolderId& o) const
    {
        return volume != o.volume ? volume < o.volume : high != o.high ? high < o.high : low < o.low;
    }
};

bool GetFolderId(const std::string& dir, FolderId& id)
{
    FileHandle folder(CreateFileA(dir.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!folder || !GetFileInformationByHandle(folder.get(), &info))
        return false;
    id = FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// The character at i of a name in ANSI or, when wide, in wide characters. The deletions below work
// in both: one body serves both, to keep the program small.
unsigned CharAt(const void* name, bool wide, size_t i)
{
    return wide ? static_cast<const wchar_t*>(name)[i] : static_cast<const unsigned char*>(name)[i];
}

// Whether a found name is "." or "..".
bool IsDots(const void* name, bool wide)
{
    return CharAt(name, wide, 0) == '.' &&
           (CharAt(name, wide, 1) == 0 || (CharAt(name, wide, 1) == '.' && CharAt(name, wide, 2) == 0));
}

// What a search looks for in a folder (or from a drive's root): what it found there, or empty. name is
// the search's own argument.
using SearchStep = std::string (*)(const std::string& folder, const std::string& name);

// Depth-first: dir itself when hitAt(dir, name) says so, else its subfolders in the order the system
// lists them. Hidden folders and links are not entered, nor a folder already searched.
std::string SearchTree(const std::string& dir, SearchStep hitAt, const std::string& name,
                       std::vector<FolderId>& searched)
{
    std::string hit = hitAt(dir, name);
    if (!hit.empty())
        return hit;
    FolderId id;
    if (GetFolderId(dir, id)) {
        const auto at = std::lower_bound(searched.begin(), searched.end(), id);
        if (at != searched.end() && !(id < *at))
            return std::string();
        searched.insert(at, id);
    }
    const std::string base = SetTrailingBackslash(dir, true);
    WIN32_FIND_DATAA fd;
    FindHandle find(FindFirstFileA(Concat({base, "*.*"}).c_str(), &fd));
    if (!find)
        return std::string();
    do {
        const DWORD attributes = fd.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT)) && !IsDots(fd.cFileName, false))
            hit = SearchTree(base + fd.cFileName, hitAt, name, searched);
        YieldX(0);
        if (!hit.empty())
            return hit;
    } while (FindNextFileA(find.get(), &fd));
    return std::string();
}

// Whether the drive whose root starts path (its first three characters, such as "C:\\") has that type.
bool IsDriveOfType(const std::string& path, int driveType)
{
    const char root[] = {path[0], path[1], path[2], '\0'};
    return driveType >= 0 && GetDriveTypeA(root) == static_cast<UINT>(driveType);
}

std::vector<DriveSearchRoot> g_driveSearchRoots;  // empty: the drives C: to Z:

std::string SearchDrives(int driveType, SearchStep searchFrom, const std::string& name)
{
    if (driveType < 0)
        return std::string();
    for (const DriveSearchRoot& root : GetDriveSearchRoots()) {
        if (root.driveType != driveType)
            continue;
        std::string hit = searchFrom(root.root, name);
        if (!hit.empty())
            return hit;
    }
    return std::string();
}

} // namespace

std::vector<DriveSearchRoot> GetDriveSearchRoots()
{
    if (!g_driveSearchRoots.empty())
        return g_driveSearchRoots;
    std::vector<DriveSearchRoot> drives('Z' - 'C' + 1);
    for (size_t i = 0; i < drives.size(); ++i) {
        const char root[] = {static_cast<char>('C' + i), ':', '\\', '\0'};
        drives[i] = {root, static_cast<int>(GetDriveTypeA(root))};
    }
    return drives;
}

void SetDriveSearchRoots(const std::vector<DriveSearchRoot>& roots)
{
    g_driveSearchRoots = roots;
}

std::string FindFileInTree(const std::string& dir, const std::string& fileName)
{
    std::vector<FolderId> searched;  // sorted
    return SearchTree(
        dir,
        [](const std::string& folder, const std::string& name) {
            std::string candidate = SetTrailingBackslash(folder, true) + name;
            return IsExistingFile(candidate) ? candidate : std::string();
        },
        fileName, searched);
}

std::string FindFolderInTree(const std::string& dir, const std::string& folder)
{
    std::vector<FolderId> searched;  // sorted
    const std::string tail = Concat({"\\", folder});
    return SearchTree(
        dir,
        [](const std::string& path, const std::string& tail) {
            return PosFromEndNoCase(tail, path) == 1 ? path : std::string();
        },
        tail, searched);
}

std::string FindFileOnDrives(const std::string& fileName, int driveType)
{
    return SearchDrives(driveType, FindFileInTree, fileName);
}

std::string FindFolderOnDrives(const std::string& folder, int driveType)
{
    if (folder.size() >= 3 && folder.compare(1, 2, ":\\") == 0)
        return IsDriveOfType(folder, driveType) && IsExistingFolder(folder) ? folder : std::string();
    return SearchDrives(driveType, FindFolderInTree, folder);
}

// ---- Deleting ----

namespace {

bool g_shortNamesHidden = false;

// The characters that no name holds, one bit per code below 128: the controls, " * / : < > ? \ |.
constexpr uint32_t kNotInNames[4] = {0xFFFFFFFF, 0xD4008404, 0x10000000, 0x10000000};

bool IsPlainName(const void* name, bool wide)
{
    size_t n = 0;
    for (unsigned c; (c = CharAt(name, wide, n)) != 0; ++n) {
        if (c < 128 && (kNotInNames[c >> 5] >> (c & 31) & 1))
            return false;
    }
    return n > 0 && CharAt(name, wide, n - 1) != '.' && CharAt(name, wide, n - 1) != ' ';
}

// What a search found, ANSI or wide: the two records are alike up to the names.
union FoundEntry {
    WIN32_FIND_DATAA a;
    WIN32_FIND_DATAW w;
};

// The long name of a found entry.
const void* LongName(const FoundEntry& found, bool wide)
{
    return wide ? static_cast<const void*>(found.w.cFileName) : found.a.cFileName;
}

// The name by which a path may reach a found entry: its own when that is one plain name, else its
// short name when that is; null when neither is ("." and ".." among them).
const void* JoinableName(const FoundEntry& found, bool wide)
{
    const void* name = LongName(found, wide);
    if (IsPlainName(name, wide))
        return name;
    const void* shortName = wide ? static_cast<const void*>(found.w.cAlternateFileName) : found.a.cAlternateFileName;
    if (!g_shortNamesHidden && IsPlainName(shortName, wide))
        return shortName;
    return nullptr;
}

// A path built in place, as the file calls take it: at most MAX_PATH characters with the terminator,
// ANSI or wide.
struct PathText {
    explicit PathText(bool wideChars) : wide(wideChars) {}
    const bool wide;
    size_t length = 0;
    union {
        char a[MAX_PATH];
        wchar_t w[MAX_PATH];
    };
    // Appends s (in the path's characters); false, with nothing appended, when the path would grow too
    // long.
    bool Append(const void* s);
    void Cut(size_t at)
    {
        length = at;
        if (wide)
            w[at] = 0;
        else
            a[at] = 0;
    }
};

// Out of the class, so that it is not inlined at every call.
bool PathText::Append(const void* s)
{
    size_t n = 0;
    while (CharAt(s, wide, n))
        ++n;
    if (length + n >= MAX_PATH)
        return false;
    const size_t unit = wide ? sizeof(wchar_t) : 1;
    std::memcpy(a + length * unit, s, (n + 1) * unit);
    length += n;
    return true;
}

// The search and deletion calls of the path's world.
HANDLE FindFirst(const PathText& pattern, FoundEntry& found)
{
    return pattern.wide ? FindFirstFileW(pattern.w, &found.w) : FindFirstFileA(pattern.a, &found.a);
}

BOOL FindNext(HANDLE find, bool wide, FoundEntry& found)
{
    return wide ? FindNextFileW(find, &found.w) : FindNextFileA(find, &found.a);
}

BOOL SetNormal(const PathText& path)
{
    return path.wide ? SetFileAttributesW(path.w, FILE_ATTRIBUTE_NORMAL)
                     : SetFileAttributesA(path.a, FILE_ATTRIBUTE_NORMAL);
}

BOOL DeleteEntry(const PathText& path)
{
    return path.wide ? DeleteFileW(path.w) : DeleteFileA(path.a);
}

BOOL RemoveFolder(const PathText& path)
{
    return path.wide ? RemoveDirectoryW(path.w) : RemoveDirectoryA(path.a);
}

// The ANSI path in wide characters (the ANSI code page); empty when it does not fit.
void ToWide(const PathText& ansi, PathText& wide)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.a, -1, wide.w, MAX_PATH);
    wide.Cut(n > 0 ? static_cast<size_t>(n - 1) : 0);
}

// A text of the path's world: the ANSI one, or the wide one when wide.
const void* Text(bool wide, const char* ansi, const wchar_t* wideText)
{
    return wide ? static_cast<const void*>(wideText) : ansi;
}

bool EmptyFolder(PathText& folder, bool clearAttributes);

// Deletes the files that match folder + pattern and, with folders, the subfolders with everything in
// them, a pumped wait after each. folder is empty or ends with its separator; it is extended in place
// while an entry is worked on, and given back as it was. matched: a file matched. True when anything
// that matched stays: a name that no path may join, a file or folder that would not go, a hidden or
// system folder, a path too long.
bool DeleteIn(PathText& folder, const void* pattern, bool clearAttributes, bool folders, bool& matched)
{
    const bool wide = folder.wide;
    const size_t base = folder.length;
    FoundEntry found;
    FindHandle find(folder.Append(pattern) ? FindFirst(folder, found) : INVALID_HANDLE_VALUE);
    bool left = false;
    int dots = 0;
    if (find) {
        do {
            folder.Cut(base);
            const DWORD entry = found.a.dwFileAttributes;
            const bool isFolder = entry & FILE_ATTRIBUTE_DIRECTORY;
            if (isFolder && !folders)
                continue;
            matched = matched || !isFolder;
            const void* name = JoinableName(found, wide);
            if (!name) {
                // "." and ".." are in every folder but a drive's root; more of them are names that
                // read so in ANSI.
                if (!isFolder || !IsDots(LongName(found, wide), wide) || ++dots > 2)
                    left = true;
                continue;
            }
            if (!folder.Append(name)) {
                left = true;
                continue;
            }
            if (!isFolder) {
                if (clearAttributes)
                    SetNormal(folder);
                left = !DeleteEntry(folder) || left;
                continue;
            }
            if (!(entry & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
                const size_t sub = folder.length;
                if (!(entry & FILE_ATTRIBUTE_REPARSE_POINT) && folder.Append(Text(wide, "\\", L"\\")))
                    EmptyFolder(folder, clearAttributes);
                folder.Cut(sub);
                // A link: only the link goes, never what it points to.
                left = !RemoveFolder(folder) || left;
            } else {
                left = true;
            }
            WaitYielding(0, 10);
        } while (FindNext(find.get(), wide, found));
    }
    folder.Cut(base);
    return left;
}

// Empties folder (ending with "\"). What the ANSI names left (names without a plain form, letters
// written as look-alikes) goes through the wide-character calls. True when anything stays.
bool EmptyFolder(PathText& folder, bool clearAttributes)
{
    bool matched = false;
    if (!DeleteIn(folder, Text(folder.wide, "*.*", L"*.*"), clearAttributes, true, matched))
        return false;
    if (folder.wide)
        return true;
    PathText wide(true);
    ToWide(folder, wide);
    return wide.length == 0 || EmptyFolder(wide, clearAttributes);
}

} // namespace
void SetShortNamesHidden(bool hidden)
{
    g_shortNamesHidden = hidden;
}

bool DeleteFilesByMask(const std::string& mask, bool clearAttributes)
{
    PathText folder(false);
    if (!folder.Append(mask.c_str()))
        return false;
    const size_t sep = mask.find_last_of("\\/:");
    const size_t patternAt = sep + 1;  // 0 without a folder (npos + 1 is 0)
    PathText pattern(false);
    pattern.Append(mask.c_str() + patternAt);
    folder.Cut(patternAt);
    bool matched = false;
    if (DeleteIn(folder, pattern.a, clearAttributes, false, matched)) {
        PathText wideFolder(true);
        PathText widePattern(true);
        ToWide(folder, wideFolder);
        ToWide(pattern, widePattern);
        DeleteIn(wideFolder, widePattern.w, clearAttributes, false, matched);
    }
    return matched;
}

namespace {

// DeleteDirTree below the caller's own string: dir is that copy.
bool DeleteTreeAt(const std::string& dir, bool clearAttributes, FileHandle* hold)
{
    if (dir.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    const bool existedBefore = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A link given as the tree is removed as a link, never entered.
    PathText folder(false);
    const bool left = existedBefore && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      (!folder.Append(dir.c_str()) || !folder.Append("\\") || EmptyFolder(folder, clearAttributes));
    // The caller's hold goes only once the folder is empty: while anything is in it, no other program
    // may put a link in its place that a later removal would follow.
    if (hold && !left)
        hold->reset();
    RemoveDirectoryA(dir.c_str());
    return existedBefore && GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
}

} // namespace

// dir by value: a handler run by the waits may change or clear the caller's string (a claim it
// forgets), and the subfolders would then be taken as "\" + name, at the root of the current drive.
bool DeleteDirTree(std::string dir, bool clearAttributes, FileHandle* hold)
{
    return DeleteTreeAt(dir, clearAttributes, hold);
}

// ---- Deleting the running program ----

namespace {

// The path in the OEM code page, in which the command processor reads batch files, with "%" doubled
// so that it is not expanded. False when a character has no OEM form.
bool ToBatchPath(const std::string& path, std::string& out)
{
    out.clear();
    if (path.empty())
        return false;
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (wideLength <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], wideLength);
    // No "best fit": a letter written as a similar one would name another file.
    BOOL lossy = FALSE;
    const int oemLength =
        WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, nullptr, &lossy);
    if (oemLength <= 0 || lossy)
        return false;
    std::string oem(static_cast<size_t>(oemLength), '\0');
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &oem[0], oemLength, nullptr,
                        &lossy);
    std::wstring back(wide.size(), L'\0');
    if (lossy || oem.find('"') != std::string::npos ||
        MultiByteToWideChar(CP_OEMCP, 0, oem.data(), oemLength, &back[0], wideLength) != wideLength ||
        back != wide)
        return false;
    out = ReplaceAll(oem, "%", "%%");
    return true;
}

// The short (8.3) form of a path, or the path itself when the system has none.
std::string ShortPathOf(const std::string& path)
{
    char buf[MAX_PATH];
    const DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : path;
}

} // namespace

std::string SelfDeleteBatchName(DWORD processId)
{
    return Concat({"_DEL_ME_", DecimalText(processId), ".BAT"});
}

std::string SelfDeleteBatch(const std::string& exe, const std::string& dir, const std::string& bat, bool removeDir,
                            bool winNT, int rounds)
{
    std::string qExe;
    std::string qDir;
    std::string qBat;
    if (!ToBatchPath(exe, qExe) || !ToBatchPath(bat, qBat) || (removeDir && !ToBatchPath(dir, qDir)))
        return std::string();
    // Tries about once a second, at most rounds x 10 times; the counters are texts that grow, which
    // every command processor can compare.
    const std::string allRounds(static_cast<size_t>(std::max(rounds, 1)), 'x');
    std::string text = "@ECHO OFF\r\n"
                       "SET N=\r\n"
                       "SET M=\r\n"
                       ":START\r\n";
    if (winNT)
        AssignConcat(text, {text, "DEL /F \"", qExe, "\"\r\n"});
    else
        AssignConcat(text, {text, "ATTRIB -R \"", qExe, "\"\r\nDEL \"", qExe, "\"\r\n"});
    // Once the file is gone, its folder is removed in the same loop, until it is gone too: a program
    // that looks into the folder just then holds it for a moment.
    if (removeDir)
        AssignConcat(text, {text, "IF NOT EXIST \"", qExe, "\" RD \"", qDir, "\"\r\n"});
    // The command processor of Windows 95, 98 and ME does not see a folder with IF EXIST, but sees the
    // NUL device in it while the folder is there.
    const std::string gone = !removeDir ? qExe : winNT ? qDir : Concat({qDir, "\\NUL"});
    AssignConcat(text, {text, "IF NOT EXIST \"", gone, "\" GOTO DONE\r\n"
                        "SET N=%N%x\r\n"
                        "IF NOT \"%N%\"==\"xxxxxxxxxx\" GOTO WAIT\r\n"
                        "SET N=\r\n"
                        "SET M=%M%x\r\n"
                        "IF \"%M%\"==\"", allRounds, "\" GOTO DONE\r\n"
                        ":WAIT\r\n"
                        "ping -n 2 127.0.0.1 >nul\r\n"
                        "GOTO START\r\n"
                        ":DONE\r\n"
                        "DEL \"", qBat, "\"\r\n"});
    return text;
}

std::string SelfDeleteCommand(const std::string& systemDir, bool removeDir, int rounds)
{
    // One block per try: the pause, the deletion, and, once the file is gone, the folder's removal and
    // the end. What follows an IF in the block is part of it; nothing is nested in parentheses, which
    // not every command processor reads alike.
    const char* const gone = removeDir ? "rd \"%STUB_SELF_DIR%\" >nul 2>&1 & if not exist \"%STUB_SELF_DIR%\" exit"
                                       : "exit";
    return Concat({"\"", systemDir, "cmd.exe\" /Q /D /V:OFF /S /C \"for /L %i in (1,1,",
                   DecimalText(std::max(rounds, 1) * 10), ") do (\"", systemDir,
                   "ping.exe\" -n 2 127.0.0.1 >nul & del /F \"%STUB_SELF%\" >nul 2>&1 & if not exist \"%STUB_SELF%\" ",
                   gone, ")\""});
}

FileHandle StartSelfDeleteCommand(const std::string& exe, const std::string& dir, bool removeDir, int rounds)
{
    const std::string systemDir = GetSystemDir(true);
    std::string line = SelfDeleteCommand(systemDir, removeDir, rounds);
    if (!SetEnvironmentVariableA("STUB_SELF", exe.c_str()) || !SetEnvironmentVariableA("STUB_SELF_DIR", dir.c_str()))
        return FileHandle();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA((systemDir + "cmd.exe").c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, systemDir.c_str(), &startup, &info))
        return FileHandle();
    CloseHandle(info.hThread);
    return FileHandle(info.hProcess);
}

void DeleteMySelf(bool removeDir)
{
    const std::string exe = GetExeName(false);
    const std::string dir = GetExeDir(false);
    WritelnKeyValue("ExeName", exe);
    if (IsWinNT()) {
        if (!StartSelfDeleteCommand(exe, dir, removeDir))
            DebugWriteLineParts({"DeleteMySelf: not started for ", exe});
        return;
    }
    const std::string tempDir = GetTempDir(false);
    const std::string bat = SetTrailingBackslash(tempDir, true) + SelfDeleteBatchName(GetCurrentProcessId());

    std::string text = SelfDeleteBatch(exe, dir, bat, removeDir, false);
    if (text.empty())  // a character without an OEM form: the short names may do
        text = SelfDeleteBatch(ShortPathOf(exe), ShortPathOf(dir),
                               SetTrailingBackslash(ShortPathOf(tempDir), true) +
                                   SelfDeleteBatchName(GetCurrentProcessId()),
                               removeDir, false);
    if (text.empty()) {
        DebugWriteLineParts({"DeleteMySelf: no batch for ", exe});
        return;
    }
    SetCurrentDirectoryA(tempDir.c_str());
    if (WriteStringToFile(bat, text))
        WinExec(Concat({"\"", bat, "\""}).c_str(), SW_HIDE);
}

// ---- Ejecting a CD ----

namespace {

UINT SystemDriveType(const std::string& root)
{
    return GetDriveTypeA(root.c_str());
}

DecimalText HandleText(HANDLE h)
{
    return DecimalText(static_cast<long>(reinterpret_cast<intptr_t>(h)));
}

} // namespace

bool EjectCD(const std::string& path)
{
    return EjectCDWith(path, SystemDriveType);
}

bool EjectCDWith(const std::string& path, UINT (*driveTypeOf)(const std::string& root))
{
    try {
        if (path.empty())
            return false;
        const char letter = UpperChar(path[0]);
        char device[] = {'\\', '\\', '.', '\\', letter, ':', '\\', '\0'};
        if (letter < 'A' || letter > 'Z' || driveTypeOf(device + 4) != DRIVE_CDROM)
            return false;
        device[6] = '\0';  // the device: \\.\ and the letter with its colon
        FileHandle drive(CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        DebugWriteLineParts({"EjectCD-2: ", device, " ", HandleText(drive.get())});
        if (!drive)
            drive.reset(CreateFileA(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        DebugWriteLineParts({"EjectCD-3: ", device, " ", HandleText(drive.get())});
        if (!drive)
            return false;
        DWORD returned = 0;
        return DeviceIoControl(drive.get(), IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned, nullptr) !=
               FALSE;
    } catch (...) {
        return false;
    }
}

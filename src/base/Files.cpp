// Files: file and folder operations (see Files.h).
#include "Files.h"

#include <exception>

#include "Handles.h"
#include "Utils.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;  // "deny none"
constexpr int64_t kSingleWriteMax = 1048576;
constexpr int64_t kMaxSlice = 0x7FFFFFFF;  // one read or write is a 32-bit signed count

FileHandle OpenForReading(const std::string& fileName)
{
    return FileHandle(CreateFileA(fileName.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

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

// Sets the last-write time from a DOS date-time in local time (high word date, low word time).
void SetFileDosDate(HANDLE file, uint32_t dosDate)
{
    FILETIME local;
    FILETIME utc;
    if (DosDateTimeToFileTime(HIWORD(dosDate), LOWORD(dosDate), &local) &&
        LocalFileTimeToFileTime(&local, &utc))
        SetFileTime(file, nullptr, nullptr, &utc);
}

int64_t WriteToFile(HANDLE file, const char* data, uint32_t count)
{
    DWORD written = 0;
    if (!WriteFile(file, data, count, &written, nullptr))
        return 0;
    return written;
}

// Reads exactly count bytes into out; false when fewer arrive.
bool ReadExactly(HANDLE file, char* out, int64_t count)
{
    while (count > 0) {
        const DWORD want = static_cast<DWORD>(Min64(count, 0x10000000));
        DWORD got = 0;
        if (!ReadFile(file, out, want, &got, nullptr) || got == 0)
            return false;
        out += got;
        count -= got;
    }
    return true;
}

} // namespace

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

int64_t GetFileSizeByName(const std::string& fileName)
{
    WIN32_FIND_DATAA fd;
    FindHandle find(FindFirstFileA(fileName.c_str(), &fd));
    if (!find)
        return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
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

int64_t WriteChunked(const std::string& data, const std::function<int64_t(const char*, uint32_t)>& write)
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
    const int64_t written = WriteChunked(data, [h](const char* p, uint32_t n) { return WriteToFile(h, p, n); });
    const bool complete = written == static_cast<int64_t>(data.size());
    if (complete && fileDate != 0)
        SetFileDosDate(h, fileDate);
    return complete;
}

bool AppendTextToFile(const std::string& fileName, const std::string& text, bool addCRLF, uint32_t fileDate)
{
    const std::string line = addCRLF ? text + "\r\n" : text;
    FileHandle file = OpenForAppending(fileName);
    if (!file)
        return false;
    int64_t written = 0;
    if (!line.empty() && static_cast<int64_t>(line.size()) <= kMaxSlice)
        written = WriteToFile(file.get(), line.data(), static_cast<uint32_t>(line.size()));
    if (fileDate != 0)
        SetFileDosDate(file.get(), fileDate);
    return written == static_cast<int64_t>(line.size());
}

// UnPack: extraction of a package's files and volumes (see UnPack.h).
#include "UnPack.h"

#include <cstring>
#include <exception>
#include <vector>

#include "Files.h"
#include "Handles.h"
#include "KMsgBox.h"
#include "KSUB.h"
#include "KWriteln.h"
#include "PackX.h"
#include "Utils_diag.h"
#include "Utils_msgbox.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"

namespace {

constexpr int64_t kReadPiece = 65536;           // one read
constexpr size_t kInputBlock = 65536;           // record bytes in memory at a time
constexpr size_t kOutputBlock = 256 * 1024;     // inflated bytes in memory at a time
constexpr size_t kMaxRecordHeader = 65536;      // a longer header (no NUL yet) is no file record
constexpr int64_t kVolumeWaitMs = 500;

UnPackHooks g_hooks;
bool g_cancelledByUser = false;
bool (*g_stopCheck)() = nullptr;

// Debug line: the process id and the parts. Never throws: a line that cannot be made is dropped.
[[gnu::noinline]] void PidLine(std::initializer_list<std::string_view> parts) noexcept
{
    try {
        WritelnText(std::to_string(GetCurrentProcessId()) + Concat(parts));
    } catch (...) {
    }
}

// Debug line of the parts. Never throws.
[[gnu::noinline]] void DebugLine(std::initializer_list<std::string_view> parts) noexcept
{
    try {
        WritelnText(Concat(parts));
    } catch (...) {
    }
}

// Debug line: before, the number and after. Never throws.
[[gnu::noinline]] void NumberLine(const char* before, int64_t number, const char* after) noexcept
{
    try {
        WritelnText(Concat({before, std::to_string(number), after}));
    } catch (...) {
    }
}

// The caller has asked the extraction to stop.
bool StopRequested()
{
    return g_stopCheck && g_stopCheck();
}

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Wait(int64_t ms)
{
    if (g_hooks.wait)
        g_hooks.wait(ms);
    else
        WaitYielding(0, ms);
}

// An error box with the text.
[[gnu::noinline]] void ShowErrorText(const std::string& text)
{
    if (g_hooks.errorBox)
        g_hooks.errorBox(text);
    else
        ShowErrorBox(0, text, "", "", 0);
}

// An error box about a path: the first part, shown as written, then the message.
[[gnu::noinline]] void ShowError(std::initializer_list<std::string_view> parts)
{
    std::string text = VerbatimText(*parts.begin());
    for (const std::string_view* part = parts.begin() + 1; part < parts.end(); ++part)
        text += *part;
    ShowErrorText(text);
}

bool AskForDisk(const std::string& text, const std::string& caption, const std::string& buttons, int charset)
{
    if (g_hooks.diskPrompt)
        return g_hooks.diskPrompt(text, caption, buttons, charset);
    return ConfirmOkCancel(0, text, caption, buttons, charset);
}

// Tells the progress procedure, when there is one.
[[gnu::noinline]] void Report(TProgBarProc progress, int kind, int max, int step)
{
    if (progress)
        progress(kind, 0, max, 0, step, std::string());
}

// Creates dir and every missing folder above it. False with the system's error code otherwise.
bool CreateFolderTree(const std::string& dir, DWORD& error)
{
    if (IsExistingFolder(dir))
        return true;
    const size_t sep = dir.find_last_of("\\/");
    if (sep != std::string::npos && sep > 0) {
        const std::string parent = dir.substr(0, sep);
        const bool isRoot = parent.size() == 2 && parent[1] == ':';
        if (!isRoot && !CreateFolderTree(parent, error))
            return false;
    }
    if (CreateDirectoryA(dir.c_str(), nullptr) || IsExistingFolder(dir))
        return true;
    error = GetLastError();
    return false;
}

// The state of one call.
struct Extraction {
    std::string targetDir;
    TProgBarProc progress = nullptr;
    std::vector<char> input = std::vector<char>(kInputBlock);
    std::vector<char> output = std::vector<char>(kOutputBlock);
    std::string startSpec;
    int failedWrites = 0;

    void Step() { Report(progress, 1, 0, 0); }

    // A file that could not be written: the first failure of the call is shown.
    [[gnu::noinline]] void WriteFailed(const std::string& path, const std::string& details)
    {
        if (++failedWrites == 1)
            ShowError({path, "<P><P>Unable to save Extracted File!<P><P>", details});
    }
};

// The file that one record's content goes to. Takes the payload piece by piece: the header up to the
// first NUL, then the content, appended to the target as it comes. Unless Finish is reached, the target
// is put back as it was before the record (truncated to its old size, or removed when the record made
// it).
class RecordTarget {
public:
    explicit RecordTarget(Extraction& x) : x_(x) {}
    ~RecordTarget()
    {
        if (state_ == State::Content)
            RollBack();
    }
    RecordTarget(const RecordTarget&) = delete;
    RecordTarget& operator=(const RecordTarget&) = delete;

    // False once nothing more of the record is wanted (it writes nothing, or its write failed).
    bool Take(const char* data, size_t count)
    {
        if (state_ == State::Header) {
            const char* nul = static_cast<const char*>(std::memchr(data, 0, count));
            const size_t head = nul ? static_cast<size_t>(nul - data) : count;
            if (header_.size() + head > kMaxRecordHeader) {
                state_ = State::Skip;
                return false;
            }
            header_.append(data, head);
            if (!nul)
                return true;
            data += head + 1;
            count -= head + 1;
            Begin(count);
        }
        if (state_ != State::Content)
            return false;
        DWORD error = NO_ERROR;
        if (count > 0 && !WriteAll(file_.get(), data, count, error)) {
            const std::string details = FormatSaveErrorDetails(path_, written_ + static_cast<int64_t>(count), error);
            RollBack();
            state_ = State::Failed;
            x_.WriteFailed(path_, details);
            return false;
        }
        written_ += static_cast<int64_t>(count);
        return true;
    }

    // The whole payload has been taken: the file keeps it and gets the record's date.
    void Finish()
    {
        if (state_ != State::Content)
            return;
        if (date_ != 0)
            SetFileDosDate(file_.get(), date_);
        file_.reset();
        state_ = State::Done;
    }

private:
    enum class State { Header, Content, Skip, Failed, Done };

    void Begin(size_t firstBytes)
    {
        state_ = State::Skip;
        if (header_.empty())
            return;
        const RecordHeader h = ParseRecordHeader(header_);
        if (!h.startSpec.empty())
            x_.startSpec = h.startSpec;
        AssignConcat(path_, {x_.targetDir, "\\", h.name});
        if (!IsSafeTargetName(h.name)) {
            state_ = State::Failed;
            x_.WriteFailed(path_, FormatSaveErrorDetails(path_, static_cast<int64_t>(firstBytes), ERROR_INVALID_NAME));
            return;
        }
        if (!PathExists(path_))
            x_.Step();
        file_.reset(CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD error = GetLastError();
        if (file_) {
            created_ = error != ERROR_ALREADY_EXISTS;
            GetFileTime(file_.get(), nullptr, nullptr, &timeBefore_);
            sizeBefore_ = GetFileSize64(file_.get());
            if (sizeBefore_ >= 0 && SeekFile64(file_.get(), kSeekEnd, 0) == sizeBefore_) {
                date_ = h.dosDate;
                state_ = State::Content;
                return;
            }
            error = GetLastError();
            file_.reset();
            if (created_)
                DeleteFileA(path_.c_str());
        }
        state_ = State::Failed;
        x_.WriteFailed(path_, FormatSaveErrorDetails(path_, static_cast<int64_t>(firstBytes), error));
    }

    void RollBack()
    {
        if (created_) {
            file_.reset();
            DeleteFileA(path_.c_str());
        } else if (file_) {
            SeekFile64(file_.get(), kSeekBegin, sizeBefore_);
            SetEndOfFile(file_.get());
            SetFileTime(file_.get(), nullptr, nullptr, &timeBefore_);
            file_.reset();
        }
    }

    Extraction& x_;
    State state_ = State::Header;
    std::string header_;
    std::string path_;
    FileHandle file_;
    bool created_ = false;
    int64_t sizeBefore_ = 0;
    FILETIME timeBefore_{};
    int64_t written_ = 0;
    uint32_t date_ = 0;
};

// A stored (uncompressed) record of length bytes at the file's position. False: damage (short read).
bool CopyRecord(Extraction& x, HANDLE file, int64_t length, RecordTarget& target)
{
    while (length > 0) {
        const int64_t piece = Min64(length, static_cast<int64_t>(x.input.size()));
        if (ReadFileChunked(file, x.input.data(), piece) != piece)
            return false;
        length -= piece;
        if (!target.Take(x.input.data(), static_cast<size_t>(piece)) || StopRequested())
            return true;
    }
    target.Finish();
    return true;
}

// A compressed record of length bytes at the file's position, inflated block by block. False: damage
// (short read). Raises EZLibError when the stream does not inflate; bytes after the stream's end are
// ignored.
[[gnu::noinline]] bool InflateRecord(Extraction& x, HANDLE file, int64_t length, RecordTarget& target)
{
    InflateStream stream;
    z_stream& z = stream.get();
    for (int result = Z_OK; result != Z_STREAM_END;) {
        if (z.avail_in == 0 && length > 0) {
            const int64_t piece = Min64(length, static_cast<int64_t>(x.input.size()));
            if (ReadFileChunked(file, x.input.data(), piece) != piece)
                return false;
            length -= piece;
            z.next_in = reinterpret_cast<Bytef*>(x.input.data());
            z.avail_in = static_cast<uInt>(piece);
        }
        z.next_out = reinterpret_cast<Bytef*>(x.output.data());
        z.avail_out = static_cast<uInt>(x.output.size());
        result = InflatePass(z);
        const size_t produced = x.output.size() - z.avail_out;
        if (produced > 0 && !target.Take(x.output.data(), produced))
            return true;
        PumpMessagesIfDue();
        if (StopRequested())
            return true;  // the target puts the record back
    }
    stream.End();
    target.Finish();
    return true;
}

enum class VolumeResult { Done, Damaged, Stopped };

// The record loop of one volume from pos to recordsEnd. In volume 1 the first infoCount records are the
// info strings, which are not written; firstFileRecord becomes the offset after them.
VolumeResult ExtractRecords(Extraction& x, HANDLE file, int64_t pos, int64_t recordsEnd, bool firstVolume,
                            int infoCount, int64_t& firstFileRecord)
{
    int index = 0;
    if (firstVolume && infoCount == 0)
        firstFileRecord = pos;
    while (pos < recordsEnd) {
        PumpMessagesIfDue();
        if (StopRequested())
            return VolumeResult::Stopped;
        int32_t count = 0;
        if (recordsEnd - pos < 4 || SeekFile64(file, kSeekBegin, pos) != pos || !ReadExactly(file, &count, 4))
            return VolumeResult::Damaged;
        const int64_t length = count < 0 ? -static_cast<int64_t>(count) : count;
        if (length > recordsEnd - pos - 4)
            return VolumeResult::Damaged;
        pos += 4;
        ++index;
        if (firstVolume && index <= infoCount) {
            pos += length;
            if (index == infoCount)
                firstFileRecord = pos;
            continue;
        }
        RecordTarget target(x);
        const bool whole = count > 0 ? InflateRecord(x, file, length, target) : CopyRecord(x, file, length, target);
        if (!whole)
            return VolumeResult::Damaged;
        pos += length;
    }
    return StopRequested() ? VolumeResult::Stopped : VolumeResult::Done;
}

// The agent copy: the volume up to its first file record (the program and its info strings) with the
// stored package size cleared, and the trailer marked as an agent's.
[[gnu::noinline]] void WriteAgentCopy(Extraction& x, HANDLE file, const std::string& agentName, int64_t firstFileRecord)
{
    const std::string name = PathFileName(agentName);
    const std::string path = Concat({x.targetDir, "\\", name});
    if (firstFileRecord < 0) {
        PidLine({" No AU-Agent: the package's first file record was not found"});
        return;
    }
    if (!IsSafeTargetName(name)) {
        x.WriteFailed(path, FormatSaveErrorDetails(path, firstFileRecord + kPackageTrailerSize, ERROR_INVALID_NAME));
        return;
    }
    PackageTrailer trailer{};
    ReadPackageTrailer(file, trailer);
    trailer.IsAUAgent = 1;
    trailer.TrailerLength = kPackageTrailerSize;
    const std::string trailerBytes = TrailerToBytes(trailer);
    const bool program = IsPEFile(file);
    const uint32_t packageDate = GetFileDosDate(file);

    FileHandle copy(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD error = GetLastError();
    bool ok = copy.valid() && SeekFile64(file, kSeekBegin, 0) == 0;
    int64_t done = 0;
    while (ok && done < firstFileRecord) {
        const int64_t piece = Min64(firstFileRecord - done, static_cast<int64_t>(x.input.size()));
        ok = ReadFileChunked(file, x.input.data(), piece) == piece;
        if (!ok) {
            error = ERROR_READ_FAULT;
            break;
        }
        if (program)
            ClearStoredSizeBytes(x.input.data(), done, static_cast<size_t>(piece));
        ok = WriteAll(copy.get(), x.input.data(), static_cast<size_t>(piece), error);
        done += piece;
    }
    ok = ok && WriteAll(copy.get(), trailerBytes.data(), trailerBytes.size(), error);
    if (!ok) {
        const std::string details = FormatSaveErrorDetails(path, firstFileRecord + kPackageTrailerSize, error);
        if (copy) {
            copy.reset();
            DeleteFileA(path.c_str());
        }
        x.WriteFailed(path, details);
        return;
    }
    if (packageDate != 0)
        SetFileDosDate(copy.get(), packageDate);
    PidLine({" New AU-Agent: ", path});
}

bool ChecksumHolds(HANDLE file, const PackageTrailer& trailer)
{
    // A volume that was not opened has no checksum to hold: never one of 0 against a trailer read as 0.
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const uint32_t computed = ComputePackageChecksum(file, trailer.TrailerLength);
    return computed == trailer.Checksum || computed == kChecksumPassValue || trailer.Checksum == kChecksumPassValue;
}

// One volume whose trailer has been read and whose checksum holds. Kept out of line, as are
// WriteAgentCopy and InflateRecord: inlined into their one caller they make the program larger.
[[gnu::noinline]] VolumeResult ExtractVolume(Extraction& x, HANDLE file, int volume, const PackageTrailer& trailer,
                                             const std::string& packagePath, const std::string& agentName)
{
    const int64_t logicalEnd = ReadPackageLogicalEnd(file);
    NumberLine("FileLen=", logicalEnd, "");
    if (trailer.Magic != kPackageMagic)
        return VolumeResult::Done;
    if (volume == 1)
        Report(x.progress, 0, static_cast<int>(Min64(trailer.FilesCount, INT32_MAX)), 1);

    DWORD error = ERROR_INVALID_NAME;
    const std::string dir = RemoveTrailingBackslash(x.targetDir);
    if (dir.empty() || !CreateFolderTree(dir, error)) {
        ShowError({x.targetDir, "<P><P>Unable to create Directory!<P><P>", GetLastErrorText(error)});
        return VolumeResult::Stopped;
    }

    // The records end where the trailer starts.
    int trailerRead = 0;
    const int64_t recordsEnd = ReadTrailerStart(file, logicalEnd, trailerRead);
    if (recordsEnd < 0 || trailer.DataOffset > recordsEnd)
        return VolumeResult::Damaged;
    int64_t firstFileRecord = -1;
    const VolumeResult result = ExtractRecords(x, file, trailer.DataOffset, recordsEnd, volume == 1,
                                               trailer.InfoCount, firstFileRecord);
    if (result != VolumeResult::Done)
        return result;
    if (volume == 1 && !PathFileName(agentName).empty() && IsAgentSourcePath(packagePath))
        WriteAgentCopy(x, file, agentName, firstFileRecord);
    return VolumeResult::Done;
}

} // namespace

void ExtractPackage(const std::string& packagePath, const std::string& targetDir, const std::string& agentName,
                    bool& checksumOk, TProgBarProc progress, const std::string& diskPrompt,
                    const std::string& caption, const std::string& buttonCaptions, uint8_t charset,
                    bool forcePrompt, std::string& startSpec, HANDLE firstVolume)
{
    const DWORD started = GetTickCount();
    Extraction x;
    x.targetDir = targetDir;
    x.progress = progress;
    checksumOk = false;
    startSpec.clear();
    g_cancelledByUser = false;
    Report(progress, 0, 0, 1);

    bool goOn = true;
    bool complete = true;  // no damage, no stop, no failed write
    std::string path = packagePath;
    try {
        for (int volume = 1; PathExists(path);) {
            // Each volume is read through one handle, from its trailer to its last record; the first
            // through the caller's, when it gives one, so that the file it checked is the one extracted.
            FileHandle opened;
            HANDLE file = volume == 1 ? firstVolume : nullptr;
            if (!file) {
                opened = OpenForReading(path);
                file = opened.get();
                if (!opened) {
                    // There but not readable (another program holds it for writing, or it went just
                    // now): reported as such, with no checksum verdict on a volume that was not read.
                    ShowErrorText(PackageOpenFailureText(path, GetLastError()));
                    complete = false;
                    break;
                }
            }
            PackageTrailer trailer{};
            ReadPackageTrailer(file, trailer);
            if (volume == 1)
                NumberLine("FileInfo.FilesCount=", trailer.FilesCount, "");
            checksumOk = ChecksumHolds(file, trailer);
            if (!checksumOk)
                break;
            const VolumeResult result = ExtractVolume(x, file, volume, trailer, packagePath, agentName);
            if (result == VolumeResult::Damaged) {
                PidLine({" Damaged package volume: ", path});
                checksumOk = false;
            }
            if (result != VolumeResult::Done) {
                complete = false;
                break;
            }
            if (!GetHeaderMoreVolumes(trailer))
                break;

            RegisterAutoPlayMsg(true);
            ++volume;
            path = VolumeFileName(packagePath, volume);
            if (forcePrompt || !PathExists(path)) {
                EjectCD(path);
                const std::string prompt = DiskPromptText(diskPrompt, volume);
                do {
                    goOn = AskForDisk(prompt, caption, buttonCaptions, charset);
                    Wait(kVolumeWaitMs);
                } while (goOn && !PathExists(path));
            }
            x.Step();
            if (!goOn)
                break;
        }
    } catch (const EZLibError&) {
        checksumOk = false;
        throw;
    } catch (const std::exception& e) {
        LogException(e, "ExtractPackage", packagePath);
        checksumOk = false;
        complete = false;
    }
    g_cancelledByUser = !goOn || StopRequested();
    if (goOn && complete && x.failedWrites == 0)
        startSpec = x.startSpec;
    NumberLine("UnCompressTime: ", GetTickCount() - started, " MS");
    DebugLine({});
    Wait(kVolumeWaitMs);
}

int64_t ReadFileChunked(HANDLE file, void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(Min64(count - done, kReadPiece));
        DWORD got = 0;
        if (!ReadFile(file, out + done, want, &got, nullptr) || got == 0)
            return -1;
        done += got;
        PumpMessagesIfDue();
    }
    return count;
}

std::string FormatSaveErrorDetails(const std::string& path, int64_t dataSize, DWORD errorCode)
{
    const std::string errorText = GetLastErrorText(errorCode);
    const double freeBytes = GetFreeDiskSpace(path);
    const std::string fileSize = std::to_string(GetFileSizeByName(path));
    return Concat({errorText, "<P>  Data Size: <T>", std::to_string(dataSize), " Bytes<P>  File Size:  <T>", fileSize,
                   " Bytes<P>  Bytes Free: <T>", std::to_string(static_cast<int64_t>(freeBytes)), " Bytes"});
}

// ---- Names and texts ----

std::string PackageOpenFailureText(const std::string& path, DWORD error)
{
    return Concat({VerbatimText(path), "<P><P>Unable to open the setup file!<P><P>", GetLastErrorText(error)});
}

std::string VolumeFileName(const std::string& packagePath, int volume)
{
    if (volume <= 1)
        return packagePath;
    std::string base = packagePath;
    if (EndsWithText(".001", base, false))
        base.resize(base.size() - 4);
    return base + "." + IntToStrPadded(volume, 3);
}

namespace {

bool IsDeviceName(const std::string& component)
{
    std::string stem = UpperText(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* name : fixed)
        if (stem == name)
            return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

bool IsSafeComponent(const std::string& component)
{
    if (component.empty() || component.back() == '.' || component.back() == ' ')
        return false;  // also "." and ".."
    for (const char c : component) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || std::strchr("<>:\"|?*", c))
            return false;
    }
    return !IsDeviceName(component);
}

} // namespace

bool IsSafeTargetName(const std::string& name)
{
    size_t start = 0;
    for (;;) {
        const size_t sep = name.find_first_of("\\/", start);
        if (!IsSafeComponent(name.substr(start, sep == std::string::npos ? std::string::npos : sep - start)))
            return false;
        if (sep == std::string::npos)
            return true;
        start = sep + 1;
    }
}

std::string PathFileName(const std::string& path)
{
    return ExtractFileName(ReplaceChar(path, '/', '\\'));
}

RecordHeader ParseRecordHeader(const std::string& header)
{
    RecordHeader h;
    const std::string none;
    h.name = SUB::GetItem(header, 0, none);
    h.dosDate = DosDateFromText(SUB::GetItem(header, 1, none));
    const size_t star = h.name.find('*');
    if (star != std::string::npos) {
        h.startSpec = h.name;
        h.name.resize(star);
    }
    return h;
}

uint32_t DosDateFromText(const std::string& text)
{
    const int64_t value = TextToInt64Def(text, 0);
    return (value > 0 && value <= 0xFFFFFFFFLL) ? static_cast<uint32_t>(value) : 0;
}

std::string DiskPromptText(const std::string& prompt, int volume)
{
    return ReplaceAllNoCase(prompt, "<DISK_NUM>", std::to_string(volume));
}

bool IsAgentSourcePath(const std::string& packagePath)
{
    return EndsWithText(".exe", packagePath, true) || EndsWithText(".exe.001", packagePath, true);
}

void ClearStoredSizeBytes(char* block, int64_t blockOffset, size_t length)
{
    for (int64_t at = kStoredSizeOffset; at < kStoredSizeOffset + 8; ++at)
        if (at >= blockOffset && at < blockOffset + static_cast<int64_t>(length))
            block[at - blockOffset] = 0;
}

bool ExtractionCancelledByUser()
{
    return g_cancelledByUser;
}

void SetUnPackHooks(const UnPackHooks& hooks)
{
    g_hooks = hooks;
}

void SetExtractionStopCheck(bool (*stop)())
{
    g_stopCheck = stop;
}

// Files: 64-bit positions and sizes, whole-file reads, chunked writes and appends, on real files in a
// per-test folder.
#include <gtest/gtest.h>

#include <vector>

#include "Files.h"
#include "Handles.h"
#include "TestSupport.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Runs the file helpers on real files in a per-test temporary folder: 64-bit seeks and sizes on a
// file larger than 4 GiB, sliced and trimmed reads, chunk sizing and chunked writes through a
// callback, writes that create, truncate or append, and files that are locked, read-only or
// hidden. Local helpers build the inputs. MakeLargeFile reaches a given size by seeking past the
// end and writing only the last six bytes. LockFile holds a file the way another program would.
// DosDate packs a DOS date-time and FileDosDate reads one back, so a write given a date can be
// checked against the stored last-write time.
constexpr int64_t kGiB = int64_t(1) << 30;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A sparse file of the given size whose last six bytes are "TAIL!!".
bool MakeLargeFile(const std::string& path, int64_t size)
{
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // The file is new, so seeking to size - 6 lies past its end, and the six-byte write extends it
    // to exactly size: for 5 GiB + 123 that means a seek to 5368709245 and an end at 5368709251. A
    // size below 6 gives a negative target, which SeekFile64 rejects with -1, so the helper
    // returns false.
    if (!file || SeekFile64(file.get(), kSeekBegin, size - 6) != size - 6)
        return false;
    DWORD written = 0;
    return WriteFile(file.get(), "TAIL!!", 6, &written, nullptr) && written == 6;
}

// A file held open without sharing, as another program would hold it.
FileHandle LockFile(const std::string& path)
{
    // Share mode 0 makes every other open fail until the handle closes; OPEN_ALWAYS creates the
    // file if it is missing.
    return FileHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
}

uint32_t DosDate(int year, int month, int day, int hour, int minute, int second)
{
    // The date packs years since 1980 into bits 9-15, the month into bits 5-8 and the day into
    // bits 0-4; the time packs hours, minutes and half-seconds the same way, so an odd second
    // cannot be stored. For 2021-01-15 13:45:30 the date is (41<<9)|(1<<5)|15 = 21039 and the time
    // is (13<<11)|(45<<5)|15 = 28079.
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    // The date goes in the high 16 bits and the time in the low 16, matching the layout
    // FileDosDate returns.
    return (date << 16) | time;
}

// The file's last-write time as a DOS date-time in local time.
uint32_t FileDosDate(const std::string& path)
{
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME utc;
    FILETIME local;
    WORD date = 0;
    WORD time = 0;
    // The UTC last-write time is converted to local time before packing, since DosDate values are
    // local. Any failure yields 0, which matches none of the dates the tests use.
    if (!file || !GetFileTime(file.get(), nullptr, nullptr, &utc) || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return 0;
    return (static_cast<uint32_t>(date) << 16) | time;
}

TEST(Files, SeekAndSizeUseAll64Bits)
{
    TempDir dir("files");
    const std::string big = dir / "big.bin";
    // 5 GiB + 123 lies above 2^32, so the checks below fail if only the low 32 bits of a position
    // or size are kept.
    const int64_t size = 5 * kGiB + 123;
    ASSERT_TRUE(MakeLargeFile(big, size));

    FileHandle file(CreateFileA(big.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    EXPECT_EQ(GetFileSize64(file.get()), size);
    EXPECT_EQ(SeekFile64(file.get(), kSeekEnd, 0), size);
    EXPECT_EQ(SeekFile64(file.get(), kSeekBegin, 4 * kGiB + 1), 4 * kGiB + 1);
    // Moving from 4 GiB + 1 back by 2 gives 4 GiB - 1, which crosses below 2^32, so the high part
    // must borrow correctly.
    EXPECT_EQ(SeekFile64(file.get(), kSeekCurrent, -2), 4 * kGiB - 1);
    EXPECT_EQ(SeekFile64(file.get(), kSeekEnd, -6), size - 6);
    EXPECT_EQ(SeekFile64(file.get(), kSeekBegin, -1), -1);  // before the start: an error, not a position
    EXPECT_EQ(SeekFile64(INVALID_HANDLE_VALUE, kSeekBegin, 0), -1);
    EXPECT_EQ(GetFileSize64(INVALID_HANDLE_VALUE), -1);

    EXPECT_EQ(GetFileSizeByName(big), size);
    EXPECT_EQ(GetFileSizeByName(dir / "b*.bin"), size);
    // A missing file gives a size of 0, not the -1 that GetFileSize64 returns for an invalid
    // handle.
    EXPECT_EQ(GetFileSizeByName(dir / "missing.bin"), 0);
    // The arguments after the path are maxLen, trim and offset, with maxLen 0 meaning "to the
    // end". Reading from size - 6 gives the six-byte tail, and maxLen 4 cuts it to "TAIL".
    EXPECT_EQ(ReadFileToString(big, 0, false, size - 6), "TAIL!!");
    EXPECT_EQ(ReadFileToString(big, 4, false, size - 6), "TAIL");
}

TEST(Files, ReadSlices)
{
    TempDir dir("files");
    const std::string ten = dir / "ten.txt";
    ASSERT_TRUE(WriteBytes(ten, "0123456789"));
    ASSERT_TRUE(WriteBytes(dir / "padded.txt", "\r\n\t abc def \r\n"));
    ASSERT_TRUE(WriteBytes(dir / "empty.txt", ""));

    struct Case {
        const char* name;
        std::string file;
        int64_t maxLen;
        bool trim;
        int64_t offset;
        std::string expected;
    } const cases[] = {
        {"whole file", ten, 0, false, 0, "0123456789"},
        {"from offset 4 to the end", ten, 0, false, 4, "456789"},
        {"three bytes from offset 4", ten, 3, false, 4, "456"},
        {"maxLen beyond the end", ten, 100, false, 8, "89"},
        {"offset at the end", ten, 0, false, 10, ""},
        {"offset beyond the end", ten, 0, false, 11, ""},
        {"negative offset", ten, 0, false, -1, ""},
        {"negative maxLen", ten, -1, false, 0, ""},
        {"missing file", dir / "missing.txt", 0, false, 0, ""},
        {"a folder", dir.path(), 0, false, 0, ""},
        {"empty file", dir / "empty.txt", 0, false, 0, ""},
        {"trim removes blanks and line breaks", dir / "padded.txt", 0, true, 0, "abc def"},
        {"untrimmed", dir / "padded.txt", 0, false, 0, "\r\n\t abc def \r\n"},
    };
    // Every failure in these cases gives an empty string rather than an error: an offset at or
    // past the end, a negative offset or maxLen, a missing file, or a folder.
    for (const Case& c : cases)
        EXPECT_EQ(ReadFileToString(c.file, c.maxLen, c.trim, c.offset), c.expected) << c.name;
}

TEST(Files, SlicesBeyondA32BitCountGiveEmptyText)
{
    TempDir dir("files");
    const std::string big = dir / "big.bin";
    const int64_t size = 5 * kGiB;
    ASSERT_TRUE(MakeLargeFile(big, size));
    // 5 GiB, 4 GiB + 6 (which a 32-bit count would wrap to 6) and exactly 2 GiB (negative as 32 bits).
    EXPECT_EQ(ReadFileToString(big), "");
    // An offset of 1 GiB - 6 leaves 5 GiB - (1 GiB - 6) = 4 GiB + 6 bytes to read.
    EXPECT_EQ(ReadFileToString(big, 0, false, kGiB - 6), "");
    EXPECT_EQ(ReadFileToString(big, 0, false, 3 * kGiB), "");
    EXPECT_EQ(ReadFileToString(big, 2 * kGiB, false, 0), "");
}

TEST(Files, ExistingFileOrFolder)
{
    TempDir dir;
    ASSERT_TRUE(WriteBytes(dir / "f.txt", "x"));
    EXPECT_TRUE(IsExistingFile(dir / "f.txt"));
    EXPECT_FALSE(IsExistingFolder(dir / "f.txt"));
    EXPECT_TRUE(IsExistingFolder(dir.path()));
    EXPECT_FALSE(IsExistingFile(dir.path()));
    EXPECT_FALSE(IsExistingFile(dir / "missing"));
    EXPECT_FALSE(IsExistingFolder(dir / "missing"));
}

TEST(Files, ChunkSizes)
{
    struct Case {
        int64_t total, parts, maxChunk, expected;
    } const cases[] = {
        {3145728, 10, 1048576, 314572},  // a tenth, rounded down
        {20971520, 10, 1048576, 1048576}, // held to the maximum
        {10250, 10, 1048576, 1025},
        {10240, 10, 1048576, 1024},     // a tenth of 1024 or less gives 1024
        {5000, 10, 1048576, 1024},
        {500, 10, 1048576, 500},        // but never more than the whole
        {0, 10, 1048576, 0},
    };
    // The cases show how ChunkSize works: it takes total / parts rounded down, raises the result
    // to at least 1024, then caps it at maxChunk and at total. For example, 5000 / 10 = 500 is
    // raised to 1024, but a total of 500 caps it back to 500.
    for (const Case& c : cases)
        EXPECT_EQ(ChunkSize(c.total, c.parts, c.maxChunk), c.expected) << c.total;
}

TEST(Files, WritesLargeDataInTenths)
{
    // count writes of size, then one of tail (when not 0)
    auto writes = [](int count, int64_t size, int64_t tail) {
        std::vector<int64_t> w(static_cast<size_t>(count), size);
        if (tail != 0)
            w.push_back(tail);
        return w;
    };
    struct Case {
        int64_t length;
        std::vector<int64_t> writes;
    } const cases[] = {
        {0, {}},
        {1, {1}},
        {1048576, {1048576}},
        {1048577, writes(10, 104857, 7)},
        {3145728, writes(10, 314572, 8)},
        {12 * 1048576 + 5, writes(12, 1048576, 5)},
    };
    // Data up to 1048576 bytes goes in a single write; larger data goes in tenths plus a
    // remainder. For 1048577 bytes that is ten writes of 104857 (1048570 in all) and one of 7. For
    // 12 MiB + 5 the tenth is capped at 1 MiB, giving twelve writes and a last one of 5. Empty
    // data calls the writer never and returns 0.
    for (const Case& c : cases) {
        const std::string data(static_cast<size_t>(c.length), 'x');
        std::vector<int64_t> seen;
        int64_t position = 0;
        // The writer gets a pointer and a count and returns how many bytes it took. The check on p
        // proves that every call starts exactly where the previous one ended.
        const int64_t written = WriteChunked(data, [&](const char* p, uint32_t n) -> int64_t {
            EXPECT_EQ(p, data.data() + position);
            seen.push_back(n);
            position += n;
            return n;
        });
        EXPECT_EQ(seen, c.writes) << c.length;
        EXPECT_EQ(written, c.length);
    }
}

TEST(Files, ChunkedWriteStopsAtAFailedOrShortWrite)
{
    const std::string data(3145728, 'x');
    int calls = 0;
    // The third call returns 0, so writing stops and the result is only what was accepted: two
    // tenths, 2 * 314572.
    EXPECT_EQ(WriteChunked(data, [&](const char*, uint32_t n) -> int64_t { return ++calls < 3 ? n : 0; }),
              2 * 314572);
    EXPECT_EQ(calls, 3);
    // A short write is continued from where it stopped.
    std::vector<uint32_t> sizes;
    EXPECT_EQ(WriteChunked(data, [&](const char*, uint32_t n) -> int64_t {
                  sizes.push_back(n);
                  // The first call accepts 100 of its 314572 bytes. The next call starts at byte
                  // 100 with a full chunk size again rather than the 314472 left over, and the
                  // total still reaches the whole length.
                  return sizes.size() == 1 ? 100 : n;
              }),
              3145728);
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], 314572u);
}

TEST(Files, WriteCreatesTruncatesAndAppends)
{
    TempDir dir("files");
    const std::string path = dir / "out.bin";

    // Empty data still creates the file.
    EXPECT_TRUE(WriteStringToFile(path, ""));
    EXPECT_TRUE(testing_support::FileExists(path));
    EXPECT_EQ(ReadBytes(path), "");

    std::string data(3145728, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    EXPECT_TRUE(WriteStringToFile(path, data));
    EXPECT_EQ(ReadBytes(path), data);

    EXPECT_TRUE(WriteStringToFile(path, "short"));
    EXPECT_EQ(ReadBytes(path), "short");
    // The third argument is a DOS date (0 means none) and the fourth chooses appending. Writing
    // empty data without append truncates the file to nothing.
    EXPECT_TRUE(WriteStringToFile(path, "", 0, false));
    EXPECT_EQ(ReadBytes(path), "");

    const std::string appended = dir / "appended.txt";
    EXPECT_TRUE(WriteStringToFile(appended, "one", 0, true));
    EXPECT_TRUE(WriteStringToFile(appended, "two", 0, true));
    // Appending empty data succeeds and leaves the contents as they were.
    EXPECT_TRUE(WriteStringToFile(appended, "", 0, true));
    EXPECT_EQ(ReadBytes(appended), "onetwo");

    // A missing parent folder makes every writer fail, even with empty data or in append mode.
    EXPECT_FALSE(WriteStringToFile(dir / "no\\such\\folder.txt", "x"));
    EXPECT_FALSE(WriteStringToFile(dir / "no\\such\\folder.txt", ""));
    EXPECT_FALSE(WriteStringToFile(dir / "no\\such\\folder.txt", "", 0, true));
}

TEST(Files, AppendText)
{
    TempDir dir("files");
    const std::string log = dir / "x.log";
    EXPECT_TRUE(AppendTextToFile(log, "", true));
    EXPECT_TRUE(AppendTextToFile(log, "first", true));
    EXPECT_TRUE(AppendTextToFile(log, "sec", false));
    EXPECT_TRUE(AppendTextToFile(log, "ond", true));
    EXPECT_TRUE(AppendTextToFile(log, "", false));
    // The third argument adds "\r\n" after the text. That is why an empty text with true
    // contributes a lone line break, while "sec" without one joins "ond".
    EXPECT_EQ(ReadBytes(log), "\r\nfirst\r\nsecond\r\n");
    EXPECT_FALSE(AppendTextToFile(dir / "missing\\x.log", "", false));
    EXPECT_FALSE(AppendTextToFile(dir.path(), "text", true));  // a folder is no file
}

TEST(Files, LockedReadOnlyAndHiddenFiles)
{
    TempDir dir("files");
    const std::string locked = dir / "locked.txt";
    ASSERT_TRUE(WriteBytes(locked, "secret"));
    {
        // While the file is held without sharing, a read gives an empty string and every writer
        // fails, including empty writes and appends. Once the holder goes out of scope, the
        // contents are untouched.
        FileHandle holder = LockFile(locked);
        ASSERT_TRUE(holder);
        EXPECT_EQ(ReadFileToString(locked), "");
        EXPECT_FALSE(WriteStringToFile(locked, "x"));
        EXPECT_FALSE(WriteStringToFile(locked, ""));
        EXPECT_FALSE(WriteStringToFile(locked, "", 0, true));
        EXPECT_FALSE(AppendTextToFile(locked, "", false));
        EXPECT_FALSE(AppendTextToFile(locked, "x", true));
    }
    EXPECT_EQ(ReadBytes(locked), "secret");

    const std::string readOnly = dir / "readonly.txt";
    ASSERT_TRUE(WriteBytes(readOnly, "keep"));
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReadFileToString(readOnly), "keep");
    // Wine run by root writes read-only files all the same; the writers report what the system did.
    const bool enforced = !FileHandle(CreateFileA(readOnly.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
    if (enforced) {
        EXPECT_FALSE(WriteStringToFile(readOnly, "new"));
        EXPECT_FALSE(WriteStringToFile(readOnly, "", 0, true));
        EXPECT_FALSE(AppendTextToFile(readOnly, "new", false));
        EXPECT_EQ(ReadBytes(readOnly), "keep");
    } else {
        EXPECT_TRUE(WriteStringToFile(readOnly, "new", 0, true));
        EXPECT_EQ(ReadBytes(readOnly), "keepnew");
    }
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A hidden file is rewritten and stays hidden.
    const std::string hidden = dir / "hidden.txt";
    ASSERT_TRUE(WriteBytes(hidden, "old contents"));
    ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(ReadFileToString(hidden), "old contents");
    EXPECT_TRUE(WriteStringToFile(hidden, "new"));
    EXPECT_TRUE(AppendTextToFile(hidden, "er", false));
    EXPECT_EQ(ReadBytes(hidden), "newer");
    EXPECT_TRUE(GetFileAttributesA(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(Files, ReadsAFileThatOthersHoldOpenToWriteAndDelete)
{
    // As a downloader or an installer holds a file it may still rename or remove, sharing everything.
    TempDir dir("files");
    const std::string shared = dir / "shared.bin";
    ASSERT_TRUE(WriteBytes(shared, std::string("shared\0bytes", 12)));
    // The holder shares read, write and delete. Reading still succeeds, so the readers' own share
    // mode must allow others to write and delete. The 12 bytes include a NUL, which checks that
    // nothing stops at it.
    FileHandle holder(CreateFileA(shared.c_str(), GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(ReadFileToString(shared), std::string("shared\0bytes", 12));
    FileHandle reader = OpenForReading(shared);
    ASSERT_TRUE(reader);
    char head[6] = {};
    EXPECT_TRUE(ReadExactly(reader.get(), head, 6));
    EXPECT_EQ(std::string(head, 6), "shared");
    char rest[7] = {};
    // Twelve bytes minus the six already read leaves six, so asking for seven must fail rather
    // than return a partial read.
    EXPECT_FALSE(ReadExactly(reader.get(), rest, 7));  // only six bytes are left
}

TEST(Files, DiskRoots)
{
    struct Case {
        std::string path;
        bool driveOnly;
        std::string root;
    } const cases[] = {
        {"C:\\Temp\\Setup", false, "C:\\Temp"},
        {"C:/Temp/x", false, "C:\\Temp"},
        {"C:\\Temp\\", false, "C:\\Temp"},
        {"C:\\Temp", false, "C:\\Temp"},
        {"C:\\", false, "C:\\"},
        {"C:", false, "C:\\"},
        {"d", false, "D:\\"},
        {"c:\\temp\\x", true, "C:\\"},
        {"", false, ""},
        {"", true, ""},
        {"\\\\server\\share\\x", false, "\\\\server"},
    };
    // DiskRootOf turns "/" into "\", makes the drive letter upper case, and accepts a bare letter
    // or "C:". With driveOnly it keeps only the drive root; otherwise it keeps the first folder
    // below the root. A network path gives "\\server".
    for (const Case& c : cases)
        EXPECT_EQ(DiskRootOf(c.path, c.driveOnly), c.root) << c.path << " " << c.driveOnly;
}

TEST(Files, FreeSpace)
{
    TempDir dir("files");
    // Other tests write meanwhile: compare with the system's figure within a margin.
    ULARGE_INTEGER available;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, nullptr, nullptr));
    const double expected = static_cast<double>(available.QuadPart);
    const double margin = 512.0 * 1048576;
    ASSERT_EQ(dir.path().substr(0, 2), "C:");
    // Paths that do not exist yet still report drive C's free space, so only the drive part is
    // used.
    for (const std::string& path : {dir.path(), dir / "not\\yet\\there.txt", std::string("C:"),
                                    std::string("c:/windows/system32"), std::string("C:\\no such folder\\x")})
        EXPECT_NEAR(GetFreeDiskSpace(path), expected, margin) << path;
    EXPECT_GT(GetFreeDiskSpace(""), 0);  // the current drive

    const DWORD drives = GetLogicalDrives();
    char missing = 0;
    // The search goes from Z down to D for a letter with no drive. A path on that drive, like a
    // network path, gives -1.
    for (char letter = 'Z'; letter >= 'D' && !missing; --letter)
        if (!(drives & (1u << (letter - 'A'))))
            missing = letter;
    ASSERT_NE(missing, 0);
    EXPECT_EQ(GetFreeDiskSpace(std::string(1, missing) + ":\\Temp"), -1) << missing;
    EXPECT_EQ(GetFreeDiskSpace("\\\\server\\share\\folder"), -1);
}

TEST(Files, DosDateBecomesTheLastWriteTime)
{
    TempDir dir("files");
    const uint32_t winter = DosDate(2021, 1, 15, 13, 45, 30);
    // Two seconds is even, so it survives the halving to DOS seconds and reads back exactly.
    const uint32_t summer = DosDate(2019, 7, 4, 6, 0, 2);

    const std::string written = dir / "written.txt";
    EXPECT_TRUE(WriteStringToFile(written, "abc", winter));
    EXPECT_EQ(FileDosDate(written), winter);
    EXPECT_TRUE(WriteStringToFile(written, "def", summer, true));
    EXPECT_EQ(FileDosDate(written), summer);
    EXPECT_TRUE(WriteStringToFile(written, "", winter));  // an empty write is complete, so it is dated
    EXPECT_EQ(FileDosDate(written), winter);

    const std::string appended = dir / "appended.txt";
    EXPECT_TRUE(AppendTextToFile(appended, "line", true, summer));
    EXPECT_EQ(FileDosDate(appended), summer);

    // Without a date the file gets the time of the write.
    EXPECT_TRUE(WriteStringToFile(written, "now"));
    // Without a date, the last-write time is the moment of the write, which cannot equal the 2021
    // date set before.
    EXPECT_NE(FileDosDate(written), winter);
}

} // namespace

// Test tool for scripts/bench-extract.sh, not part of the product: extracts a package either through
// ExtractPackage or through a bare inflate-and-write loop over the same records (no checks, no message
// pumping, large buffers: the practical limit), and prints the time, the bytes written and the
// process's peak working set.
//
//     UnPack_bench extract|bare PACKAGE TARGET_DIR
//
// Output: one line "mode=... ms=... bytes=... files=... peak_ws=..." (exit code 0), or an error text
// (exit code 1).
#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PackX.h"
#include "UnPack.h"
#include "Utils.h"

namespace {

// Running sums for the result line. In bare mode the Sink adds to them while it writes. In extract
// mode CountTree fills them afterwards from the target folder.
struct Totals {
    int64_t bytes = 0;
    int files = 0;
};

// A read that stops short, as at the end of the package, returns false. Callers can therefore
// treat false as a truncated record.
bool ReadExact(HANDLE file, void* buffer, DWORD count)
{
    DWORD got = 0;
    return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// Appends to targetDir\name, as the packages' records do.
class Sink {
public:
    // Keeps a reference to the caller's Totals, so the Totals must outlive the sink. No file is
    // opened until the first Take brings the record's header.
    Sink(const std::string& targetDir, Totals& totals) : dir_(targetDir), totals_(totals) {}
    // Each record gets its own Sink inside the loop, so its file is closed when that record's
    // iteration ends.
    ~Sink()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }
    bool Take(const char* data, size_t count)
    {
        // On the first block of a record, the data starts with a NUL-terminated header that names
        // the target file. Only the bytes after the NUL are content.
        if (file_ == INVALID_HANDLE_VALUE) {
            const char* nul = static_cast<const char*>(std::memchr(data, 0, count));
            if (!nul)
                return false;  // the benchmark's headers fit in the first block
            const std::string header(data, nul);
            // The name runs from the header's second character up to the first '|' or '*' after
            // it. For example, a header "#a.txt|7" gives "a.txt". Without either character, npos -
            // 1 makes substr take the rest of the header.
            const std::string name = header.substr(1, header.find_first_of("|*", 1) - 1);
            // OPEN_ALWAYS followed by the seek to the end appends. Records with the same name
            // therefore accumulate in one file, after whatever the file already held.
            file_ = CreateFileA((dir_ + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE)
                return false;
            SetFilePointer(file_, 0, nullptr, FILE_END);
            ++totals_.files;
            // Drops the header and its NUL from the block. For example, a 100-byte block with the
            // NUL at offset 9 leaves 100 - 10 = 90 content bytes.
            count -= static_cast<size_t>(nul + 1 - data);
            data = nul + 1;
        }
        DWORD written = 0;
        // The count is zero when the header filled the whole block, and the write is skipped then.
        if (count && (!WriteFile(file_, data, static_cast<DWORD>(count), &written, nullptr) || written != count))
            return false;
        // Only content is counted, never header bytes.
        totals_.bytes += static_cast<int64_t>(count);
        return true;
    }

private:
    std::string dir_;
    Totals& totals_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Walks the records from the trailer's DataOffset up to the trailer itself. Each record is a
// 4-byte signed length followed by its payload: a negative length means stored bytes, a positive
// one a zlib stream. The first InfoCount records are skipped.
bool BareExtract(const std::string& package, const std::string& targetDir, Totals& totals)
{
    PackageTrailer trailer{};
    // Its result is judged only through the Magic comparison below.
    ReadPackageTrailer(package, nullptr, trailer);
    HANDLE file = CreateFileA(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE || trailer.Magic != kPackageMagic)
        return false;
    // The result is not checked, so an existing target folder is used as it is.
    CreateDirectoryA(targetDir.c_str(), nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    const int64_t end = size.QuadPart - kPackageTrailerSize;
    LARGE_INTEGER pos;
    pos.QuadPart = trailer.DataOffset;
    SetFilePointerEx(file, pos, nullptr, FILE_BEGIN);
    std::vector<char> in(1 << 20), out(1 << 20);
    int64_t at = trailer.DataOffset;
    // The index starts at 1, so `index <= InfoCount` covers exactly the first InfoCount records.
    // `at` always holds the offset of the next record, however much of this one was read.
    for (int index = 1; at < end; ++index) {
        int32_t count = 0;
        if (!ReadExact(file, &count, 4))
            return false;
        // The length's magnitude is the payload size. For example, -500 means 500 stored bytes and
        // 500 means 500 compressed bytes; a record at offset 1000 puts the next one at 1504.
        int64_t left = count < 0 ? -static_cast<int64_t>(count) : count;
        at += 4 + left;
        if (index <= trailer.InfoCount) {
            pos.QuadPart = at;
            SetFilePointerEx(file, pos, nullptr, FILE_BEGIN);
            continue;
        }
        Sink sink(targetDir, totals);
        if (count < 0) {
            while (left > 0) {
                // Stored bytes are copied in pieces of at most 1 MiB. Reading exactly `left` bytes
                // leaves the file at the next record, so no seek follows.
                const DWORD piece = static_cast<DWORD>(left < static_cast<int64_t>(in.size()) ? left : in.size());
                if (!ReadExact(file, in.data(), piece) || !sink.Take(in.data(), piece))
                    return false;
                left -= piece;
            }
            continue;
        }
        z_stream z{};
        inflateInit(&z);
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            // Input is refilled only once the inflater has used all of it. A piece of 0 means the
            // record's bytes ran out before the stream ended, which counts as failure.
            if (z.avail_in == 0) {
                const DWORD piece = static_cast<DWORD>(left < static_cast<int64_t>(in.size()) ? left : in.size());
                if (piece == 0 || !ReadExact(file, in.data(), piece))
                    return false;
                left -= piece;
                z.next_in = reinterpret_cast<Bytef*>(in.data());
                z.avail_in = piece;
            }
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                return false;
            // out.size() - avail_out is what this inflate call produced. The whole output buffer
            // is reused on every pass.
            if (!sink.Take(out.data(), out.size() - z.avail_out))
                return false;
        }
        inflateEnd(&z);
        // The stream can end before all of the record's bytes were read, so the position is set
        // from `at` rather than taken from the reads.
        pos.QuadPart = at;
        SetFilePointerEx(file, pos, nullptr, FILE_BEGIN);
    }
    CloseHandle(file);
    return true;
}

// Counts only the files directly in dir; subfolders are not entered.
void CountTree(const std::string& dir, Totals& totals)
{
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ++totals.files;
            // Joins the two 32-bit halves. For example, high 1 and low 5 give 4294967301.
            totals.bytes += static_cast<int64_t>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
        }
    } while (FindNextFileA(find, &fd));
    FindClose(find);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "extract") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::puts("usage: UnPack_bench extract|bare PACKAGE TARGET_DIR");
        return 1;
    }
    const std::string mode = argv[1], package = argv[2], target = argv[3];
    Totals totals;
    // The timing covers only the extraction; the counting of the folder afterwards is outside it.
    const int64_t started = PerfMilliseconds();
    bool ok = false;
    if (mode == "bare") {
        ok = BareExtract(package, target, totals);
    } else {
        // The closing pause of the extraction is for the eye, not work: left out of the figure.
        UnPackHooks hooks;
        hooks.wait = [](int64_t) {};
        // The error box is printed instead of shown, so the run never waits on a window.
        hooks.errorBox = [](const std::string& text) { std::printf("error box: %s\n", text.c_str()); };
        SetUnPackHooks(hooks);
        bool checksumOk = false;
        std::string startSpec;
        try {
            ExtractPackage(package, target, "", checksumOk, nullptr, "", "", "", 0, false, startSpec);
            // A run counts as successful only when the checksum held. An exception leaves ok
            // false.
            ok = checksumOk;
        } catch (const std::exception& e) {
            std::printf("error: %s\n", e.what());
        }
    }
    const int64_t ms = PerfMilliseconds() - started;
    // Bare mode already counted through its sinks. Counting again here would double its totals.
    if (mode != "bare")
        CountTree(target, totals);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // PeakWorkingSetSize is the process's peak over its whole life, buffers included.
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf("mode=%s ms=%lld bytes=%lld files=%d peak_ws=%lu\n", mode.c_str(), static_cast<long long>(ms),
                static_cast<long long>(totals.bytes), totals.files, static_cast<unsigned long>(counters.PeakWorkingSetSize));
    std::fflush(stdout);
    return ok ? 0 : 1;
}

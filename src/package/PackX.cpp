// PackX: the package appended to a program file: trailer, info strings, checksum, tokens, and the
// package description TGFileInfo (see PackX.h).
#include "PackX.h"

#include <atomic>
#include <cstring>

#include "Files.h"
#include "Handles.h"
#include "KSUB.h"
#include "SLangId.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_scramble.h"
#include "Utils_text.h"

namespace {

constexpr int64_t kPEHeaderOffset = 0x100;
constexpr int64_t kChecksumHeaderSkip = 512;
constexpr size_t kChecksumBlock = 4096;

// Reads the four bytes at `at` as a little-endian unsigned value, low byte first; it gives 0
// instead of reading past the end, so a short buffer yields zero fields rather than an error.
uint32_t Le32(const std::string& bytes, size_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes value as four little-endian bytes at `at`; the caller must make sure `at` + 4 lies within
// bytes, since no bounds check is made here.
void PutLe32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// count bytes at offset into out; false (out empty) when fewer arrive.
bool ReadAt(HANDLE file, int64_t offset, size_t count, std::string& out)
{
    // The buffer is sized before the seek so that ReadExactly can fill it in place; the seek must
    // land exactly on offset, and a negative offset is refused before any seek.
    out.assign(count, '\0');
    if (offset >= 0 && SeekFile64(file, kSeekBegin, offset) == offset &&
        ReadExactly(file, out.data(), static_cast<int64_t>(count)))
        return true;
    out.clear();
    return false;
}

bool ReadDwordAt(HANDLE file, int64_t offset, uint32_t& value)
{
    std::string bytes;
    if (!ReadAt(file, offset, 4, bytes))
        return false;
    value = Le32(bytes, 0);
    return true;
}

// The trailer of an open file and where it starts; false (trailer zero) when it has none that lies
// inside the file.
bool ReadTrailerOf(HANDLE file, PackageTrailer& trailer, int64_t& trailerStart)
{
    // Trailer is zeroed first so that every false return leaves it at its defaults, as the caller
    // expects.
    trailer = PackageTrailer{};
    int readLength = 0;
    trailerStart = ReadTrailerStart(file, ReadPackageLogicalEnd(file), readLength);
    if (trailerStart < 0)
        return false;
    std::string bytes;
    // Only readLength - 4 bytes are read, so the final length dword is not included;
    // ParseTrailerBytes pads what is missing with zeros, and TrailerLength is then set from the
    // located length instead of the bytes.
    if (!ReadAt(file, trailerStart, static_cast<size_t>(readLength - 4), bytes))
        return false;
    trailer = ParseTrailerBytes(bytes);
    trailer.TrailerLength = static_cast<uint32_t>(readLength);
    // A stored InfoCount of 0 is read as 2, so Read still loads LangTexts and UpdateInfo.
    if (trailer.InfoCount == 0)
        trailer.InfoCount = 2;
    return true;
}

// Item index of an info string, empty when it has none.
[[gnu::noinline]] std::string Item(const std::string& info, int index)
{
    return SUB::GetItem(info, index, "");
}

int LangInt(const TGFileInfo& info, const char* key, const char* def, int fallback)
{
    // A value outside the int range gives fallback, just like text that is not a number, so the
    // narrowing cast below never overflows.
    const int64_t value = TextToInt64Def(info.GetLangText(key, def), fallback);
    return (value < INT32_MIN || value > INT32_MAX) ? fallback : static_cast<int>(value);
}

// The language section of the process: chosen from the language table of the first description
// asked for a text, then kept, so that later descriptions read the same section.
std::string g_languageSection;

// ChooseLanguageSection never returns an empty text, so the choice is made only once per process,
// by whichever description asks first.
const std::string& ProcessLanguageSection(const std::string& langTexts)
{
    if (g_languageSection.empty())
        g_languageSection = ChooseLanguageSection(langTexts, GetSystemLanguageName());
    return g_languageSection;
}

} // namespace

// ---- Byte layout ----

PackageTrailer ParseTrailerBytes(const std::string& bytes)
{
    // Input of any length is cut or zero-padded to kPackageTrailerSize, so a short trailer reads
    // as zeros in its last fields and the fixed offsets below never overrun.
    std::string b = bytes.substr(0, kPackageTrailerSize);
    b.resize(kPackageTrailerSize, '\0');
    auto byte = [&b](size_t at) { return static_cast<uint8_t>(b[at]); };
    PackageTrailer t{};
    t.Version = byte(0);
    t.InfoCount = byte(1);
    t.Reserved2 = static_cast<uint16_t>(byte(2) | byte(3) << 8);
    t.DataOffset = Le32(b, 4);
    t.FilesCount = Le32(b, 8);
    t.Magic = Le32(b, 12);
    t.Checksum = Le32(b, 16);
    std::memcpy(t.Reserved20, b.data() + 20, sizeof t.Reserved20);
    // Nine little-endian space values follow from offset 28, one for each cluster size that
    // GetSpaceNeeded picks from.
    for (int i = 0; i < 9; ++i)
        t.SpaceNeeded[i] = Le32(b, 28 + 4 * i);
    t.Reserved64 = byte(64);
    t.Flags = byte(65);
    t.IsWebSetup = byte(66);
    t.ConfirmDownload = byte(67);
    t.HasAUAgent = byte(68);
    t.IsAUAgent = byte(69);
    t.TrailerLength = Le32(b, 70);
    return t;
}

std::string TrailerToBytes(const PackageTrailer& t)
{
    // The exact inverse of ParseTrailerBytes: same offsets, little-endian, with zero bytes
    // wherever no field sits.
    std::string b(kPackageTrailerSize, '\0');
    b[0] = static_cast<char>(t.Version);
    b[1] = static_cast<char>(t.InfoCount);
    b[2] = static_cast<char>(t.Reserved2);
    b[3] = static_cast<char>(t.Reserved2 >> 8);
    PutLe32(b, 4, t.DataOffset);
    PutLe32(b, 8, t.FilesCount);
    PutLe32(b, 12, t.Magic);
    PutLe32(b, 16, t.Checksum);
    std::memcpy(&b[20], t.Reserved20, sizeof t.Reserved20);
    for (int i = 0; i < 9; ++i)
        PutLe32(b, 28 + 4 * i, t.SpaceNeeded[i]);
    b[64] = static_cast<char>(t.Reserved64);
    b[65] = static_cast<char>(t.Flags);
    b[66] = static_cast<char>(t.IsWebSetup);
    b[67] = static_cast<char>(t.ConfirmDownload);
    b[68] = static_cast<char>(t.HasAUAgent);
    b[69] = static_cast<char>(t.IsAUAgent);
    PutLe32(b, 70, t.TrailerLength);
    return b;
}

bool IsPEImage(const std::string& head)
{
    // Needs at least kPEHeaderOffset + 2 bytes, "MZ" at the start and "PE" at kPEHeaderOffset;
    // anything shorter is not an image.
    return head.size() >= kPEHeaderOffset + 2 && head.compare(0, 2, "MZ") == 0 &&
           head.compare(kPEHeaderOffset, 2, "PE") == 0;
}

int64_t GetStoredSizeFromImage(const std::string& image)
{
    // The dword at kStoredSizeOffset is the high half and the next one the low half; an image too
    // short to hold both gives 0, meaning no stored size.
    if (image.size() < kStoredSizeOffset + 8)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(Le32(image, kStoredSizeOffset)) << 32 |
                                Le32(image, kStoredSizeOffset + 4));
}

int64_t PackageLogicalEnd(int64_t fileSize, bool isProgram, int64_t storedSize)
{
    // Example: for a 5000-byte program, a stored size of 4000 gives 4000, one of 6000 gives -1,
    // and 0 gives 5000; a file that is not a program always gives its own size.
    if (!isProgram || storedSize == 0)
        return fileSize;
    // A size with its top bit set reads as negative: it too lies beyond any real file.
    return (storedSize < 0 || storedSize > fileSize) ? -1 : storedSize;
}

bool LocateTrailer(int64_t logicalEnd, uint32_t lengthField, int64_t& start, int& readLength)
{
    // The length must cover at least its own four bytes and fit inside the logical end. Example:
    // logical end 1000 with length 80 starts the trailer at 920 and reads min(kPackageTrailerSize,
    // 80) bytes.
    if (lengthField < 4 || static_cast<int64_t>(lengthField) > logicalEnd)
        return false;
    start = logicalEnd - lengthField;
    readLength = static_cast<int>(Min64(kPackageTrailerSize, lengthField));
    return true;
}

uint32_t PackageChecksumOfImage(const std::string& image, int64_t trailerLength)
{
    const int64_t size = static_cast<int64_t>(image.size());
    // Files larger than kChecksumMaxFileSize are not summed; they get the pass value.
    if (size > kChecksumMaxFileSize)
        return kChecksumPassValue;
    // Only the low half of the stored size counts here, as the packages were built with it.
    const uint32_t storedLow = IsPEImage(image) ? Le32(image, kStoredSizeOffset + 4) : 0;
    // When a stored low size is present, the sum counts up to it minus the trailer and skips the
    // first kChecksumHeaderSkip bytes; otherwise it counts from the file start to the trailer.
    int64_t remaining = (storedLow > 0 ? storedLow : size) - trailerLength;
    size_t pos = 0;
    if (storedLow > 0) {
        pos = kChecksumHeaderSkip;
        remaining -= kChecksumHeaderSkip;
    }
    uint32_t sum = 0;
    // A dword is added only while the count remaining after it stays above 4, and each block that
    // ends with more than 4 bytes remaining adds the pass value. Example: 10000 bytes, no stored
    // size, trailer 80: remaining starts at 9920, the first 2478 dwords are summed, and blocks 1
    // and 2 each add the pass value.
    for (;;) {
        const size_t got = pos < image.size() ? Min64(kChecksumBlock, image.size() - pos) : 0;
        for (size_t i = 0; i + 4 <= got; i += 4) {
            remaining -= 4;
            if (remaining > 4)
                sum += Le32(image, pos + i);
        }
        if (remaining > 4)
            sum += kChecksumPassValue;
        pos += got;
        // A block shorter than kChecksumBlock marks the end of the image, which also stops the
        // loop when pos runs past the end and got is 0.
        if (got != kChecksumBlock)
            break;
    }
    return sum;
}

// ---- Files ----

bool IsPEFile(const std::string& path, HANDLE handle)
{
    // An empty path checks the caller's handle; any other path opens and checks its own handle,
    // and the handle argument is ignored.
    if (path.empty())
        return IsPEFile(handle);
    const FileHandle own = OpenForReading(path);
    return IsPEFile(own.get());
}

bool IsPEFile(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return false;
    std::string head;
    return ReadAt(handle, 0, kPEHeaderOffset + 2, head) && IsPEImage(head);
}

int64_t ReadStoredSize(HANDLE handle)
{
    std::string bytes;
    // Reads the two stored-size dwords in the same high-then-low order that GetStoredSizeFromImage
    // uses; a failed read gives 0, which means no stored size.
    if (!ReadAt(handle, kStoredSizeOffset, 8, bytes))
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(Le32(bytes, 0)) << 32 | Le32(bytes, 4));
}

int64_t ReadPackageLogicalEnd(HANDLE handle)
{
    const bool program = IsPEFile(handle);
    // The stored size is read only for a program, so PackageLogicalEnd returns the plain file size
    // for any other file.
    return PackageLogicalEnd(GetFileSize64(handle), program, program ? ReadStoredSize(handle) : 0);
}

int64_t ReadTrailerStart(HANDLE handle, int64_t logicalEnd, int& readLength)
{
    uint32_t length = 0;
    int64_t start = 0;
    // A logical end of -1 (a stored size that is out of range) is caught by the < 4 test, so no
    // seek to a negative offset is tried.
    if (logicalEnd < 4 || !ReadDwordAt(handle, logicalEnd - 4, length) ||
        !LocateTrailer(logicalEnd, length, start, readLength))
        return -1;
    return start;
}

void ReadPackageTrailer(const std::string& path, HANDLE handle, PackageTrailer& trailer)
{
    if (path.empty())
        return ReadPackageTrailer(handle, trailer);
    const FileHandle own = OpenForReading(path);
    ReadPackageTrailer(own.get(), trailer);
}

void ReadPackageTrailer(HANDLE handle, PackageTrailer& trailer)
{
    // The trailer is reset before the handle is checked, so an invalid handle or missing trailer
    // leaves it all zero.
    trailer = PackageTrailer{};
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return;
    int64_t start = 0;
    ReadTrailerOf(handle, trailer, start);
}

uint32_t ComputePackageChecksum(const std::string& path, int64_t trailerLength)
{
    return ComputePackageChecksum(OpenForReading(path).get(), trailerLength);
}

uint32_t ComputePackageChecksum(HANDLE file, int64_t trailerLength)
{
    const int64_t size = GetFileSize64(file);
    if (size > kChecksumMaxFileSize)
        return kChecksumPassValue;
    std::string image;
    // A negative size or a short read gives 0, while an oversized file gives the pass value.
    if (size < 0 || !ReadAt(file, 0, static_cast<size_t>(size), image))
        return 0;
    return PackageChecksumOfImage(image, trailerLength);
}

DWORD GetClusterSize(const std::string& path)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    // The first three characters of the path are used as the drive root, e.g. "C:\"; a failed
    // query gives cluster size 0.
    if (!GetDiskFreeSpaceA(path.substr(0, 3).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters))
        return 0;
    return sectorsPerCluster * bytesPerSector;
}

bool GetHeaderTempNote(const PackageTrailer& trailer)
{
    return (trailer.Flags & kPackFlagTempNote) != 0;
}

bool GetHeaderMoreVolumes(const PackageTrailer& trailer)
{
    return (trailer.Flags & kPackFlagMoreVolumes) != 0;
}

bool GetHeaderSpanCD(const PackageTrailer& trailer)
{
    return (trailer.Flags & kPackFlagSpanCD) != 0;
}

bool GetHeaderBusyBar(const PackageTrailer& trailer)
{
    return (trailer.Flags & kPackFlagBusyBar) != 0;
}

bool GetHeaderFileLog(const PackageTrailer& trailer)
{
    return (trailer.Flags & kPackFlagFileLog) != 0;
}

// ---- Tokens and announcements ----

bool TryDescrambleToken(const std::string& scrambled, std::string& token)
{
    token.clear();
    std::string shifted(scrambled);
    for (char& c : shifted)
        c = static_cast<char>(static_cast<unsigned char>(c) - 50);
    std::string d = HexToText(shifted);
    const size_t m = d.size();
    if (m <= 4)
        return false;
    // d[m - 2] (0-based) is the check byte: the sum of every other byte.
    unsigned sum = 0;
    for (size_t i = 0; i < m; ++i)
        if (i != m - 2)
            sum += static_cast<unsigned char>(d[i]);
    if ((sum & 0xFF) != static_cast<unsigned char>(d[m - 2]))
        return false;
    // The mask is the first byte XOR the last; bytes 1 through m - 2 are XORed with it, and the
    // first and last bytes stay as they were.
    const char key = static_cast<char>(d[0] ^ d[m - 1]);
    for (size_t i = 1; i + 1 < m; ++i)
        d[i] = static_cast<char>(d[i] ^ key);
    const size_t before = static_cast<unsigned char>(d[1]);
    const size_t after = static_cast<unsigned char>(d[2]);
    // The token stands after the first byte, the two counts and `before` filler bytes, and ends
    // `after` + 1 bytes before the end; counts that leave no room for it make the token malformed.
    if (before + after + 4 > m)
        return false;
    // Example: m = 10, before = 1, after = 1 gives the token d[4..7], four bytes.
    token = d.substr(before + 3, m - before - after - 4);
    return true;
}

std::string DescrambleToken(const std::string& scrambled)
{
    std::string token;
    if (TryDescrambleToken(scrambled, token))
        return token;
    // A failed token becomes a random number, "\x01" and a running failure count; because the
    // count is atomic, the result differs on every failure, even across threads.
    static std::atomic<unsigned> failures{0};
    return Concat({DecimalText(RandomInRange(0, 99998)), "\x01", DecimalText(++failures)});
}

namespace {

// Drops text up to and including its first "|"; all of it when it has none.
void DropThroughBar(std::string& text)
{
    const size_t bar = text.find('|');
    text.erase(0, bar == std::string::npos ? bar : bar + 1);
}

} // namespace

void ParseInformRecord(const std::string& text, std::string& token, std::string& rest)
{
    // After ScrambleText, the first "|" field is dropped and the second is taken as the scrambled
    // token; that field and two more are then dropped. Example: "a|T|b|c|rest" gives token from
    // "T" and rest "rest". With no second "|", the token text is empty, so descrambling fails.
    std::string t = ScrambleText(text, false, false);
    DropThroughBar(t);
    const size_t bar = t.find('|');
    const std::string scrambledToken = bar == std::string::npos ? std::string() : t.substr(0, bar);
    for (int field = 0; field < 3; ++field)
        DropThroughBar(t);
    token = DescrambleToken(scrambledToken);
    rest = t;
}

// ---- Language table ----

std::string FindLanguageSection(const std::string& langTexts, const std::string& languageName)
{
    const std::string none;
    // Each item is a section whose item 0 is the language name, compared after trimming; with no
    // match, a table of exactly one section gives that section, and any other gives "*".
    const int count = SUB::Count(langTexts);
    for (int i = 0; i < count; ++i) {
        const std::string section = SUB::GetItem(langTexts, i, none);
        if (SameTrimmedText(SUB::GetItem(section, 0, none), languageName))
            return section;
    }
    return count == 1 ? SUB::GetItem(langTexts, 0, none) : "*";
}

std::string ChooseLanguageSection(const std::string& langTexts, const std::string& systemLanguage)
{
    std::string section = FindLanguageSection(langTexts, systemLanguage);
    // "*" or any text of at most one character counts as not found and falls back to the English
    // section; an empty result becomes "*".
    if (section.size() <= 1)
        section = FindLanguageSection(langTexts, "English");
    if (section.empty())
        section = "*";
    return section;
}

// ---- Package description ----

TGFileInfo::TGFileInfo(const std::string& path) : TGFileInfo(OpenForReading(path).get()) {}

TGFileInfo::TGFileInfo(HANDLE file)
{
    // An invalid handle leaves the default-constructed state; an exception while reading is
    // logged, and Clear then removes any partly read strings.
    if (file == INVALID_HANDLE_VALUE || file == nullptr)
        return;
    try {
        Read(file);
    } catch (const std::exception& e) {
        LogException(e, "TGFileInfo.Create", "");
        Clear();
    }
}

void TGFileInfo::Read(HANDLE file)
{
    int64_t trailerStart = 0;
    if (!ReadTrailerOf(file, Header, trailerStart))
        return;
    // A wrong magic clears everything except the trailer length that was found.
    if (Header.Magic != kPackageMagic) {
        Clear();
        return;
    }
    // Each info string is a signed length and its bytes, and must end before the trailer.
    std::string* const texts[] = {&LangTexts, &UpdateInfo, &WebSetupInfo};
    // InfoCount 3 or more also reads WebSetupInfo; any smaller count reads only LangTexts and
    // UpdateInfo.
    const int count = Header.InfoCount >= 3 ? 3 : 2;
    int64_t pos = Header.DataOffset;
    for (int i = 0; i < count; ++i) {
        uint32_t field = 0;
        // A negative signed length, or one that runs into the trailer, rejects the whole package.
        const bool fits = pos + 4 <= trailerStart && ReadDwordAt(file, pos, field) &&
                          static_cast<int32_t>(field) >= 0 && pos + 4 + field <= trailerStart;
        if (!fits || !ReadAt(file, pos + 4, field, *texts[i])) {
            Clear();
            return;
        }
        pos += 4 + field;
    }
    if (pos > UINT32_MAX) {
        Clear();
        return;
    }
    // DataOffset is moved past the info strings to where the package data begins. Example: offset
    // 1000 with strings of 10 and 20 bytes gives 1000 + 14 + 24 = 1038.
    Header.DataOffset = static_cast<uint32_t>(pos);
}

// No package: only the length of a trailer that was read survives, with the default InfoCount.
void TGFileInfo::Clear()
{
    const uint32_t length = Header.TrailerLength;
    Header = PackageTrailer{};
    Header.TrailerLength = length;
    // InfoCount 2 is kept only when a trailer was found, matching what ReadTrailerOf sets.
    Header.InfoCount = length ? 2 : 0;
    LangTexts.clear();
    UpdateInfo.clear();
    WebSetupInfo.clear();
}

double TGFileInfo::GetSpaceNeeded(const std::string& targetPath) const
{
    double result = Header.SpaceNeeded[0];
    const DWORD cluster = GetClusterSize(targetPath);
    // Takes the last entry whose cluster size, 256 << i (512 up to 65536), fits in the target's
    // cluster. Example: 4096-byte clusters pick SpaceNeeded[4]; a failed cluster query gives 0 and
    // keeps SpaceNeeded[0].
    for (int i = 1; i <= 8; ++i)
        if ((DWORD(256) << i) <= cluster)
            result = Header.SpaceNeeded[i];
    return result;
}

bool TGFileInfo::GetTempNoteFlag() const
{
    return GetHeaderTempNote(Header);
}

bool TGFileInfo::GetSpanCD() const
{
    return GetHeaderSpanCD(Header);
}

bool TGFileInfo::GetShowBusyBar() const
{
    return GetHeaderBusyBar(Header);
}

bool TGFileInfo::GetFileLogOn() const
{
    return GetHeaderFileLog(Header);
}

bool TGFileInfo::GetIsWebSetup() const
{
    return Header.IsWebSetup != 0;
}

bool TGFileInfo::GetConfirmDownload() const
{
    return Header.ConfirmDownload != 0;
}

bool TGFileInfo::GetHasAUAgent() const
{
    return Header.HasAUAgent != 0;
}

bool TGFileInfo::GetIsAUAgent() const
{
    return Header.IsAUAgent != 0;
}

std::string TGFileInfo::GetSetupSourceURL() const
{
    return Item(WebSetupInfo, 0);
}

std::string TGFileInfo::GetSetupFileName() const
{
    return Item(WebSetupInfo, 1);
}

std::string TGFileInfo::GetSetupFileSize() const
{
    return Item(WebSetupInfo, 4);
}

bool TGFileInfo::GetNoLocalCopy() const
{
    // Only the exact text "1" counts as set; an empty or missing item is false.
    return Item(WebSetupInfo, 2) == "1";
}

// Item 3 of WebSetupInfo holds the token; when descramble is set, a token that fails to descramble
// comes back as DescrambleToken's random text, not as empty.
std::string TGFileInfo::GetSetupToken(bool descramble) const
{
    const std::string item = Item(WebSetupInfo, 3);
    return descramble ? DescrambleToken(item) : item;
}

std::string TGFileInfo::GetInfoBaseURL() const
{
    return Item(UpdateInfo, 0);
}

std::string TGFileInfo::GetInfoFileName() const
{
    // Item 1 of UpdateInfo holds the info file path; only its file name part is returned.
    return ExtractFileName(Item(UpdateInfo, 1));
}

std::string TGFileInfo::GetOriginalFileName() const
{
    return ExtractBaseName(Item(UpdateInfo, 1), true) + ".original";
}

std::string TGFileInfo::GetAgentExeName() const
{
    return Item(UpdateInfo, 2);
}

std::string TGFileInfo::GetUpdateToken(bool descramble) const
{
    const std::string item = Item(UpdateInfo, 3);
    return descramble ? DescrambleToken(item) : item;
}

bool TGFileInfo::GetSilentFlag() const
{
    return Item(UpdateInfo, 4) == "1";
}

std::string TGFileInfo::GetLangText(const char* key, const char* def) const
{
    const std::string& section = ProcessLanguageSection(LangTexts);
    // A section of "*", or one character or less, means no language table matched, so def is
    // returned.
    if (section.size() <= 1)
        return def;
    return SUB::GetValue(section, key, def, "", true, true);
}

int TGFileInfo::GetCharset() const
{
    // The charset defaults to 0 when it is missing or out of range, and the font size in the same
    // way defaults to 8.
    return LangInt(*this, "Charset", "0", 0);
}

int TGFileInfo::GetFontSize() const
{
    return LangInt(*this, "FontSize", "8", 8);
}

std::string TGFileInfo::GetFontName() const
{
    return GetLangText("FontName", "Tahoma");
}

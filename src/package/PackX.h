// PackX: the package appended to a program file or forming a further volume: its trailer, info
// strings, checksum and scrambled tokens, and TGFileInfo, the package description of one file.
// Everything read from a package is checked against the real file before it is used: these files
// also arrive by download, and a damaged one gives an empty description, never a wild read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kPackageMagic = 0x4A3B2C1D;
// A program file that carries a package stores the package's size at 0xF8 (high half) and 0xFC (low
// half) of its header.
constexpr int64_t kStoredSizeOffset = 0xF8;
constexpr int kPackageTrailerSize = 74;
// A checksum of 1234 (stored or computed) passes every volume; volumes above 51200 bytes compute it.
constexpr uint32_t kChecksumPassValue = 1234;
constexpr int64_t kChecksumMaxFileSize = 51200;

// Bits of PackageTrailer::Flags.
constexpr uint8_t kPackFlagTempNote = 0x01;     // temp-drive note in the space dialog
constexpr uint8_t kPackFlagMoreVolumes = 0x02;  // another volume follows this one
constexpr uint8_t kPackFlagSpanCD = 0x04;       // spanned-CD package
constexpr uint8_t kPackFlagBusyBar = 0x08;      // busy bar during extraction
constexpr uint8_t kPackFlagFileLog = 0x10;      // the agent writes its log file

// The 74 bytes at the end of a package (all integers little-endian in the file).
struct PackageTrailer {
    uint8_t Version;          // +0
    uint8_t InfoCount;        // +1  info strings at the start of the data area (0 reads as 2)
    uint16_t Reserved2;       // +2
    uint32_t DataOffset;      // +4  first record of the data area
    uint32_t FilesCount;      // +8
    uint32_t Magic;           // +12
    uint32_t Checksum;        // +16
    uint8_t Reserved20[8];    // +20
    uint32_t SpaceNeeded[9];  // +28 [0] exact, [i] for clusters of 256 * 2^i bytes
    uint8_t Reserved64;       // +64
    uint8_t Flags;            // +65 kPackFlag*
    uint8_t IsWebSetup;       // +66
    uint8_t ConfirmDownload;  // +67
    uint8_t HasAUAgent;       // +68
    uint8_t IsAUAgent;        // +69
    uint32_t TrailerLength;   // +70
};

// ---- Byte layout (no file access) ----

// The trailer fields from up to 74 bytes; bytes that are missing read as 0.
PackageTrailer ParseTrailerBytes(const std::string& bytes);
// The 74 bytes of a trailer, as an agent copy appends them.
std::string TrailerToBytes(const PackageTrailer& trailer);
// "MZ" at 0 and "PE" at 0x100 in the first bytes of a file.
bool IsPEImage(const std::string& head);
// The package size stored at 0xF8 (high half) and 0xFC (low half); 0 when the image is too short.
int64_t GetStoredSizeFromImage(const std::string& image);
// Where the package of a file ends: the stored size of a program file when it is set, else the
// real end. -1 when the stored size lies beyond the real file (a damaged or cut file).
int64_t PackageLogicalEnd(int64_t fileSize, bool isProgram, int64_t storedSize);
// The trailer whose last dword says lengthField before logicalEnd: its start and how many of its
// bytes are read (at most 74). False when the length is below 4 or reaches before the file start.
bool LocateTrailer(int64_t logicalEnd, uint32_t lengthField, int64_t& start, int& readLength);
// The checksum of a whole volume image (see ComputePackageChecksum).
uint32_t PackageChecksumOfImage(const std::string& image, int64_t trailerLength);

// ---- Files ----

// path, or the open handle when path is empty (the handle stays open, its position moved).
bool IsPEFile(const std::string& path, HANDLE handle);
bool IsPEFile(HANDLE handle);
int64_t ReadStoredSize(HANDLE handle);
// Where the package of an open file ends: PackageLogicalEnd of its size and, for a program file, its
// stored size; -1 when that lies beyond the file.
int64_t ReadPackageLogicalEnd(HANDLE handle);
// Where the trailer of an open file whose package ends at logicalEnd starts, and how many of its bytes
// are read (LocateTrailer with the length in its last dword); -1 when it has none inside the file.
int64_t ReadTrailerStart(HANDLE handle, int64_t logicalEnd, int& readLength);
// Fills trailer from the file at path (or the open handle when path is empty). Left zero when the
// file has no trailer that lies inside it; TrailerLength is then 0 too.
void ReadPackageTrailer(const std::string& path, HANDLE handle, PackageTrailer& trailer);
void ReadPackageTrailer(HANDLE handle, PackageTrailer& trailer);
// 1234 for files above 51200 bytes, unread. Otherwise the 32-bit sum of the dwords of the data
// before the trailer except its last 8 bytes (from offset 512 when a program file stores its package
// size), plus 1234 for every 4096-byte block read that leaves more to count. 0 when unreadable.
uint32_t ComputePackageChecksum(const std::string& path, int64_t trailerLength);
// The same through an open handle (its position moved).
uint32_t ComputePackageChecksum(HANDLE file, int64_t trailerLength);
// Bytes per cluster of the drive of path (its first three characters); 0 when unknown.
DWORD GetClusterSize(const std::string& path);

bool GetHeaderTempNote(const PackageTrailer& trailer);
bool GetHeaderMoreVolumes(const PackageTrailer& trailer);
bool GetHeaderSpanCD(const PackageTrailer& trailer);
bool GetHeaderBusyBar(const PackageTrailer& trailer);
bool GetHeaderFileLog(const PackageTrailer& trailer);

// ---- Tokens and announcements ----

// The token held in scrambled form. False when the text is no well-formed scrambled token.
bool TryDescrambleToken(const std::string& scrambled, std::string& token);
// The token, or for a malformed text a failure text that is different on every call (a random
// number, the character 0x01 and a per-process count), so that no failed token ever equals another
// text or another failed token.
std::string DescrambleToken(const std::string& scrambled);
// Splits an announcement file: (scrambled) anything "|" token "|" field "|" field "|" rest.
void ParseInformRecord(const std::string& text, std::string& token, std::string& rest);

// ---- Language table ----

// The section of a language table for languageName: the first whose item 0 matches it (trimmed,
// ignoring case), else the only section when there is exactly one, else "*".
std::string FindLanguageSection(const std::string& langTexts, const std::string& languageName);
// The section for the system's language, else for "English" (else "*").
std::string ChooseLanguageSection(const std::string& langTexts, const std::string& systemLanguage);

// ---- Package description ----

// The trailer and info strings of one file; empty (no package) when the file has none or any of its
// lengths does not fit the file. Filled once by the constructor; every getter is a pure read.
class TGFileInfo {
public:
    explicit TGFileInfo(const std::string& path);
    // Read through an open handle (its position moved); no handle gives the empty description.
    explicit TGFileInfo(HANDLE file);

    PackageTrailer Header{};   // DataOffset points past the info strings, at the first file record
    std::string LangTexts;     // info string 1: language text table
    std::string UpdateInfo;    // info string 2
    std::string WebSetupInfo;  // info string 3, empty unless InfoCount is 3 or more

    double GetSpaceNeeded(const std::string& targetPath) const;

    bool GetTempNoteFlag() const;
    bool GetSpanCD() const;
    bool GetShowBusyBar() const;
    bool GetFileLogOn() const;
    bool GetIsWebSetup() const;
    bool GetConfirmDownload() const;
    bool GetHasAUAgent() const;
    bool GetIsAUAgent() const;

    std::string GetSetupSourceURL() const;
    std::string GetSetupFileName() const;
    std::string GetSetupFileSize() const;
    bool GetNoLocalCopy() const;
    std::string GetSetupToken(bool descramble) const;

    std::string GetInfoBaseURL() const;
    std::string GetInfoFileName() const;
    std::string GetOriginalFileName() const;
    std::string GetAgentExeName() const;
    std::string GetUpdateToken(bool descramble) const;
    bool GetSilentFlag() const;

    // A text of the language table. The section is chosen once per process, by the first
    // description asked, and later descriptions use the same section.
    std::string GetLangText(const char* key, const char* def) const;
    int GetCharset() const;
    int GetFontSize() const;
    std::string GetFontName() const;

private:
    void Read(HANDLE file);
    void Clear();
};

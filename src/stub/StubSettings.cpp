// StubSettings: the settings file and the update information file beside the program, and the agent's
// override bytes, periodic-check switch and phase.
#include "StubSettings.h"

#include <windows.h>

#include <algorithm>

#include "Files.h"
#include "Handles.h"
#include "KSUB.h"
#include "PackX.h"
#include "StubGlob.h"
#include "Utils_msgbox.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_text.h"

namespace {

// ---- Settings file keys ----

constexpr char kOriginalSetup[] = "OriginalSetup";
// Section names of the settings file; every getter and writer below takes one of them and builds
// the file's path anew at each call.
constexpr char kDirectories[] = "Directories";
constexpr char kUnInstall[] = "UnInstall";
constexpr char kMsgBox[] = "MsgBox";
constexpr char kAutoUpdate[] = "AutoUpdate";

// ---- Update information file keys ----

constexpr char kNewSetup[] = "NewSetup";
// Read only by GetAutoInform, which reads this key as a number rather than comparing text to "1".
constexpr char kGeneral[] = "General";
constexpr char kAutoInform[] = "AutoInform";
// Width and height of the announcement window when AutoInformW or AutoInformH is missing.
constexpr int32_t kDefaultInformSize = 360;

// ---- Override bytes ----

constexpr uint8_t kNotSet = 255;
// Length of AUOverrides and the number of items that BuildTransientList writes and
// ParseTransientList reads back; every OverridePosition must stay below it.
constexpr int kOverrideCount = 8;

// List positions of the override bytes.
enum OverridePosition {
    // The order of these positions is the order of the transient list handed to the next agent
    // process, so renumbering changes which byte that process reads. Positions 6 and 7 have no
    // setter here: only ParseTransientList changes them.
    kAskBeforeCheck = 0,
    kConfirmBeforeDownload = 1,
    kConfirmBeforeInstall = 2,
    kBackgroundUpdate = 3,
    kInformFinish = 4,
    kRestartProcess = 5,
    kConfirmBeforeDownloadForce = 6,
    kConfirmBeforeInstallForce = 7,
};

// All bytes start unset, so each overridable flag reads the information file until a setter or
// ParseTransientList changes its byte.
uint8_t AUOverrides[kOverrideCount] = {kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet};
// Any nonzero value counts as on in GetProbingEnabled; SetProbingEnabled stores only 0 or 1.
uint8_t g_ProbingEnabled = 1;
// Stored as given: SetAUPhase does not check the value against the AUPhase_ constants.
int AUPhase = AUPhase_Idle;

// Keeps the low 32 bits through unsigned casts, so the result never depends on a signed overflow:
// 4294967297 gives 1, and 4294967295 gives -1.
int32_t Low32(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// ---- Reading ----

std::string ReadText(const std::string& path, const char* section, const std::string& key, const std::string& def)
{
    // An empty path gives def without touching the disk; this is how a missing package makes every
    // getter return its default.
    return path.empty() ? def : ReadIniString(path, section, key, def);
}

int64_t ReadInt64(const std::string& path, const char* section, const char* key, int64_t def)
{
    return path.empty() ? def : ReadIniInt64(path, section, key, def);
}

// The path is looked up again at each call, so a changed package or file is seen at once.
int64_t Original64(const char* section, const char* key, int64_t def)
{
    return ReadInt64(GetOriginalFilePath(), section, key, def);
}

int32_t Original32(const char* section, const char* key, int32_t def)
{
    // The 32-bit default is widened and then narrowed unchanged; only a stored number outside the
    // 32-bit range is cut by Low32.
    return Low32(Original64(section, key, def));
}

std::string OriginalText(const char* section, const char* key, const char* def)
{
    return ReadText(GetOriginalFilePath(), section, key, def);
}

int32_t Info32(const char* section, const char* key, int32_t def)
{
    return Low32(ReadInt64(GetInfoFilePath(), section, key, def));
}

std::string InfoText(const char* section, const char* key)
{
    return ReadText(GetInfoFilePath(), section, key, "");
}

// Exactly "1" is true (01 and yes are not).
bool InfoFlag(const char* key)
{
    // Any other text, including "true", " 1" or an empty value, is false.
    return InfoText(kNewSetup, key) == "1";
}

// A set override byte decides without the file.
bool OverridableFlag(OverridePosition position, const char* key)
{
    // Example: byte 1 gives true, 0 or 7 give false, 255 reads the key from the information file.
    const uint8_t value = AUOverrides[position];
    if (value != kNotSet)
        return value == 1;
    return InfoFlag(key);
}

// ---- Writing ----

void WriteOriginal(const IniKeys& keys)
{
    // Without a settings file nothing is written, and the result of WriteIniKeysWhole is dropped,
    // so callers never learn of a failed write.
    const std::string path = GetOriginalFilePath();
    if (!path.empty())
        WriteIniKeysWhole(path, kOriginalSetup, keys);
}

void WriteOriginalNumber(const char* key, int64_t value)
{
    // One key holding the number in decimal, written as its own whole-file replacement.
    IniKeys keys(1);
    keys[0].first = key;
    keys[0].second = std::to_string(value);
    WriteOriginal(keys);
}

// A seconds timestamp and its readable copy "DD-MON-YYYY HH:NN:SS" under "__" + key.
void WriteLastTime(const char* key, int64_t seconds)
{
    // Days before the start of the calendar show as its first day (a day count of -1 would mean now).
    const double days = std::max(0.0, static_cast<double>(seconds) / 86400.0);
    // Both keys go through one WriteIniKeysWhole call, so the number and its readable copy are
    // replaced together or not at all. Example: 129600 seconds gives a day count of 1.5 for the
    // formatter.
    IniKeys keys(2);
    keys[0].first = key;
    keys[0].second = std::to_string(seconds);
    keys[1].first = std::string("__") + key;
    keys[1].second = FormatDayMonYearTime(" ", days);
    WriteOriginal(keys);
}

// Room the system's rewrite of a file may take beyond the estimate: a cluster.
constexpr int64_t kRewriteSlack = 4096;

using GetDiskFreeSpaceExProc = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// Bytes free to the caller on the volume that holds folder (a mounted volume counts as its own);
// -1 when unknown.
double FreeBytesAt(const std::string& folder)
{
    // Looked up once, at the first call. When the lookup gives null or the call fails,
    // GetFreeDiskSpace answers instead, and its -1 turns off the room check in WriteIniKeysWhole.
    static const auto freeSpaceEx =
        reinterpret_cast<GetDiskFreeSpaceExProc>(GetDllProc("kernel32.dll", "GetDiskFreeSpaceExA"));
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    if (freeSpaceEx && freeSpaceEx(folder.c_str(), &available, &total, nullptr))
        return static_cast<double>(available.QuadPart);
    return GetFreeDiskSpace(folder);
}

// The copy that a write goes into: beside the file, named for this process and write, so that no
// leftover and no cached view of an earlier copy can mix into it.
std::string CopyNameFor(const std::string& fileName)
{
    // The counter grows with each call, so two writes in one process get different copies, for
    // example "x.ini.1234-1.tmp" and then "x.ini.1234-2.tmp".
    static unsigned counter = 0;
    return Concat({fileName, ".", std::to_string(GetCurrentProcessId()), "-", std::to_string(++counter), ".tmp"});
}

void RemoveCopy(const std::string& copy)
{
    // The attributes are cleared first because CopyFileA carries a read-only attribute over from
    // the file, and DeleteFileA refuses a read-only file.
    SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(copy.c_str());
}

// The errors with which a file that another program holds open refuses to be read or replaced, and
// that of a system without MoveFileEx.
bool CannotReplace(DWORD error)
{
    // Only these errors lead WriteIniKeysWhole to write in place; any other error leaves the file
    // untouched.
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

bool WriteKeys(const std::string& fileName, const std::string& section, const IniKeys& keys)
{
    // Stops at the first failed key; keys written before it stay in the file.
    for (const auto& [key, value] : keys)
        if (!WriteIniString(fileName, section, key, value))
            return false;
    return true;
}

// Makes the system write out what it may still hold of the file, then the file's buffers.
bool FlushToDisk(const std::string& fileName)
{
    // The call with all names null makes the system write out its cached copy of the file before
    // the buffers are flushed.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName.c_str());
    const FileHandle file(CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // False when the file cannot be opened, for example when it is gone.
    return file && FlushFileBuffers(file.get());
}

} // namespace

// ---- Settings file ----------------------------------------------------------------------------------

std::string GetOriginalFilePath()
{
    // A name starting with "." has an empty base name, so it is treated as no settings file.
    if (!g_OwnPackage)
        return std::string();
    const std::string name = g_OwnPackage->GetOriginalFileName();
    // The base name ends before the first ".", so a name that starts with "." has none.
    if (name.empty() || name[0] == '.')
        return std::string();
    return GetExeDir(true) + name;
}

int64_t GetProbeSecondsInterval()
{
    // 0 when the key or the settings file is missing, so a missing timestamp reads as never.
    return Original64(kOriginalSetup, "ProbeSecondsInterval", 0);
}

int64_t GetProbeSecondsLast()
{
    return Original64(kOriginalSetup, "ProbeSecondsLast", 0);
}

int64_t GetReAskSecondsInterval()
{
    return Original64(kOriginalSetup, "ReAskSecondsInterval", 0);
}

int64_t GetReAskSecondsLast()
{
    return Original64(kOriginalSetup, "ReAskSecondsLast", 0);
}

int32_t GetVersionOriginal()
{
    return Original32(kOriginalSetup, "VersionOriginal", 0);
}

int32_t GetStampOriginal()
{
    return Original32(kOriginalSetup, "Stamp", 0);
}

std::string GetProgramNameOriginal()
{
    return OriginalText(kOriginalSetup, "ProgramName", "");
}

int32_t GetMsgBoxCharSet()
{
    return Original32(kMsgBox, "CharSet", 0);
}

int32_t GetMsgBoxFontSize()
{
    return Original32(kMsgBox, "FontSize", 8);
}

std::string GetMsgBoxFontName()
{
    return OriginalText(kMsgBox, "FontName", "Tahoma");
}

std::string GetMsgBoxBtnText()
{
    return OriginalText(kMsgBox, "BtnText", kDefaultButtonCaptions);
}

std::string GetMsgBoxError()
{
    return OriginalText(kMsgBox, "Error", "Error");
}

std::string GetMsgBoxConfirm()
{
    return OriginalText(kMsgBox, "Confirm", "Confirm");
}

std::string GetMsgBoxAttention()
{
    return OriginalText(kMsgBox, "Attention", "Attention");
}

std::string GetTargetDir()
{
    return OriginalText(kDirectories, "TargetDir", "");
}

std::string GetSharedDir()
{
    return OriginalText(kDirectories, "SharedDir", "");
}

std::string GetAuxiliaryDir()
{
    return OriginalText(kDirectories, "AuxiliaryDir", "");
}

std::string GetStartUpLink()
{
    return OriginalText(kUnInstall, "StartUpLink", "");
}

std::string GetCheckforNewUpdateLink()
{
    return OriginalText(kUnInstall, "CheckforNewUpdateLink", "");
}

std::string GetAutoUpdateText(const std::string& id, const std::string& def)
{
    return ReadText(GetOriginalFilePath(), kAutoUpdate, id, def);
}

void SetProbeSecondsInterval(int64_t seconds)
{
    WriteOriginalNumber("ProbeSecondsInterval", seconds);
}

void SetReAskSecondsInterval(int64_t seconds)
{
    WriteOriginalNumber("ReAskSecondsInterval", seconds);
}

void SetProbeSecondsLast(int64_t seconds)
{
    // Writes the readable copy under "__ProbeSecondsLast" in the same replacement.
    WriteLastTime("ProbeSecondsLast", seconds);
}

void SetReAskSecondsLast(int64_t seconds)
{
    WriteLastTime("ReAskSecondsLast", seconds);
}

void SetVersionOriginal(int32_t version)
{
    // The 32-bit value is stored as 64-bit decimal text; GetVersionOriginal reads it back through
    // Low32.
    WriteOriginalNumber("VersionOriginal", version);
}

void SetStampOriginal(int32_t stamp)
{
    WriteOriginalNumber("Stamp", stamp);
}

bool WriteIniKeysWhole(const std::string& fileName, const std::string& section, const IniKeys& keys)
{
    // The folder is needed for the free-space check: "x.ini" alone gives false, while "C:x.ini"
    // gives the folder "C:".
    const size_t sep = fileName.find_last_of("\\:");
    if (sep == std::string::npos || keys.empty())
        return false;
    const std::string folder = fileName.substr(0, sep + 1);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    const bool exists = GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &data) &&
                        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // The shift binds tighter than "|", so the high half moves up before the low half joins: high
    // 1 and low 5 give 4294967301.
    const int64_t size = exists ? static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow : 0;
    // The copy takes the file and the new lines (twice over for a file of 16-bit characters).
    int64_t added = 0;
    for (const auto& [key, value] : keys)
        added += static_cast<int64_t>(section.size() + key.size() + value.size()) + 8;
    const double freeBefore = FreeBytesAt(folder);
    // A file of 1000 bytes with 28 bytes added needs 1000 + 56 + 4096 = 5152 bytes free. An
    // unknown amount (-1) skips the check.
    if (freeBefore >= 0 && freeBefore < static_cast<double>(size + 2 * added + kRewriteSlack))
        return false;

    const std::string copy = CopyNameFor(fileName);
    // The file is copied first so that its other sections survive in the copy; a missing file has
    // nothing to copy, and the system's writer creates the copy.
    if (exists && !CopyFileA(fileName.c_str(), copy.c_str(), FALSE)) {
        const DWORD error = GetLastError();
        RemoveCopy(copy);
        // A copy that fails because the file is held open falls back to writing in place; any
        // other error fails with the file unchanged.
        return CannotReplace(error) && WriteKeys(fileName, section, keys);
    }
    // A drive left without a byte free may have cut the copy: the system's writer does not say so.
    bool written = WriteKeys(copy, section, keys) && FlushToDisk(copy);
    // Measured again after writing: exactly 0 bytes free means the copy may be cut short. This
    // check runs only when the first measurement was known.
    if (written && freeBefore >= 0 && FreeBytesAt(folder) == 0)
        written = false;
    if (!written) {
        RemoveCopy(copy);
        return false;
    }
    // Write-through makes the move reach the disk before the call returns.
    if (MoveFileExA(copy.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    RemoveCopy(copy);
    // A held file, or a system without MoveFileEx, gets the in-place write; the copy is removed
    // first in every case.
    return CannotReplace(error) && WriteKeys(fileName, section, keys);
}

// ---- Agent overrides, periodic checks, phase ----------------------------------------------------------

void SetAskBeforeCheck(uint8_t value)
{
    // Stores any byte, including 255, which hands the decision back to the information file.
    AUOverrides[kAskBeforeCheck] = value;
}

void SetRequestConfirmationBeforeDownload(uint8_t value)
{
    AUOverrides[kConfirmBeforeDownload] = value;
}

void SetRequestConfirmationBeforeInstall(uint8_t value)
{
    AUOverrides[kConfirmBeforeInstall] = value;
}

void SetBackgroundUpdate(uint8_t value)
{
    AUOverrides[kBackgroundUpdate] = value;
}

void SetInformFinish(uint8_t value)
{
    AUOverrides[kInformFinish] = value;
}

void SetRestartProcess(uint8_t value)
{
    AUOverrides[kRestartProcess] = value;
}

std::string BuildTransientList()
{
    // With no byte set this gives "|255|255|255|255|255|255|255|255|".
    std::string list = "|";
    for (const uint8_t value : AUOverrides) {
        list += std::to_string(value);
        list += '|';
    }
    return list;
}

void ParseTransientList(const std::string& list)
{
    for (int k = 0; k < kOverrideCount; ++k)
        AUOverrides[k] = static_cast<uint8_t>(TextToInt64Def(SUB::GetItem(list, k, ""), AUOverrides[k]) & 0xFF);
}

bool GetProbingEnabled()
{
    return g_ProbingEnabled != 0;
}

void SetProbingEnabled(bool on)
{
    g_ProbingEnabled = on ? 1 : 0;
}

int GetAUPhase()
{
    return AUPhase;
}

void SetAUPhase(int phase)
{
    AUPhase = phase;
}

// ---- Update information file ------------------------------------------------------------------------

std::string GetInfoFilePath()
{
    if (!g_OwnPackage)
        return std::string();
    const std::string name = g_OwnPackage->GetInfoFileName();
    // Unlike GetOriginalFilePath there is no check for a leading ".".
    return name.empty() ? std::string() : GetExeDir(true) + name;
}

std::string GetDownloadURL_UPDATE()
{
    return InfoText(kNewSetup, "DownloadURL_UPDATE");
}

std::string GetNameOfUpdateFile()
{
    return InfoText(kNewSetup, "NameOfUpdateFile");
}

int32_t GetSizeOfUpdateFile()
{
    // A size of 2^32 bytes or more keeps only its low 32 bits.
    return Info32(kNewSetup, "SizeOfUpdateFile", 0);
}

bool GetRequestConfirmationBeforeDownload()
{
    return OverridableFlag(kConfirmBeforeDownload, "RequestConfirmationBeforeDownload");
}

bool GetRequestConfirmationBeforeDownloadForce()
{
    return OverridableFlag(kConfirmBeforeDownloadForce, "RequestConfirmationBeforeDownloadForce");
}

bool GetRequestConfirmationBeforeInstall()
{
    return OverridableFlag(kConfirmBeforeInstall, "RequestConfirmationBeforeInstall");
}

bool GetRequestConfirmationBeforeInstallForce()
{
    return OverridableFlag(kConfirmBeforeInstallForce, "RequestConfirmationBeforeInstallForce");
}

bool GetBackgroundUpdate()
{
    return OverridableFlag(kBackgroundUpdate, "BackgroundUpdate");
}

std::string GetShutDownMethod()
{
    return InfoText(kNewSetup, "ShutDownMethod");
}

bool GetRestartProcess()
{
    return OverridableFlag(kRestartProcess, "RestartProcess");
}

bool GetInformFinish()
{
    return OverridableFlag(kInformFinish, "InformFinish");
}

std::string GetRunningProcess()
{
    return InfoText(kNewSetup, "RunningProcess");
}

std::string GetProgramNameNew()
{
    return InfoText(kNewSetup, "ProgramName");
}

int32_t GetVersionNew()
{
    return Info32(kNewSetup, "VersionNew", 0);
}

int32_t GetStampNew()
{
    return Info32(kNewSetup, "Stamp", 0);
}

std::string GetValidVersions()
{
    return InfoText(kNewSetup, "ValidVersions");
}

// Not overridable: the answer always comes from the information file.
bool GetRemoveStartUpShortcut()
{
    return InfoFlag("RemoveStartUpShortcut");
}

bool GetRemoveCheckForNewUpdateShortcut()
{
    return InfoFlag("RemoveCheckForNewUpdateShortcut");
}

bool GetAutoInform()
{
    // Compared as a 64-bit number without Low32, so 4294967297 is false here, although it would
    // read as 1 through Info32.
    return ReadInt64(GetInfoFilePath(), kGeneral, "AutoInform", 0) == 1;
}

std::string GetDownloadURL_INFORM()
{
    return InfoText(kAutoInform, "DownloadURL_INFORM");
}

std::string GetNameOfInformFile()
{
    return InfoText(kAutoInform, "NameOfInformFile");
}

int32_t GetSizeOfInformFile()
{
    return Info32(kAutoInform, "SizeOfInformFile", 0);
}

int32_t GetAutoInformW()
{
    return Info32(kAutoInform, "AutoInformW", kDefaultInformSize);
}

int32_t GetAutoInformH()
{
    return Info32(kAutoInform, "AutoInformH", kDefaultInformSize);
}

bool GetAskBeforeCheck()
{
    // There is no file fallback, so an unset byte (255) gives false.
    return AUOverrides[kAskBeforeCheck] == 1;
}

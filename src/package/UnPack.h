// UnPack: extracts every file record of a package, across its volumes, into a target folder: streams
// each record from a fixed input buffer through inflate into a fixed output buffer and straight into
// its file, so memory stays the same whatever the file sizes; reports progress, asks for further disks,
// writes the auto-update agent copy of the package's program file, and returns the start entry
// (name "*" parameters) of the file that the setup starts together with the checksum verdict.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "KProgBar.h"
#include "ZLibOpen.h"

// Extracts the package whose first volume is packagePath into targetDir (no trailing "\"). agentName's
// file-name part, when there is one, names the agent copy written beside the files. checksumOk: the
// checksum verdict of the last volume examined, false too when the package turned out damaged (a
// record running past the trailer, a short read). startSpec: the name item of the last starred record
// ("name*parameters"); empty when there is none, when the user cancelled a disk prompt, when any file
// could not be written and when the package is damaged. diskPrompt is shown (ConfirmOkCancel) for every
// missing further volume, or for every further volume with forcePrompt, with "<DISK_NUM>" replaced by
// its number. Raises EZLibError when a record does not inflate; the file of that record is left as it
// was before it, the files written before it stay. firstVolume: the first volume as the caller opened
// it (its trailer, checksum and records are read through that handle, which stays the caller's); null
// opens it by name, as the further volumes always are. A volume that is there but cannot be opened
// (another program holds it for writing) is reported in an error box (PackageOpenFailureText) and ends
// the extraction: startSpec stays empty, checksumOk keeps the verdict of the volumes before it.
void ExtractPackage(const std::string& packagePath, const std::string& targetDir, const std::string& agentName,
                    bool& checksumOk, TProgBarProc progress, const std::string& diskPrompt,
                    const std::string& caption, const std::string& buttonCaptions, uint8_t charset,
                    bool forcePrompt, std::string& startSpec, HANDLE firstVolume = nullptr);
// True when the last ExtractPackage of the process stopped because the user cancelled a disk prompt
// or the stop flag was set.
bool ExtractionCancelledByUser();
// The caller's test that the extraction asks before every record and after every block it reads or
// writes (null: none). Once it answers true, the record being written is put back as it was before it,
// nothing more is written, startSpec stays empty and ExtractionCancelledByUser is true.
void SetExtractionStopCheck(bool (*stop)());

// Reads count bytes into buffer in pieces of at most 65536 bytes; after a piece the thread's waiting
// messages are let through when the last time is 10 ms ago or more, so the windows stay responsive
// during long reads. count when every byte arrived, 0 for a count of 0 (or less), -1 when a read
// failed or the file ended first.
int64_t ReadFileChunked(HANDLE file, void* buffer, int64_t count);

// The text of a failed save: the system's text for errorCode, then the data size, the size of the file
// at path and the free bytes of its drive, in the message-box mark-up.
std::string FormatSaveErrorDetails(const std::string& path, int64_t dataSize, DWORD errorCode = GetLastError());

// The error text of a package file that cannot be opened: the path, as written, "Unable to open the
// setup file!" and the system's reason.
std::string PackageOpenFailureText(const std::string& path, DWORD error);

// ---- Names and texts (no file access) ----

// Volume 1 is packagePath; volume k >= 2 is packagePath without a final ".001" (exactly so) + "." + k
// with at least three digits: setup.exe -> setup.exe.002, SETUP.EXE.001 -> SETUP.EXE.002.
std::string VolumeFileName(const std::string& packagePath, int volume);

// A file name from a package that stays inside the target folder: one or more components separated by
// "\" or "/", none of them empty, "." or "..", none holding a control character or any of <>:"|?*,
// none ending in a dot or blank, none a device name (CON, PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$,
// CONOUT$, CLOCK$, with or without an extension).
bool IsSafeTargetName(const std::string& name);

// The file-name part of a path (after the last "\", "/" or ":").
std::string PathFileName(const std::string& path);

// What the header of a file record says: item 0 is the name, optionally followed by "*" and the start
// parameters; item 1 the DOS date-time in decimal.
struct RecordHeader {
    std::string name;       // item 0 up to its first "*"
    std::string startSpec;  // item 0 when it holds "*", else empty
    uint32_t dosDate = 0;   // 0: leave the file's date alone
};
RecordHeader ParseRecordHeader(const std::string& header);
// A decimal (or "$"/"0x" hexadecimal) DOS date-time read as unsigned 32 bits; 0 for a text that is no
// number or lies outside 1..0xFFFFFFFF.
uint32_t DosDateFromText(const std::string& text);

// The disk prompt for a volume: every "<DISK_NUM>" (any letter case) becomes its number.
std::string DiskPromptText(const std::string& prompt, int volume);
// An agent copy is made only from a package path ending in ".exe" or ".exe.001" (any letter case).
bool IsAgentSourcePath(const std::string& packagePath);
// Clears the stored package size (bytes 0xF8..0xFF of the file) within a block of the file that starts
// at offset blockOffset.
void ClearStoredSizeBytes(char* block, int64_t blockOffset, size_t length);

// ---- Test seams ----

// What the extraction shows and how it waits. Empty members mean the real ones: the disk prompt
// through ConfirmOkCancel (no owner), errors through ShowErrorBox (no owner, default caption and
// buttons), waits through WaitYielding. Tests put in their own where a real box or wait adds nothing.
struct UnPackHooks {
    std::function<bool(const std::string& text, const std::string& caption, const std::string& buttons,
                       int charset)>
        diskPrompt;
    std::function<void(const std::string& text)> errorBox;
    std::function<void(int64_t ms)> wait;
};
void SetUnPackHooks(const UnPackHooks& hooks);

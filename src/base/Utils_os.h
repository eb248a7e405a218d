// Utils, operating system: the Windows version record, its name and flags, and the developer display
// mode.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Windows version. The record is the basic one of GetVersionExA, read once; a reported 6.3 or later
// minor version is corrected from kernel32.dll's product version (Windows 10 reports itself as 8.1 to
// programs that do not declare it).
void GetOSVersionInfo(OSVERSIONINFOA& record);
// Replaces major, minor and build by the first three numbers of kernel32's product version when the
// record says 6.3 or later; a version text without three numbers leaves the record as it is.
void CorrectOSVersion(OSVERSIONINFOA& record, const std::string& kernelProductVersion);

// One value per Windows version and edition; callers compare for equality.
constexpr uint32_t kOsFlag32s = 0x0, kOsFlag9x = 0x1, kOsFlag98 = 0x2, kOsFlagME = 0x4, kOsFlagNT = 0x8,
                   kOsFlag2000 = 0x10, kOsFlagXP = 0x20, kOsFlag2003 = 0x40, kOsFlagVista = 0x80,
                   kOsFlagXP64 = 0x100, kOsFlagVista64 = 0x200, kOsFlag7 = 0x400, kOsFlag7_64 = 0x800,
                   kOsFlag2008 = 0x1000, kOsFlag2008_64 = 0x2000, kOsFlag2008R2_64 = 0x4000,
                   kOsFlag8 = 0x8000, kOsFlag8_64 = 0x10000, kOsFlag2012_64 = 0x20000,
                   kOsFlag81 = 0x40000, kOsFlag81_64 = 0x80000, kOsFlag2012R2_64 = 0x100000,
                   kOsFlag10 = 0x200000, kOsFlag10_64 = 0x400000;

struct OSInfo {
    std::string version;      // major.minor, e.g. "6.1"
    std::string name;         // "7.64", "XP", "98", ...
    std::string servicePack;  // trimmed
    int build = 0;            // low 16 bits of the build number
    uint32_t flags = 0;
};
// Names the version record, given whether this is 64-bit Windows and a server edition.
OSInfo NameOSVersion(const OSVERSIONINFOA& record, bool isWin64, bool isServer);
void GetOSInfo(std::string& version, std::string& name, std::string& servicePack, int& build,
               uint32_t& flags);
uint32_t GetOSFlags();
bool IsWinNT();
bool IsWinXP();
bool IsWin8OrLater();
// Whether record is of an NT system whose "major.minor", read as a decimal number, is 6.2 or more.
bool IsWin8OrLaterVersion(const OSVERSIONINFOA& record);
bool IsWinServer();

// Developer display mode: the environment variable "DVX" holds exactly "706". Decided once.
bool IsDeveloperMode();

// Utils, operating system: the Windows version, its name and flags, and the developer display mode
// (see Utils_os.h).
#include "Utils_os.h"

#include <cstring>
#include <iterator>

#include "KSUB.h"
#include "Utils_numbers.h"
#include "Utils_once.h"
#include "Utils_text.h"
#include "Utils_version.h"
#include "Win64.h"

namespace {

// Filled by the first GetOSVersionInfo call, which sets g_osRecordRead; every later call copies
// g_osRecord and does not ask the system again.
bool g_osRecordRead = false;
OSVERSIONINFOA g_osRecord;
// Each answer is decided on its first question and read back from then on.
DecidedOnce g_isWinXP;
DecidedOnce g_isDeveloperMode;

// Writes both numbers in decimal around a point, so 4 and 90 give "4.90".
std::string MajorMinor(DWORD major, DWORD minor)
{
    return Concat({DecimalText(major), ".", DecimalText(minor)});
}

} // namespace

// Acts only when both major is at least 6 and minor is at least 3. The first three fields of the
// kernel's product version are read by index, and all three must lie from 0 to 0xFFFFFFFF before
// any field of the record is written.
void CorrectOSVersion(OSVERSIONINFOA& record, const std::string& kernelProductVersion)
{
    if (record.dwMajorVersion < 6 || record.dwMinorVersion < 3)
        return;
    const std::string list = "." + kernelProductVersion + ".";
    DWORD parts[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t v = SUB::GetInt64(list, i, -1);
        if (v < 0 || v > 0xFFFFFFFFll)
            return;  // an unreadable version keeps what the system reported
        parts[i] = static_cast<DWORD>(v);
    }
    record.dwMajorVersion = parts[0];
    record.dwMinorVersion = parts[1];
    record.dwBuildNumber = parts[2];
}

void GetOSVersionInfo(OSVERSIONINFOA& record)
{
    if (!g_osRecordRead) {
        OSVERSIONINFOA r{};
        r.dwOSVersionInfoSize = sizeof r;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        GetVersionExA(&r);
#pragma GCC diagnostic pop
        // Uses the same test as CorrectOSVersion, so the kernel product version is fetched only
        // when a correction can apply.
        if (r.dwMajorVersion >= 6 && r.dwMinorVersion >= 3)
            CorrectOSVersion(r, GetKernel32ProductVersion());
        g_osRecord = r;
        g_osRecordRead = true;
    }
    record = g_osRecord;
}

OSInfo NameOSVersion(const OSVERSIONINFOA& record, bool isWin64, bool isServer)
{
    OSInfo info;
    const size_t spLen = strnlen(record.szCSDVersion, sizeof record.szCSDVersion);
    info.servicePack = TrimText(std::string(record.szCSDVersion, spLen));
    // Only the low 16 bits of the build number are kept.
    info.build = static_cast<int>(record.dwBuildNumber & 0xFFFF);
    DWORD major = record.dwMajorVersion;
    DWORD minor = record.dwMinorVersion;

    // A row names major.minor; the rows are matched by number, as "major.minor" written in decimal
    // names each pair once.
    struct Row {
        uint8_t major, minor;
        const char* name;
        uint32_t flag;
    };
    // Scans every row without stopping, so a later match overwrites an earlier one. Later tables
    // also override earlier ones: a 64-bit server reporting 6.1 becomes "7", then "7.64", then
    // "2008R2.64".
    auto apply = [&](const Row* rows, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (major == rows[i].major && minor == rows[i].minor) {
                info.name = rows[i].name;
                info.flags = rows[i].flag;
            }
    };

    switch (record.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        info.name = "32S";
        info.flags = kOsFlag32s;
        break;
    case VER_PLATFORM_WIN32_WINDOWS: {
        // A 4.10 record with build 3000 is treated as 4.90, so it matches the ME row and its
        // version text reads "4.90".
        if (major == 4 && minor == 10 && info.build == 3000)
            minor = 90;
        static const Row rows[] = {{4, 0, "95", kOsFlag9x}, {4, 10, "98", kOsFlag98}, {4, 90, "ME", kOsFlagME}};
        // These defaults stay in place when no row matches, for example 4.5 stays "9x".
        info.name = "9x";
        info.flags = kOsFlag9x;
        apply(rows, std::size(rows));
        break;
    }
    case VER_PLATFORM_WIN32_NT: {
        static const Row always[] = {
            {4, 0, "NT", kOsFlagNT},      {5, 0, "2000", kOsFlag2000}, {5, 1, "XP", kOsFlagXP},
            {5, 2, "2003", kOsFlag2003},  {6, 0, "Vista", kOsFlagVista}, {6, 1, "7", kOsFlag7},
            {6, 2, "8", kOsFlag8},        {6, 3, "8.1", kOsFlag81},     {10, 0, "10", kOsFlag10}};
        static const Row win64[] = {
            {5, 2, "XP.64", kOsFlagXP64}, {6, 0, "Vista.64", kOsFlagVista64}, {6, 1, "7.64", kOsFlag7_64},
            {6, 2, "8.64", kOsFlag8_64},  {6, 3, "8.1.64", kOsFlag81_64},     {10, 0, "10.64", kOsFlag10_64}};
        static const Row server64[] = {{6, 0, "2008.64", kOsFlag2008_64}, {6, 1, "2008R2.64", kOsFlag2008R2_64},
                                       {6, 2, "2012.64", kOsFlag2012_64}, {6, 3, "2012R2.64", kOsFlag2012R2_64}};
        static const Row server32[] = {{6, 0, "2008", kOsFlag2008}};
        apply(always, std::size(always));
        // When no row in always has set a flag, the name falls back to "NTx" with the NT flag; the
        // 64-bit and server tables can still rename it afterwards.
        if (info.flags == 0) {
            info.name = "NTx";
            info.flags = kOsFlagNT;
        }
        if (isWin64)
            apply(win64, std::size(win64));
        if (isServer && isWin64)
            apply(server64, std::size(server64));
        if (isServer && !isWin64)
            apply(server32, std::size(server32));
        break;
    }
    default:
        break;
    }
    // Built from the possibly changed minor, so the text follows the 9x adjustment above.
    info.version = MajorMinor(major, minor);
    return info;
}

namespace {

OSInfo RunningOSInfo()
{
    OSVERSIONINFOA record;
    GetOSVersionInfo(record);
    // The 64-bit and server questions are asked only on NT; 32s and 9x records get false for both.
    const bool nt = record.dwPlatformId == VER_PLATFORM_WIN32_NT;
    return NameOSVersion(record, nt && IsWin64(), nt && IsWinServer());
}

} // namespace

void GetOSInfo(std::string& version, std::string& name, std::string& servicePack, int& build,
               uint32_t& flags)
{
    const OSInfo info = RunningOSInfo();
    version = info.version;
    name = info.name;
    servicePack = info.servicePack;
    build = info.build;
    flags = info.flags;
}

// Each call names the version again from the cached record.
uint32_t GetOSFlags()
{
    return RunningOSInfo().flags;
}

bool IsWinNT()
{
    OSVERSIONINFOA record;
    GetOSVersionInfo(record);
    return record.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool IsWinXP()
{
    return g_isWinXP.Get([] {
        OSVERSIONINFOA record;
        GetOSVersionInfo(record);
        return record.dwPlatformId == VER_PLATFORM_WIN32_NT && record.dwMajorVersion == 5 && record.dwMinorVersion == 1;
    });
}

bool IsWin8OrLater()
{
    OSVERSIONINFOA record;
    GetOSVersionInfo(record);
    return IsWin8OrLaterVersion(record);
}

// Examples: 6.1 gives first digit 1, so false; 6.3 gives true; 6.10 gives 1, so false; 6.20 gives
// 2, so true. Any major above 6 on NT is true.
bool IsWin8OrLaterVersion(const OSVERSIONINFOA& record)
{
    if (record.dwPlatformId != VER_PLATFORM_WIN32_NT || record.dwMajorVersion < 6)
        return false;
    if (record.dwMajorVersion > 6)
        return true;
    // 6.minor as a decimal number reaches 6.2 when the first digit of minor is 2 or more ("6.10" is 6.1).
    DWORD firstDigit = record.dwMinorVersion;
    while (firstDigit >= 10)
        firstDigit /= 10;
    return firstDigit >= 2;
}

bool IsWinServer()
{
    // A nonzero SM_SERVERR2 counts as a server before the product type is asked for.
    if (GetSystemMetrics(SM_SERVERR2) != 0)
        return true;
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The size field holds the larger structure's size, so the call fills wProductType; a failed
    // call gives false.
    const bool ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)) != FALSE;
#pragma GCC diagnostic pop
    return ok && (ex.wProductType == VER_NT_DOMAIN_CONTROLLER || ex.wProductType == VER_NT_SERVER);
}

bool IsDeveloperMode()
{
    return g_isDeveloperMode.Get([] {
        char value[8] = {};
        // A value longer than the buffer makes the call return the size it needs instead of 3, so
        // only exactly "706" passes.
        const DWORD n = GetEnvironmentVariableA("DVX", value, sizeof value);
        return n == 3 && std::memcmp(value, "706", 3) == 0;
    });
}

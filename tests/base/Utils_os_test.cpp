// Windows version naming and flags, developer mode and screen points of Utils: the naming as a table
// over version records, the rest on the running system and in child processes.
#include <gtest/gtest.h>

#include <cstring>

#include "ChildRun.h"
#include "KSUB.h"
#include "TestSupport.h"
#include "Utils.h"
#include "Win64.h"
#include "WineVersion.h"

using namespace testing_support;

namespace {

// The record is zero-filled first, and strncpy copies at most one character less than the field,
// so szCSDVersion stays NUL-terminated.
OSVERSIONINFOA Record(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* sp = "")
{
    OSVERSIONINFOA r{};
    r.dwOSVersionInfoSize = sizeof r;
    r.dwPlatformId = platform;
    r.dwMajorVersion = major;
    r.dwMinorVersion = minor;
    r.dwBuildNumber = build;
    std::strncpy(r.szCSDVersion, sp, sizeof r.szCSDVersion - 1);
    return r;
}

struct NamingCase {
    DWORD platform, major, minor, build;
    bool win64, server;
    const char* version;
    const char* name;
    uint32_t flags;
};

TEST(UtilsOs, NamingCoversEveryRow)
{
    // Platforms 0, 1 and 2 are the Win32s, Windows and NT values of the platform id. On platform
    // 1, minor 10 counts as ME once the low 16 bits of the build reach 3000 (0x04000BB8 has low
    // bits 0x0BB8 = 3000), and the version text then reads 4.90. NT versions the table does not
    // know, such as 6.4 and 3.51, fall back to "NTx" with the NT flag 0x8. Platform 3 gives an
    // empty name and no flags.
    const NamingCase cases[] = {
        {0, 3, 10, 0, false, false, "3.10", "32S", 0x0},
        {1, 4, 0, 950, false, false, "4.0", "95", 0x1},
        {1, 4, 10, 2222, false, false, "4.10", "98", 0x2},
        {1, 4, 10, 3000, false, false, "4.90", "ME", 0x4},
        {1, 4, 10, 0x04000BB8, false, false, "4.90", "ME", 0x4},  // the build's low 16 bits count
        {1, 4, 90, 3000, false, false, "4.90", "ME", 0x4},
        {1, 5, 0, 0, false, false, "5.0", "9x", 0x1},
        {2, 4, 0, 1381, false, false, "4.0", "NT", 0x8},
        {2, 5, 0, 2195, false, false, "5.0", "2000", 0x10},
        {2, 5, 1, 2600, false, false, "5.1", "XP", 0x20},
        {2, 5, 2, 3790, false, false, "5.2", "2003", 0x40},
        {2, 5, 2, 3790, false, true, "5.2", "2003", 0x40},
        {2, 5, 2, 3790, true, false, "5.2", "XP.64", 0x100},
        {2, 5, 2, 3790, true, true, "5.2", "XP.64", 0x100},
        {2, 6, 0, 6002, false, false, "6.0", "Vista", 0x80},
        {2, 6, 0, 6002, true, false, "6.0", "Vista.64", 0x200},
        {2, 6, 0, 6002, false, true, "6.0", "2008", 0x1000},
        {2, 6, 0, 6002, true, true, "6.0", "2008.64", 0x2000},
        {2, 6, 1, 7601, false, false, "6.1", "7", 0x400},
        {2, 6, 1, 7601, true, false, "6.1", "7.64", 0x800},
        {2, 6, 1, 7601, false, true, "6.1", "7", 0x400},
        {2, 6, 1, 7601, true, true, "6.1", "2008R2.64", 0x4000},
        {2, 6, 2, 9200, false, false, "6.2", "8", 0x8000},
        {2, 6, 2, 9200, true, false, "6.2", "8.64", 0x10000},
        {2, 6, 2, 9200, true, true, "6.2", "2012.64", 0x20000},
        {2, 6, 3, 9600, false, false, "6.3", "8.1", 0x40000},
        {2, 6, 3, 9600, true, false, "6.3", "8.1.64", 0x80000},
        {2, 6, 3, 9600, true, true, "6.3", "2012R2.64", 0x100000},
        {2, 10, 0, 19041, false, false, "10.0", "10", 0x200000},
        {2, 10, 0, 19041, true, false, "10.0", "10.64", 0x400000},
        {2, 10, 0, 19041, true, true, "10.0", "10.64", 0x400000},
        {2, 6, 4, 1, false, false, "6.4", "NTx", 0x8},
        {2, 6, 4, 1, true, true, "6.4", "NTx", 0x8},
        {2, 3, 51, 1057, false, false, "3.51", "NTx", 0x8},
        {3, 10, 0, 1, true, false, "10.0", "", 0x0},
    };
    for (const NamingCase& c : cases) {
        const OSInfo info = NameOSVersion(Record(c.platform, c.major, c.minor, c.build), c.win64, c.server);
        // The label names the failing row in the test output.
        const std::string label = std::to_string(c.platform) + ":" + std::to_string(c.major) + "." +
                                  std::to_string(c.minor) + (c.win64 ? " 64" : "") + (c.server ? " server" : "");
        EXPECT_EQ(info.version, c.version) << label;
        EXPECT_EQ(info.name, c.name) << label;
        EXPECT_EQ(info.flags, c.flags) << label;
    }
}

// The version test reads "major.minor" as a decimal number: "6.10" is below 6.2, "6.20" is not.
TEST(UtilsOs, Win8OrLaterAsDecimalVersion)
{
    const DWORD majors[] = {0, 5, 6, 7, 10, 0xFFFFFFFF};
    // The minors include the values around 2, 20, 200000000 and 2000000000, where the decimal
    // reading changes sides: 6.199999999 lies below 6.2, while 6.200000000 does not.
    const DWORD minors[] = {0, 1, 2, 3, 9, 10, 19, 20, 199999999, 200000000, 1999999999, 0xFFFFFFFF};
    for (const DWORD platform : {DWORD(VER_PLATFORM_WIN32_NT), DWORD(VER_PLATFORM_WIN32_WINDOWS)})
        for (const DWORD major : majors)
            for (const DWORD minor : minors) {
                const std::string text = std::to_string(major) + "." + std::to_string(minor);
                // The expectation is derived independently: the text "major.minor" is parsed as a
                // number with default 0, and only NT records at or above 6.2 pass.
                const bool expected = platform == VER_PLATFORM_WIN32_NT && TextToFloatDef(text, 0) >= 6.2L;
                EXPECT_EQ(IsWin8OrLaterVersion(Record(platform, major, minor, 0)), expected) << platform << " " << text;
            }
}

TEST(UtilsOs, NamingServicePackAndBuild)
{
    // The build's low 16 bits, 0x0A28, give 2600, and spaces and the tab around the service-pack
    // text are trimmed.
    const OSInfo info = NameOSVersion(Record(2, 5, 1, 0x0A280A28, "  Service Pack 3 \t"), false, false);
    EXPECT_EQ(info.servicePack, "Service Pack 3");
    EXPECT_EQ(info.build, 2600);
    // A service-pack text that fills all 128 characters without a NUL is read no further.
    OSVERSIONINFOA full = Record(2, 5, 1, 1);
    // Every character of the 128-character field is overwritten, so no NUL remains to end the
    // text.
    std::memset(full.szCSDVersion, 'x', sizeof full.szCSDVersion);
    EXPECT_EQ(NameOSVersion(full, false, false).servicePack, std::string(128, 'x'));
}

struct CorrectionCase {
    DWORD major, minor, build;
    const char* kernel;
    DWORD outMajor, outMinor, outBuild;
};

TEST(UtilsOs, VersionCorrectionFromKernel32)
{
    // Kernel32's first three fields replace the reported version only in the rows above 6.2 (6.3,
    // 6.4, 7.5); 6.2 and 10.0 stay as reported. A kernel text with fewer than three numeric
    // fields, with a non-number, or with a build too large for a DWORD leaves the record
    // untouched.
    const CorrectionCase cases[] = {
        {6, 3, 9600, "10.0.18362.1", 10, 0, 18362},
        {6, 4, 1, "10.0.17763.1", 10, 0, 17763},
        {7, 5, 1, "10.1.2", 10, 1, 2},
        {6, 2, 9200, "10.0.18362.1", 6, 2, 9200},    // 6.2 is taken as reported
        {10, 0, 19041, "11.0.1.1", 10, 0, 19041},    // minor 0 too
        {6, 3, 9600, "", 6, 3, 9600},                // a failed read keeps the reported version
        {6, 3, 9600, "10.0", 6, 3, 9600},
        {6, 3, 9600, "abc.def.ghi", 6, 3, 9600},
        {6, 3, 9600, "10.0.x.1", 6, 3, 9600},
        {6, 3, 9600, "10.0.99999999999.1", 6, 3, 9600},
    };
    for (const CorrectionCase& c : cases) {
        OSVERSIONINFOA r = Record(2, c.major, c.minor, c.build);
        CorrectOSVersion(r, c.kernel);
        EXPECT_EQ(r.dwMajorVersion, c.outMajor) << c.kernel;
        EXPECT_EQ(r.dwMinorVersion, c.outMinor) << c.kernel;
        EXPECT_EQ(r.dwBuildNumber, c.outBuild) << c.kernel;
        EXPECT_EQ(r.dwPlatformId, 2u);
    }
    // An unreadable kernel32 version on a system that reports 8.1 names it 8.1, never NT 4.
    OSVERSIONINFOA r = Record(2, 6, 3, 9600);
    CorrectOSVersion(r, "");
    // 0x40000 is the 8.1 flag from the naming table.
    EXPECT_EQ(NameOSVersion(r, false, false).flags, 0x40000u);
}

TEST(UtilsOs, RunningSystemAnswers)
{
    // Wine's default prefix is Windows 7 on 64-bit Windows; the version may be set per program, so
    // only what holds for every NT setting is checked here (the per-version runs are below).
    EXPECT_TRUE(IsWinNT());
    OSVERSIONINFOA r;
    GetOSVersionInfo(r);
    EXPECT_EQ(r.dwPlatformId, 2u);
    EXPECT_EQ(r.dwOSVersionInfoSize, sizeof(OSVERSIONINFOA));
    std::string version, name, sp;
    int build = -1;
    uint32_t flags = 1;
    GetOSInfo(version, name, sp, build, flags);
    EXPECT_EQ(flags, GetOSFlags());
    // The name that GetOSInfo reports must equal the one that NameOSVersion gives for the system's
    // own record, bitness and server type.
    EXPECT_EQ(NameOSVersion(r, IsWin64(), IsWinServer()).name, name);
    EXPECT_EQ(version, std::to_string(r.dwMajorVersion) + "." + std::to_string(r.dwMinorVersion));
}

TEST(UtilsOs, PointsToPixels)
{
    // At 96 pixels per inch, pixels are points × 96 / 72 rounded to the nearest, symmetrically for
    // negatives: 10 points give 13.33, so 13, and -8 give -10.67, so -11.
    ASSERT_EQ(ScreenLogPixelsY(), 96);  // Wine's screen
    const std::pair<int, int> cases[] = {{9, 12}, {10, 13}, {8, 11}, {0, 0}, {-8, -11}, {72, 96}, {1, 1}};
    for (const auto& [points, pixels] : cases)
        EXPECT_EQ(PointsToPixels(points), pixels) << points;
}

// Child: reports the developer mode, then changes "DVX" and reports again (the answer is kept).
TEST(ChildProbe, DeveloperMode)
{
    const std::string report = ChildReportPath();
    // Child probes do work only when a report path is set, as it is when a parent test starts this
    // program.
    if (report.empty())
        GTEST_SKIP() << "runs as a child of DeveloperModeFromEnvironment";
    const bool first = IsDeveloperMode();
    // The variable is flipped before the second reading, so matching digits in the report show
    // that the first answer was kept.
    SetEnvironmentVariableA("DVX", first ? "0" : "706");
    WriteBytes(report, std::string(1, first ? '1' : '0') + (IsDeveloperMode() ? '1' : '0'));
}

TEST(UtilsOs, DeveloperModeFromEnvironment)
{
    TempDir dir("devmode");
    // Only the exact text "706" turns the mode on; nullopt leaves DVX unset, and spaces, extra
    // digits or an empty value do not count.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"706", true}, {" 706", false}, {"706 ", false},
        {"7060", false},       {"", false},   {"0706", false},
    };
    for (const auto& [value, on] : cases) {
        const std::string report = dir / "report.txt";
        // The old report is deleted first, so a case whose child writes nothing cannot pass on the
        // previous case's file.
        DeleteFileA(report.c_str());
        ASSERT_EQ(RunChildTests("\"" + OwnProgramPath() + "\"", "ChildProbe.DeveloperMode", report, {{"DVX", value}}),
                  0);
        const std::string expected = on ? "11" : "00";
        EXPECT_EQ(ReadBytes(report), expected) << "DVX=" << value.value_or("(unset)");
    }
}

} // namespace

namespace {

// Child: reports what this copy learns about the Windows version it runs on.
TEST(ChildProbe, OsVersion)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of VersionSwitchedPerProgram";
    std::string version, name, sp;
    int build = 0;
    uint32_t flags = 0;
    GetOSInfo(version, name, sp, build, flags);
    char hex[16];
    snprintf(hex, sizeof hex, "0x%X", flags);
    auto bit = [](bool b) { return b ? "1" : "0"; };
    // The report holds '|'-separated fields: version, name, service pack, build, hex flags, the
    // four IsWin* answers as digits, and whether GetOSFlags matches the flags from GetOSInfo.
    WriteBytes(report, version + "|" + name + "|" + sp + "|" + std::to_string(build) + "|" + hex + "|" +
                           bit(IsWinNT()) + bit(IsWinXP()) + bit(IsWin8OrLater()) + bit(IsWinServer()) + "|" +
                           std::to_string(GetOSFlags() == flags));
}

const char* const kWin10Manifest = "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a";
const char* const kWin81Manifest = "1f676c76-80e1-4239-95bb-83d0f6d0da78";

// Builds a manifest whose compatibility section lists a single supportedOS Id; the test writes it
// as "<exe>.manifest" beside a copied program.
std::string ManifestFor(const char* supportedOs)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                       "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
                       "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
                       "    <application><supportedOS Id=\"{") +
           supportedOs + "}\"/></application>\r\n  </compatibility>\r\n</assembly>\r\n";
}

struct WineVersionCase {
    const char* wine;      // the AppDefaults setting
    const char* manifest;  // supportedOS of a manifest beside the program, or nullptr
    const char* version;
    const char* servicePack;
    int build;
    const char* name32;  // on 32-bit Windows
    uint32_t flags32;
    const char* name64;  // on 64-bit Windows (Wine's default prefix)
    uint32_t flags64;
    // Four digits, one per test in the order given, each 1 or 0.
    const char* tests;  // IsWinNT, IsWinXP, IsWin8OrLater, IsWinServer
};

TEST(UtilsOs, VersionSwitchedPerProgram)
{
    const bool win64 = IsWin64();
    const std::string kernel = GetKernel32ProductVersion();  // 10.0.<build>.x under Wine
    // The build that kernel32 reports; the rows whose version is corrected from kernel32 expect
    // it.
    const int kernelBuild = static_cast<int>(SUB::GetInt64("." + kernel + ".", 2, -1));
    const WineVersionCase cases[] = {
        {"win95", nullptr, "4.0", "", 950, "95", 0x1, "95", 0x1, "0000"},
        {"win98", nullptr, "4.10", "A", 2222, "98", 0x2, "98", 0x2, "0000"},
        {"winme", nullptr, "4.90", "", 3000, "ME", 0x4, "ME", 0x4, "0000"},
        {"nt40", nullptr, "4.0", "Service Pack 6a", 1381, "NT", 0x8, "NT", 0x8, "1000"},
        {"win2k", nullptr, "5.0", "Service Pack 4", 2195, "2000", 0x10, "2000", 0x10, "1000"},
        {"winxp", nullptr, "5.1", "Service Pack 3", 2600, "XP", 0x20, "XP", 0x20, "1100"},
        {"win2003", nullptr, "5.2", "Service Pack 2", 3790, "2003", 0x40, "XP.64", 0x100, "1001"},
        {"vista", nullptr, "6.0", "Service Pack 2", 6002, "Vista", 0x80, "Vista.64", 0x200, "1000"},
        {"win2008", nullptr, "6.0", "Service Pack 2", 6002, "2008", 0x1000, "2008.64", 0x2000, "1001"},
        // Wine 8.0 gives "win7" a server product type and "win2008r2" a workstation one.
        {"win7", nullptr, "6.1", "Service Pack 1", 7601, "7", 0x400, "2008R2.64", 0x4000, "1001"},
        {"win2008r2", nullptr, "6.1", "Service Pack 1", 7601, "7", 0x400, "7.64", 0x800, "1000"},
        {"win8", nullptr, "6.2", "", 9200, "8", 0x8000, "8.64", 0x10000, "1010"},
        // Without a manifest that names Windows 10 the system reports 6.2 ...
        {"win10", nullptr, "6.2", "", 9200, "8", 0x8000, "8.64", 0x10000, "1010"},
        {"win10", kWin10Manifest, "10.0", "", kernelBuild, "10", 0x200000, "10.64", 0x400000, "1010"},
        // ... and with one that names 8.1 it reports 6.3, which kernel32's version corrects.
        {"win10", kWin81Manifest, "10.0", "", kernelBuild, "10", 0x200000, "10.64", 0x400000, "1010"},
        {"win81", kWin81Manifest, "10.0", "", kernelBuild, "10", 0x200000, "10.64", 0x400000, "1010"},
    };
    TempDir dir("osver");
    int n = 0;
    for (const WineVersionCase& c : cases) {
        // Each case runs its own copy with a name made unique by the process id and a counter,
        // since the Wine version setting is made per program name.
        const std::string exeName =
            "OsProbe" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(n++) + ".exe";
        const std::string exe = dir / exeName;
        ASSERT_TRUE(CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE));
        if (c.manifest) {
            ASSERT_TRUE(WriteBytes(exe + ".manifest", ManifestFor(c.manifest)));
        }
        WineVersionFor setting(exeName, c.wine);
        // The per-program setting must be in place before the child starts, or the row would test
        // the default prefix.
        ASSERT_TRUE(setting.ok());
        const std::string report = dir / "report.txt";
        DeleteFileA(report.c_str());
        const std::string label = std::string(c.wine) + (c.manifest ? " with manifest " + std::string(c.manifest) : "");
        ASSERT_EQ(RunChildTests("\"" + exe + "\"", "ChildProbe.OsVersion", report), 0) << label;
        char hex[16];
        // The expected name and flags follow the bitness of the system the test runs on.
        snprintf(hex, sizeof hex, "0x%X", win64 ? c.flags64 : c.flags32);
        const std::string expected = std::string(c.version) + "|" + (win64 ? c.name64 : c.name32) + "|" +
                                     c.servicePack + "|" + std::to_string(c.build) + "|" + hex + "|" + c.tests +
                                     "|1";
        EXPECT_EQ(ReadBytes(report), expected) << label;
    }
}

} // namespace

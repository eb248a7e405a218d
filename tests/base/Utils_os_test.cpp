// Windows version naming and flags, developer mode and screen points of Utils: the naming as a table
// over version records, the rest on the running system and in child processes.
#include <gtest/gtest.h>

#include <cstring>

#include "ChildRun.h"
#include "TestSupport.h"
#include "Utils.h"
#include "Win64.h"

using namespace testing_support;

namespace {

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
        const std::string label = std::to_string(c.platform) + ":" + std::to_string(c.major) + "." +
                                  std::to_string(c.minor) + (c.win64 ? " 64" : "") + (c.server ? " server" : "");
        EXPECT_EQ(info.version, c.version) << label;
        EXPECT_EQ(info.name, c.name) << label;
        EXPECT_EQ(info.flags, c.flags) << label;
    }
}

TEST(UtilsOs, NamingServicePackAndBuild)
{
    const OSInfo info = NameOSVersion(Record(2, 5, 1, 0x0A280A28, "  Service Pack 3 \t"), false, false);
    EXPECT_EQ(info.servicePack, "Service Pack 3");
    EXPECT_EQ(info.build, 2600);
    // A service-pack text that fills all 128 characters without a NUL is read no further.
    OSVERSIONINFOA full = Record(2, 5, 1, 1);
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
    EXPECT_EQ(NameOSVersion(r, IsWin64(), IsWinServer()).name, name);
    EXPECT_EQ(version, std::to_string(r.dwMajorVersion) + "." + std::to_string(r.dwMinorVersion));
}

TEST(UtilsOs, PointsToPixels)
{
    ASSERT_EQ(ScreenLogPixelsY(), 96);  // Wine's screen
    const std::pair<int, int> cases[] = {{9, 12}, {10, 13}, {8, 11}, {0, 0}, {-8, -11}, {72, 96}, {1, 1}};
    for (const auto& [points, pixels] : cases)
        EXPECT_EQ(PointsToPixels(points), pixels) << points;
}

// Child: reports the developer mode, then changes "DVX" and reports again (the answer is kept).
TEST(ChildProbe, DeveloperMode)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of DeveloperModeFromEnvironment";
    const bool first = IsDeveloperMode();
    SetEnvironmentVariableA("DVX", first ? "0" : "706");
    WriteBytes(report, std::string(1, first ? '1' : '0') + (IsDeveloperMode() ? '1' : '0'));
}

TEST(UtilsOs, DeveloperModeFromEnvironment)
{
    TempDir dir("devmode");
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"706", true}, {" 706", false}, {"706 ", false},
        {"7060", false},       {"", false},   {"0706", false},
    };
    for (const auto& [value, on] : cases) {
        const std::string report = dir / "report.txt";
        DeleteFileA(report.c_str());
        ASSERT_EQ(RunChildTests("\"" + OwnProgramPath() + "\"", "ChildProbe.DeveloperMode", report, {{"DVX", value}}),
                  0);
        const std::string expected = on ? "11" : "00";
        EXPECT_EQ(ReadBytes(report), expected) << "DVX=" << value.value_or("(unset)");
    }
}

} // namespace

// The built stub as a building tool and the package reader see it: "MZ" at 0, "PE\0\0" at 0x100,
// zeros at 0xF8..0xFF where the package size goes; and the patched program still starts and ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"

namespace {

uint32_t Le32(const std::string& d, size_t at)
{
    return static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
           static_cast<uint8_t>(d[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

TEST(StubImage, HeaderLayout)
{
    const std::string image = testing_support::ReadBytes(TEST_STUB_EXE);
    ASSERT_GT(image.size(), 0x400u) << TEST_STUB_EXE;
    EXPECT_EQ(image.substr(0, 2), "MZ");
    EXPECT_EQ(Le32(image, 0x3C), 0x100u);
    EXPECT_EQ(image.substr(0x100, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(image.substr(0xF8, 8), std::string(8, '\0'));
    // 32-bit GUI program.
    EXPECT_EQ(Le32(image, 0x104) & 0xFFFF, 0x14Cu);
    EXPECT_EQ(static_cast<uint8_t>(image[0x118 + 68]), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(StubImage, PatchedProgramStartsAndEndsOnItsFirstTick)
{
    // The bare program is a setup file without a package: its window's first tick finds nothing to
    // run and ends the process with the failure code.
    char cmd[MAX_PATH + 8];
    wsprintfA(cmd, "\"%s\"", TEST_STUB_EXE);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << "error " << GetLastError();
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    const DWORD took = GetTickCount() - start;
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 1603u);
    EXPECT_GE(took, 900u) << "the process ended before its first tick";
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

} // namespace

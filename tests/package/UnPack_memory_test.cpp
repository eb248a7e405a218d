// The extraction streams: a 64 MiB file (about 64 KiB compressed) goes through fixed buffers, so the
// process's peak working set grows by far less than the file. A program of its own, so that no other
// test has raised the peak before.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <string>

#include "Files.h"
#include "TestSupport.h"
#include "UnPack.h"

using testing_support::TempDir;

namespace {

const std::string FixtureDir = TEST_BUILD_DIR "\\fixtures\\UnPack\\";

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

TEST(UnPackMemory, LargeFileInConstantMemory)
{
    UnPackHooks hooks;
    hooks.wait = [](int64_t) {};
    hooks.errorBox = [](const std::string& text) { ADD_FAILURE() << text; };
    SetUnPackHooks(hooks);
    TempDir dir("unpack_mem");
    const SIZE_T before = PeakWorkingSet();
    ASSERT_GT(before, 0u);
    bool checksumOk = false;
    std::string startSpec;
    ExtractPackage(FixtureDir + "zeros.exe", dir.path(), "", checksumOk, nullptr, "", "", "", 0, false, startSpec);
    const SIZE_T after = PeakWorkingSet();
    EXPECT_TRUE(checksumOk);
    EXPECT_EQ(startSpec, "zeros.bin*/Z");
    EXPECT_EQ(GetFileSizeByName(dir / "zeros.bin"), int64_t{64} << 20);
    EXPECT_LT(after - before, SIZE_T{8} << 20) << "peak working set before " << before << ", after " << after;
    SetUnPackHooks({});
}

} // namespace

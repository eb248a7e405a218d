// File and product versions of Utils, read from fixture programs with and without version resources
// (also by the programs themselves), from kernel32.dll and from files that are no programs.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(TEST_BUILD_DIR) + "\\fixtures\\" + name + ".exe";
}

struct VersionCase {
    const char* fixture;
    const char* file14;     // GetExeVersion(file, 1, 4)
    const char* file23;     // GetExeVersion(file, 2, 3)
    const char* product14;  // GetProductVersion(file, 1, 4)
    const char* product23;  // GetProductVersion(file, 2, 3)
};

const VersionCase kCases[] = {
    {"VersionProbe", "5.2.0.17", "05.02.00", "7. 3. 12", "07.03.12"},
    {"VersionProbeOtherLang", "1.0.0.9", "01.00.00", "", ""},  // no strings for the named language
    {"VersionProbeNoFixed", "", "", "", ""},
    {"VersionProbeShortFixed", "", "", "", ""},  // a fixed record cut short is not read
    {"VersionProbeBare", "", "", "", ""},
};

TEST(UtilsVersion, FixturePrograms)
{
    for (const VersionCase& c : kCases) {
        const std::string file = Fixture(c.fixture);
        ASSERT_TRUE(FileExists(file)) << file;
        EXPECT_EQ(GetExeVersion(file, 1, 4), c.file14) << c.fixture;
        EXPECT_EQ(GetExeVersion(file, 2, 3), c.file23) << c.fixture;
        EXPECT_EQ(GetProductVersion(file, 1, 4), c.product14) << c.fixture;
        EXPECT_EQ(GetProductVersion(file, 2, 3), c.product23) << c.fixture;
    }
}

// An empty file name means the program's own file: each fixture reads itself.
TEST(UtilsVersion, OwnFile)
{
    TempDir dir("version");
    for (const VersionCase& c : kCases) {
        const std::string report = dir / (std::string(c.fixture) + ".txt");
        ASSERT_EQ(RunProgram("\"" + Fixture(c.fixture) + "\" \"" + report + "\""), 0) << c.fixture;
        EXPECT_EQ(ReadBytes(report), std::string(c.file14) + "|" + c.file23 + "|" + c.product14 + "|" +
                                         c.product23)
            << c.fixture;
    }
    // This test program has no version resource.
    EXPECT_EQ(GetExeVersion("", 1, 4), "");
    EXPECT_EQ(GetProductVersion("", 1, 4), "");
}

TEST(UtilsVersion, OtherFiles)
{
    TempDir dir("version");
    const std::string text = dir / "plain.txt";
    ASSERT_TRUE(WriteBytes(text, "not a program"));
    const std::string empty = dir / "empty.exe";
    ASSERT_TRUE(WriteBytes(empty, ""));
    for (const std::string& file : {text, empty, dir / "missing.exe", dir.path(), std::string("")}) {
        if (file.empty())
            continue;
        EXPECT_EQ(GetExeVersion(file, 1, 4), "") << file;
        EXPECT_EQ(GetProductVersion(file, 2, 3), "") << file;
    }
    // Wine's kernel32.dll carries a Windows 10 product version whatever version it reports.
    const std::string kernel = GetKernel32ProductVersion();
    EXPECT_EQ(kernel.substr(0, 5), "10.0.") << kernel;
    EXPECT_EQ(NormalizeVersion(kernel, 1, 4), kernel);
    EXPECT_NE(GetExeVersion(GetSystemDir(true) + "kernel32.dll", 1, 4), "");
}

} // namespace

// Common: the origin program and folder of a run, from the "/OriginExe=" switch of a child run of
// this program, and without it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ChildRun.h"
#include "Common.h"
#include "TestSupport.h"
#include "Utils.h"

using testing_support::ChildReportPath;
using testing_support::OwnProgramPath;
using testing_support::ReadBytes;
using testing_support::RunChildTests;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Child: reports the origin program, its folder and the origin macros, twice (the first answers are
// kept).
TEST(ChildProbe, Origin)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of CommonOrigin";
    std::string text;
    for (int pass = 0; pass < 2; ++pass)
        text += GetOriginExe() + "\n" + GetOriginDir() + "\n" +
                ExpandMacros("<OriginDir>\\setup.log|<OriginDrive>|<OriginDisk>", "\\", false, true, true) + "\n";
    WriteBytes(report, text);
}

TEST(CommonOrigin, FromTheSwitchOrTheProgramItself)
{
    TempDir dir("origin");
    const std::string self = OwnProgramPath();
    const std::string selfDir = self.substr(0, self.find_last_of('\\'));
    struct Case {
        std::string arguments, exe, folder;
    } const cases[] = {
        {"/OriginExe=\"D:\\Setup Files\\setup.exe\" /TH_ID=_12", "D:\\Setup Files\\setup.exe", "D:\\Setup Files"},
        {"/x /originexe=E:\\setup.exe", "E:\\setup.exe", "E:"},
        {"", self, selfDir},
        {"/OriginExe=", self, selfDir},
        {"/OriginExe=setup.exe", "setup.exe", selfDir},  // no folder: this program's
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string report = dir / ("report" + std::to_string(++run) + ".txt");
        ASSERT_EQ(RunChildTests("\"" + self + "\" " + c.arguments, "ChildProbe.Origin", report), 0) << c.arguments;
        const std::string once = c.exe + "\n" + c.folder + "\n" + c.folder + "\\setup.log|" +
                                 c.folder.substr(0, 2) + (c.folder.size() > 2 ? "\\" : "") + "|" +
                                 c.folder.substr(0, 2) + "\n";
        EXPECT_EQ(ReadBytes(report), once + once) << c.arguments;
    }
}

} // namespace

// 64-bit Windows detection and the loading of system libraries: a copy of this program with libraries
// of the system's names planted beside it must load the system's own.
#include <gtest/gtest.h>

#include "ChildRun.h"
#include "TestSupport.h"
#include "Utils.h"
#include "Win64.h"

using namespace testing_support;

namespace {

TEST(Win64, WineDefaultPrefixIs64BitWindows)
{
    // The test prefix is Wine's default WoW64 one: this 32-bit process runs on 64-bit Windows.
    SYSTEM_INFO info{};
    EXPECT_TRUE(GetNativeSysInfo(info));
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    BOOL wow64 = FALSE;
    EXPECT_TRUE(QueryWow64Process(GetCurrentProcess(), wow64));
    EXPECT_TRUE(wow64);
    EXPECT_TRUE(HasFsRedirectionControl());
    EXPECT_TRUE(IsWin64());
    EXPECT_FALSE(IsRegistry64View());
}

const char* const kPlanted[] = {"USP10.dll", "MSLS31.dll", "RICHED32.DLL", "version.dll", "WinINet.dll"};

// Child: preloads the start-up libraries and binds functions at run time, then reports for every
// planted name whether the planted library answers.
TEST(ChildProbe, SystemLibraries)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of PlantedLibrariesAreNotLoaded";
    PreloadSystemLibraries();
    void* module = nullptr;
    const bool bound = LoadDllProc("WinINet.dll", "InternetOpenA", module) != nullptr &&
                       GetDllProc("version.dll", "GetFileVersionInfoA") != nullptr;
    std::string text = bound ? "bound" : "unbound";
    for (const char* name : kPlanted) {
        HMODULE m = GetModuleHandleA(name);
        text += std::string("|") + name + "=" + (!m ? "none" : GetProcAddress(m, "PlantedMark") ? "planted" : "system");
    }
    WriteBytes(report, text);
}

TEST(Win64, PlantedLibrariesAreNotLoaded)
{
    TempDir dir("planted");
    const std::string exe = dir / "Setup.exe";
    ASSERT_TRUE(CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE));
    const std::string planted = std::string(TEST_BUILD_DIR) + "\\fixtures\\PlantedLib.dll";
    for (const char* name : kPlanted)
        ASSERT_TRUE(CopyFileA(planted.c_str(), (dir / name).c_str(), FALSE)) << name;
    const std::string report = dir / "report.txt";
    ASSERT_EQ(RunChildTests("\"" + exe + "\"", "ChildProbe.SystemLibraries", report, {}, 60000, dir.path()), 0);
    EXPECT_EQ(ReadBytes(report),
              "bound|USP10.dll=system|MSLS31.dll=system|RICHED32.DLL=system|version.dll=system|WinINet.dll=system");
    EXPECT_FALSE(FileExists(dir / "planted_was_loaded.txt"));
}

// Child: restricts its library search as the program does at start, then reports whether a library
// beside it loads by its bare name, whether a system library still does, and what a program that it
// starts finds by that name beside itself.
TEST(ChildProbe, RestrictedSearch)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of TheSearchIsRestrictedToTheSystemFolderAtStart";
    RestrictLibrarySearch();
    std::string text = LoadLibraryA("PlantedLib.dll") ? "planted" : "none";
    text += LoadLibraryA("riched32.dll") ? "|system" : "|nosystem";
    const std::string childReport = report + ".child";
    RunChildTests("\"" + OwnProgramPath() + "\"", "ChildProbe.PlainSearch", childReport);
    WriteBytes(report, text + "|" + ReadBytes(childReport));
}

TEST(ChildProbe, PlainSearch)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of ChildProbe.RestrictedSearch";
    WriteBytes(report, LoadLibraryA("PlantedLib.dll") ? "planted" : "none");
}

TEST(Win64, TheSearchIsRestrictedToTheSystemFolderAtStart)
{
    // A library beside the program is not found by its bare name once the search is restricted; a
    // program started then keeps its own search order and finds the one beside it.
    TempDir dir("restricted");
    const std::string exe = dir / "Setup.exe";
    ASSERT_TRUE(CopyFileA(OwnProgramPath().c_str(), exe.c_str(), FALSE));
    const std::string planted = std::string(TEST_BUILD_DIR) + "\\fixtures\\PlantedLib.dll";
    ASSERT_TRUE(CopyFileA(planted.c_str(), (dir / "PlantedLib.dll").c_str(), FALSE));
    const std::string report = dir / "report.txt";
    ASSERT_EQ(RunChildTests("\"" + exe + "\"", "ChildProbe.RestrictedSearch", report, {}, 60000, dir.path()), 0);
    EXPECT_EQ(ReadBytes(report), "none|system|planted");
}

TEST(Win64, RunTimeBinding)
{
    void* module = nullptr;
    EXPECT_NE(LoadDllProc("kernel32.dll", "GetTickCount", module), nullptr);
    EXPECT_NE(module, nullptr);
    module = nullptr;
    EXPECT_EQ(LoadDllProc("kernel32.dll", "NoSuchFunction", module), nullptr);
    EXPECT_NE(module, nullptr);  // the library is loaded; the caller may free it
    FreeLibrary(static_cast<HMODULE>(module));
    module = reinterpret_cast<void*>(1);
    EXPECT_EQ(LoadDllProc("NoSuchLibrary.dll", "X", module), nullptr);
    EXPECT_EQ(module, nullptr);
    EXPECT_NE(GetDllProc("SHFolder.dll", "SHGetFolderPathA"), nullptr);
    EXPECT_EQ(GetDllProc("SHFolder.dll", "NoSuchFunction"), nullptr);
    EXPECT_EQ(SystemLibraryPath("x.dll"), GetSystemDir(true) + "x.dll");
    EXPECT_EQ(SystemLibraryPath("C:\\Libs\\x.dll"), "C:\\Libs\\x.dll");
}

TEST(Win64, BindingKeepsOneReferenceToItsLibrary)
{
    // A library that nothing else in this program loads: however often functions are bound from it,
    // the program holds one reference, so giving that one back unloads it.
    const std::string path = SystemLibraryPath("cabinet.dll");
    ASSERT_EQ(GetModuleHandleA(path.c_str()), nullptr);
    const HMODULE kept = LoadKeptLibrary("cabinet.dll");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(LoadKeptLibrary("CABINET.DLL"), kept);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(GetDllProc("Cabinet.dll", "FCICreate"), nullptr);
    EXPECT_EQ(GetModuleHandleA(path.c_str()), kept);
    FreeLibrary(kept);
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

} // namespace

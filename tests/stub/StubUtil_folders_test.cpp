// Work folders: the run's folder named after the program file's time of day and claimed without
// touching what another process made (also in copies of this program with set file dates, as a
// spanned-CD launcher and its Y_ copy), held from its claim to its removal (and by a process it is given
// to), and the alternative folder on another drive, chosen from probe values (a table) and made on
// roots that the test gives, never on the host's drives. A removal lets messages through: handlers
// that run then and ask for a removal again or change the claim.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "Files.h"
#include "Handles.h"
#include "StubUtil.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"

using namespace testing_support;

namespace {

constexpr double kGB = 1073741824.0;

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    return static_cast<uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2);
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    FindHandle find(FindFirstFileA((dir + "\\*").c_str(), &fd));
    if (find)
        do {
            const std::string name = fd.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(find.get(), &fd));
    return names;
}

// TMP and TEMP of this process point at dir while the object lives.
class TempFolderOverride {
public:
    explicit TempFolderOverride(const std::string& dir)
    {
        for (const char* name : {"TMP", "TEMP"}) {
            char buf[MAX_PATH] = {};
            GetEnvironmentVariableA(name, buf, sizeof buf);
            saved_[name] = buf;
            SetEnvironmentVariableA(name, dir.c_str());
        }
    }
    ~TempFolderOverride()
    {
        for (const auto& [name, value] : saved_)
            SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    }

private:
    std::map<std::string, std::string> saved_;
};

TEST(StubUtilWorkFolder, NamedAfterTheTimeOfDayOfTheProgramFile)
{
    const std::tuple<uint32_t, std::string> cases[] = {
        {DosDateTime(2024, 5, 17, 12, 34, 56), "C:\\T\\SETUP_25692"},
        {DosDateTime(1999, 1, 2, 12, 34, 56), "C:\\T\\SETUP_25692"},  // the date does not count
        {DosDateTime(2024, 5, 17, 0, 0, 0), "C:\\T\\SETUP_0"},
        {DosDateTime(2024, 5, 17, 23, 59, 58), "C:\\T\\SETUP_49021"},
        {0, "C:\\T\\SETUP_65535"},  // no date could be read
    };
    for (const auto& [date, name] : cases)
        EXPECT_EQ(SetupTempDirName("C:\\T\\", date), name) << date;
}

// Child: claims the work folder (twice: the same path), removes it when asked, and reports.
TEST(ChildProbe, WorkFolder)
{
    const std::string report = ChildReportPath();
    if (report.empty())
        GTEST_SKIP() << "runs as a child of the work folder tests";
    const std::string dir = GetSetupTempDir();
    const bool same = GetSetupTempDir() == dir;
    const bool made = IsExistingFolder(dir);
    char remove[8] = {};
    GetEnvironmentVariableA("STUB_REMOVE", remove, sizeof remove);
    if (remove[0] == '1')
        RemoveSetupTempDir();
    WriteBytes(report + ".tmp", dir + "\n" + std::to_string(GetCurrentProcessId()) + "\n" + (same ? "same" : "") +
                                    (made ? " made" : "") + (IsExistingFolder(dir) ? " kept" : " removed"));
    MoveFileA((report + ".tmp").c_str(), report.c_str());
}

struct FolderReport {
    std::string dir, pid, facts;
};

FolderReport RunFolderChild(const std::string& exe, const std::string& temp, const std::string& report, bool remove)
{
    ChildEnv env = {{"TMP", temp}, {"TEMP", temp}};
    if (remove)
        env.emplace_back("STUB_REMOVE", "1");
    EXPECT_EQ(RunChildTests("\"" + exe + "\"", "ChildProbe.WorkFolder", report, env), 0) << exe;
    const std::string text = ReadBytes(report);
    FolderReport r;
    const size_t a = text.find('\n'), b = text.find('\n', a + 1);
    if (a != std::string::npos && b != std::string::npos) {
        r.dir = text.substr(0, a);
        r.pid = text.substr(a + 1, b - a - 1);
        r.facts = text.substr(b + 1);
    }
    return r;
}

// A copy of this program in its own folder, dated dosDate.
std::string DatedCopy(const std::string& path, uint32_t dosDate)
{
    if (!CopyFileA(OwnProgramPath().c_str(), path.c_str(), FALSE))
        return "";
    FileHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return file && SetFileDosDate(file.get(), dosDate) ? path : "";
}

TEST(StubUtilWorkFolder, ClaimedInCopiesOfTheProgramLeavingAnotherSetupsFolderAlone)
{
    TempDir dir("work");
    CreateDirectoryA((dir / "prog").c_str(), nullptr);
    const std::string exe = DatedCopy(dir / "prog\\Setup.exe", DosDateTime(2024, 5, 17, 12, 34, 56));
    ASSERT_FALSE(exe.empty());
    const std::string temp = dir / "temp\\sub";  // missing: made with its parents
    const std::string base = temp + "\\SETUP_25692";

    FolderReport first = RunFolderChild(exe, temp, dir / "r1.txt", true);
    EXPECT_EQ(first.dir, base);
    EXPECT_EQ(first.facts, "same made removed");

    // Another setup's folder of the same name (or a leftover) stays as it is.
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(base + "\\theirs.txt", "theirs"));
    FolderReport second = RunFolderChild(exe, temp, dir / "r2.txt", true);
    EXPECT_EQ(second.dir, base + "_" + second.pid);
    EXPECT_EQ(second.facts, "same made removed");
    EXPECT_EQ(ReadBytes(base + "\\theirs.txt"), "theirs");
    EXPECT_EQ(FolderEntries(temp), std::vector<std::string>{"SETUP_25692"});
}

// A spanned-CD launcher claims the work folder, puts its Y_ copy there and ends; the copy, started
// from that folder with the same file date, extracts into a folder of its own and removes only that.
TEST(StubUtilWorkFolder, TheYCopyWorksBesideItsLaunchersFolder)
{
    TempDir dir("span");
    CreateDirectoryA((dir / "cd").c_str(), nullptr);
    const uint32_t date = DosDateTime(2023, 11, 2, 8, 15, 30);
    const std::string launcher = DatedCopy(dir / "cd\\Setup.exe", date);
    ASSERT_FALSE(launcher.empty());
    const std::string temp = dir / "temp";

    FolderReport launched = RunFolderChild(launcher, temp, dir / "r1.txt", false);
    EXPECT_EQ(launched.dir, temp + "\\" + ExtractFileName(SetupTempDirName("", date)));
    EXPECT_EQ(launched.facts, "same made kept");
    const std::string copy = DatedCopy(launched.dir + "\\Y_Setup.exe", date);
    ASSERT_FALSE(copy.empty());

    FolderReport yCopy = RunFolderChild(copy, temp, dir / "r2.txt", true);
    EXPECT_EQ(yCopy.dir, launched.dir + "_" + yCopy.pid);
    EXPECT_EQ(yCopy.facts, "same made removed");
    EXPECT_TRUE(FileExists(copy)) << "the launcher's folder holds the running copy";
}

TEST(StubUtilWorkFolder, ATakenNameGetsTheProcessIdAndThenAFurtherNumber)
{
    TempDir temp("claim");
    TempFolderOverride override(temp.path());
    FileHandle self(CreateFileA(OwnProgramPath().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
    const std::string base = SetupTempDirName(temp.path() + "\\", GetFileDosDate(self.get()));
    const std::string pid = std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(base + "_" + pid, "a file of that name"));

    const std::string dir = GetSetupTempDir();
    EXPECT_EQ(dir, base + "_" + pid + "_2");
    ASSERT_TRUE(WriteBytes(dir + "\\extracted.txt", "x"));
    RemoveSetupTempDir();
    EXPECT_FALSE(IsExistingFolder(dir));
    EXPECT_TRUE(IsExistingFolder(base));
    EXPECT_TRUE(FileExists(base + "_" + pid));
    RemoveSetupTempDir();  // nothing claimed any more: nothing to delete
    EXPECT_TRUE(IsExistingFolder(base));

    // A later run of the process claims again.
    EXPECT_EQ(GetSetupTempDir(), base + "_" + pid + "_2");
    RemoveSetupTempDir();
}

// A rename of the folder by another program, refused while the folder is held: true when refused
// with a sharing violation; a rename that went through is undone.
bool RenameRefused(const std::string& dir)
{
    if (MoveFileA(dir.c_str(), (dir + ".moved").c_str())) {
        MoveFileA((dir + ".moved").c_str(), dir.c_str());
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

TEST(StubUtilWorkFolder, HeldFromItsClaimToItsRemovalAndThenByAProcessItIsGivenTo)
{
    TempDir temp("held");
    TempFolderOverride override(temp.path());
    const std::string dir = GetSetupTempDir();
    ASSERT_TRUE(IsExistingFolder(dir));
    EXPECT_TRUE(RenameRefused(dir));
    ASSERT_TRUE(WriteBytes(dir + "\\extracted.txt", "x"));

    // A process that runs from the folder (as the spanned-CD launcher's Y_ copy does) is given the hold:
    // this process's removal empties the folder, and the folder stays held until that process ends.
    std::string line = "\"" + OwnProgramPath() + "\" --gtest_list_tests";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                               &child));
    const FileHandle process(child.hProcess);
    const FileHandle thread(child.hThread);
    EXPECT_TRUE(ShareWorkFolderHold(process.get()));
    RemoveSetupTempDir();
    EXPECT_FALSE(FileExists(dir + "\\extracted.txt"));
    EXPECT_TRUE(IsExistingFolder(dir));
    EXPECT_TRUE(RenameRefused(dir)) << "the process given the hold does not hold the folder";
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 10000);
    RemoveSetupTempDir();
    EXPECT_FALSE(IsExistingFolder(dir));
    EXPECT_FALSE(ShareWorkFolderHold(GetCurrentProcess())) << "no folder claimed, nothing to hold";
}

TEST(StubUtilWorkFolder, AFolderThatCannotGoYetStaysClaimedUntilItGoes)
{
    TempDir temp("busy");
    TempFolderOverride override(temp.path());
    const std::string dir = GetSetupTempDir();
    ASSERT_TRUE(IsExistingFolder(dir));
    {
        // A file being extracted: open without sharing its deletion.
        const std::string file = dir + "\\extracting.exe";
        ASSERT_TRUE(WriteBytes(file, "x"));
        FileHandle open(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(open) << file << " " << GetLastError();
        RemoveSetupTempDir();
        EXPECT_TRUE(IsExistingFolder(dir));
        EXPECT_EQ(GetSetupTempDir(), dir) << "the folder that stayed is still this process's";
        EXPECT_TRUE(RenameRefused(dir)) << "the folder that stayed is no longer held";
    }
    RemoveSetupTempDir();
    EXPECT_FALSE(IsExistingFolder(dir)) << "the next removal took it";
}

// ---- Handlers run by a removal ----

// What a handler of the test does when the removal's first wait lets its message through.
std::function<void()> g_duringRemoval;
int g_handlerRuns = 0;
constexpr UINT kDuringRemoval = WM_APP + 1;

LRESULT CALLBACK DuringRemovalProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kDuringRemoval || !g_duringRemoval)
        return DefWindowProcA(window, msg, wParam, lParam);
    ++g_handlerRuns;
    g_duringRemoval();
    return 0;
}

// Calls remove with a message waiting for a window of the test, whose handler runs during.
void RemoveWithHandler(void (*remove)(), std::function<void()> during)
{
    const TestWindow window("StubUtilDuringRemoval", DuringRemovalProc);
    ASSERT_NE(window.get(), nullptr);
    g_duringRemoval = std::move(during);
    g_handlerRuns = 0;
    ASSERT_TRUE(PostMessageA(window.get(), kDuringRemoval, 0, 0));
    remove();
    g_duringRemoval = nullptr;
    EXPECT_EQ(g_handlerRuns, 1) << "the removal's waits did not let the message through";
}

// Subfolders in dir named like the twins at the drive's root, each with a file and a folder.
void FillWithTwinNames(const std::string& dir, const DriveRootTwins& twins)
{
    for (const std::string& name : twins.Names()) {
        ASSERT_TRUE(CreateDirectoryA((dir + "\\" + name).c_str(), nullptr)) << name;
        ASSERT_TRUE(CreateDirectoryA((dir + "\\" + name + "\\deeper").c_str(), nullptr)) << name;
        ASSERT_TRUE(WriteBytes(dir + "\\" + name + "\\extracted.txt", "x")) << name;
    }
}

TEST(StubUtilWorkFolder, ARemovalAskedForWhileOneIsUnderWayDoesNothing)
{
    TempDir temp("again");
    TempFolderOverride override(temp.path());
    ASSERT_EQ(temp.path().substr(0, 3), "C:\\");
    const CurrentFolder current(temp.path());
    ASSERT_TRUE(current.ok());
    const DriveRootTwins twins("stubutil_again", 3);
    const std::string dir = GetSetupTempDir();
    ASSERT_TRUE(IsExistingFolder(dir));
    FillWithTwinNames(dir, twins);

    // As the main window's destruction asks while the run's removal of the folder is under way.
    size_t leftByTheSecond = 0;
    std::string claimedMeanwhile;
    RemoveWithHandler(RemoveSetupTempDir, [&] {
        RemoveSetupTempDir();
        RemoveAltWorkDir();
        leftByTheSecond = FolderEntries(dir).size();
        claimedMeanwhile = GetSetupTempDir();
    });
    EXPECT_EQ(leftByTheSecond, twins.Names().size()) << "a second removal ran inside the first";
    EXPECT_EQ(claimedMeanwhile, dir);
    EXPECT_FALSE(IsExistingFolder(dir)) << "the removal under way did not take the folder";
    EXPECT_EQ(twins.Damaged(), std::vector<std::string>{});
}

// ---- The alternative drive ----

TEST(StubUtilAltDrive, ChoiceFromProbeValues)
{
    struct Case {
        const char* label;
        std::vector<DriveProbe> probes;
        char tempDrive;
        double tempFree;
        char chosen;
    };
    const Case cases[] = {
        {"most space on D, a tie with E keeps D", {{'C', 5 * kGB}, {'D', 9 * kGB}, {'E', 9 * kGB}}, 'C', 5 * kGB, 'D'},
        {"TEMP on the best drive", {{'C', 5 * kGB}, {'D', 9 * kGB}, {'E', 2 * kGB}}, 'D', 9 * kGB, 0},
        {"letter case of the TEMP drive", {{'C', 5 * kGB}, {'D', 9 * kGB}}, 'd', 9 * kGB, 0},
        {"a failed probe never wins", {{'C', 1 * kGB}, {'D', 0}, {'E', 0.5 * kGB}}, 'E', 0.5 * kGB, 'C'},
        {"above 4 GiB", {{'C', 3 * kGB}, {'D', 6 * kGB}}, 'C', 3 * kGB, 'D'},
        {"far above 4 GiB", {{'C', 4100 * kGB}, {'D', 4099 * kGB}}, 'E', 1 * kGB, 'C'},
        {"TEMP outside C..E with more space stays", {{'C', 5 * kGB}, {'D', 4 * kGB}}, 'F', 10 * kGB, 0},
        {"TEMP outside C..E with less space moves", {{'C', 5 * kGB}, {'D', 4 * kGB}}, 'F', 2 * kGB, 'C'},
        {"TEMP's own probe failed, the best offers less", {{'C', 0}, {'D', 4 * kGB}}, 'C', 5 * kGB, 0},
        {"TEMP's free space unknown", {{'C', 0}, {'D', 1 * kGB}}, 'C', -1, 'D'},
        {"no probe wrote its file", {{'C', 0}, {'D', 0}, {'E', 0}}, 'F', 0, 0},
        {"no fixed drive", {}, 'C', 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseAltDrive(c.probes, c.tempDrive, c.tempFree), c.chosen) << c.label;
}

TEST(StubUtilAltDrive, ProbeWritesOnlyIntoAFolderItMadeAndRemovesOnlyThat)
{
    TempDir root("probe");
    // No TEMP at the root: made, probed, removed.
    EXPECT_GT(ProbeDriveSpace(root.path() + "\\"), 0);
    EXPECT_TRUE(FolderEntries(root.path()).empty());

    // Someone's TEMP with a probe file of its own: left exactly as it was.
    ASSERT_TRUE(CreateDirectoryA((root / "TEMP").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(root / "TEMP\\~aa.tmp", "theirs"));
    ASSERT_TRUE(WriteBytes(root / "TEMP\\keep.txt", "keep"));
    EXPECT_GT(ProbeDriveSpace(root.path() + "\\"), 0);
    EXPECT_EQ(ReadBytes(root / "TEMP\\~aa.tmp"), "theirs");
    EXPECT_EQ(FolderEntries(root / "TEMP").size(), 2u);

    // TEMP is a file: no folder to probe in.
    TempDir fileRoot("probefile");
    ASSERT_TRUE(WriteBytes(fileRoot / "TEMP", "a file"));
    EXPECT_EQ(ProbeDriveSpace(fileRoot.path() + "\\"), 0);
    EXPECT_EQ(ReadBytes(fileRoot / "TEMP"), "a file");
    EXPECT_EQ(FolderEntries(fileRoot.path()).size(), 1u);

    // A root that is not there: nothing is made.
    EXPECT_EQ(ProbeDriveSpace(root / "missing\\"), 0);
    EXPECT_FALSE(IsExistingFolder(root / "missing"));
}

// Three roots under a test folder stand for the drives C, D and E; their free space is the test's.
std::string g_roots;
std::map<char, double> g_free;
double g_tempFree = 0;
int g_rootCalls = 0;

std::vector<AltDriveRoot> TestRoots()
{
    ++g_rootCalls;
    return {{'C', g_roots + "\\C\\"}, {'D', g_roots + "\\D\\"}, {'E', g_roots + "\\E\\"}};
}

double TestFreeSpace(const std::string& path)
{
    for (const auto& [letter, free] : g_free)
        if (StartsWithText(g_roots + "\\" + std::string(1, letter) + "\\", path, true))
            return free;
    return g_tempFree;
}

class StubUtilAltFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_roots = roots.path();
        for (const char* d : {"C", "D", "E"})
            CreateDirectoryA((roots / d).c_str(), nullptr);
        g_free = {{'C', 5 * kGB}, {'D', 9 * kGB}, {'E', 9 * kGB}};
        g_tempFree = 5 * kGB;
        g_rootCalls = 0;
        SetAltDriveHooks(TestRoots, TestFreeSpace);
        ForgetAltTempDrive();
    }
    void TearDown() override
    {
        ForgetAltTempDrive();
        SetAltDriveHooks(nullptr, nullptr);
    }
    TempDir roots{"roots"};
    TempDir temp{"alttemp"};  // on C: under Wine
    TempFolderOverride override{temp.path()};
};

TEST_F(StubUtilAltFolder, MadeOnTheDriveWithMostSpaceRemovedAndMadeAgain)
{
    ASSERT_EQ(UpperChar(GetTempDir(false)[0]), 'C');
    EXPECT_TRUE(FindAltTempDrive());
    for (const char* d : {"C", "D", "E"})
        EXPECT_TRUE(FolderEntries(roots / d).empty()) << d << ": the probe left something behind";

    const std::string dir = GetAltWorkDir();
    EXPECT_TRUE(std::regex_match(dir, std::regex(std::regex_replace(roots / "D\\TEMP_", std::regex(R"(\\)"), R"(\\)") +
                                                 R"(\d{5,6})")))
        << dir;
    EXPECT_TRUE(IsExistingFolder(dir));
    EXPECT_EQ(GetAltWorkDir(), dir);
    EXPECT_TRUE(RenameRefused(dir));
    ASSERT_TRUE(WriteBytes(dir + "\\extracted.txt", "x"));

    RemoveAltWorkDir();
    EXPECT_FALSE(IsExistingFolder(dir));
    EXPECT_TRUE(FolderEntries(roots / "D").empty());
    const std::string again = GetAltWorkDir();
    EXPECT_TRUE(IsExistingFolder(again)) << "a later run makes its folder again";
    RemoveAltWorkDir();
    EXPECT_EQ(g_rootCalls, 1) << "the base is chosen once";
}

TEST_F(StubUtilAltFolder, InsideAnExistingTempFolderThatStays)
{
    ASSERT_TRUE(CreateDirectoryA((roots / "D\\TEMP").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(roots / "D\\TEMP\\keep.txt", "keep"));
    EXPECT_TRUE(FindAltTempDrive());
    const std::string dir = GetAltWorkDir();
    EXPECT_EQ(dir.substr(0, (roots / "D\\TEMP\\TEMP_").size()), roots / "D\\TEMP\\TEMP_");
    EXPECT_TRUE(IsExistingFolder(dir));
    RemoveAltWorkDir();
    EXPECT_EQ(FolderEntries(roots / "D\\TEMP"), std::vector<std::string>{"keep.txt"});
}

// A handler that runs during the removal forgets the claim (as a removal that took the folder
// elsewhere forgets it), and may claim anew. The removal goes on below the folder it began with, never
// at the root of the current drive, and a claim made meanwhile stays claimed.
TEST_F(StubUtilAltFolder, ARemovalWorksOnTheClaimItBeganWith)
{
    struct Case {
        const char* what;
        bool claimAnew;
    };
    const Case cases[] = {
        {"the claim forgotten", false},
        {"the claim forgotten and made anew", true},
    };
    ASSERT_EQ(temp.path().substr(0, 3), "C:\\");
    const CurrentFolder current(temp.path());
    ASSERT_TRUE(current.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetAltTempDrive();
        const DriveRootTwins twins("stubutil_claim", 3);
        ASSERT_TRUE(twins.Damaged().empty());
        ASSERT_TRUE(FindAltTempDrive());
        const std::string dir = GetAltWorkDir();
        ASSERT_TRUE(IsExistingFolder(dir));
        FillWithTwinNames(dir, twins);

        std::string anew;
        RemoveWithHandler(RemoveAltWorkDir, [&] {
            ForgetAltTempDrive();
            if (c.claimAnew && FindAltTempDrive())
                anew = GetAltWorkDir();
        });
        EXPECT_FALSE(IsExistingFolder(dir));
        EXPECT_EQ(twins.Damaged(), std::vector<std::string>{}) << "the removal went on at the root of the drive";
        if (c.claimAnew) {
            ASSERT_FALSE(anew.empty());
            EXPECT_TRUE(IsExistingFolder(anew));
            EXPECT_EQ(GetAltWorkDir(), anew) << "the claim made meanwhile was forgotten";
            RemoveAltWorkDir();
            EXPECT_FALSE(IsExistingFolder(anew));
        }
        EXPECT_TRUE(FolderEntries(roots / "D").empty());
    }
}

TEST_F(StubUtilAltFolder, NoMoveToLessSpaceAndALaterCallProbesAgain)
{
    g_tempFree = 20 * kGB;
    EXPECT_FALSE(FindAltTempDrive());
    EXPECT_EQ(GetAltWorkDir(), "");
    RemoveAltWorkDir();  // nothing made, nothing to delete
    g_tempFree = 1 * kGB;
    EXPECT_TRUE(FindAltTempDrive());
    EXPECT_EQ(g_rootCalls, 2);
    for (const char* d : {"C", "D", "E"})
        EXPECT_TRUE(FolderEntries(roots / d).empty()) << d;
}

} // namespace

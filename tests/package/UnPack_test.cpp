// The extraction against packages written by the test writer (tests/tools/packwriter.py, run by the
// UnPack_fixtures recipe before this program), each extracted into a folder of its own; disk prompts,
// error boxes and waits are put in by the tests (the real boxes are driven in UnPack_boxes_test).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Files.h"
#include "PackX.h"
#include "TestSupport.h"
#include "UnPack.h"
#include "Utils.h"

using testing_support::DirExists;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Fixtures are written by the test writer before this program runs.
const std::string FixtureDir = TEST_BUILD_DIR "\\fixtures\\UnPack\\";

std::string Fixture(const std::string& name)
{
    return FixtureDir + name;
}

// Unlike a bare profile read, an absent fact fails the test instead of silently reading as 0.
int64_t Fact(const std::string& section, const char* key)
{
    char buf[256] = {};
    GetPrivateProfileStringA(section.c_str(), key, "", buf, sizeof buf, Fixture("facts.ini").c_str());
    EXPECT_NE(buf[0], '\0') << section << " " << key << ": no such fact";
    return _strtoi64(buf, nullptr, 10);
}

// FILE_FLAG_BACKUP_SEMANTICS lets the same call open folders too. It returns 0 when the path
// cannot be opened, which is why the nodate checks require a nonzero value.
uint32_t DosDateOf(const std::string& path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    const uint32_t date = GetFileDosDate(f);
    CloseHandle(f);
    return date;
}

// Packs the FAT date in the high 16 bits and the time in the low 16 bits, with seconds halved. For
// PackDate: year 44 in bits 25 and up, month 5, day 17, hour 13, minute 45, and 30 s stored as 15.
uint32_t DosDate(int year, int month, int day, int hour, int minute, int second)
{
    return static_cast<uint32_t>(((year - 1980) << 9 | month << 5 | day) << 16 | hour << 11 | minute << 5 |
                                 second / 2);
}

// The date that the dated records of the fixtures carry.
const uint32_t PackDate = DosDate(2024, 5, 17, 13, 45, 30);

// One call of the progress callback without its text; kind 1 is counted as a step and kind 0
// appears as the opening calls.
struct ProgressCall {
    int kind, max, position, step;
    bool operator==(const ProgressCall& o) const
    {
        return kind == o.kind && max == o.max && position == o.position && step == o.step;
    }
};
// A global because the callback is a plain function that captures nothing; SetUp clears it for
// each test.
std::vector<ProgressCall> g_progress;

void RecordProgress(int kind, int /*reserved*/, int max, int position, int step, const std::string& /*text*/)
{
    g_progress.push_back({kind, max, position, step});
}

// Counts the kind-1 calls only, so the two opening kind-0 calls of an extraction are left out.
int StepsOf(const std::vector<ProgressCall>& calls)
{
    int steps = 0;
    for (const ProgressCall& c : calls)
        steps += c.kind == 1;
    return steps;
}

// Files and folders in dir.
int CountEntries(const std::string& dir)
{
    // Not recursive, and . and .. are skipped; a folder that is missing counts as 0 entries.
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        count += std::string(fd.cFileName) != "." && std::string(fd.cFileName) != "..";
    while (FindNextFileA(find, &fd));
    FindClose(find);
    return count;
}

// Copies fixture files into a folder of the test's own (for tests that add or remove volumes).
void CopyFixture(const std::string& name, const std::string& to)
{
    ASSERT_TRUE(CopyFileA(Fixture(name).c_str(), to.c_str(), FALSE)) << name;
}

class UnPackTest : public ::testing::Test {
protected:
    // Each test starts with empty progress and with hooks that record the prompts, error texts and
    // waits instead of showing them.
    void SetUp() override
    {
        g_progress.clear();
        UnPackHooks hooks;
        hooks.diskPrompt = [this](const std::string& text, const std::string& caption, const std::string& buttons,
                                  int charset) {
            prompts.push_back(text);
            promptCaption = caption;
            promptButtons = buttons;
            promptCharset = charset;
            // With no answer set, every prompt is answered as a cancel.
            return answer ? answer(text) : false;
        };
        hooks.errorBox = [this](const std::string& text) { errors.push_back(text); };
        hooks.wait = [this](int64_t ms) { waits.push_back(ms); };
        SetUnPackHooks(hooks);
    }
    void TearDown() override { SetUnPackHooks({}); }

    // Resets both outputs first, so each call's results are checked fresh. The lowercase b tags
    // and the mixed-case placeholder reach the prompt hook with the tags kept and the number
    // filled in.
    void Extract(const std::string& package, const std::string& target, const std::string& agent = "",
                 bool forcePrompt = false)
    {
        checksumOk = false;
        startSpec = "unset";
        ExtractPackage(package, target, agent, checksumOk, RecordProgress, "Insert <b>disk #<Disk_Num></b>",
                       "Disk", "|&OK|&Cancel|", 238, forcePrompt, startSpec);
    }

    // Gets the prompt text and returns true for OK; empty means cancel.
    std::function<bool(const std::string&)> answer;
    std::vector<std::string> prompts;
    std::string promptCaption, promptButtons;
    // Stays -1 until a prompt has arrived.
    int promptCharset = -1;
    std::vector<std::string> errors;
    std::vector<int64_t> waits;
    bool checksumOk = false;
    std::string startSpec;
};

// ---- Records ----

TEST_F(UnPackTest, EveryKindOfRecord)
{
    TempDir dir("unpack");
    // Default hooks are in place: no answer, so any prompt would count as a cancel.
    Extract(Fixture("all.exe"), dir.path());
    EXPECT_TRUE(checksumOk);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    EXPECT_TRUE(prompts.empty());
    // The last starred name wins; a star in the date item is no start mark.
    EXPECT_EQ(startSpec, "Second.exe*/X");

    // Each of these five files must match its expect_ fixture byte for byte and carry PackDate.
    for (const char* name : {"readme.txt", "raw.bin", "joined.dat", "large.bin", "rawlarge.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadBytes(dir / name), ReadBytes(Fixture(std::string("expect_") + name)));
        EXPECT_EQ(DosDateOf(dir / name), PackDate);
    }
    // Pieces under names of their own stay apart.
    for (const char* name : {"big.dat.001", "big.dat.002", "big.dat.003"})
        EXPECT_EQ(ReadBytes(dir / name).size(), 1000u) << name;
    // Both start-marked files are written; only the last star sets startSpec.
    EXPECT_EQ(ReadBytes(dir / "Vizava.exe"), "MZ-first-start");
    EXPECT_EQ(ReadBytes(dir / "Second.exe"), "MZ-second-start");
    EXPECT_EQ(ReadBytes(dir / "starindate.txt"), "star in the date item");
    EXPECT_EQ(ReadBytes(dir / "longhead.txt"), "long header");
    // Dates: one past 2043 (the top bit set), and none for 0 or a text that is no number.
    EXPECT_EQ(DosDateOf(dir / "future.txt"), DosDate(2050, 1, 2, 3, 4, 6));
    for (const char* name : {"nodate.txt", "baddate.txt"}) {
        // A record without a usable date keeps the file's write time, so the date is neither
        // PackDate nor 0.
        EXPECT_NE(DosDateOf(dir / name), PackDate) << name << " keeps the time it was written";
        EXPECT_NE(DosDateOf(dir / name), 0u) << name;
    }
    // The raw record of count -6: an empty file named a.
    EXPECT_TRUE(FileExists(dir / "a"));
    EXPECT_EQ(ReadBytes(dir / "a"), "");

    // Payloads without NUL or with an empty header write nothing: 16 names, one step each.
    EXPECT_EQ(CountEntries(dir.path()), 16);
    ASSERT_GE(g_progress.size(), 2u);
    // Two opening calls with kind 0, the second carrying files_count as max, then one step per
    // name: 2 + 16 = 18 calls.
    EXPECT_EQ(g_progress[0], (ProgressCall{0, 0, 0, 1}));
    EXPECT_EQ(g_progress[1], (ProgressCall{0, static_cast<int>(Fact("all.exe", "files_count")), 0, 1}));
    EXPECT_EQ(StepsOf(g_progress), 16);
    EXPECT_EQ(g_progress.size(), 18u);
    // The closing wait, and nothing else.
    EXPECT_EQ(waits, std::vector<int64_t>{500});
}

TEST_F(UnPackTest, ExistingFilesAreAppendedToWithoutAStep)
{
    TempDir dir("unpack");
    // A file that is already there is appended to rather than replaced, and it takes no step, so
    // 15 steps instead of 16.
    ASSERT_TRUE(WriteBytes(dir / "readme.txt", "before|"));
    Extract(Fixture("all.exe"), dir.path());
    EXPECT_EQ(ReadBytes(dir / "readme.txt"), "before|" + ReadBytes(Fixture("expect_readme.txt")));
    EXPECT_EQ(StepsOf(g_progress), 15);
}

TEST_F(UnPackTest, InfoStringsAreSkipped)
{
    TempDir dir("unpack");
    // Info strings before the records give no file and no step.
    Extract(Fixture("info3.exe"), dir.path());
    EXPECT_TRUE(checksumOk);
    EXPECT_EQ(ReadBytes(dir / "one.txt"), "one");
    EXPECT_EQ(StepsOf(g_progress), 1);
}

TEST_F(UnPackTest, RecordsEndWhereTheTrailerStarts)
{
    // The three fixtures differ in their trailers; each must extract without errors and with a
    // good checksum.
    for (const char* name : {"tail.exe", "trailer80.exe", "trailer60.exe"}) {
        SCOPED_TRACE(name);
        TempDir dir("unpack");
        Extract(Fixture(name), dir.path());
        EXPECT_TRUE(checksumOk);
        EXPECT_TRUE(errors.empty());
    }
    TempDir dir("unpack");
    // The same folder is reused for the next three calls; only startSpec is compared after the
    // first one.
    Extract(Fixture("tail.exe"), dir.path());
    EXPECT_EQ(ReadBytes(dir / "in.txt"), "inside");
    // outside.txt lies past the end of the records and must not be read as one.
    EXPECT_FALSE(FileExists(dir / "outside.txt"));
    EXPECT_EQ(startSpec, "");
    Extract(Fixture("trailer80.exe"), dir.path());
    EXPECT_EQ(startSpec, "t80.txt*/T");
    Extract(Fixture("trailer60.exe"), dir.path());
    EXPECT_EQ(startSpec, "t60.txt*/T");
}

// ---- Volumes and disk prompts ----

TEST_F(UnPackTest, VolumesFollowEachOther)
{
    TempDir dir("unpack");
    // All volumes sit next to the first one, so no prompt is needed.
    Extract(Fixture("vols.exe"), dir.path());
    EXPECT_TRUE(checksumOk);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(ReadBytes(dir / "v1.txt"), "volume one");
    EXPECT_EQ(ReadBytes(dir / "v2.txt"), "volume two");
    EXPECT_EQ(ReadBytes(dir / "cross.dat"), "first half|second half");
    EXPECT_EQ(startSpec, "Vizava.exe*/V2");
    // Four new files and a step for each of the two further volumes (the third one is empty).
    EXPECT_EQ(StepsOf(g_progress), 6);

    TempDir upper("unpack");
    // A first volume named .001 is followed by .002, which sits next to it in the fixture folder.
    Extract(Fixture("SPLIT.EXE.001"), upper.path());
    EXPECT_EQ(ReadBytes(upper / "u1.txt"), "upper one");
    EXPECT_EQ(ReadBytes(upper / "u2.txt"), "upper two");
    EXPECT_EQ(startSpec, "u2.txt*/U");
}

TEST_F(UnPackTest, ForcePromptAsksForEveryFurtherVolume)
{
    TempDir dir("unpack");
    answer = [](const std::string&) { return true; };
    // forcePrompt asks for volumes 2 and 3 even though both are present.
    Extract(Fixture("vols.exe"), dir.path(), "", true);
    EXPECT_EQ(prompts, (std::vector<std::string>{"Insert <b>disk #2</b>", "Insert <b>disk #3</b>"}));
    EXPECT_EQ(promptCaption, "Disk");
    EXPECT_EQ(promptButtons, "|&OK|&Cancel|");
    EXPECT_EQ(promptCharset, 238);
    // Three waits instead of the single closing one of an unprompted run.
    EXPECT_EQ(waits, (std::vector<int64_t>{500, 500, 500}));
    EXPECT_EQ(startSpec, "Vizava.exe*/V2");

    prompts.clear();
    // A cancel at the first prompt ends the chain after volume 1.
    answer = [](const std::string&) { return false; };
    TempDir again("unpack");
    Extract(Fixture("vols.exe"), again.path(), "", true);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(FileExists(again / "v1.txt"));
    EXPECT_FALSE(FileExists(again / "v2.txt"));
    EXPECT_EQ(startSpec, "");
}

TEST_F(UnPackTest, MissingVolumeIsAskedForUntilItIsThere)
{
    TempDir src("unpack_src");
    TempDir dir("unpack");
    CopyFixture("vols.exe", src / "vols.exe");
    int asked = 0;
    // Each OK makes the extraction look for the volume again; while it is still missing, the same
    // prompt comes back.
    answer = [&](const std::string&) {
        // The first OK comes before the disk is in; the second after volume 2 appeared; volume 3
        // appears before its prompt is answered.
        if (++asked == 2)
            CopyFixture("vols.exe.002", src / "vols.exe.002");
        if (asked == 3)
            CopyFixture("vols.exe.003", src / "vols.exe.003");
        return true;
    };
    Extract(src / "vols.exe", dir.path());
    EXPECT_EQ(prompts, (std::vector<std::string>{"Insert <b>disk #2</b>", "Insert <b>disk #2</b>",
                                                 "Insert <b>disk #3</b>"}));
    EXPECT_EQ(ReadBytes(dir / "v2.txt"), "volume two");
    EXPECT_EQ(startSpec, "Vizava.exe*/V2");
    EXPECT_TRUE(checksumOk);

    // Cancelled: the chain ends, what was extracted stays, nothing is to be started.
    TempDir src2("unpack_src");
    TempDir dir2("unpack");
    CopyFixture("SPLIT.EXE.001", src2 / "SPLIT.EXE.001");
    prompts.clear();
    answer = [](const std::string&) { return false; };
    Extract(src2 / "SPLIT.EXE.001", dir2.path());
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(ReadBytes(dir2 / "u1.txt"), "upper one");
    EXPECT_FALSE(FileExists(dir2 / "u2.txt"));
    EXPECT_EQ(startSpec, "");
}

// A further volume that is there but held open for writing by a program that lets no reader in: it is
// reported as a file that cannot be opened, with the system's reason, never as a failed checksum. The
// extraction ends there; what came before stays, nothing is to be started.
TEST_F(UnPackTest, AFurtherVolumeThatCannotBeOpenedIsReportedAsSuch)
{
    // held is the volume kept locked; extracted and missing list the files that must or must not
    // exist afterwards.
    struct Case {
        const char* held;
        std::vector<const char*> extracted, missing;
    };
    const Case cases[] = {
        {"vols.exe.002", {"v1.txt"}, {"v2.txt", "Vizava.exe"}},
        {"vols.exe.003", {"v1.txt", "v2.txt", "Vizava.exe"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        TempDir src("unpack_src");
        TempDir dir("unpack");
        for (const char* volume : {"vols.exe", "vols.exe.002", "vols.exe.003"})
            CopyFixture(volume, src / volume);
        const std::string held = src / c.held;
        // Opened for writing with only FILE_SHARE_WRITE, so the extraction's attempt to read the
        // volume fails with a sharing violation.
        HANDLE writer = CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        errors.clear();
        Extract(src / "vols.exe", dir.path());
        // Closed right after the call, before the checks can fail out of the loop.
        CloseHandle(writer);

        EXPECT_TRUE(checksumOk) << "reported as a bad checksum";
        EXPECT_EQ(startSpec, "");
        // A failed open is not a user cancel, even though the chain ends the same way.
        EXPECT_FALSE(ExtractionCancelledByUser());
        EXPECT_TRUE(prompts.empty());
        for (const char* name : c.extracted)
            EXPECT_TRUE(FileExists(dir / name)) << name;
        for (const char* name : c.missing)
            EXPECT_FALSE(FileExists(dir / name)) << name;
        ASSERT_EQ(errors.size(), 1u);
        // The path goes through VerbatimText, so it is shown exactly as written in the box
        // mark-up.
        const std::string head = VerbatimText(held) + "<P><P>Unable to open the setup file!<P><P>";
        EXPECT_EQ(errors[0].substr(0, head.size()), head);
        EXPECT_NE(errors[0].find("Sharing violation"), std::string::npos) << errors[0];
    }
}

TEST_F(UnPackTest, ChecksumOfASmallFurtherVolume)
{
    TempDir dir("unpack");
    // The second volume fails its checksum: its file is not written, while the first volume's file
    // stays.
    Extract(Fixture("ck_bad.exe"), dir.path());
    EXPECT_FALSE(checksumOk);
    EXPECT_EQ(ReadBytes(dir / "c1.txt"), "checked one");
    EXPECT_FALSE(FileExists(dir / "c2.txt"));
    TempDir pass("unpack");
    Extract(Fixture("ck_pass.exe"), pass.path());
    EXPECT_TRUE(checksumOk);
    EXPECT_EQ(ReadBytes(pass / "c2.txt"), "checked two");
    EXPECT_EQ(startSpec, "c1.txt*/C");
}

TEST_F(UnPackTest, VolumeWithoutMagicIsSkipped)
{
    TempDir dir("unpack");
    // The volume without magic is passed over, and no agent copy is made from this package.
    Extract(Fixture("magic.exe"), dir.path(), "Agent.exe");
    EXPECT_TRUE(checksumOk);
    EXPECT_FALSE(FileExists(dir / "skipped.txt"));
    EXPECT_FALSE(FileExists(dir / "Agent.exe"));
    EXPECT_EQ(ReadBytes(dir / "after.txt"), "after the bad volume");
    EXPECT_EQ(startSpec, "after.txt*/A");
}

TEST_F(UnPackTest, MissingFirstVolume)
{
    TempDir dir("unpack");
    // The package is missing, so the target folder is not even made and only the first opening
    // progress call is sent.
    Extract(dir / "nothing.exe", dir / "out");
    EXPECT_FALSE(checksumOk);
    EXPECT_EQ(startSpec, "");
    EXPECT_FALSE(DirExists(dir / "out"));
    EXPECT_EQ(g_progress, (std::vector<ProgressCall>{{0, 0, 0, 1}}));
}

// ---- Agent copy ----

TEST_F(UnPackTest, AgentCopyOfTheProgramAndItsInfoStrings)
{
    TempDir dir("unpack");
    // Only the file name of the agent path counts; the copy is put in the target folder as
    // Agent.exe.
    Extract(Fixture("agent.exe"), dir.path(), "some\\folder\\Agent.exe");
    EXPECT_EQ(startSpec, "payload.txt*/S");
    const std::string copyPath = dir / "Agent.exe";
    const std::string package = ReadBytes(Fixture("agent.exe"));
    const std::string copy = ReadBytes(copyPath);
    const size_t head = static_cast<size_t>(Fact("agent.exe", "first_file_offset"));
    // The copy is the package head up to the first file record, followed by the 74-byte trailer.
    ASSERT_EQ(copy.size(), head + 74);
    // The program and its info strings as they stand, but no stored package size.
    std::string expectedHead = package.substr(0, head);
    // Checks that those bytes are nonzero in the package, so that finding them zeroed in the copy
    // proves something.
    EXPECT_NE(expectedHead.substr(0xF8, 8), std::string(8, '\0'));
    expectedHead.replace(0xF8, 8, std::string(8, '\0'));
    EXPECT_EQ(copy.substr(0, head), expectedHead);
    // The trailer as stored, marked as an agent's; the reserved bytes too.
    std::string trailer = package.substr(package.size() - 74);
    // The one trailer byte that differs in the copy marks it as an agent's.
    trailer[69] = 1;
    EXPECT_EQ(copy.substr(head), trailer);

    const TGFileInfo original(Fixture("agent.exe"));
    const TGFileInfo agent(copyPath);
    EXPECT_TRUE(agent.GetIsAUAgent());
    EXPECT_EQ(agent.LangTexts, original.LangTexts);
    EXPECT_EQ(agent.UpdateInfo, original.UpdateInfo);
    EXPECT_EQ(agent.WebSetupInfo, original.WebSetupInfo);
    EXPECT_EQ(agent.Header.Reserved2, 0x0201u);
    EXPECT_EQ(agent.Header.Reserved64, 0x5Au);
    EXPECT_TRUE(agent.GetShowBusyBar());
    // The copy takes over the package's own date.
    EXPECT_EQ(DosDateOf(copyPath), DosDateOf(Fixture("agent.exe")));
}

TEST_F(UnPackTest, AgentCopyOnlyFromProgramPackages)
{
    TempDir dir("unpack");
    // A package named .exe.001 still counts as a program package.
    Extract(Fixture("agentv.exe.001"), dir.path(), "Agent.exe");
    EXPECT_TRUE(FileExists(dir / "Agent.exe"));
    EXPECT_TRUE(TGFileInfo(dir / "Agent.exe").GetIsAUAgent());

    TempDir bin("unpack");
    // A .bin package yields its files but no agent copy.
    Extract(Fixture("agent.bin"), bin.path(), "Agent.exe");
    EXPECT_TRUE(FileExists(bin / "payload.txt"));
    EXPECT_FALSE(FileExists(bin / "Agent.exe"));

    // The announced info strings never end: no copy, and nothing to refuse either.
    TempDir none("unpack");
    Extract(Fixture("agent_noinfo.exe"), none.path(), "Agent.exe");
    EXPECT_FALSE(FileExists(none / "Agent.exe"));
    EXPECT_TRUE(errors.empty());

    // A device name as agent name is refused like a failed write.
    TempDir dev("unpack");
    Extract(Fixture("agentv.exe.001"), dev.path(), "C:\\x\\NUL");
    ASSERT_EQ(errors.size(), 1u);
    // The error names the target folder plus the agent's file name, not the path that was given.
    EXPECT_EQ(errors[0].rfind(dev / "NUL<P><P>Unable to save Extracted File!<P><P>", 0), 0u) << errors[0];
    EXPECT_EQ(startSpec, "");
}

// ---- Damage ----

TEST_F(UnPackTest, DamagedRecordsEndTheExtraction)
{
    // Each kind of damage stops the extraction after before.txt, fails the checksum, and shows no
    // box.
    for (const char* name : {"dmg_past.exe", "dmg_min.exe", "dmg_stray.exe", "dmg_vol.exe"}) {
        SCOPED_TRACE(name);
        TempDir dir("unpack");
        Extract(Fixture(name), dir.path());
        EXPECT_FALSE(checksumOk);
        EXPECT_EQ(startSpec, "");
        EXPECT_EQ(ReadBytes(dir / "before.txt"), "before the damage");
        EXPECT_FALSE(FileExists(dir / "never.txt"));
        EXPECT_TRUE(prompts.empty());
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(UnPackTest, RecordThatDoesNotInflate)
{
    struct Case {
        const char* package;
        const char* message;
    };
    // The EZLibError text is the zlib error message for each kind of broken stream.
    for (const Case& c : {Case{"z_dict.exe", "need dictionary"}, Case{"z_cut.exe", "buffer error"},
                          Case{"z_garbage.exe", "data error"}, Case{"z_new.exe", "data error"}}) {
        SCOPED_TRACE(c.package);
        TempDir dir("unpack");
        std::string message;
        // If nothing is thrown, message stays empty and the check below fails.
        try {
            Extract(Fixture(c.package), dir.path());
        } catch (const EZLibError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(checksumOk);
        EXPECT_EQ(startSpec, "");
        EXPECT_FALSE(FileExists(dir / "dict.txt"));
        EXPECT_FALSE(FileExists(dir / "cut.txt"));
    }
    // A file that the failed record made is gone; the files before it stay, none after it come.
    TempDir dir("unpack");
    // A fresh file begun by the failing record is removed; the ones before it stay.
    EXPECT_THROW(Extract(Fixture("z_new.exe"), dir.path()), EZLibError);
    EXPECT_EQ(ReadBytes(dir / "kept.txt"), "written before");
    EXPECT_FALSE(FileExists(dir / "fresh.txt"));
    EXPECT_FALSE(FileExists(dir / "after.txt"));
}

TEST_F(UnPackTest, FailedRecordLeavesItsFileAsItWas)
{
    TempDir dir("unpack");
    // The record appends to grow.txt and then fails, so the file is cut back to what it held
    // before and keeps PackDate.
    EXPECT_THROW(Extract(Fixture("z_append.exe"), dir.path()), EZLibError);
    EXPECT_EQ(ReadBytes(dir / "grow.txt"), ReadBytes(Fixture("expect_grow.txt")));
    EXPECT_EQ(DosDateOf(dir / "grow.txt"), PackDate);
}

// ---- Names and failed writes ----

TEST_F(UnPackTest, NamesNeverLeaveTheTargetFolder)
{
    std::vector<std::string> names;
    const std::string list = ReadBytes(Fixture("names.txt"));
    // Splits names.txt on newlines; text after the last newline is dropped, so the count check
    // guards the list.
    for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos; start = end + 1)
        names.push_back(list.substr(start, end - start));
    ASSERT_EQ(static_cast<int64_t>(names.size()), Fact("names", "count"));

    TempDir outer("unpack");
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE("name \"" + names[i] + "\"");
        // The target sits two levels deep, so an escape into sub or into the outer folder shows up
        // in the counts.
        const std::string target = outer / "sub\\x";
        errors.clear();
        char package[16];
        // Fixture packages are numbered name00.exe, name01.exe and so on, one per line of
        // names.txt.
        wsprintfA(package, "name%02d.exe", static_cast<int>(i));
        Extract(Fixture(package), target);
        EXPECT_TRUE(checksumOk);
        EXPECT_EQ(startSpec, "");
        EXPECT_EQ(ReadBytes(target + "\\good.txt"), "good");
        ASSERT_EQ(errors.size(), 1u);
        // The path is a value in the box text: shown as written, whatever mark-up it holds.
        const std::string expected =
            VerbatimText(target + "\\" + names[i]) + "<P><P>Unable to save Extracted File!<P><P>";
        EXPECT_EQ(errors[0].substr(0, expected.size()), expected);
        EXPECT_NE(errors[0].find("  Data Size: <T>"), std::string::npos);
        // Exactly good.txt in the target, x in sub and sub in the outer folder: nothing was
        // written outside the target.
        EXPECT_EQ(CountEntries(target), 1);
        EXPECT_EQ(CountEntries(outer / "sub"), 1);
        EXPECT_EQ(CountEntries(outer.path()), 1);
        // Cleared each round so that the next name starts from an empty target.
        testing_support::RemoveTree(target);
    }
    // Names that would have landed at the root of drive C.
    for (const char* escaped : {"C:\\unpack_abs4.txt", "C:\\unpack_long7.txt", "C:\\unpack_root6.txt"})
        EXPECT_FALSE(FileExists(escaped)) << escaped;
}

TEST_F(UnPackTest, FailedWritesEmptyTheStartSpecification)
{
    TempDir dir("unpack");
    // A folder blocks blocked1.txt; blocked2.txt is opened with sharing 0, so it cannot be opened
    // for writing.
    ASSERT_TRUE(CreateDirectoryA((dir / "blocked1.txt").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(dir / "blocked2.txt", "in use"));
    HANDLE inUse = CreateFileA((dir / "blocked2.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(inUse, INVALID_HANDLE_VALUE);
    Extract(Fixture("wfail.exe"), dir.path());
    EXPECT_TRUE(checksumOk);
    EXPECT_EQ(startSpec, "");
    EXPECT_EQ(ReadBytes(dir / "fine.txt"), "fine");
    CloseHandle(inUse);
    // Once the handle is closed, the locked file is seen to have kept its contents.
    EXPECT_EQ(ReadBytes(dir / "blocked2.txt"), "in use");
    // Only the first failure of the call is shown, and every call shows its first.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(dir / "blocked1.txt<P><P>Unable to save Extracted File!<P><P>", 0), 0u) << errors[0];
    // A second call on the same package shows its own first failure again, so two texts in all.
    Extract(Fixture("wfail.exe"), dir.path());
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(UnPackTest, TargetFolder)
{
    // Missing parents are made.
    TempDir dir("unpack");
    // Three missing levels are made before the first file is written.
    Extract(Fixture("info3.exe"), dir / "a\\b\\c");
    EXPECT_EQ(ReadBytes(dir / "a\\b\\c\\one.txt"), "one");
    EXPECT_TRUE(errors.empty());

    // An empty folder name, and a folder below a file, stop the extraction.
    ASSERT_TRUE(WriteBytes(dir / "file", "x"));
    for (const std::string& target : {std::string(), dir / "file\\sub"}) {
        SCOPED_TRACE(target);
        errors.clear();
        g_progress.clear();
        Extract(Fixture("info3.exe"), target);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(target + "<P><P>Unable to create Directory!<P><P>", 0), 0u) << errors[0];
        // Longer than the fixed part, so the system's reason text must follow.
        EXPECT_GT(errors[0].size(), target.size() + 40);
        EXPECT_EQ(startSpec, "");
        // No file was begun, so there is no step.
        EXPECT_EQ(StepsOf(g_progress), 0);
    }
}

// ---- Pieces ----

TEST(UnPackNames, VolumeFileNames)
{
    struct Case {
        const char* path;
        int volume;
        const char* expected;
    };
    // Volume 1 is the path as given. A .001 suffix is swapped for the volume number, padded to
    // three digits and longer from 1000 on. Any other suffix, even .0010, gets .NNN appended.
    for (const Case& c : {Case{"D:\\setup.exe", 1, "D:\\setup.exe"}, Case{"D:\\setup.exe", 2, "D:\\setup.exe.002"},
                          Case{"D:\\SETUP.EXE.001", 1, "D:\\SETUP.EXE.001"},
                          Case{"D:\\SETUP.EXE.001", 3, "D:\\SETUP.EXE.003"},
                          Case{"D:\\setup.exe.001", 1000, "D:\\setup.exe.1000"},
                          Case{"D:\\x.EXE.0010", 2, "D:\\x.EXE.0010.002"}})
        EXPECT_EQ(VolumeFileName(c.path, c.volume), c.expected) << c.path << " " << c.volume;
}

TEST(UnPackNames, SafeTargetNames)
{
    // Relative names with either separator pass, and so do names that only look like devices:
    // CONFIG.SYS, COM0, LPT10, cons.
    for (const char* good : {"a", "Vizava.exe", "sub\\file.txt", "sub/file.txt", " lead.txt", "a..b", "CONFIG.SYS",
                             "COM0", "LPT10", "cons\\x", "\xE4\xF6\xFC.txt"})
        EXPECT_TRUE(IsSafeTargetName(good)) << good;
    // Refused: empty and dot segments, drives, rooted and UNC paths, streams, device names with or
    // without extension in any case, trailing dot, space or separator, wildcard and reserved
    // characters, and control characters.
    for (const char* bad : {"", ".", "..", "..\\x", "a\\..\\..\\x", "a\\.\\x", "C:\\x", "C:x", "\\x", "\\\\srv\\s\\x",
                            "x:alt", "CON", "con", "Nul.txt", "AUX .txt", "COM9", "lpt1.log", "CONOUT$",
                            "sub\\PRN", "trail.", "trail ", "dir\\", "a?b", "a*b", "a<b", "a|b", "a\"b", "tab\tx"})
        EXPECT_FALSE(IsSafeTargetName(bad)) << bad;
}

TEST(UnPackNames, RecordHeaders)
{
    struct Case {
        const char* header;
        const char* name;
        const char* start;
        uint32_t date;
    };
    // The item before the first star is the name, and the whole starred item is startSpec. A date
    // is decimal within 32 bits or hex after $; a bad date gives 0; a header without bars gives
    // nothing.
    for (const Case& c : {Case{"|Vizava.exe*/S|123|", "Vizava.exe", "Vizava.exe*/S", 123},
                          Case{"|a.txt|3000000000|", "a.txt", "", 3000000000u},
                          Case{"|a.txt|123*x|", "a.txt", "", 0}, Case{"|a.txt|-5|", "a.txt", "", 0},
                          Case{"|a.txt|4294967296|", "a.txt", "", 0}, Case{"|a.txt|$10|", "a.txt", "", 16},
                          Case{"|*/S|1|", "", "*/S", 1}, Case{"|x*a*b|", "x", "x*a*b", 0},
                          Case{"no list", "", "", 0}}) {
        const RecordHeader h = ParseRecordHeader(c.header);
        EXPECT_EQ(h.name, c.name) << c.header;
        EXPECT_EQ(h.startSpec, c.start) << c.header;
        EXPECT_EQ(h.dosDate, c.date) << c.header;
    }
}

TEST(UnPackNames, PromptsPathsAndStoredSize)
{
    // The placeholder is matched in any case and every occurrence is replaced.
    EXPECT_EQ(DiskPromptText("Disk <DISK_NUM> of <disk_num>!", 12), "Disk 12 of 12!");
    EXPECT_EQ(PathFileName("C:\\a\\b\\Agent.exe"), "Agent.exe");
    // A drive-relative path still yields its file name.
    EXPECT_EQ(PathFileName("C:Agent.exe"), "Agent.exe");
    EXPECT_EQ(PathFileName("dir/"), "");
    // Only .exe, or .exe.001, in any case, counts as a program package.
    for (const char* yes : {"x.exe", "X.EXE", "d:\\s.Exe.001"})
        EXPECT_TRUE(IsAgentSourcePath(yes)) << yes;
    for (const char* no : {"x.bin", "x.exe.002", "x.001", "xexe"})
        EXPECT_FALSE(IsAgentSourcePath(no)) << no;

    // A block that covers 0xF8..0xFF partly or wholly, or not at all.
    std::string block(0x100, 'x');
    // The third argument is the file offset of the buffer. For a whole 0x100 block, bytes 0xF8 to
    // 0xFF are zeroed; a block starting at 0xFC has only its first 4 bytes in range; one at 0x1000
    // has none.
    ClearStoredSizeBytes(&block[0], 0, block.size());
    EXPECT_EQ(block.substr(0xF0, 16), "xxxxxxxx" + std::string(8, '\0'));
    std::string tail(16, 'y');
    ClearStoredSizeBytes(&tail[0], 0xFC, tail.size());
    EXPECT_EQ(tail, std::string(4, '\0') + std::string(12, 'y'));
    std::string away(8, 'z');
    ClearStoredSizeBytes(&away[0], 0x1000, away.size());
    EXPECT_EQ(away, "zzzzzzzz");
}

TEST(UnPackReads, ReadFileChunked)
{
    TempDir dir("unpack");
    // Byte i holds i*7, so a misplaced byte would show in the comparison.
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(WriteBytes(dir / "f", data));
    HANDLE f = CreateFileA((dir / "f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::string buf(data.size(), '\0');
    // A zero-length read succeeds and returns 0.
    EXPECT_EQ(ReadFileChunked(f, &buf[0], 0), 0);
    EXPECT_EQ(ReadFileChunked(f, &buf[0], 150000), 150000);
    EXPECT_EQ(buf.substr(0, 150000), data.substr(0, 150000));
    // Fewer bytes left than asked for: a failed read, not a wait.
    EXPECT_EQ(ReadFileChunked(f, &buf[0], 60000), -1);
    CloseHandle(f);
}

TEST(UnPackReads, FormatSaveErrorDetails)
{
    TempDir dir("unpack");
    ASSERT_TRUE(WriteBytes(dir / "f.txt", std::string(1234, 'x')));
    // The file on disk is 1234 bytes, while the data size is passed in as 5678.
    const std::string text = FormatSaveErrorDetails(dir / "f.txt", 5678, ERROR_DISK_FULL);
    const std::string expected = GetLastErrorText(ERROR_DISK_FULL) +
                                 "<P>  Data Size: <T>5678 Bytes<P>  File Size:  <T>1234 Bytes<P>  Bytes Free: <T>";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.substr(text.size() - 6), " Bytes");
    const std::string freeText = text.substr(expected.size(), text.size() - 6 - expected.size());
    EXPECT_GT(_strtoi64(freeText.c_str(), nullptr, 10), 0) << freeText;
    // The free space must be a positive whole number without separators.
    EXPECT_EQ(freeText.find('.'), std::string::npos);
}

// ---- The caller's stop flag ----

bool g_stop = false;
int g_stopAtStep = 0;  // the progress step (a file begun) at which the flag is set
int g_steps = 0;

// Sets the flag at the chosen step; kind-0 calls are not counted.
void StopAtStep(int kind, int, int, int, int, const std::string&)
{
    if (kind == 1 && ++g_steps == g_stopAtStep)
        g_stop = true;
}

TEST_F(UnPackTest, TheStopFlagEndsTheExtractionAndPutsBackTheRecordBeingWritten)
{
    struct Case {
        const char* what;
        int stopAtStep;           // 0: set before the extraction
        int filesLeft;            // of the 16 of all.exe
        const char* putBack;      // the record being written when the flag came
    };
    const Case cases[] = {
        {"set before the extraction", 0, 0, "readme.txt"},
        {"set when the compressed large file begins", 15, 14, "large.bin"},
        {"set when the stored large file begins", 16, 15, "rawlarge.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("unpack");
        // A stopAtStep of 0 means the flag is already up when the extraction starts.
        g_stop = c.stopAtStep == 0;
        g_stopAtStep = c.stopAtStep;
        g_steps = 0;
        // The check is removed after the call so that later tests run to the end.
        SetExtractionStopCheck([] { return g_stop; });
        checksumOk = false;
        startSpec = "unset";
        // Called directly instead of Extract so that StopAtStep, not RecordProgress, gets the
        // progress calls.
        ExtractPackage(Fixture("all.exe"), dir.path(), "", checksumOk, StopAtStep, "", "", "", 0, false, startSpec);
        SetExtractionStopCheck(nullptr);

        EXPECT_TRUE(checksumOk);
        EXPECT_EQ(startSpec, "");
        // A stop through the flag is reported as a user cancel, with no error box and a good
        // checksum.
        EXPECT_TRUE(ExtractionCancelledByUser());
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
        EXPECT_EQ(CountEntries(dir.path()), c.filesLeft);
        EXPECT_FALSE(FileExists(dir / c.putBack)) << "the record being written was not put back";
        EXPECT_FALSE(FileExists(dir / "rawlarge.bin")) << "written after the stop";
    }
    // Without the flag the same package extracts whole.
    TempDir dir("unpack");
    g_stop = false;
    // ExtractionCancelledByUser is reset by the next extraction.
    Extract(Fixture("all.exe"), dir.path());
    EXPECT_FALSE(ExtractionCancelledByUser());
    EXPECT_EQ(CountEntries(dir.path()), 16);
}

} // namespace

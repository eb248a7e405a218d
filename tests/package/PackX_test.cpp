// The package reader against packages written by the independent test writer
// (tests/tools/packwriter.py, run by the PackX_fixtures recipe before this program), and the pure
// byte-format routines by tables.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "DebugCapture.h"
#include "KSUB.h"
#include "PackX.h"
#include "SLangId.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace std::string_literals;
using testing_support::DebugCapture;
using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

const std::string FixtureDir = TEST_BUILD_DIR "\\fixtures\\PackX\\";

std::string Fixture(const std::string& name)
{
    return FixtureDir + name;
}

// What the writer recorded about what it wrote.
std::string FactText(const std::string& section, const char* key)
{
    char buf[1024] = {};
    GetPrivateProfileStringA(section.c_str(), key, "", buf, sizeof buf, Fixture("facts.ini").c_str());
    EXPECT_NE(buf[0], '\0') << section << " " << key << ": no such fact";
    return buf;
}

int64_t Fact(const std::string& section, const char* key)
{
    return _strtoi64(FactText(section, key).c_str(), nullptr, 10);
}

// The plain tokens that the recipe scrambled into the packages.
const std::string UpdateToken = "Secret-Token\xE9 42";
const std::string SetupToken = "WebTok|7";

void ExpectNoPackage(const TGFileInfo& info, const std::string& name)
{
    SCOPED_TRACE(name);
    const PackageTrailer& h = info.Header;
    EXPECT_NE(h.Magic, kPackageMagic);
    EXPECT_EQ(h.DataOffset, 0u);
    EXPECT_EQ(h.FilesCount, 0u);
    EXPECT_EQ(h.Checksum, 0u);
    EXPECT_EQ(h.SpaceNeeded[0], 0u);
    EXPECT_EQ(h.Flags, 0u);
    EXPECT_EQ(h.IsWebSetup | h.ConfirmDownload | h.HasAUAgent | h.IsAUAgent, 0);
    EXPECT_TRUE(info.LangTexts.empty());
    EXPECT_TRUE(info.UpdateInfo.empty());
    EXPECT_TRUE(info.WebSetupInfo.empty());
    EXPECT_FALSE(info.GetIsAUAgent());
    EXPECT_EQ(info.GetAgentExeName(), "");
    EXPECT_EQ(info.GetInfoFileName(), "");
    EXPECT_DOUBLE_EQ(info.GetSpaceNeeded("C:\\"), 0.0);
}

// ---- Packages written for the built stub ----

TEST(PackXPackage, AppendedToTheBuiltStub)
{
    ASSERT_TRUE(IsPEFile(TEST_STUB_EXE, INVALID_HANDLE_VALUE));
    const TGFileInfo info(Fixture("pkg_main.exe"));
    const PackageTrailer& h = info.Header;
    EXPECT_EQ(h.Magic, kPackageMagic);
    EXPECT_EQ(h.Version, 1u);
    EXPECT_EQ(h.InfoCount, 3u);
    EXPECT_EQ(h.Reserved2, 0x0201u);
    EXPECT_EQ(h.DataOffset, Fact("pkg_main.exe", "first_file_offset"));
    EXPECT_EQ(h.FilesCount, 6u);
    EXPECT_EQ(h.Checksum, kChecksumPassValue);  // the stub alone is far above 51200 bytes
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(h.Reserved20[i], 0xA0 + i);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(h.SpaceNeeded[i], 1000u + i);
    EXPECT_EQ(h.Reserved64, 0x5Au);
    EXPECT_EQ(h.Flags, kPackFlagTempNote | kPackFlagBusyBar | kPackFlagFileLog);
    EXPECT_EQ(h.TrailerLength, 74u);

    EXPECT_TRUE(info.GetTempNoteFlag());
    EXPECT_FALSE(info.GetSpanCD());
    EXPECT_TRUE(info.GetShowBusyBar());
    EXPECT_TRUE(info.GetFileLogOn());
    EXPECT_TRUE(info.GetIsWebSetup());
    EXPECT_FALSE(info.GetConfirmDownload());
    EXPECT_TRUE(info.GetHasAUAgent());  // stored as 7
    EXPECT_FALSE(info.GetIsAUAgent());

    EXPECT_EQ(info.GetInfoBaseURL(), "http://updates.example/app/");
    EXPECT_EQ(info.GetInfoFileName(), "prog.setup.info");
    EXPECT_EQ(info.GetOriginalFileName(), "prog.original");
    EXPECT_EQ(info.GetAgentExeName(), "AgentX.exe");
    EXPECT_TRUE(info.GetSilentFlag());
    EXPECT_EQ(info.GetUpdateToken(false), FactText("tokens", "update"));
    EXPECT_EQ(info.GetUpdateToken(true), UpdateToken);

    EXPECT_EQ(info.GetSetupSourceURL(), "http://setup.example/files/");
    EXPECT_EQ(info.GetSetupFileName(), "RealSetup.exe");
    EXPECT_EQ(info.GetSetupFileSize(), "15728640");
    EXPECT_TRUE(info.GetNoLocalCopy());
    EXPECT_EQ(info.GetSetupToken(false), FactText("tokens", "setup"));
    EXPECT_EQ(info.GetSetupToken(true), SetupToken);
}

TEST(PackXPackage, TrailerBytesAsWritten)
{
    const std::string image = ReadBytes(Fixture("pkg_main.exe"));
    ASSERT_GT(image.size(), 74u);
    const std::string last = image.substr(image.size() - 74);
    PackageTrailer t{};
    ReadPackageTrailer(Fixture("pkg_main.exe"), INVALID_HANDLE_VALUE, t);
    EXPECT_EQ(TrailerToBytes(t), last);
    EXPECT_EQ(TrailerToBytes(ParseTrailerBytes(last)), last);
    // ReadPackageTrailer leaves DataOffset as stored, at the first info string.
    EXPECT_EQ(t.DataOffset, Fact("pkg_main.exe", "data_offset"));
    EXPECT_EQ(GetStoredSizeFromImage(image), Fact("pkg_main.exe", "stored_size"));
    EXPECT_EQ(GetStoredSizeFromImage(image), static_cast<int64_t>(image.size()));
    // The same through an open handle, which stays open and usable.
    HANDLE file = CreateFileA(Fixture("pkg_main.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(IsPEFile("", file));
    EXPECT_EQ(ReadStoredSize(file), Fact("pkg_main.exe", "stored_size"));
    PackageTrailer viaHandle{};
    ReadPackageTrailer("", file, viaHandle);
    EXPECT_EQ(TrailerToBytes(viaHandle), last);
    EXPECT_EQ(GetFileSize(file, nullptr), image.size());
    CloseHandle(file);
}

// The same package read from different ends: after appended bytes, from the real end, and with
// trailers longer and shorter than 74 bytes.
TEST(PackXPackage, SamePackageFromDifferentEnds)
{
    const TGFileInfo base(Fixture("pkg_main.exe"));
    for (const char* name : {"pkg_tail.exe", "pkg_stored0.exe", "pkg_trailer80.exe"}) {
        SCOPED_TRACE(name);
        const TGFileInfo info(Fixture(name));
        EXPECT_EQ(info.Header.Magic, kPackageMagic);
        EXPECT_EQ(TrailerToBytes(info.Header), TrailerToBytes(base.Header));
        EXPECT_EQ(info.LangTexts, base.LangTexts);
        EXPECT_EQ(info.UpdateInfo, base.UpdateInfo);
        EXPECT_EQ(info.WebSetupInfo, base.WebSetupInfo);
        EXPECT_EQ(info.Header.DataOffset, Fact(name, "first_file_offset"));
    }
    {
        const int64_t size = Fact("pkg_tail.exe", "size");
        EXPECT_GT(size, Fact("pkg_tail.exe", "stored_size"));
        EXPECT_EQ(Fact("pkg_stored0.exe", "stored_size"), 0);
    }
    // A 60-byte trailer gives its first 56 bytes; everything after them reads as zero.
    const TGFileInfo shortTrailer(Fixture("pkg_trailer60.exe"));
    const PackageTrailer& h = shortTrailer.Header;
    EXPECT_EQ(h.Magic, kPackageMagic);
    EXPECT_EQ(h.TrailerLength, 60u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(h.SpaceNeeded[i], 1000u + i);
    EXPECT_EQ(h.SpaceNeeded[7], 0u);
    EXPECT_EQ(h.SpaceNeeded[8], 0u);
    EXPECT_EQ(h.Flags, 0u);
    EXPECT_EQ(h.HasAUAgent, 0u);
    EXPECT_EQ(shortTrailer.UpdateInfo, base.UpdateInfo);
}

TEST(PackXPackage, InfoStringCount)
{
    // A stored 0 reads as 2.
    const TGFileInfo zero(Fixture("pkg_info0.exe"));
    EXPECT_EQ(zero.Header.InfoCount, 2u);
    EXPECT_EQ(zero.GetInfoFileName(), "prog.setup.info");
    EXPECT_EQ(zero.WebSetupInfo, "");
    EXPECT_EQ(zero.Header.DataOffset, Fact("pkg_info0.exe", "first_file_offset"));
    // Three records written, two announced: the third is a file record as far as readers know.
    const TGFileInfo two(Fixture("pkg_info2of3.exe"));
    EXPECT_EQ(two.Header.InfoCount, 2u);
    EXPECT_EQ(two.WebSetupInfo, "");
    EXPECT_EQ(two.GetSetupFileName(), "");
    EXPECT_FALSE(two.GetNoLocalCopy());
    EXPECT_LT(two.Header.DataOffset, Fact("pkg_info2of3.exe", "first_file_offset"));
    // Info strings that end exactly where the trailer starts.
    const TGFileInfo exact(Fixture("info_to_trailer.exe"));
    EXPECT_EQ(exact.Header.Magic, kPackageMagic);
    EXPECT_EQ(exact.GetInfoFileName(), "i.info");
    EXPECT_EQ(exact.Header.DataOffset, Fact("info_to_trailer.exe", "trailer_offset"));
}

TEST(PackXPackage, FlagsAndBytesOneAtATime)
{
    bool (*const headerGetters[])(const PackageTrailer&) = {
        GetHeaderTempNote, GetHeaderMoreVolumes, GetHeaderSpanCD, GetHeaderBusyBar, GetHeaderFileLog};
    for (int bit = 0; bit < 5; ++bit) {
        const std::string name = "flag_" + std::to_string(bit) + ".exe";
        SCOPED_TRACE(name);
        const TGFileInfo info(Fixture(name));
        ASSERT_EQ(info.Header.Magic, kPackageMagic);
        for (int other = 0; other < 5; ++other)
            EXPECT_EQ(headerGetters[other](info.Header), other == bit) << other;
        EXPECT_EQ(info.GetTempNoteFlag(), bit == 0);
        EXPECT_EQ(info.GetSpanCD(), bit == 2);
        EXPECT_EQ(info.GetShowBusyBar(), bit == 3);
        EXPECT_EQ(info.GetFileLogOn(), bit == 4);
    }
    const struct {
        const char* name;
        int set;
    } bytes[] = {{"byte_is_web_setup.exe", 0}, {"byte_confirm_download.exe", 1},
                 {"byte_has_au_agent.exe", 2}, {"byte_is_au_agent.exe", 3}};
    for (const auto& b : bytes) {
        SCOPED_TRACE(b.name);
        const TGFileInfo info(Fixture(b.name));
        const bool values[] = {info.GetIsWebSetup(), info.GetConfirmDownload(), info.GetHasAUAgent(),
                               info.GetIsAUAgent()};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], i == b.set) << i;
        EXPECT_EQ(info.Header.Flags, 0u);
    }
}

TEST(PackXPackage, FurtherVolume)
{
    const TGFileInfo first(Fixture("vol.exe.001"));
    EXPECT_TRUE(GetHeaderMoreVolumes(first.Header));
    EXPECT_TRUE(IsPEFile(Fixture("vol.exe.001"), INVALID_HANDLE_VALUE));
    PackageTrailer second{};
    ReadPackageTrailer(Fixture("vol.exe.002"), INVALID_HANDLE_VALUE, second);
    EXPECT_FALSE(IsPEFile(Fixture("vol.exe.002"), INVALID_HANDLE_VALUE));
    EXPECT_EQ(second.Magic, kPackageMagic);
    EXPECT_EQ(second.DataOffset, 0u);
    EXPECT_FALSE(GetHeaderMoreVolumes(second));
    EXPECT_EQ(second.Checksum, ComputePackageChecksum(Fixture("vol.exe.002"), second.TrailerLength));
}

TEST(PackXPackage, WrittenByTheCommandLine)
{
    const TGFileInfo info(Fixture("cli_setup.exe"));
    EXPECT_EQ(info.Header.Magic, kPackageMagic);
    EXPECT_TRUE(info.GetIsAUAgent());
    EXPECT_TRUE(info.GetShowBusyBar());
    EXPECT_EQ(info.Header.FilesCount, 1u);
    EXPECT_EQ(info.GetInfoFileName(), "cli.info");
    EXPECT_EQ(info.GetUpdateToken(true), "CliToken");
}

// ---- Damaged files: each reads as no package ----

TEST(PackXDamaged, NothingUntrustedIsUsed)
{
    const char* const names[] = {
        "bad_len3.exe",          // trailer length below 4
        "bad_len0.exe",
        "bad_len_huge.exe",      // trailer length far beyond the file
        "bad_len_beyond.exe",    // one byte more than the file
        "bad_stored_beyond.exe", // stored package size one byte beyond the real size
        "bad_stored_negative.exe",
        "bad_magic.exe",
        "bad_info_negative.exe", // an info string of length -5
        "bad_info_past.exe",     // an info string running past the trailer
        "bad_info_huge.exe",     // an info string of almost 2 GiB
        "bad_info_third_missing.exe",
        "bad_data_offset.exe",   // data area beyond the trailer
        "tiny3.bin",
        "empty.bin",
        "no such file.exe",
    };
    // The lengths are checked before anything is allocated or read: no failed allocation or read
    // has to be caught (it would be reported as an exception line).
    DebugCapture viewer;
    for (const char* name : names)
        ExpectNoPackage(TGFileInfo(Fixture(name)), name);
    // The built stub has no package of its own.
    ExpectNoPackage(TGFileInfo(TEST_STUB_EXE), "stub");
    EXPECT_EQ(viewer.Text(), "");
}

TEST(PackXDamaged, TrailerOutsideTheFileIsNotRead)
{
    for (const char* name : {"bad_len3.exe", "bad_len_huge.exe", "bad_stored_beyond.exe", "tiny3.bin"}) {
        PackageTrailer t{};
        t.Magic = 77;
        ReadPackageTrailer(Fixture(name), INVALID_HANDLE_VALUE, t);
        EXPECT_EQ(TrailerToBytes(t), std::string(74, '\0')) << name;
    }
    // A wrong magic value is still a trailer that was read.
    PackageTrailer t{};
    ReadPackageTrailer(Fixture("bad_magic.exe"), INVALID_HANDLE_VALUE, t);
    EXPECT_EQ(t.Magic, kPackageMagic + 1);
    EXPECT_EQ(t.TrailerLength, 74u);
}

// ---- Checksums: the reader's sum against the writer's ----

TEST(PackXChecksum, AgreesWithTheWriter)
{
    const char* const names[] = {
        "ck_pe_51200.exe",         // program file with stored size, exactly at the limit
        "ck_pe_51201.exe",         // one byte above: 1234
        "ck_plain_51200.bin",      // no program file, no stored size
        "ck_plain_51201.bin",
        "ck_pe_stored0_12288.exe", // program file read from its real end, whole 4096-byte blocks
        "ck_pe_tail.exe",          // bytes appended after the stored size
        "ck_plain_5003.bin",       // a partial last dword
        "ck_plain_4170.bin",
        "ck_trailer80.bin",        // an 80-byte trailer, summed with the 74 bytes the reader knows
        "vol.exe.001",
        "pkg_main.exe",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        PackageTrailer t{};
        ReadPackageTrailer(Fixture(name), INVALID_HANDLE_VALUE, t);
        ASSERT_EQ(t.Magic, kPackageMagic);
        const uint32_t sum = ComputePackageChecksum(Fixture(name), t.TrailerLength);
        EXPECT_EQ(sum, t.Checksum);
        EXPECT_EQ(sum, static_cast<uint32_t>(Fact(name, "computed_checksum")));
        EXPECT_EQ(sum == kChecksumPassValue, Fact(name, "size") > 51200);
        EXPECT_EQ(PackageChecksumOfImage(ReadBytes(Fixture(name)), t.TrailerLength), sum);
    }
    EXPECT_EQ(ComputePackageChecksum(Fixture("no such file.bin"), 74), 0u);
}

TEST(PackXChecksum, DependsOnTheBytesCounted)
{
    std::string image = ReadBytes(Fixture("ck_pe_51200.exe"));
    const uint32_t sum = PackageChecksumOfImage(image, 74);
    std::string changed = image;
    changed[600] ^= 1;  // inside the data
    EXPECT_NE(PackageChecksumOfImage(changed, 74), sum);
    changed = image;
    changed[100] ^= 1;  // inside the first 512 bytes, skipped when a size is stored
    EXPECT_EQ(PackageChecksumOfImage(changed, 74), sum);
    changed = image;
    changed[changed.size() - 74 - 1] ^= 1;  // the last 8 bytes before the trailer
    EXPECT_EQ(PackageChecksumOfImage(changed, 74), sum);
    changed[changed.size() - 74 - 9] ^= 1;  // the dword just before them counts
    EXPECT_NE(PackageChecksumOfImage(changed, 74), sum);
    changed = image;
    changed[changed.size() - 20] ^= 1;  // the trailer itself
    EXPECT_EQ(PackageChecksumOfImage(changed, 74), sum);
}

// ---- Cluster sizes ----

TEST(PackXSpace, SpaceNeededForTheRealClusterSize)
{
    const TGFileInfo info(Fixture("pkg_main.exe"));
    TempDir dir("packx");
    const DWORD cluster = GetClusterSize(dir.path());
    ASSERT_GT(cluster, 0u) << dir.path();
    int index = 0;
    for (int i = 1; i <= 8; ++i)
        if ((DWORD(256) << i) <= cluster)
            index = i;
    EXPECT_DOUBLE_EQ(info.GetSpaceNeeded(dir.path()), 1000.0 + index) << "cluster " << cluster;
    // A drive whose query fails: the exact figure.
    EXPECT_EQ(GetClusterSize("1:\\nowhere"), 0u);
    EXPECT_DOUBLE_EQ(info.GetSpaceNeeded("1:\\nowhere"), 1000.0);
}

// ---- Language tables ----

TEST(PackXLanguage, SectionChoice)
{
    const std::string several = TGFileInfo(Fixture("pkg_main.exe")).LangTexts;
    const std::string one = TGFileInfo(Fixture("lang_one.exe")).LangTexts;
    const std::string none = TGFileInfo(Fixture("lang_none.exe")).LangTexts;
    const std::string noEnglish = TGFileInfo(Fixture("lang_nomatch.exe")).LangTexts;
    ASSERT_EQ(SUB::Count(several), 3);
    EXPECT_EQ(none, "\x02");
    const struct {
        const char* name;
        const std::string& table;
        const char* language;
        const char* expectedItem0;  // nullptr: no section ("*")
    } cases[] = {
        {"system language found", several, "GERMAN", "GERMAN"},
        {"padded name matches", several, "ENGLISH", "  english "},
        {"unknown language falls back to English", several, "KLINGON", "  english "},
        {"empty language name", several, "", "  english "},
        {"single section whatever its name", one, "ENGLISH", "KLINGON"},
        {"no sections", none, "ENGLISH", nullptr},
        {"neither the language nor English", noEnglish, "SPANISH", nullptr},
        {"but the language itself", noEnglish, "FRENCH", "FRENCH"},
    };
    for (const auto& c : cases) {
        const std::string section = ChooseLanguageSection(c.table, c.language);
        if (c.expectedItem0)
            EXPECT_EQ(SUB::GetItem(section, 0, "?"), c.expectedItem0) << c.name;
        else
            EXPECT_EQ(section, "*") << c.name;
    }
}

// The section is chosen once per process, by the first description asked; everything that depends
// on that order stays in this one test.
TEST(PackXLanguage, TextsOfTheChosenSection)
{
    ASSERT_EQ(GetSystemLanguageName(), "ENGLISH");
    const TGFileInfo info(Fixture("pkg_main.exe"));
    EXPECT_EQ(info.GetLangText("s1", "d"), "Hello");
    EXPECT_EQ(info.GetLangText("S2", "d"), "Second");
    EXPECT_EQ(info.GetLangText("s2", "d"), "Second");   // keys ignore case
    EXPECT_EQ(info.GetLangText("empty", "d"), "");      // present but empty: not the default
    EXPECT_EQ(info.GetLangText("spaced", "d"), "v");    // blanks before "=" are dropped
    EXPECT_EQ(info.GetLangText("missing", "d"), "d");
    EXPECT_EQ(info.GetCharset(), 238);
    EXPECT_EQ(info.GetFontSize(), 8);  // "9pt" is no number
    EXPECT_EQ(info.GetFontName(), "Arial");
    EXPECT_EQ(info.GetLangText("BtnText", "d"), "|&OK|&Cancel|");  // a list inside a section
    // A later description with another table still answers from the first one's section.
    const TGFileInfo other(Fixture("lang_one.exe"));
    EXPECT_EQ(other.GetLangText("s1", "d"), "Hello");
    const TGFileInfo empty(Fixture("no such file.exe"));
    EXPECT_EQ(empty.GetLangText("s1", "d"), "Hello");
}

// ---- Tokens ----

// Scrambled forms made by the independent encoder (packwriter.py token ... --seed 7, with the
// filler counts given).
TEST(PackXToken, WellFormedTokens)
{
    const struct {
        const char* name;
        std::string scrambled;
        std::string token;
    } cases[] = {
        {"plain", "sgwswsddxbttsvsttssvtuugvuvsuvghfv", "SECRET-42"},
        {"empty token", "sgwswsddxbuvsgfv", ""},
        {"no filler before", "sgwjwkkbgefv", "x"},
        {"no filler at all", "sgwjwkskssstucfv", "ABC"},
        {"long filler",
         "sgubxhddxbuvvjgexgjgxtufehewutkeuhecxhviksxidexckkxxsuiuewscvfigtfvujjghvkujxhjcchedfjkujijebh"
         "bbgcickitfkfuciccgfibvituvvfewtufisgcdexxuuxfjfhgtchbcutxgfv",
         "tok"},
        {"NUL and high bytes", "sgwswsddxbbcwjcikfuvekfv", "\xE9\x00\xFF|"s},
        {"counts that leave exactly nothing", "sgwswbddxbttsvsttssvtuuvvcfv", ""},
    };
    for (const auto& c : cases) {
        std::string token = "junk";
        EXPECT_TRUE(TryDescrambleToken(c.scrambled, token)) << c.name;
        EXPECT_EQ(token, c.token) << c.name;
        EXPECT_EQ(DescrambleToken(c.scrambled), c.token) << c.name;
    }
}

TEST(PackXToken, MalformedTokensNeverCompareEqual)
{
    const struct {
        const char* name;
        std::string scrambled;
    } cases[] = {
        {"empty", ""},
        {"one pair", "bb"},
        {"four bytes", "bbbbbbbb"},
        {"check byte spoilt", "sgwswsddxbttsvsttssvtuuvvufv"},
        {"one character changed", "sgwswsddxbttsvsttssvtuugvuvsuvghfw"},
        {"one character dropped", "sgwswsddxbttsvsttssvtuugvuvsuvghf"},
        {"filler before beyond the end", "sgdbwsddxbttsvsttssvtuuvccfv"},
        {"filler after beyond the end", "sgwswcddxbttsvsttssvtuuvvdfv"},
        {"not scrambled at all", "SECRET-42"},
        {"upper case: shifts to no hex digit", "SGWSWSDDXBTTSVSTTSSVTUUGVUVSUVGHFV"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        std::string token;
        EXPECT_FALSE(TryDescrambleToken(c.scrambled, token)) << c.name;
        const std::string a = DescrambleToken(c.scrambled);
        const std::string b = DescrambleToken(c.scrambled);
        EXPECT_NE(a, b) << c.name;
        EXPECT_TRUE(seen.insert(a).second && seen.insert(b).second) << c.name;
        EXPECT_NE(a.find('\x01'), std::string::npos) << c.name;
        EXPECT_LT(TextToInt64Def(a.substr(0, a.find('\x01')), -1), 99999) << c.name;
    }
    // Empty descriptions (a fetched file that holds no package) never share a token either.
    const TGFileInfo none1(Fixture("no such file.exe"));
    const TGFileInfo none2(Fixture("bad_magic.exe"));
    EXPECT_NE(none1.GetSetupToken(true), none2.GetSetupToken(true));
    EXPECT_NE(none1.GetUpdateToken(true), none1.GetUpdateToken(true));
    EXPECT_NE(none1.GetUpdateToken(true), "");
}

// ---- Announcement records ----

TEST(PackXInform, SplitsAnnouncementFiles)
{
    std::string token, rest;
    ParseInformRecord(ReadBytes(Fixture("inform_ok.bin")), token, rest);
    EXPECT_EQ(token, UpdateToken);
    EXPECT_EQ(rest, ReadBytes(Fixture("inform_ok.rest")));

    // An unscrambled file is split the same way.
    ParseInformRecord(ReadBytes(Fixture("inform_plain.bin")), token, rest);
    EXPECT_EQ(token, "PlainTok");
    EXPECT_EQ(rest, "plain rest");

    std::string token2;
    ParseInformRecord(ReadBytes(Fixture("inform_badtoken.bin")), token, rest);
    ParseInformRecord(ReadBytes(Fixture("inform_badtoken.bin")), token2, rest);
    EXPECT_NE(token, token2);
    EXPECT_EQ(rest, "text");

    const struct {
        const char* text;
        const char* rest;
    } shapes[] = {
        {"", ""},
        {"no bars", ""},
        {"a|tok", ""},
        {"a|tok|f", ""},
        {"a|tok|f|g", ""},
        {"a|tok|f|g|", ""},
        {"a|tok|f|g|r|s", "r|s"},
    };
    for (const auto& s : shapes) {
        ParseInformRecord(s.text, token, rest);
        EXPECT_EQ(rest, s.rest) << s.text;
        EXPECT_NE(token.find('\x01'), std::string::npos) << s.text;
    }
}

TEST(PackXInform, LongTextScrambledByTheWriter)
{
    EXPECT_EQ(ScrambleText(ReadBytes(Fixture("scramble_long.bin")), false, false),
              ReadBytes(Fixture("scramble_long.plain")));
    EXPECT_EQ(ScrambleTextKeyed(ReadBytes(Fixture("scramble_long.plain")), true, false, 77),
              ReadBytes(Fixture("scramble_long.bin")));
}

// ---- Byte-format arithmetic ----

TEST(PackXFormat, LogicalEnd)
{
    const struct {
        int64_t fileSize;
        bool program;
        int64_t stored;
        int64_t expected;
    } cases[] = {
        {1000, false, 0, 1000},
        {1000, false, 500, 1000},  // only program files store a size
        {1000, true, 0, 1000},
        {1000, true, 500, 500},
        {1000, true, 1000, 1000},
        {1000, true, 1001, -1},
        {1000, true, INT64_MIN, -1},
        {1000, true, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageLogicalEnd(c.fileSize, c.program, c.stored), c.expected)
            << c.fileSize << " " << c.program << " " << c.stored;
}

TEST(PackXFormat, LocateTrailer)
{
    const struct {
        int64_t end;
        uint32_t length;
        bool ok;
        int64_t start;
        int readLength;
    } cases[] = {
        {1000, 74, true, 926, 74},
        {1000, 80, true, 920, 74},
        {1000, 60, true, 940, 60},
        {1000, 4, true, 996, 4},
        {1000, 3, false, 0, 0},
        {1000, 0, false, 0, 0},
        {1000, 1000, true, 0, 74},
        {1000, 1001, false, 0, 0},
        {1000, 0xFFFFFFFF, false, 0, 0},
        {0, 74, false, 0, 0},
    };
    for (const auto& c : cases) {
        int64_t start = -5;
        int readLength = -5;
        EXPECT_EQ(LocateTrailer(c.end, c.length, start, readLength), c.ok) << c.end << " " << c.length;
        if (c.ok) {
            EXPECT_EQ(start, c.start) << c.length;
            EXPECT_EQ(readLength, c.readLength) << c.length;
        }
    }
}

TEST(PackXFormat, ShortInputs)
{
    EXPECT_EQ(GetStoredSizeFromImage(std::string(0xFF, 'x')), 0);
    std::string image(0x100, '\0');
    image[0xF8] = 1;
    image[0xFC] = 2;
    EXPECT_EQ(GetStoredSizeFromImage(image), (int64_t(1) << 32) + 2);
    EXPECT_FALSE(IsPEImage("MZ"));
    std::string pe(0x102, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x100] = 'P';
    pe[0x101] = 'E';
    EXPECT_TRUE(IsPEImage(pe));
    pe[0x101] = 'X';
    EXPECT_FALSE(IsPEImage(pe));
    const PackageTrailer t = ParseTrailerBytes("\x01\x03");
    EXPECT_EQ(t.Version, 1u);
    EXPECT_EQ(t.InfoCount, 3u);
    EXPECT_EQ(t.Magic, 0u);
    EXPECT_FALSE(IsPEFile(Fixture("tiny3.bin"), INVALID_HANDLE_VALUE));
    EXPECT_FALSE(IsPEFile(Fixture("no such file.exe"), INVALID_HANDLE_VALUE));
    EXPECT_FALSE(IsPEFile("", INVALID_HANDLE_VALUE));
}

} // namespace

// The settings file and the update information file beside the program: their names from the running
// package, every getter's default, key and type, whole files of odd forms, and the writers. Real INI
// files in this test program's own folder, named by fixture packages of the package writer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "StubSettingsTestSupport.h"
#include "StubSettings.h"
#include "TestSupport.h"
#include "Utils.h"

using stub_settings_test::FolderEntries;
using stub_settings_test::ProgramFolder;
using stub_settings_test::ReadAllSections;
using stub_settings_test::RunningPackage;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

namespace {

// The package whose files most tests read and write: SsSettings.original and SsSettings.Update.INFO.
constexpr char kSettingsPackage[] = "updates_SsSettings_Update_INFO.exe";

// A getter with its result as text, so that one table holds numbers, flags and texts.
using Getter = std::function<std::string()>;

// Wraps a getter that returns a number or a flag so that it yields text through std::to_string. A
// bool is promoted to int, so flags read "0" or "1", which is the form the default and full
// columns of the key tables use.
template <typename T>
Getter AsText(T (*getter)())
{
    return [getter] { return std::to_string(getter()); };
}

// Text getters are wrapped into the std::function as they are. This non-template overload is an
// exact match, so it is chosen over the template, whose body could not compile for std::string
// because std::to_string has no overload taking a string.
Getter AsText(std::string (*getter)())
{
    return getter;
}

std::string ReadOriginalKey(const std::string& key)
{
    return ReadIniString(GetOriginalFilePath(), "OriginalSetup", key, "<none>");
}

// Each fixture package name maps to the two file paths expected in the program folder. For
// example, "a_b_c_Product_Update_INFO.exe" still gives "Product.original" and
// "Product.Update.INFO". An empty expectation means the getter must return an empty string rather
// than a path.
TEST(StubSettings, FileNamesComeFromTheInformationFileName)
{
    const std::string dir = ProgramFolder();
    struct Case {
        const char* fixture;  // empty: no package
        std::string original, info;
    } const cases[] = {
        {"Product_Update_INFO.exe", dir + "Product.original", dir + "Product.Update.INFO"},
        {"Product_INFO.exe", dir + "Product.original", dir + "Product.INFO"},
        {"updates_SsSettings_Update_INFO.exe", dir + "SsSettings.original", dir + "SsSettings.Update.INFO"},
        {"a_b_c_Product_Update_INFO.exe", dir + "Product.original", dir + "Product.Update.INFO"},
        {"Product.exe", dir + "Product.original", dir + "Product"},
        {"Product__INFO.exe", dir + "Product.original", dir + "Product..INFO"},
        {"stub_agent.exe", dir + "SsAgent.original", dir + "SsAgent.Update.INFO"},
        // No base name: no settings file, where ".original" would stand in the program's folder.
        {"_INFO.exe", "", dir + ".INFO"},
        {"updates_.exe", "", ""},
        {"empty.exe", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The package is switched for this iteration only, and both getters are read while it is
        // held. The fixture name is streamed into each expectation so that a failure names its
        // case.
        const RunningPackage package(c.fixture);
        EXPECT_EQ(GetOriginalFilePath(), c.original) << c.fixture;
        EXPECT_EQ(GetInfoFilePath(), c.info) << c.fixture;
    }
}

TEST(StubSettings, WithoutSettingsFileGettersGiveDefaultsAndWritersWriteNothing)
{
    const std::string dir = ProgramFolder();
    // This is the path a settings-file name with no base would give; the cases below expect no
    // file there.
    const std::string unnamed = dir + ".original";
    for (const char* fixture : {"_INFO.exe", "updates_.exe", "empty.exe", ""}) {
        const RunningPackage package(fixture);
        // Removed before the folder snapshot so that a file left by an earlier case does not hide
        // one that the setters create.
        DeleteFileA(unnamed.c_str());
        // The setters below must leave the folder listing exactly as it was: they must not create
        // a settings file and must not leave a copy.
        const auto before = FolderEntries(dir);
        SetProbeSecondsInterval(5);
        SetReAskSecondsInterval(6);
        SetProbeSecondsLast(7);
        SetReAskSecondsLast(8);
        SetVersionOriginal(9);
        SetStampOriginal(10);
        EXPECT_EQ(FolderEntries(dir), before) << fixture;

        // A file of the name the unchecked rule would give is not read either.
        ASSERT_TRUE(WriteBytes(unnamed, "[OriginalSetup]\r\nVersionOriginal=5\r\n[MsgBox]\r\nFontName=Arial\r\n"));
        // The file at the unnamed path holds 5 and Arial, but the getters must still return their
        // defaults of 0 and "Tahoma".
        EXPECT_EQ(GetVersionOriginal(), 0) << fixture;
        EXPECT_EQ(GetMsgBoxFontName(), "Tahoma") << fixture;
        // Deleted again so that the next fixture, and later tests, start without this file.
        DeleteFileA(unnamed.c_str());
    }
}

// Every getter with its default, and the value that the full files below give it.
struct KeyCase {
    const char* name;
    Getter get;
    std::string def, full;
};

// One entry for each settings getter. "Stamp" is read by GetStampOriginal. The full value of "s34"
// equals its default because kFullSettings stores it empty, while "s3" is given a value.
std::vector<KeyCase> SettingsKeys()
{
    return {
        {"ProbeSecondsInterval", AsText(GetProbeSecondsInterval), "0", "3600"},
        {"ProbeSecondsLast", AsText(GetProbeSecondsLast), "0", "4102444800"},
        {"ReAskSecondsInterval", AsText(GetReAskSecondsInterval), "0", "86400"},
        {"ReAskSecondsLast", AsText(GetReAskSecondsLast), "0", "4102448400"},
        {"VersionOriginal", AsText(GetVersionOriginal), "0", "120"},
        {"Stamp", AsText(GetStampOriginal), "0", "77"},
        {"ProgramName", AsText(GetProgramNameOriginal), "", "Product Suite"},
        {"TargetDir", AsText(GetTargetDir), "", "C:\\Program Files\\Product"},
        {"SharedDir", AsText(GetSharedDir), "", "C:\\Common\\Product"},
        {"AuxiliaryDir", AsText(GetAuxiliaryDir), "", "C:\\Aux"},
        {"StartUpLink", AsText(GetStartUpLink), "", "C:\\Start\\Product.lnk"},
        {"CheckforNewUpdateLink", AsText(GetCheckforNewUpdateLink), "", "C:\\Start\\Check.lnk"},
        {"BtnText", AsText(GetMsgBoxBtnText), "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|", "|&Ja|&Nein|"},
        {"Error", AsText(GetMsgBoxError), "Error", "Fehler"},
        {"Confirm", AsText(GetMsgBoxConfirm), "Confirm", "Frage"},
        {"Attention", AsText(GetMsgBoxAttention), "Attention", "Achtung"},
        {"CharSet", AsText(GetMsgBoxCharSet), "0", "177"},
        {"FontName", AsText(GetMsgBoxFontName), "Tahoma", "Arial"},
        {"FontSize", AsText(GetMsgBoxFontSize), "8", "11"},
        {"s3", [] { return GetAutoUpdateText("s3", "File Download Aborted!"); }, "File Download Aborted!", "Abgebrochen"},
        {"s34", [] { return GetAutoUpdateText("s34", "New Version"); }, "New Version", "New Version"},
    };
}

// One entry for each getter of the update information file. AutoInformW and AutoInformH default to
// 360 rather than 0, and the full values of all the flags are 1.
std::vector<KeyCase> InfoKeys()
{
    return {
        {"DownloadURL_UPDATE", AsText(GetDownloadURL_UPDATE), "", "http://updates.example/app/"},
        {"NameOfUpdateFile", AsText(GetNameOfUpdateFile), "", "ProductUpdate.exe"},
        {"SizeOfUpdateFile", AsText(GetSizeOfUpdateFile), "0", "1048576"},
        {"RequestConfirmationBeforeDownload", AsText(GetRequestConfirmationBeforeDownload), "0", "1"},
        {"RequestConfirmationBeforeDownloadForce", AsText(GetRequestConfirmationBeforeDownloadForce), "0", "1"},
        {"RequestConfirmationBeforeInstall", AsText(GetRequestConfirmationBeforeInstall), "0", "1"},
        {"RequestConfirmationBeforeInstallForce", AsText(GetRequestConfirmationBeforeInstallForce), "0", "1"},
        {"BackgroundUpdate", AsText(GetBackgroundUpdate), "0", "1"},
        {"ShutDownMethod", AsText(GetShutDownMethod), "", "Using WM_CLOSE"},
        {"RestartProcess", AsText(GetRestartProcess), "0", "1"},
        {"InformFinish", AsText(GetInformFinish), "0", "1"},
        {"RunningProcess", AsText(GetRunningProcess), "", "<TargetDir>\\Product.exe"},
        {"ProgramName", AsText(GetProgramNameNew), "", "Product 2"},
        {"VersionNew", AsText(GetVersionNew), "0", "121"},
        {"Stamp", AsText(GetStampNew), "0", "78"},
        {"ValidVersions", AsText(GetValidVersions), "", "118,119,120"},
        {"RemoveStartUpShortcut", AsText(GetRemoveStartUpShortcut), "0", "1"},
        {"RemoveCheckForNewUpdateShortcut", AsText(GetRemoveCheckForNewUpdateShortcut), "0", "1"},
        {"AutoInform", AsText(GetAutoInform), "0", "1"},
        {"DownloadURL_INFORM", AsText(GetDownloadURL_INFORM), "", "http://news.example/"},
        {"NameOfInformFile", AsText(GetNameOfInformFile), "", "News.txt"},
        {"SizeOfInformFile", AsText(GetSizeOfInformFile), "0", "2048"},
        {"AutoInformW", AsText(GetAutoInformW), "360", "640"},
        {"AutoInformH", AsText(GetAutoInformH), "360", "480"},
    };
}

// Each value under its own key in its own section; [AutoUpdate] "s34" is empty (the default counts).
const char kFullSettings[] =
    "; settings of the installed product\r\n"
    "[OriginalSetup]\r\n"
    "ProbeSecondsInterval=3600\r\nProbeSecondsLast=4102444800\r\n__ProbeSecondsLast=01-JAN-2030 00:00:00\r\n"
    "ReAskSecondsInterval=86400\r\nReAskSecondsLast=4102448400\r\n__ReAskSecondsLast=01-JAN-2030 01:00:00\r\n"
    "VersionOriginal=120\r\nStamp=77\r\nProgramName=Product Suite\r\n"
    "; where it lives\r\n"
    "[Directories]\r\nTargetDir=C:\\Program Files\\Product\r\nSharedDir=C:\\Common\\Product\r\n"
    "AuxiliaryDir=C:\\Aux\r\n"
    "[UnInstall]\r\nStartUpLink=C:\\Start\\Product.lnk\r\nCheckforNewUpdateLink=C:\\Start\\Check.lnk\r\n"
    "[MsgBox]\r\nBtnText=|&Ja|&Nein|\r\nError=Fehler\r\nConfirm=Frage\r\nAttention=Achtung\r\nCharSet=177\r\n"
    "FontName=Arial\r\nFontSize=11\r\n"
    "[AutoUpdate]\r\ns3=Abgebrochen\r\ns34=\r\n"
    "[Other]\r\nVersionOriginal=1\r\nFontName=Courier\r\n";

// The update information file spreads its keys over three sections. "AutoInform" sits in
// [General], not in [AutoInform], so a getter reading the wrong section would get its default
// instead.
const char kFullInfo[] =
    "[NewSetup]\r\nDownloadURL_UPDATE=http://updates.example/app/\r\nNameOfUpdateFile=ProductUpdate.exe\r\n"
    "SizeOfUpdateFile=1048576\r\nRequestConfirmationBeforeDownload=1\r\n"
    "RequestConfirmationBeforeDownloadForce=1\r\nRequestConfirmationBeforeInstall=1\r\n"
    "RequestConfirmationBeforeInstallForce=1\r\nBackgroundUpdate=1\r\nShutDownMethod=Using WM_CLOSE\r\n"
    "RestartProcess=1\r\nInformFinish=1\r\nRunningProcess=<TargetDir>\\Product.exe\r\nProgramName=Product 2\r\n"
    "VersionNew=121\r\nStamp=78\r\nValidVersions=118,119,120\r\nRemoveStartUpShortcut=1\r\n"
    "RemoveCheckForNewUpdateShortcut=1\r\n"
    "[General]\r\nAutoInform=1\r\n"
    "[AutoInform]\r\nDownloadURL_INFORM=http://news.example/\r\nNameOfInformFile=News.txt\r\n"
    "SizeOfInformFile=2048\r\nAutoInformW=640\r\nAutoInformH=480\r\n";

// Three file layouts must each give every getter its default: no files at all, only a foreign
// section holding the same key names, and every key present but empty.
TEST(StubSettings, EveryGetterHasItsDefault)
{
    const RunningPackage package(kSettingsPackage);
    // No file; files without the sections; every section with every key empty.
    const auto emptyKeys = [](std::initializer_list<const char*> sections, const std::vector<KeyCase>& keys) {
        std::string text;
        for (const char* section : sections) {
            text += std::string("[") + section + "]\r\n";
            for (const KeyCase& k : keys)
                text += std::string(k.name) + "=\r\n";
        }
        return text;
    };
    // These strings stay alive for the whole test because the files table below keeps only their
    // c_str pointers.
    const std::string emptySettings =
        emptyKeys({"OriginalSetup", "Directories", "UnInstall", "MsgBox", "AutoUpdate"}, SettingsKeys());
    const std::string emptyInfo = emptyKeys({"NewSetup", "General", "AutoInform"}, InfoKeys());
    const struct {
        const char* name;
        // A null pointer leaves that file absent for the case.
        const char* settings;  // null: no file
        const char* info;
    } files[] = {
        {"no files", nullptr, nullptr},
        {"other sections only", "[Other]\r\nVersionOriginal=5\r\nFontName=Arial\r\n",
         "[Other]\r\nVersionNew=5\r\nAutoInformW=10\r\n"},
        {"empty values", emptySettings.c_str(), emptyInfo.c_str()},
    };
    for (const auto& f : files) {
        // Both files are deleted first, so each case starts from nothing and only the file texts
        // of that case are present.
        DeleteFileA(package.originalPath().c_str());
        DeleteFileA(package.infoPath().c_str());
        if (f.settings) {
            ASSERT_TRUE(WriteBytes(package.originalPath(), f.settings));
        }
        if (f.info) {
            ASSERT_TRUE(WriteBytes(package.infoPath(), f.info));
        }
        for (const KeyCase& k : SettingsKeys())
            EXPECT_EQ(k.get(), k.def) << f.name << ": " << k.name;
        for (const KeyCase& k : InfoKeys())
            EXPECT_EQ(k.get(), k.def) << f.name << ": " << k.name;
    }
}

// kFullSettings also has an [Other] section holding VersionOriginal=1 and FontName=Courier. A
// getter that reads the right key from the wrong section would return those values instead of 120
// and "Arial".
TEST(StubSettings, EveryGetterReadsItsOwnKey)
{
    const RunningPackage package(kSettingsPackage);
    ASSERT_TRUE(WriteBytes(package.originalPath(), kFullSettings));
    ASSERT_TRUE(WriteBytes(package.infoPath(), kFullInfo));
    for (const KeyCase& k : SettingsKeys())
        EXPECT_EQ(k.get(), k.full) << k.name;
    for (const KeyCase& k : InfoKeys())
        EXPECT_EQ(k.get(), k.full) << k.name;
}

// The same stored text is placed under a 64-bit key, two 32-bit keys, a text key and two flag
// keys, so that each row shows how every type reads one value.
TEST(StubSettings, StoredValuesByType)
{
    const RunningPackage package(kSettingsPackage);
    // Longer than the read buffer: the expected text is its first 32768 characters.
    const std::string longText(40000, '9');
    // A 32-bit key keeps the low 32 bits; one past the 64-bit limits is no number.
    struct Case {
        std::string stored;
        // The row values follow from the key's width. "4294967297" is 2^32 + 1, so a 32-bit key
        // keeps 1. "2147483648" becomes INT32_MIN. The low 32 bits of INT64_MAX are all ones,
        // giving -1, and those of INT64_MIN are all zero, giving 0.
        int64_t as64;
        int32_t as32;
        std::string asText;
        // A flag is true only when the text reads exactly "1" after the system has stripped quotes
        // and blanks; "01", "+7" and "yes" all count as false.
        bool asFlag;
    } const cases[] = {
        {"", 0, 0, "", false},
        {"   ", 0, 0, "", false},
        {"word", 0, 0, "word", false},
        {"12abc", 0, 0, "12abc", false},
        {"1.5", 0, 0, "1.5", false},
        {"-1", -1, -1, "-1", false},
        {"+7", 7, 7, "+7", false},
        {"1", 1, 1, "1", true},
        {"01", 1, 1, "01", false},
        {"yes", 0, 0, "yes", false},
        {"\"1\"", 1, 1, "1", true},  // the system strips the quotes
        {" 1 ", 1, 1, "1", true},    // and the blanks
        {"9223372036854775807", INT64_MAX, -1, "9223372036854775807", false},
        {"-9223372036854775808", INT64_MIN, 0, "-9223372036854775808", false},
        {"9223372036854775808", 0, 0, "9223372036854775808", false},
        {"-9223372036854775809", 0, 0, "-9223372036854775809", false},
        {"4294967297", 4294967297LL, 1, "4294967297", false},
        {"2147483648", 2147483648LL, INT32_MIN, "2147483648", false},
        {longText, 0, 0, longText.substr(0, 32768), false},  // cut by the system to the buffer
    };
    for (const Case& c : cases) {
        // The label shows at most 24 characters of the stored text, so the 40000-character row
        // stays readable in failure output.
        const std::string label = "stored \"" + c.stored.substr(0, 24) + "\"";
        // Both files are rewritten whole for each row, so no value from an earlier row can survive
        // into the next.
        ASSERT_TRUE(WriteBytes(package.originalPath(), "[OriginalSetup]\r\nProbeSecondsInterval=" + c.stored +
                                                           "\r\nVersionOriginal=" + c.stored +
                                                           "\r\nProgramName=" + c.stored + "\r\n"));
        ASSERT_TRUE(WriteBytes(package.infoPath(), "[NewSetup]\r\nRemoveStartUpShortcut=" + c.stored +
                                                       "\r\nSizeOfUpdateFile=" + c.stored +
                                                       "\r\n[General]\r\nAutoInform=" + c.stored + "\r\n"));
        EXPECT_EQ(GetProbeSecondsInterval(), c.as64) << label;
        EXPECT_EQ(GetVersionOriginal(), c.as32) << label;
        EXPECT_EQ(GetSizeOfUpdateFile(), c.as32) << label;
        EXPECT_EQ(GetProgramNameOriginal(), c.asText) << label;
        EXPECT_EQ(GetRemoveStartUpShortcut(), c.asFlag) << label;
        // "AutoInform" is a 64-bit number: 4294967297 is no announcement, 01 is.
        EXPECT_EQ(GetAutoInform(), c.as64 == 1) << label;
    }
}

TEST(StubSettings, OddFilesGiveWhatTheyHoldOrTheDefaults)
{
    const RunningPackage package(kSettingsPackage);
    // The text is widened into UTF-16 little-endian after the FF FE byte-order mark. Each byte
    // gets a zero high byte, so the non-ASCII byte becomes a code unit of the same value.
    const std::string utf16Text = "[OriginalSetup]\r\nVersionOriginal=9\r\nProgramName=Caf\xE9\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char ch : utf16Text) {
        utf16 += ch;
        utf16 += '\0';
    }
    // Each row gives the raw bytes of the settings file and the three values read back from it.
    // The binary rows are built with an explicit length so that their embedded zero bytes are
    // kept.
    struct Case {
        const char* name;
        std::string bytes;
        int32_t version;
        std::string programName;
        // The default of 8 is expected wherever the [MsgBox] key is missing, malformed or
        // unreachable. Only the UTF-8 row stores a readable FontSize, so only it gives 10.
        int32_t fontSize;
    } const cases[] = {
        {"empty file", "", 0, "", 8},
        {"binary garbage", std::string("\x00\x01\xFF\r\r[\x00]\x7F=\x80\r\x00\x00\xFE\xFF=\r\n", 20), 0, "", 8},
        {"garbage then settings",
         std::string("\x00\x01\xFF\r\r[\x00\r\n", 9) + "[OriginalSetup]\rVersionOriginal=4\rProgramName=P\r", 4, "P", 8},
        // The broken header starts no section: its keys fall to the one before.
        {"header without ]", "[OriginalSetup]\r\nVersionOriginal=3\r\n[MsgBox\r\nFontSize=12\r\n", 3, "", 8},
        {"section and key in other letter case", "[originalsetup]\r\nversionoriginal=5\r\nPROGRAMNAME=X\r\n", 5, "X", 8},
        {"key given twice", "[OriginalSetup]\r\nVersionOriginal=5\r\nVersionOriginal=6\r\n", 5, "", 8},
        {"malformed number", "[OriginalSetup]\r\nVersionOriginal=5x\r\n[MsgBox]\r\nFontSize=1e3\r\n", 0, "", 8},
        {"UTF-8 with byte-order mark",
         "\xEF\xBB\xBF[OriginalSetup]\r\nVersionOriginal=9\r\nProgramName=Caf\xC3\xA9\r\n[MsgBox]\r\nFontSize=10\r\n",
         9, "Caf\xE9", 10},
        {"UTF-16 with byte-order mark", utf16, 9, "Caf\xE9", 8},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(package.originalPath(), c.bytes));
        EXPECT_EQ(GetVersionOriginal(), c.version) << c.name;
        EXPECT_EQ(GetProgramNameOriginal(), c.programName) << c.name;
        EXPECT_EQ(GetMsgBoxFontSize(), c.fontSize) << c.name;
        // No row stores a readable FontName, so every file must leave the font name at its
        // default.
        EXPECT_EQ(GetMsgBoxFontName(), "Tahoma") << c.name;
    }
}

TEST(StubSettings, LastTimesWriteTheNumberAndTheDateAndKeepTheRest)
{
    struct Case {
        const char* key;
        void (*set)(int64_t);
        int64_t (*get)();
    } const cases[] = {
        {"ProbeSecondsLast", SetProbeSecondsLast, GetProbeSecondsLast},
        {"ReAskSecondsLast", SetReAskSecondsLast, GetReAskSecondsLast},
    };
    for (const Case& c : cases) {
        // The package is set up inside the loop, so each setter starts from a freshly written copy
        // of kFullSettings.
        const RunningPackage package(kSettingsPackage);
        ASSERT_TRUE(WriteBytes(package.originalPath(), kFullSettings));
        // The "__" key holds the same time written as a date text next to the number.
        const std::string textKey = std::string("__") + c.key;
        // A snapshot of every section without the two keys under test, used to prove that the
        // setter changes nothing else in the file.
        const auto before = ReadAllSections(package.originalPath(), {c.key, textKey});
        const auto folderBefore = FolderEntries(ProgramFolder());

        // 1 January 2000, 00:00 local time: 36526 days after 30 December 1899.
        c.set(3155846400LL);
        EXPECT_EQ(c.get(), 3155846400LL) << c.key;
        EXPECT_EQ(ReadOriginalKey(c.key), "3155846400") << c.key;
        EXPECT_EQ(ReadOriginalKey(textKey), "01-JAN-2000 00:00:00") << c.key;
        EXPECT_EQ(ReadAllSections(package.originalPath(), {c.key, textKey}), before) << c.key;
        const std::string bytes = ReadBytes(package.originalPath());
        // The setter must keep the comment lines too; a writer that rebuilt the file from its
        // parsed keys alone would lose them.
        for (const char* comment : {"; settings of the installed product", "; where it lives"})
            EXPECT_NE(bytes.find(comment), std::string::npos) << c.key << ": " << comment;
        // An unchanged folder listing shows that the write left no copy or temporary file beside
        // the settings file.
        EXPECT_EQ(FolderEntries(ProgramFolder()), folderBefore) << c.key << ": a copy was left";
    }
}

TEST(StubSettings, FirstWriteCreatesTheFileWithJustItsKeys)
{
    struct Case {
        const char* name;
        std::function<void()> write;
        std::string file;
    } const cases[] = {
        {"version", [] { SetVersionOriginal(7); }, "[OriginalSetup]\r\nVersionOriginal=7\r\n"},
        {"stamp", [] { SetStampOriginal(-3); }, "[OriginalSetup]\r\nStamp=-3\r\n"},
        {"probe interval", [] { SetProbeSecondsInterval(-1); }, "[OriginalSetup]\r\nProbeSecondsInterval=-1\r\n"},
        {"re-ask interval", [] { SetReAskSecondsInterval(604800); },
         "[OriginalSetup]\r\nReAskSecondsInterval=604800\r\n"},
        {"probe time", [] { SetProbeSecondsLast(3155846400LL); },
         "[OriginalSetup]\r\nProbeSecondsLast=3155846400\r\n__ProbeSecondsLast=01-JAN-2000 00:00:00\r\n"},
        {"re-ask time", [] { SetReAskSecondsLast(3155891400LL); },
         "[OriginalSetup]\r\nReAskSecondsLast=3155891400\r\n__ReAskSecondsLast=01-JAN-2000 12:30:00\r\n"},
    };
    // The expected bytes hold only the written keys, so each case relies on no settings file
    // existing when its package is set up. For example, 3155891400 minus 3155846400 is 45000
    // seconds, or 12.5 hours, which gives 12:30:00.
    for (const Case& c : cases) {
        const RunningPackage package(kSettingsPackage);
        const auto before = FolderEntries(ProgramFolder());
        c.write();
        EXPECT_EQ(ReadBytes(package.originalPath()), c.file) << c.name;
        auto after = FolderEntries(ProgramFolder());
        // The settings file is the only entry allowed to appear; every other name must match the
        // snapshot.
        after.erase("SsSettings.original");
        EXPECT_EQ(after, before) << c.name;
    }
}

TEST(StubSettings, LimitsAreWrittenAsTheyAre)
{
    const RunningPackage package(kSettingsPackage);
    struct Case {
        int64_t seconds;
        const char* date;
    } const cases[] = {
        {INT64_MAX, "24-JAN-29279 00:00:00"},  // the last day that date texts show
        {INT64_MIN, "30-DEC-1899 00:00:00"},
        {-86400, "30-DEC-1899 00:00:00"},  // a day count of -1 is no "now" here
        {0, "30-DEC-1899 00:00:00"},
        {86399, "30-DEC-1899 23:59:59"},
    };
    for (const Case& c : cases) {
        // Every row overwrites the same file of the one package. The number must round-trip
        // unchanged while the date text is checked separately. For example, 86399 is one second
        // short of a day, giving 23:59:59.
        SetProbeSecondsLast(c.seconds);
        EXPECT_EQ(GetProbeSecondsLast(), c.seconds);
        EXPECT_EQ(ReadOriginalKey("__ProbeSecondsLast"), c.date) << c.seconds;
    }
    // 32-bit values round-trip through the file at both extremes, including the minus sign of
    // INT32_MIN.
    for (const int32_t version : {INT32_MAX, INT32_MIN, 0}) {
        SetVersionOriginal(version);
        EXPECT_EQ(GetVersionOriginal(), version);
    }
    // A 64-bit interval keeps even INT64_MIN, whose magnitude has no positive counterpart.
    SetReAskSecondsInterval(INT64_MIN);
    EXPECT_EQ(GetReAskSecondsInterval(), INT64_MIN);
}

// The getters must not cache anything: every read reflects the file as it is on disk at that
// moment, whether the change came from our own writes or from another program's.
TEST(StubSettings, EveryReadSeesTheFileAsItIsNow)
{
    const RunningPackage package(kSettingsPackage);
    ASSERT_TRUE(WriteBytes(package.originalPath(), "[OriginalSetup]\r\nVersionOriginal=1\r\n"));
    ASSERT_TRUE(WriteBytes(package.infoPath(), "[NewSetup]\r\nVersionNew=2\r\n"));
    EXPECT_EQ(GetVersionOriginal(), 1);
    EXPECT_EQ(GetVersionNew(), 2);

    // Another program replaces both files between two reads.
    ASSERT_TRUE(WriteBytes(package.originalPath(), "[OriginalSetup]\r\nVersionOriginal=11\r\n"));
    ASSERT_TRUE(WriteBytes(package.infoPath(), "[NewSetup]\r\nVersionNew=12\r\n"));
    EXPECT_EQ(GetVersionOriginal(), 11);
    EXPECT_EQ(GetVersionNew(), 12);

    // A write of ours and a change of theirs are both seen.
    SetVersionOriginal(21);
    EXPECT_EQ(GetVersionOriginal(), 21);
    ASSERT_TRUE(WriteBytes(package.originalPath(), "[OriginalSetup]\r\nVersionOriginal=31\r\n"));
    EXPECT_EQ(GetVersionOriginal(), 31);

    // ASSERT_TRUE on the deletions proves that both files existed here. Once they are gone, the
    // getters fall back to 0.
    ASSERT_TRUE(DeleteFileA(package.originalPath().c_str()));
    ASSERT_TRUE(DeleteFileA(package.infoPath().c_str()));
    EXPECT_EQ(GetVersionOriginal(), 0);
    EXPECT_EQ(GetVersionNew(), 0);
}

} // namespace

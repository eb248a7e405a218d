// The decisions of the update download and install that need no agent around them: which fetched names
// are refused, which texts count as update information, the shut-down methods, which running-process
// texts name a product that may be shut down and started, the failure and restart texts, and the
// token test on the fixture updates and announcements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InetHTTP.h"
#include "PackX.h"
#include "StubAU_update.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "Utils_registry.h"

namespace {

std::string Fixture(const std::string& name)
{
    return testing_support::SystemRun::Fixture("StubAU\\" + name);
}

TEST(StubAUUpdate, RefusedFetchNames)
{
    const std::vector<std::string> own = {"X_Agent.exe", "Agent.exe", "Prod.original", "X_Agent.log", "Prod.INFO"};
    struct Case {
        std::string name;
        bool refused;
    } const cases[] = {
        {"upd.exe", false},
        {"Setup 2.0.exe", false},
        {"news.txt", false},
        {"", true},
        {".", true},
        {"..", true},
        {"CON", true},
        {"con.exe", true},
        {"LPT1.txt", true},
        {"upd.exe.", true},
        {"upd.exe ", true},
        {"a\tb.exe", true},
        {"a?.exe", true},
        {"X_Agent.exe", true},
        {"x_agent.EXE", true},
        {"AGENT.EXE", true},
        {"Prod.INFO", true},
        {"prod.original", true},
        {"X_Agent.log", true},
        {"X_Agent", false},
        {"Agent.exe.bak", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRefusedFetchName(c.name, own), c.refused) << "[" << c.name << "]";

    // The temporary name of a fetch may not hit an own file either.
    EXPECT_TRUE(IsRefusedFetchName("notes", {std::string("notes") + kFetchTempSuffix}));
    EXPECT_FALSE(IsRefusedFetchName("upd.exe", {"", ""})) << "empty own names hit nothing";
}

// The UTF-16LE form of an ASCII text, with its byte-order mark when asked.
std::string Utf16Le(const std::string& text, bool mark)
{
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(StubAUUpdate, InformationTextsNeedANewSetupSection)
{
    // What the information file's getters read is what counts: a file that the INI reader reads with
    // its [NewSetup] section is update information, whatever encoding or header form it has.
    const std::string body = "[NewSetup]\r\nVersionNew=7\r\n";
    struct Case {
        const char* what;
        std::string text;
        bool holds;
        std::string version;  // "VersionNew" as the getters read it ("" none)
    } const cases[] = {
        {"plain", "[NewSetup]\r\nVersionNew=2\r\n", true, "2"},
        {"after other sections, blanks around the header, any letter case",
         "; comment\r\n[General]\r\nAutoInform=1\r\n  [newsetup]  \r\nx=1", true, ""},
        {"the header alone", "[NewSetup]", true, ""},
        {"line feeds only", "\n[NEWSETUP]\n", true, ""},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + body, true, "7"},
        {"UTF-16LE with its byte-order mark", Utf16Le(body, true), true, "7"},
        {"a comment after the header", "[NewSetup] ; comment\r\nVersionNew=7\r\n", true, "7"},
        {"a comment right after the header", "[NewSetup];comment\r\nVersionNew=7\r\n", true, "7"},
        {"a tab before the header", "\t[NewSetup]\r\nVersionNew=7\r\n", true, "7"},
        {"empty", "", false, ""},
        {"a portal page", "<html><head><title>Portal</title></head></html>", false, ""},
        {"an error page", "<html><head><title>404 Not Found</title></head><body>[NewSetup]</body></html>", false, ""},
        {"binary data", std::string("\x00\x01\xFF[NewSetup]\x00\x7F", 15), false, ""},
        {"UTF-16LE without its mark", Utf16Le(body, false), false, ""},
        {"a key, no section", "NewSetup=1\r\n", false, ""},
        {"another section's name", "[NewSetup2]\r\n", false, ""},
        {"text before the bracket", "x[NewSetup]\r\n", false, ""},
        {"a blank inside the name", "[New Setup]\r\n", false, ""},
    };
    testing_support::TempDir dir("info");
    int n = 0;
    for (const Case& c : cases) {
        // A file of its own each time: the INI reader keeps what it read of a file.
        const std::string path = dir / ("Prod" + std::to_string(++n) + ".INFO");
        ASSERT_TRUE(testing_support::WriteBytes(path, c.text));
        EXPECT_EQ(HoldsNewSetupSection(path), c.holds) << c.what;
        EXPECT_EQ(ReadIniString(path, "NewSetup", "VersionNew", ""), c.version) << c.what;
    }
    EXPECT_FALSE(HoldsNewSetupSection(dir / "missing.INFO"));
}

TEST(StubAUUpdate, ShutDownMethodsCompareExactly)
{
    struct Case {
        std::string text;
        ShutDownMethod method;
    } const cases[] = {
        {"Issue a Message Box", ShutDownMethod::MessageBox},
        {"Using WM_CLOSE", ShutDownMethod::Close},
        {"Using WM_QUIT", ShutDownMethod::Quit},
        {"Using Terminate Process", ShutDownMethod::Terminate},
        {"Don't Shut Down", ShutDownMethod::DontShutDown},
        {"using wm_close", ShutDownMethod::Other},
        {"Using WM_CLOSE ", ShutDownMethod::Other},
        {"Don’t Shut Down", ShutDownMethod::Other},
        {"", ShutDownMethod::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseShutDownMethod(c.text), c.method) << "[" << c.text << "]";
}

TEST(StubAUUpdate, ProductPathsAreOneExistingKindOfPath)
{
    const std::string folder = "C:\\Program Files\\My Prod\\";
    struct Case {
        std::string text;
        std::string path;
    } const cases[] = {
        {"C:\\Program Files\\My Prod\\Product.exe", "C:\\Program Files\\My Prod\\Product.exe"},
        {"  \"C:\\Program Files\\My Prod\\Product.exe\"  ", "C:\\Program Files\\My Prod\\Product.exe"},
        {"c:/apps/tool.EXE", "c:\\apps\\tool.EXE"},
        {"Product.exe", folder + "Product.exe"},
        {"\"Prod uct.exe\"", folder + "Prod uct.exe"},
        {"C:\\Program Files\\My Prod\\Product.exe /restart", ""},
        {"\"C:\\Program Files\\My Prod\\Product.exe\" /restart", ""},
        {"\\\\server\\share\\Product.exe", ""},
        {"//server/share/Product.exe", ""},
        {"http://example.com/Product.exe", ""},
        {"file://C:/Product.exe", ""},
        {"\\Product.exe", ""},
        {"sub\\Product.exe", ""},
        {"..\\Product.exe", ""},
        {"C:Product.exe", ""},
        {"C:\\Product.exe:stream.exe", ""},
        {"C:\\Product.bat", ""},
        {"C:\\Product", ""},
        {"C:\\*.exe", ""},
        {"C:\\Pro\"duct.exe", ""},
        {"C:\\Pro\nduct.exe", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProductPathFrom(c.text, folder), c.path) << "[" << c.text << "]";
}

TEST(StubAUUpdate, Texts)
{
    EXPECT_EQ(ReplaceProgName("PROG_NAME and PROG_NAME, not prog_name", "Widget"), "Widget and Widget, not prog_name");
    EXPECT_EQ(ReplaceProgName("none here", "Widget"), "none here");

    struct Case {
        std::string location;
        bool aborted;
        std::string text;
    } const cases[] = {
        {"http://h/p/upd.exe", true, "s3"},
        {"C:\\Dir/upd.exe", true, "s3"},
        {"C:\\Dir/upd.exe", false, "C:\\Dir/upd.exe<P><P>s4"},
        {"\\\\server\\share/upd.exe", false, "\\\\server\\share/upd.exe<P><P>s4"},
        {"http://h/p/upd.exe", false, "http://h/p/upd.exe<P><P>s5"},
        {"\\single/upd.exe", false, "\\single/upd.exe<P><P>s5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadFailureText(c.location, c.aborted, "s3", "s4", "s5"), c.text) << c.location;

    EXPECT_EQ(AgentRestartCommand("C:\\Program Files\\My Prod\\Agent.exe", "|255|1|0|255|255|255|255|255|"),
              "\"C:\\Program Files\\My Prod\\Agent.exe\" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|1|0|255|255|255|255|255|");
}

TEST(StubAUUpdate, TokenTestOnUpdatesAndAnnouncements)
{
    // The running package here is the update's own description: it carries the agent's token.
    const TGFileInfo running(Fixture("update.exe"));
    const TGFileInfo noToken(Fixture("notpackage.exe"));
    struct Case {
        const TGFileInfo* package;
        std::string file;
        uint8_t kind;
        bool matches;
    } const cases[] = {
        {&running, "update.exe", DownloadKind_Update, true},
        {&running, "update_fail.exe", DownloadKind_Update, true},
        {&running, "update_other.exe", DownloadKind_Update, false},
        {&running, "notpackage.exe", DownloadKind_Update, false},
        {&running, "inform_ok.txt", DownloadKind_Inform, true},
        {&running, "inform_other.txt", DownloadKind_Inform, false},
        {&running, "update.exe", DownloadKind_Inform, false},
        {&running, "inform_ok.txt", DownloadKind_Update, false},
        {&running, "update.exe", DownloadKind_Info, false},
        {&running, "update.exe", 4, false},
        {&running, "missing.exe", DownloadKind_Update, false},
        {&noToken, "notpackage.exe", DownloadKind_Update, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecretTokenMatches(*c.package, Fixture(c.file), c.kind), c.matches) << c.file << " " << int(c.kind);
    EXPECT_FALSE(SecretTokenMatches(running, "", DownloadKind_Update));

    // An announcement larger than a download into memory may be is never read in: the same record
    // with padding after it is refused, at the limit it is still read.
    testing_support::TempDir dir("inform");
    const std::string record = testing_support::ReadBytes(Fixture("inform_ok.txt"));
    ASSERT_FALSE(record.empty());
    ASSERT_TRUE(testing_support::WriteBytes(dir / "big.txt", record + std::string(kMaxMemoryDownload + 1 - record.size(), ' ')));
    EXPECT_EQ(ReadAnnouncementFile(dir / "big.txt"), "");
    EXPECT_FALSE(SecretTokenMatches(running, dir / "big.txt", DownloadKind_Inform));
    ASSERT_TRUE(testing_support::WriteBytes(dir / "limit.txt", record + std::string(kMaxMemoryDownload - record.size(), ' ')));
    EXPECT_EQ(ReadAnnouncementFile(dir / "limit.txt").size(), kMaxMemoryDownload);
}

} // namespace

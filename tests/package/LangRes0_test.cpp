// Texts of the language file HELP\English\Kirvan.language.ini beside the program (here: beside
// this test program), with and without the file.
#include <gtest/gtest.h>

#include <windows.h>

#include "LangRes0.h"
#include "TestSupport.h"
#include "Utils.h"

using testing_support::WriteBytes;

namespace {

// Fixture that gives each test a clean state: the language file and its two folders are deleted
// before and after every test, so a test sees the file only if it writes one itself.
class LangRes0 : public ::testing::Test {
protected:
    void SetUp() override
    {
        helpDir_ = GetExeDir(true) + "HELP";
        langDir_ = helpDir_ + "\\English";
        // Deleting in SetUp as well catches a file left by an earlier aborted run, which would
        // otherwise spoil the tests that expect no file.
        Remove();
    }
    void TearDown() override { Remove(); }

    void WriteLanguageFile(const std::string& content)
    {
        // CreateDirectoryA fails harmlessly when the folder already exists, so only the file write
        // is asserted.
        CreateDirectoryA(helpDir_.c_str(), nullptr);
        CreateDirectoryA(langDir_.c_str(), nullptr);
        ASSERT_TRUE(WriteBytes(GetLanguageIniPath(), content));
    }

    void Remove()
    {
        // The order matters: RemoveDirectoryA removes only empty folders, so the file goes first,
        // then English, then HELP.
        DeleteFileA(GetLanguageIniPath().c_str());
        RemoveDirectoryA(langDir_.c_str());
        RemoveDirectoryA(helpDir_.c_str());
    }

    std::string helpDir_, langDir_;
};

TEST_F(LangRes0, PathBesideTheProgram)
{
    EXPECT_EQ(GetLanguageIniPath(), GetExeDir(true) + "HELP\\English\\Kirvan.language.ini");
}

TEST_F(LangRes0, WithoutTheFileEveryTextIsTheDefault)
{
    EXPECT_EQ(GetLangString("s1", "dflt"), "dflt");
    // Every "<?>" in the text is replaced, here both of them.
    EXPECT_EQ(GetLangStringArg("s9", "Folder <?> not found, <?>!", "D:\\Data"),
              "Folder D:\\Data not found, D:\\Data!");
}

TEST_F(LangRes0, ValuesOfTheFile)
{
    WriteLanguageFile("[STRINGS]\r\n"
                      "plain=Hello\r\n"
                      "wrapped=|  Hello  |\r\n"
                      "bar=|\r\n"
                      "bars=||\r\n"
                      "left=|left\r\n"
                      "inner=a|b\r\n"
                      "empty=\r\n"
                      "arg=Folder <?> not found (<?>), <?X>\r\n"
                      "[OTHER]\r\n"
                      "plain=Other section\r\n");
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"plain", "Hello"},
        {"PLAIN", "Hello"},           // INI keys ignore case
        {"wrapped", "  Hello  "},     // one bar off each end, the blanks kept
        {"bar", "dflt"},              // a bar alone is empty, so the default
        {"bars", "dflt"},
        {"left", "|left"},            // only a pair of end bars is removed
        {"inner", "a|b"},
        {"empty", "dflt"},
        {"missing", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLangString(c.key, "dflt"), c.expected) << c.key;
    // ReadLanguageIni reads any section, while GetLangString reads only STRINGS, which is why
    // "plain" above gave "Hello".
    EXPECT_EQ(ReadLanguageIni("OTHER", "plain", "d"), "Other section");
    EXPECT_EQ(ReadLanguageIni("NOSECTION", "plain", "d"), "d");
    // The file's text wins over the default "x"; only the exact marker "<?>" is replaced, so
    // "<?X>" stays.
    EXPECT_EQ(GetLangStringArg("arg", "x", "D:\\Data"), "Folder D:\\Data not found (D:\\Data), <?X>");
    EXPECT_EQ(GetLangStringArg("missing", "Folder <?> not found", "D:\\Data"), "Folder D:\\Data not found");
}

} // namespace

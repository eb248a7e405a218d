// INI reads and writes through the system's private-profile functions, on real files in a per-test
// folder; the size report goes to the debug viewer.
#include <gtest/gtest.h>

#include <climits>

#include "DebugCapture.h"
#include "TestSupport.h"
#include "Utils.h"

using testing_support::DebugCapture;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

TEST(UtilsIni, MissingAndEmptyGiveTheDefault)
{
    TempDir dir("ini");
    const std::string ini = dir / "s.ini";
    // Empty and Blank hold no value and only blanks. The cases show both read as missing.
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\nK=value\r\nEmpty=\r\nBlank=   \r\n"));

    // Section and key ignore case. Missing, empty or blank values give the default unchanged,
    // untrimmed, and so do an empty section or key.
    struct Case {
        const char* name;
        std::string file, section, key, def, expected;
    } const cases[] = {
        {"present", ini, "S", "K", "d", "value"},
        {"section and key ignore case", ini, "s", "k", "d", "value"},
        {"missing file", dir / "none.ini", "S", "K", "d", "d"},
        {"missing section", ini, "T", "K", "d", "d"},
        {"missing key", ini, "S", "X", "d", "d"},
        {"empty value", ini, "S", "Empty", "d", "d"},
        {"blank value", ini, "S", "Blank", "d", "d"},
        {"empty section", ini, "", "K", "d", "d"},
        {"empty key", ini, "S", "", "d", "d"},
        {"default comes back unchanged", ini, "S", "X", "  padded default  ", "  padded default  "},
        {"empty default", ini, "S", "X", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadIniString(c.file, c.section, c.key, c.def), c.expected) << c.name;
    // Reading a missing file does not create it.
    EXPECT_FALSE(testing_support::FileExists(dir / "none.ini"));
}

TEST(UtilsIni, WrittenValuesReadBack)
{
    TempDir dir("ini");
    const std::string ini = dir / "w.ini";
    struct Case {
        const char* key;
        std::string value, readBack;
    } const cases[] = {
        {"plain", "1.2.3", "1.2.3"},
        {"inner blanks", "C:\\Program Files\\App", "C:\\Program Files\\App"},
        {"outer blanks", "  x y  ", "x y"},              // the system trims
        {"quoted", "\"quoted\"", "quoted"},               // and strips one pair of quotes
        {"inner quotes", "say \"hi\" now", "say \"hi\" now"},
        {"equals sign", "a=b", "a=b"},
        {"high bytes", "\xE4\xF6\xFC", "\xE4\xF6\xFC"},
    };
    // All keys are written before any is read back, so each check also shows later writes left
    // earlier keys in place.
    for (const Case& c : cases)
        EXPECT_TRUE(WriteIniString(ini, "Sec", c.key, c.value)) << c.key;
    for (const Case& c : cases)
        EXPECT_EQ(ReadIniString(ini, "Sec", c.key, "def"), c.readBack) << c.key;

    // Writing an empty value keeps the key with nothing after "=". Reading it then gives the
    // default, like a missing key.
    EXPECT_TRUE(WriteIniString(ini, "Sec", "plain", ""));
    EXPECT_EQ(ReadIniString(ini, "Sec", "plain", "def"), "def");
    EXPECT_NE(ReadBytes(ini).find("plain=\r\n"), std::string::npos);  // kept with nothing after "="
}

TEST(UtilsIni, RefusedWritesLeaveTheFileAlone)
{
    TempDir dir("ini");
    const std::string ini = dir / "r.ini";
    ASSERT_TRUE(WriteIniString(ini, "S", "K", "old"));
    const std::string before = ReadBytes(ini);

    EXPECT_FALSE(WriteIniString("", "S", "K", "v"));
    EXPECT_FALSE(WriteIniString(ini, "", "K", "v"));
    EXPECT_FALSE(WriteIniString(ini, "S", "", "v"));
    // Line breaks or brackets in a value, key or section would add lines or sections to the file,
    // so such writes are refused.
    EXPECT_FALSE(WriteIniString(ini, "S", "K", "x\r\n[Other]\r\nInjected=1"));
    EXPECT_FALSE(WriteIniString(ini, "S", "K\nX", "v"));
    EXPECT_FALSE(WriteIniString(ini, "S]\r\n[T", "K", "v"));
    // 32767 characters is refused, while 32766 is accepted below: the boundary sits between them.
    EXPECT_FALSE(WriteIniString(ini, "S", "K", std::string(32767, 'v')));  // the system would drop it
    EXPECT_FALSE(WriteIniString(ini, "S", "K", std::string(40000, 'v')));
    EXPECT_FALSE(WriteIniString(dir / "missing\\r.ini", "S", "K", "v"));
    // None of the refused writes changed a byte of the file.
    EXPECT_EQ(ReadBytes(ini), before);
    EXPECT_EQ(ReadIniString(ini, "S", "K", "d"), "old");

    const std::string longest(32766, 'v');
    EXPECT_TRUE(WriteIniString(ini, "S", "K", longest));
    EXPECT_EQ(ReadIniString(ini, "S", "K", "d"), longest);
}

TEST(UtilsIni, LongValuesAreReturnedAndReported)
{
    TempDir dir("ini");
    const std::string ini = dir / "long.ini";
    // 10240 characters read back without a report. One more, 10241, still reads whole but reports
    // its length. The 40000-character value is cut to 32768 and reported as that size.
    const std::string atLimit(10240, 'a');
    const std::string above(10241, 'b');
    const std::string huge(40000, 'c');
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\nAt=" + atLimit + "\r\nAbove=" + above + "\r\nHuge=" + huge + "\r\n"));

    DebugCapture viewer;
    EXPECT_EQ(ReadIniString(ini, "S", "At", "d"), atLimit);
    EXPECT_EQ(ReadIniString(ini, "S", "Above", "d"), above);
    EXPECT_EQ(ReadIniString(ini, "S", "Huge", "d"), huge.substr(0, 32768));  // what the buffer holds
    const auto lines = viewer.Lines();
    // Exactly these two report lines appear, in this order, and none for the value at the limit.
    EXPECT_EQ(lines, (std::vector<std::string>{"ReadIniString SizeError=10241", "ReadIniString SizeError=32768"}));
}

TEST(UtilsIni, Numbers)
{
    TempDir dir("ini");
    const std::string ini = dir / "n.ini";
    // "$1F" reads as hexadecimal 31. "12abc" is not a number. The blanks around 42 are trimmed.
    ASSERT_TRUE(WriteBytes(ini, "[N]\r\nText=12abc\r\nHex=$1F\r\nSpaced=  42  \r\nNeg=-7\r\n"));

    // The extremes, INT64_MIN and INT64_MAX included, come back exactly after a write.
    for (const int64_t value : {int64_t(0), int64_t(-1), int64_t(1) << 40, INT64_MAX, INT64_MIN}) {
        EXPECT_TRUE(WriteIniInt64(ini, "N", "V", value));
        EXPECT_EQ(ReadIniInt64(ini, "N", "V", 5), value);
    }
    EXPECT_EQ(ReadIniInt64(ini, "N", "Text", 5), 5);
    EXPECT_EQ(ReadIniInt64(ini, "N", "Hex", 5), 31);
    EXPECT_EQ(ReadIniInt64(ini, "N", "Spaced", 5), 42);
    EXPECT_EQ(ReadIniInt64(ini, "N", "Neg", 5), -7);
    EXPECT_EQ(ReadIniInt64(ini, "N", "Missing", INT64_MIN), INT64_MIN);
    // An empty section is refused for numbers as it is for strings.
    EXPECT_FALSE(WriteIniInt64(ini, "", "V", 1));
}

} // namespace

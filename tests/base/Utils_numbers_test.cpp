// Number, size, version, hexadecimal and date texts of Utils, by tables of inputs and results.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "Utils.h"

using namespace std::string_literals;

namespace {

TEST(UtilsNumbers, ClampsAndChoices)
{
    // ClampInt64 takes the value, then the lower and then the upper bound; with inverted bounds
    // (10 above 1) the result is the upper bound, as the existing comment notes.
    EXPECT_EQ(ClampInt64(5, 10, 1), 1);  // max wins
    EXPECT_EQ(ClampInt64(5, 1, 10), 5);
    EXPECT_EQ(ClampInt64(-3, 0, 10), 0);
    // The extremes of int64 are clamped like any other value: INT64_MAX against bounds INT64_MIN
    // and 7 gives 7.
    EXPECT_EQ(ClampInt64(INT64_MAX, INT64_MIN, 7), 7);
    // ClampFloat sends a NaN to the lower bound, because no comparison with NaN holds.
    EXPECT_EQ(ClampFloat(std::nan(""), 0, 1), 0);
    EXPECT_EQ(ClampFloat(std::nan(""), 3, 1), 3);  // not a number gives min, even above max
    EXPECT_EQ(ClampFloat(1.5, 0, 1), 1);
    EXPECT_EQ(ClampFloat(-1e300, -2, 1), -2);
    // BoolToText takes an integer and treats every nonzero value, negative ones too, as true.
    EXPECT_EQ(BoolToText(2), "TRUE");
    EXPECT_EQ(BoolToText(-1), "TRUE");
    EXPECT_EQ(BoolToText(0), "FALSE");
    EXPECT_EQ(BoolToDigit(true), '1');
    EXPECT_EQ(BoolToDigit(false), '0');
    EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
    // IfThen64 must hand INT64_MIN back unchanged, so the chosen value is not narrowed to a
    // smaller type.
    EXPECT_EQ(IfThen64(true, INT64_MIN, 0), INT64_MIN);
    EXPECT_EQ(IfThenInt(false, 'a', 'b'), 'b');
}

// DecimalText writes what std::to_string writes, for every integer type and at the ends of the ranges.
TEST(UtilsNumbers, DecimalTextAsToString)
{
    EXPECT_EQ(std::string_view(DecimalText(0)), std::to_string(0));
    EXPECT_EQ(std::string_view(DecimalText(-1)), std::to_string(-1));
    EXPECT_EQ(std::string_view(DecimalText(INT32_MIN)), std::to_string(INT32_MIN));
    EXPECT_EQ(std::string_view(DecimalText(UINT32_MAX)), std::to_string(UINT32_MAX));
    EXPECT_EQ(std::string_view(DecimalText(INT64_MIN)), std::to_string(INT64_MIN));
    EXPECT_EQ(std::string_view(DecimalText(INT64_MAX)), std::to_string(INT64_MAX));
    EXPECT_EQ(std::string_view(DecimalText(UINT64_MAX)), std::to_string(UINT64_MAX));
    EXPECT_EQ(std::string_view(DecimalText(-1234567890L)), std::to_string(-1234567890L));
    // DecimalText's result can also sit in Concat's list next to string literals.
    EXPECT_EQ(Concat({"a", DecimalText(42u), "b"}), "a42b");
}

TEST(UtilsNumbers, RandomStaysInRangeAndVaries)
{
    // Only the results of RandomInRange(0, 3) go into seen; the wide range is checked draw by
    // draw.
    std::set<int64_t> seen;
    for (int i = 0; i < 300; ++i) {
        const int64_t v = RandomInRange(10000, 100000);
        ASSERT_GE(v, 10000);
        ASSERT_LE(v, 100000);
        seen.insert(RandomInRange(0, 3));
    }
    // 300 draws give four distinct values only if both bounds of RandomInRange are inclusive.
    EXPECT_EQ(seen.size(), 4u);  // every value of a small range turns up
    EXPECT_EQ(RandomInRange(5, 5), 5);
    EXPECT_EQ(RandomInRange(-7, -7), -7);
    RandomInRange(INT64_MIN, INT64_MAX);  // the whole range does not divide by zero
    const std::string text = RandomRangeText(10000, 100000);
    // RandomRangeText gives the decimal text of a value in range: five digits, except the upper
    // bound 100000, which has six.
    EXPECT_TRUE(text.size() == 5 || text == "100000") << text;
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
}

TEST(UtilsNumbers, ThousandSeparators)
{
    // Separators are inserted only into the digits before the decimal point, and a leading minus
    // stays in front: "-1234.5" becomes "-1,234.5". A text that starts at the point, such as
    // ".123456", is returned unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"7654321", "7,654,321"}, {"5678.25", "5,678.25"}, {"456", "456"},
        {"5678", "5,678"},        {"654321.75", "654,321.75"}, {"12", "12"},
        {"", ""},                 {"1234567890123", "1,234,567,890,123"},
        {"-123456", "-123,456"},  {"-1234", "-1,234"},      {"-123", "-123"},
        {"-1234.5", "-1,234.5"},  {".123456", ".123456"},   {"1234.5678", "1,234.5678"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(InsertThousandSeparators(in), out) << in;
}

// thousands turns separators on, decimals is the number of fraction digits, and the printed number
// is value divided by divisor.
struct ScaledCase {
    bool thousands;
    int decimals;
    int64_t value, divisor;
    const char* expected;
};

TEST(UtilsNumbers, ScaledSizes)
{
    // Exact halves round away from zero, as 2304/1024 = 2.25 gives 2.3 and 5/8 = 0.625 gives 0.63.
    // With zero decimals any fraction rounds up instead, so 1025/1024 gives 2 and -1025/1024 gives
    // -1. Only 0 to 4 decimals are honoured. INT64_MIN / -1 must print 9223372036854775808, one
    // more than int64 can hold.
    const ScaledCase cases[] = {
        {true, 1, 1572864, 1048576, "1.5"},
        {true, 1, 1536000, 1024, "1,500.0"},
        {false, 0, 1, 1024, "1"},  // rounded up
        {true, 1, 0, 1048576, "0.0"},
        {true, 1, 1048576, 1048576, "1.0"},
        {true, 1, 2304, 1024, "2.3"},    // 2.25: half away from zero
        {true, 1, -2304, 1024, "-2.3"},
        {false, 2, 5, 8, "0.63"},        // 0.625
        {false, 2, -5, 8, "-0.63"},
        {false, 2, 1, 1024, "0.00"},
        {false, 2, -1, 1024, "0.00"},    // no negative zero
        {false, 3, 1536, 1024, "1.500"},
        {false, 4, 1536, 1024, "1.5000"},
        {false, 7, 1536, 1024, "1.5"},   // other decimals give one
        {true, 1, 1048575, 1024, "1,024.0"},  // the rounding carries into the integer part
        {true, 1, 1048524, 1024, "1,023.9"},
        {false, 0, 1025, 1024, "2"},
        {false, 0, 1024, 1024, "1"},
        {false, 0, 0, 1024, "0"},
        {false, 0, -1025, 1024, "-1"},
        {true, 0, -123456, 1, "-123,456"},
        {false, 1, INT64_MAX, 1, "9223372036854775807.0"},
        {false, 1, INT64_MIN, 1, "-9223372036854775808.0"},
        {false, 2, INT64_MAX, INT64_MAX - 1, "1.00"},
        {false, 4, 1, INT64_MAX, "0.0000"},
        {false, 0, INT64_MIN, -1, "9223372036854775808"},
        {false, 1, 7, 0, "0.0"},  // a zero divisor gives zero rather than a fault
        {false, 0, 7, 0, "0"},
    };
    for (const ScaledCase& c : cases)
        EXPECT_EQ(FormatScaled(c.thousands, c.decimals, c.value, c.divisor), c.expected)
            << c.value << " / " << c.divisor << " decimals " << c.decimals;
    // FormatKB and FormatMB give the same text as FormatScaled with divisors 1024 and 1048576. A
    // single byte at zero decimals shows as 1 MB, not 0.
    EXPECT_EQ(FormatKB(true, 1, 1536000), "1,500.0");
    EXPECT_EQ(FormatMB(true, 1, 1572864), "1.5");
    EXPECT_EQ(FormatMB(true, 0, 1), "1");
}

TEST(UtilsNumbers, TextToFloat)
{
    const long double def = -99;
    // A single comma is read as the decimal separator ("1,5" is 1.5). Commas are read as thousands
    // separators only when a point follows, so "7,654,321" is rejected. Spaces around the number
    // are allowed, a tab is not. Hex, inf, nan, an overflow such as 1e5000, and trailing text all
    // give the default.
    const std::pair<std::string, long double> cases[] = {
        {"1,5", 1.5L},     {"5,678.5", 5678.5L}, {"7,654,321", def},   {"  -2.5e3 ", -2500},
        {"+.5", 0.5L},     {"3.", 3},            {"6.2", 6.2L},        {"10.0", 10},
        {"1,000,000.25", 1000000.25L},           {"abc", def},         {"", def},
        {".", def},        {"1e", def},          {"0x10", def},        {"inf", def},
        {"nan", def},      {"1e5000", def},      {"1 2", def},         {"-", def},
        {"1.5x", def},     {"\t1", def},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TextToFloatDef(text, def), expected) << text;
}

// digits is the number of fraction digits, trim drops surplus zeros, and sep is the decimal
// separator written.
struct FixedCase {
    double value;
    int digits;
    bool trim;
    char sep;
    const char* expected;
};

TEST(UtilsNumbers, FixedPoint)
{
    // With trim, trailing fraction zeros and a bare separator are dropped, and so is a lone
    // leading zero ("0.5" gives ".5"), though "-0.5" keeps its zero. Rounding follows the decimal
    // text, so 0.15 gives 0.2 even though the double lies just below. -0.04 prints without a sign,
    // and negative digits act as zero.
    const FixedCase cases[] = {
        {2.5, 2, true, '.', "2.5"},
        {3, 2, true, '.', "3"},
        {0.5, 2, true, '.', ".5"},
        {0, 2, true, '.', "0"},
        {100, 0, true, '.', "100"},
        {100, 2, true, '.', "100"},   // zeros of the integer part are not surplus
        {10.5, 3, true, '.', "10.5"},
        {-0.5, 2, true, '.', "-0.5"},
        {2.25, 1, false, '.', "2.3"},  // half away from zero, not the library's half to even
        {0.15, 1, false, '.', "0.2"},  // as the decimal number reads
        {-2.25, 1, false, '.', "-2.3"},
        {-0.04, 1, false, '.', "0.0"},
        {9.995, 2, false, '.', "10.00"},
        {1234.5, 0, false, '.', "1235"},
        {0.0001234, 6, false, '.', "0.000123"},
        {1e20, 0, false, '.', "100000000000000000000"},
        {2.5, 2, false, ',', "2,50"},
        {2.5, 2, true, ',', "2,5"},
        {3, 2, true, ',', "3"},
        {1.5, -3, false, '.', "2"},
    };
    for (const FixedCase& c : cases)
        EXPECT_EQ(FloatToFixedSep(c.value, c.digits, c.trim, c.sep), c.expected)
            << c.value << " digits " << c.digits << " sep " << c.sep;
    // NaN and infinities are written as capital words instead of digits.
    EXPECT_EQ(FloatToFixedSep(std::nan(""), 2, false, '.'), "NAN");
    EXPECT_EQ(FloatToFixedSep(-std::numeric_limits<double>::infinity(), 2, false, '.'), "-INF");
    // The locale of the test run (en_US) has "." as decimal separator.
    EXPECT_EQ(FloatToFixed(2.5, 2, false), "2.50");
}

TEST(UtilsNumbers, Padding)
{
    // The width counts the whole text, sign included, so -5 at width 3 gives "-05". Widths of zero
    // or less add nothing.
    EXPECT_EQ(IntToStrPadded(9, 2), "09");
    EXPECT_EQ(IntToStrPadded(100, 2), "100");
    EXPECT_EQ(IntToStrPadded(-5, 3), "-05");
    EXPECT_EQ(IntToStrPadded(0, 0), "0");
    EXPECT_EQ(IntToStrPadded(7, -1), "7");
    EXPECT_EQ(IntToStrPadded(INT32_MIN, 1), "-2147483648");
    EXPECT_EQ(PadZeros("7", 3), "007");
    EXPECT_EQ(PadZeros("abc", 2), "abc");
    // A positive width pads on the left and never cuts. A negative width pads to its size and also
    // cuts longer text to that size, with the last kept character replaced by a point: "abcdef" at
    // -4 gives "abc.".
    const std::tuple<std::string, int, char, std::string> cases[] = {
        {"abcdef", -4, '0', "abc."}, {"7", 3, '0', "007"},   {"abcdef", 4, '0', "abcdef"},
        {"ab", -4, ' ', "  ab"},     {"ab", -2, 'x', "ab"},  {"ab", 0, 'x', "ab"},
        {"abcd", -4, '0', "abcd"},   {"", 2, '*', "**"},
    };
    for (const auto& [text, width, pad, expected] : cases)
        EXPECT_EQ(PadLeft(text, width, pad), expected) << text << " " << width;
}

TEST(UtilsNumbers, Versions)
{
    const std::tuple<std::string, int, int, std::string> cases[] = {
        {"1, 2, 3", 3, 4, "001.002.003.000"},
        {"ver 2.10b", 1, 2, "2.10"},
        {"5.2.0.17", 2, 3, "05.02.00"},
        {"1..2", 1, 3, "1.0.2"},
        {"1.2", 1, 0, ""},
        {"", 1, 2, "0.0"},
        {"10.0.18362.1", 1, 4, "10.0.18362.1"},
        {"4294967296.1", 1, 2, "4294967296.1"},
        {"1.2.3.4.5", 1, 4, "1.2.3.4"},
    };
    for (const auto& [text, width, parts, expected] : cases)
        EXPECT_EQ(NormalizeVersion(text, width, parts), expected) << text;
}

TEST(UtilsNumbers, Hexadecimal)
{
    // An optional 0x or 0X prefix is allowed, and spaces are allowed around the digits, but a
    // space before the prefix gives the default. Empty text and a lone prefix give 0, not the
    // default. Only the low 64 bits of a longer number are kept: "10000000000000000" gives 0.
    const std::tuple<std::string, int64_t, int64_t> cases[] = {
        {"0x1F", 0, 31},          {"1g", -5, -5},          {"", 7, 0},
        {"0x", 7, 0},             {"FFFFFFFFFFFFFFFF", 0, -1},
        {" 0x1F", 9, 9},          {"0X1f ", 0, 31},        {"1FFFFFFFFFFFFFFFF", 0, -1},
        {"10000000000000000", 5, 0},                       {"7fffffffffffffff", 0, INT64_MAX},
        {"-1", 3, 3},             {" ab ", 0, 0xAB},
    };
    for (const auto& [text, def, expected] : cases)
        EXPECT_EQ(HexToInt64(text, def), expected) << text;

    // Bytes are written as upper-case pairs. The third argument puts 0x before each byte. The
    // second puts a space after each byte and an extra one after the eighth.
    EXPECT_EQ(HexDump("AB", false, false), "4142");
    EXPECT_EQ(HexDump("\x00\xff"s, false, true), "0x000xFF");
    EXPECT_EQ(HexDump("\x01\x02\x03\x04\x05\x06\x07\x08\x09", true, false), "01 02 03 04 05 06 07 08  09 ");
    EXPECT_EQ(HexDump("", true, true), "");

    EXPECT_EQ(HexToText("4142"), "AB");
    // A trailing odd digit is dropped when pairs precede it; a text that is a single digit is read
    // as one byte.
    EXPECT_EQ(HexToText("414"), "A");
    // Empty input yields one NUL byte, not an empty string.
    EXPECT_EQ(HexToText(""), "\0"s);
    EXPECT_EQ(HexToText("zz"), "\xff");
    EXPECT_EQ(HexToText("4"), "\x04");
    // The prefix is not recognised: "0x" is read as a pair that gives byte 0, ahead of 0x41.
    EXPECT_EQ(HexToText("0x41"), "\0A"s);
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // A round trip over all 256 byte values shows that HexToText undoes an unspaced, unprefixed
    // HexDump.
    EXPECT_EQ(HexToText(HexDump(all, false, false)), all);
}

const double kDec9th2026 = 46365;                              // 9 December 2026
// A fraction of a day: 27903 seconds out of 86400.
const double kQuarterTo8 = (7 * 3600 + 45 * 60 + 3) / 86400.0;  // 07:45:03

TEST(UtilsNumbers, DayMonthYear)
{
    // Negative values (other than -1, which the last test covers) and NaN collapse to day 0. Very
    // large values are capped, so 1e7 and 2e7 give the same text. A fraction close enough to 1
    // carries into the next day.
    const std::pair<double, std::string> cases[] = {
        {kDec9th2026 + kQuarterTo8, "09-DEC-2026"},
        {0, "30-DEC-1899"},
        {-5, "30-DEC-1899"},
        {-1.5, "30-DEC-1899"},
        {std::nan(""), "30-DEC-1899"},
        {61, "01-MAR-1900"},  // 1900 was no leap year
        {36585, "29-FEB-2000"},
        {2, "01-JAN-1900"},
        {10000000, "24-JAN-29279"},
        {2e7, "24-JAN-29279"},
        {36585.9999999999, "01-MAR-2000"},  // the time rounds to the next midnight
    };
    for (const auto& [dt, expected] : cases)
        EXPECT_EQ(FormatDayMonYear(dt), expected) << dt;
    EXPECT_EQ(FormatDayMonYearTime(" ", kDec9th2026 + kQuarterTo8), "09-DEC-2026 07:45:03");
    // The separator argument is text placed between the date and the HH:MM:SS time; 0.5 is noon of
    // day 0.
    EXPECT_EQ(FormatDayMonYearTime("T", 0.5), "30-DEC-1899T12:00:00");
}

TEST(UtilsNumbers, Timestamps)
{
    const double dt = kDec9th2026 + kQuarterTo8;
    // The test run pins an English locale: "/" and ":" are its separators.
    EXPECT_EQ(FormatTimestamp(false, dt), "09/12/26 07:45:03");
    EXPECT_EQ(FormatTimestamp(true, dt), "09/12/2026 07:45:03");
    EXPECT_EQ(FormatTimestampSep(false, dt, '.', ':'), "09.12.26 07:45:03");
    // Day 2.5 with '-' and '.' as separators; the true flag writes a four-digit year.
    EXPECT_EQ(FormatTimestampSep(true, 2.5, '-', '.'), "01-01-1900 12.00.00");
    // Half a second short of midnight still prints 23:59:59 on the same day, whereas
    // FormatDayMonYear rounds a fraction of 0.9999999999 up to the next day.
    EXPECT_EQ(FormatTimestampSep(false, 36526 + (86399.5 / 86400), '/', ':'), "01/01/00 23:59:59");
}

// -1 stands for now: the result equals the local clock's date read just before or just after.
TEST(UtilsNumbers, MinusOneIsNow)
{
    // Builds the same DD-MON-YYYY text from the local clock, for comparison.
    auto today = [] {
        SYSTEMTIME st;
        GetLocalTime(&st);
        static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        char buf[32];
        snprintf(buf, sizeof buf, "%02u-%s-%04u", st.wDay, months[st.wMonth - 1], st.wYear);
        return std::string(buf);
    };
    // Reading the clock before and after the call keeps the test from failing when midnight falls
    // between them.
    const std::string before = today();
    const std::string text = FormatDayMonYear(-1);
    const std::string after = today();
    EXPECT_TRUE(text == before || text == after) << text;
    const double now = NowAsDateTime();
    // Two readings taken one after the other must lie within one second (1/86400 of a day) of each
    // other.
    EXPECT_NEAR(now, NowAsDateTime(), 1.0 / 86400);
    // The year sits at offset 6 in "DD/MM/YYYY hh:mm:ss" and at offset 7 in "DD-MON-YYYY".
    EXPECT_EQ(FormatTimestamp(true, -1).substr(6, 4), today().substr(7, 4));
}

} // namespace

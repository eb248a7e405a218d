// Text search, cut, quote and replace routines of Utils, by tables of inputs and results.
#include <gtest/gtest.h>

#include "Utils.h"

using namespace std::string_literals;

namespace {

// Every search function in the table shares one signature. PosFrom and PosFromEndNoCase get the
// adapters below to fit it.
struct PosCase {
    const char* name;
    int (*fn)(std::string_view, const std::string&);
    std::string sub, text;
    int expected;
};

int PosFromExact(std::string_view s, const std::string& t) { return PosFrom(s, t, 1, false); }
// Copies the view into a std::string, which is the form PosFromEndNoCase takes.
int PosFromEnd(std::string_view s, const std::string& t) { return PosFromEndNoCase(std::string(s), t); }

TEST(UtilsText, Positions)
{
    // Positions are 1-based, and 0 means not found. Case folding touches only ASCII letters, so
    // bytes above 127 match only themselves. PosLast reports the start of the last match, overlaps
    // included.
    const PosCase cases[] = {
        {"PosNoCase finds ignoring case", PosNoCase, "BC", "abcd", 2},
        {"PosNoCase empty sub never found", PosNoCase, "", "abc", 0},
        {"PosNoCase empty text", PosNoCase, "a", "", 0},
        {"PosNoCase folds ASCII only", PosNoCase, "\xE4", "\xC4", 0},
        {"PosNoCase high bytes match exactly", PosNoCase, "\xE4x", "a\xE4X", 2},
        {"PosFrom exact case", PosFromExact, "B", "abcb", 0},
        {"PosFrom finds NUL inside text", PosFromExact, "\0"s, "ab\0c"s, 3},
        {"PosLast of dot", PosLast, ".", "a.b.c", 4},
        {"PosLast overlapping", PosLast, "aa", "aaa", 2},
        {"PosLast empty sub", PosLast, "", "aaa", 0},
        {"PosLast longer sub", PosLast, "abcd", "abc", 0},
        {"PosFromEndNoCase ends with", PosFromEnd, "\\TOOLS", "c:\\common\\tools", 1},
        {"PosFromEndNoCase inside", PosFromEnd, "common", "c:\\common\\tools", 7},
        {"PosFromEndNoCase absent", PosFromEnd, "x", "abc", 0},
    };
    for (const PosCase& c : cases)
        EXPECT_EQ(c.fn(c.sub, c.text), c.expected) << c.name;
}

TEST(UtilsText, PosFromStartPositions)
{
    // The search starts at the given 1-based position. A start of zero or less, or past the end,
    // gives 0.
    EXPECT_EQ(PosFrom("b", "abcb", 3, false), 4);
    EXPECT_EQ(PosFrom("b", "abcb", 5, false), 0);
    EXPECT_EQ(PosFrom("b", "abcb", 0, false), 0);
    EXPECT_EQ(PosFrom("b", "abcb", -7, false), 0);
    EXPECT_EQ(PosFrom("cb", "abcb", 4, false), 0);  // a match may not run past the end
    EXPECT_EQ(PosFromNoCase("B", "abcb", 3), 4);
    EXPECT_EQ(PosFrom("b", "abcb", 1000000, false), 0);
}

TEST(UtilsText, StartsAndEnds)
{
    EXPECT_TRUE(StartsWithText("ab", "abc", false));
    EXPECT_FALSE(StartsWithText("AB", "abc", false));
    EXPECT_TRUE(StartsWithText("AB", "abc", true));
    // StartsWithText takes the prefix first and the text second, with the third argument ignoring
    // case.
    EXPECT_FALSE(StartsWithText("", "abc", true));       // an empty text is never found
    EXPECT_FALSE(StartsWithText("abcd", "abc", true));
    EXPECT_TRUE(EndsWithText(".EXE", "setup.exe", true));
    EXPECT_FALSE(EndsWithText(".EXE", "setup.exe", false));
    EXPECT_FALSE(EndsWithText("xsetup.exe", "setup.exe", true));
    // EndsWithText counts an empty ending as present, unlike StartsWithText above.
    EXPECT_TRUE(EndsWithText("", "abc", false));
    // SameTrimmedText trims blanks and control characters at both ends and ignores case, but inner
    // blanks still count.
    EXPECT_TRUE(SameTrimmedText("  Abc\r\n", "aBC\t"));
    EXPECT_FALSE(SameTrimmedText("a b", "ab"));
}

TEST(UtilsText, CaseAndTrim)
{
    // Only 'a'..'z' change. '{' and '`', which border the letter range, stay as they are, and so
    // do high bytes.
    EXPECT_EQ(UpperText("abz{`\xE4\xFF"), "ABZ{`\xE4\xFF");
    EXPECT_EQ(LowerChar('Q'), 'q');
    EXPECT_EQ(LowerChar('\xC4'), '\xC4');
    EXPECT_EQ(LowerChar('['), '[');
    // Codes 0..32 go, codes 128..255 (negative chars here) stay.
    EXPECT_EQ(TrimText("\0\x01 \x1F x \x20"s), "x");
    EXPECT_EQ(TrimText("\xA0x\xFF"), "\xA0x\xFF");
    EXPECT_EQ(TrimText(" \t\r\n"), "");
    // ReverseText works on the whole length, embedded NUL included.
    EXPECT_EQ(ReverseText("ab\0c"s), "c\0ba"s);
}

TEST(UtilsText, TextToInt64Def)
{
    // Hex is written with a "$", "x" or "0x" prefix in either case. Leading spaces are allowed,
    // but a tab or trailing blank is not. Decimal values outside int64 give the default, while
    // sixteen hex digits wrap, so $FFFFFFFFFFFFFFFF is -1 and a seventeenth digit is rejected.
    struct {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"  42", 42},
        {"+42", 42},
        {"-42", -42},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"007", 7},
        // Everything below gives the default.
        {"", -99},
        {" ", -99},
        {"42 ", -99},
        {"\t42", -99},
        {"4 2", -99},
        {"42abc", -99},
        {"+", -99},
        {"-", -99},
        {"$", -99},
        {"0x", -99},
        {"1g", -99},
        {"$1G", -99},
        {"1.5", -99},
        {"9223372036854775808", -99},
        {"-9223372036854775809", -99},
        {"99999999999999999999999", -99},
        {"$10000000000000000", -99},
        {"--1", -99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt64Def(c.text, -99), c.expected) << "text: \"" << c.text << "\"";
}

TEST(UtilsText, CopyBeforeAndAfter)
{
    // CopyBefore returns the text before the first occurrence of the delimiter, or the default
    // when it is absent. The trim flag trims the default as well (" d " → "d").
    EXPECT_EQ(CopyBefore("key=value", "=", "d", false), "key");
    EXPECT_EQ(CopyBefore("novalue", "=", "d", false), "d");
    EXPECT_EQ(CopyBefore("novalue", "=", " d ", true), "d");
    EXPECT_EQ(CopyBefore(" k =v", "=", "", true), "k");
    EXPECT_EQ(CopyBefore("aXb", "x", "d", false), "d");  // exact case
    EXPECT_EQ(CopyBefore("abc", "", "d", false), "d");   // an empty delimiter never occurs
    // CopyAfter splits at the first occurrence. Its last argument ignores case, which is why "aXb"
    // with "x" then gives "b".
    EXPECT_EQ(CopyAfter("a=b=c", "=", "d", false, false), "b=c");
    EXPECT_EQ(CopyAfter("aXb", "x", "d", false, false), "d");
    EXPECT_EQ(CopyAfter("aXb", "x", "d", false, true), "b");
    EXPECT_EQ(CopyAfter("a= b ", "=", "", true, false), "b");
    // A delimiter at the very end gives an empty text, not the default.
    EXPECT_EQ(CopyAfter("a=", "=", "d", false, false), "");
    // The search runs on past an embedded NUL.
    EXPECT_EQ(CopyAfter("a\0b=c"s, "=", "", false, false), "c");
}

TEST(UtilsText, TrimCharAndQuotes)
{
    // By default the quote is stripped only when it stands at both ends, repeatedly, and a lone
    // quote counts as both. "always" strips it from either end alone, and "once" stops after one
    // pair.
    struct {
        std::string text;
        bool always, once;
        std::string expected;
    } cases[] = {
        {"\"", false, false, ""},
        {"\"abc\"", false, false, "abc"},
        {"\"abc", false, false, "\"abc"},
        {"abc\"", false, false, "abc\""},
        {"\"abc", true, false, "abc"},
        {"\"\"abc\"\"", false, false, "abc"},
        {"\"\"abc\"\"", false, true, "\"abc\""},
        {"\"\"\"\"", false, false, ""},
        {"", true, false, ""},
        {"a", true, false, "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimChar(c.text, '"', c.always, c.once), c.expected) << c.text;

    // With true, an existing quote at the start is kept rather than doubled.
    EXPECT_EQ(QuoteWith("abc", '\'', false), "'abc'");
    EXPECT_EQ(QuoteWith("'abc", '\'', true), "'abc'");
    EXPECT_EQ(QuoteWith("'abc", '\'', false), "''abc'");
    // Blanks are trimmed first. A lone opening quote stays unless the second argument is true.
    EXPECT_EQ(UnquoteText("  \"C:\\Program Files\\x\"  ", false), "C:\\Program Files\\x");
    EXPECT_EQ(UnquoteText("\"C:\\x", false), "\"C:\\x");
    EXPECT_EQ(UnquoteText("\"C:\\x", true), "C:\\x");
    EXPECT_EQ(QuoteText("C:\\a b"), "\"C:\\a b\"");
    // QuoteText trims and removes any quotes already there before quoting, so it never doubles
    // them. An empty text gives two quotes.
    EXPECT_EQ(QuoteText("\"C:\\a b"), "\"C:\\a b\"");
    EXPECT_EQ(QuoteText(" \"C:\\a b\" "), "\"C:\\a b\"");
    EXPECT_EQ(QuoteText(""), "\"\"");
}

TEST(UtilsText, KeepChars)
{
    // CharSet is indexed by unsigned char, so characters are cast before set. An empty keep set
    // means keeping everything not in the drop set. A character in both sets is dropped, so "1.2"
    // gives "12".
    CharSet digits;
    for (char c = '0'; c <= '9'; ++c)
        digits.set(static_cast<unsigned char>(c));
    CharSet dot;
    dot.set('.');
    CharSet high;
    high.set(0xE4);
    EXPECT_EQ(KeepChars("v1.2b3", digits, CharSet()), "123");
    EXPECT_EQ(KeepChars("a.b\xE4", CharSet(), dot), "ab\xE4");
    EXPECT_EQ(KeepChars("a\xE4\xC4", high, CharSet()), "\xE4");
    EXPECT_EQ(KeepChars("1.2", digits | dot, dot), "12");
}

TEST(UtilsText, ExtractBaseName)
{
    // The folder and the last extension go, and with true every extension goes. A name that is all
    // extension, like ".profile", gives empty, and a dot in a folder name does not count.
    EXPECT_EQ(ExtractBaseName("C:\\dir\\setup.exe.001", false), "setup.exe");
    EXPECT_EQ(ExtractBaseName("C:\\dir\\setup.exe.001", true), "setup");
    EXPECT_EQ(ExtractBaseName(".profile", false), "");
    EXPECT_EQ(ExtractBaseName("C:setup.exe", false), "setup");
    EXPECT_EQ(ExtractBaseName("C:\\a.b\\setup", false), "setup");
    EXPECT_EQ(ExtractBaseName("C:\\Apps\\X_Setup.exe", false), "X_Setup");
    EXPECT_EQ(ExtractBaseName("", true), "");
}

TEST(UtilsText, Replace)
{
    // ReplaceChar can write NULs into the text.
    EXPECT_EQ(ReplaceChar("a|b|c", '|', '\0'), "a\0b\0c"s);
    EXPECT_EQ(ReplaceChar("abc", 'b', 'b'), "abc");
    // ReplaceAll works left to right without overlap: "aaa" with "aa" replaces the first two
    // characters only, giving "ba". An empty find text changes nothing.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("abcabc", "bc", ""), "aa");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("", "a", "x"), "");
    EXPECT_EQ(ReplaceAll("aXa", "x", "y"), "aXa");
    EXPECT_EQ(ReplaceAll("a<P>b<P>", "<P>", "\r\n"), "a\r\nb\r\n");
    EXPECT_EQ(ReplaceAll("a\0b"s, "\0"s, "|"), "a|b");
    EXPECT_EQ(ReplaceAll("aa", "a", "aa"), "aaaa");  // replacements are never searched again
    // ReplaceAllNoCase matches in any case and inserts the replacement exactly as given.
    EXPECT_EQ(ReplaceAllNoCase("Hello HELLO", "hello", "x"), "x x");
    EXPECT_EQ(ReplaceAllNoCase("PROG_NAME is prog_name", "Prog_Name", "Kit"), "Kit is Kit");
    EXPECT_EQ(ReplaceAllNoCase("aBc", "b", "x"), "axc");
}

TEST(UtilsText, ReplaceRepeatedly)
{
    // Replacing goes on until the find text no longer occurs, so "   =" loses one blank per
    // occurrence until only "=" is left.
    EXPECT_EQ(ReplaceRepeatedly("a   =", " =", "="), "a=");
    EXPECT_EQ(ReplaceRepeatedly("|a  =1|b =2|", " =", "="), "|a=1|b=2|");
    // When the replacement holds the find text, the text comes back unchanged instead of growing
    // without end.
    EXPECT_EQ(ReplaceRepeatedly("aaa", "a", "ba"), "aaa");  // the replacement holds the find text
    EXPECT_EQ(ReplaceRepeatedly("xyz", "a", "b"), "xyz");
    EXPECT_EQ(ReplaceRepeatedly("abc", "", "b"), "abc");
    // Occurrences formed with text before the replacement are replaced too.
    EXPECT_EQ(ReplaceRepeatedly("aabb", "ab", "b"), "bb");
    EXPECT_EQ(ReplaceRepeatedly("aab", "ab", "ba"), "baa");
    // "aba" is replaced at position 1, giving "cba". The "ba" left over cannot form "aba" again.
    EXPECT_EQ(ReplaceRepeatedly("ababa", "aba", "c"), "cba");
    EXPECT_EQ(ReplaceRepeatedly("xxxx", "xx", "x"), "x");
}

// The same results as replacing the first occurrence from the start, again and again.
TEST(UtilsText, ReplaceRepeatedlyMatchesTheNaiveRule)
{
    // The model returns the input when the find text is empty or inside the replacement. Otherwise
    // it replaces the first occurrence from the start until none is left.
    auto naive = [](std::string text, const std::string& find, const std::string& repl) {
        if (find.empty() || repl.find(find) != std::string::npos)
            return text;
        for (size_t p = text.find(find); p != std::string::npos; p = text.find(find))
            text.replace(p, find.size(), repl);
        return text;
    };
    const char* finds[] = {"ab", "aa", "aba", " =", "ba"};
    const char* repls[] = {"", "a", "b", "ba", "="};
    // A fixed linear congruential seed gives the same 300 texts on every run, 0 to 16 characters
    // long and drawn from "ab =x". Each is checked against all 25 find and replacement pairs.
    unsigned seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int len = round % 17;
        for (int i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The shift skips the low bits, which cycle quickly in this kind of generator.
            text += "ab =x"[(seed >> 16) % 5];
        }
        for (const char* f : finds)
            for (const char* r : repls)
                ASSERT_EQ(ReplaceRepeatedly(text, f, r), naive(text, f, r))
                    << "text \"" << text << "\" find \"" << f << "\" repl \"" << r << "\"";
    }
}

// A long run of blanks before "=" must not make the work quadratic.
TEST(UtilsText, ReplaceRepeatedlyIsLinear)
{
    // Two million blanks. Rescanning from the start after every replacement would take on the
    // order of a trillion steps.
    const std::string text = "|key" + std::string(2000000, ' ') + "=v|";
    const std::string result = ReplaceRepeatedly(text, " =", "=");
    EXPECT_EQ(result, "|key=v|");
}

} // namespace

TEST(UtilsText, ConcatJoinsEveryByteOfEveryPart)
{
    const std::string withNul("a\0b", 3);
    // Concat takes a brace list of texts and joins their full lengths, embedded NULs and high
    // bytes included.
    EXPECT_EQ(Concat({}), "");
    EXPECT_EQ(Concat({"", "", ""}), "");
    EXPECT_EQ(Concat({"x=", withNul, "", "\xff;"}), std::string("x=a\0b\xff;", 7));
    const std::string long1(5000, 'l');
    // 5000 + 1 + 5000 = 10001 bytes.
    EXPECT_EQ(Concat({long1, "-", long1}).size(), 10001u);
}

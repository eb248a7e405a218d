// Delimited lists (SUB): every operation by a table of lists and results, with the edges callers use.
#include <gtest/gtest.h>

#include <chrono>

#include "KSUB.h"

using namespace std::string_literals;

namespace {

// The first item is empty, so JAN is index 1 and DEC index 12 among 13 items.
const std::string kMonths = "||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|";

TEST(SUB, Count)
{
    // The first character is the delimiter, and a list must end with it; each delimiter after the
    // first closes one item. '|a|b' is not closed and counts 0. 'a|b|a' uses 'a' as its delimiter
    // and holds the single item '|b|', and a NUL works like any other delimiter.
    const std::pair<std::string, int> cases[] = {
        {"", 0},       {"|", 0},   {"||", 1},  {"|a|b|c|", 3}, {"|a|b", 0},
        {"a|b|a", 1},  {"\0"s, 0}, {kMonths, 13}, {"\0a\0"s, 1},
    };
    for (const auto& [list, count] : cases)
        EXPECT_EQ(SUB::Count(list), count) << list;
}

TEST(SUB, GetItem)
{
    // Index -1 is the last item. Other negative indexes, indexes past the end and empty items give
    // the default. An unclosed list still yields items that end before its last delimiter: '|a|b'
    // gives 'a' at 0 but the default at 1 and at -1. Bytes above 127 come back unchanged.
    struct {
        std::string list;
        int index;
        std::string expected;
    } cases[] = {
        {"|a|b|c|", -1, "c"},
        {"|a|b|c|", 0, "a"},
        {"|a|b|c|", 3, "x"},
        {"|a|b|c|", -2, "x"},
        {"|a||c|", 1, "x"},
        {"|a|b", 0, "a"},
        {"|a|b", 1, "x"},
        {"|a|b", -1, "x"},
        {kMonths, 12, "DEC"},
        {kMonths, 0, "x"},
        {"", 0, "x"},
        {"\0"s, 0, "x"},
        {"\0"s, -1, "x"},
        {"a|b|a", 0, "|b|"},
        {"*x|y*b*", 0, "x|y"},
        {"|\xE4\xFF|", 0, "\xE4\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SUB::GetItem(c.list, c.index, "x"), c.expected) << c.list << " [" << c.index << "]";
}

TEST(SUB, GetInt64)
{
    // Here '.' is the delimiter. An item that is not a number, or is empty, gives the default.
    EXPECT_EQ(SUB::GetInt64(".6.3.9600.", 0, 0), 6);
    EXPECT_EQ(SUB::GetInt64(".6.3.9600.", -1, 0), 9600);
    EXPECT_EQ(SUB::GetInt64(".6.x.9600.", 1, -5), -5);
    EXPECT_EQ(SUB::GetInt64(".6..9600.", 1, -5), -5);
    EXPECT_EQ(SUB::GetInt64(".6.3.", 7, -5), -5);
    // '$' marks hex, so $FF gives 255. A leading blank is accepted, while '12 ' with a trailing
    // blank gives the default 0.
    EXPECT_EQ(SUB::GetInt64("|$FF| 12|12 |", 0, 0), 255);
    EXPECT_EQ(SUB::GetInt64("|$FF| 12|12 |", 1, 0), 12);
    EXPECT_EQ(SUB::GetInt64("|$FF| 12|12 |", 2, 0), 0);
}

TEST(SUB, IndexOf)
{
    // The candidate is trimmed and compared without letter case, and true in the third argument
    // lets 'pear' match 'Pears'. Blanks outside the list are ignored. An empty list or an empty
    // candidate gives the default.
    EXPECT_EQ(SUB::IndexOf("|Apple|Pear|", " pear ", false, -1), 1);
    EXPECT_EQ(SUB::IndexOf("|Apple|Pears|", "pear", false, -1), -1);
    EXPECT_EQ(SUB::IndexOf("|Apple|Pears|", "pear", true, -1), 1);
    EXPECT_EQ(SUB::IndexOf("|Apple|Pears|", "APPLE", false, -1), 0);
    EXPECT_EQ(SUB::IndexOf("  |a|b|c|  ", "c", false, -1), 2);
    EXPECT_EQ(SUB::IndexOf("", "a", false, -7), -7);
    EXPECT_EQ(SUB::IndexOf("|a|", "", false, -7), -7);
    // The untrimmed item is tried first; items of the list are never trimmed.
    EXPECT_EQ(SUB::IndexOf("|x| a |a|", " a ", false, -1), 1);
    EXPECT_EQ(SUB::IndexOf("|x| a|", "a", false, -1), -1);
}

TEST(SUB, Contains)
{
    // The third argument ignores letter case and the fourth trims the candidate. The whole item
    // must match, so 'a' is not found in '|ab|'.
    EXPECT_TRUE(SUB::Contains("|a|B|", "b", true, false));
    EXPECT_FALSE(SUB::Contains("|a|B|", "b", false, false));
    EXPECT_TRUE(SUB::Contains("  |a|b|  ", " a ", false, true));
    EXPECT_FALSE(SUB::Contains("  |a|b|  ", " a ", false, false));
    EXPECT_FALSE(SUB::Contains("|a|b|", "", true, true));
    EXPECT_FALSE(SUB::Contains("", "a", true, true));
    EXPECT_FALSE(SUB::Contains("|ab|", "a", true, true));
    EXPECT_TRUE(SUB::Contains("|\xE4|", "\xE4", true, true));
    EXPECT_FALSE(SUB::Contains("|\xE4|", "\xC4", true, true));  // ASCII-only folding
}

TEST(SUB, GetValue)
{
    // With both flags true, blanks before '=' are dropped while those after it stay, so 'b  = 2'
    // gives ' 2'. A missing name gives 'd' and an empty value gives 'e'. The name must start the
    // item and match whole. The value runs to the end of the item, further '=' included, and a
    // trailing '=' on the key is ignored.
    struct {
        std::string list, key, expected;
    } cases[] = {
        {"|A=1|b  = 2|", "B", " 2"},
        {"|A=1|b  = 2|", "c", "d"},
        {"|a=|", "a", "e"},
        {"|A=1|b  = 2|", "a", "1"},
        {"|A=1|b  = 2|", "a=", "1"},
        {"|a=1|==x|", "=", "x"},
        {"| a=1|", "a", "d"},             // the name must follow the delimiter directly
        {"|a=b=c|", "a", "b=c"},
        {"|ab=1|a=2|", "a", "2"},
        {"|a=1|a=2|", "A", "1"},          // the first occurrence counts
        {"|a=1", "a", "d"},               // not a list
        {"||", "a", "d"},
        {"\x01X=a/b\x01Y=c\x01", "x", "a/b"},
        {"|k\xE4=1|", "K\xE4", "1"},
        {"|k\xE4=1|", "K\xC4", "d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SUB::GetValue(c.list, c.key, "d", "e", true, true), c.expected) << c.list << " " << c.key;

    // Letter case and the squeeze are the caller's choice.
    EXPECT_EQ(SUB::GetValue("|A=1|", "a", "d", "", true, false), "d");
    EXPECT_EQ(SUB::GetValue("|a =1|b =2|", "b", "d", "", false, true), "d");
    EXPECT_EQ(SUB::GetValue("|a   =1|b =2|", "a", "d", "", false, true), "1");
    // The fourth argument is what an empty value returns.
    EXPECT_EQ(SUB::GetValue("|a=|", "a", "d", "", true, true), "");
}

TEST(SUB, GetValueWithLongBlankRunStaysFast)
{
    // A million blanks lie between the name and its '='.
    const std::string list = "|key" + std::string(1000000, ' ') + "=v|" + std::string(50000, ' ') + "|";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SUB::GetValue(list, "key", "d", "", true, true), "v");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(SUB, NamesValuesAndPairs)
{
    // An item without '=' gives both an empty name and an empty value. The second argument true
    // trims the names.
    EXPECT_EQ(SUB::GetNames("|a=1|b|c=|", false), "|a||c|");
    EXPECT_EQ(SUB::GetValues("|a=1|b|c=|", false), "|1|||");
    EXPECT_EQ(SUB::GetNames("| a =1|", true), "|a|");
    EXPECT_EQ(SUB::GetNames("| a =1|", false), "| a |");
    EXPECT_EQ(SUB::GetValues("|a=x|y|", false), "|x||");
    EXPECT_EQ(SUB::GetValues("|a=x|y|", true), "|x||");
    EXPECT_EQ(SUB::GetNames("", false), "");
    EXPECT_EQ(SUB::GetNames("|", false), "");
    EXPECT_EQ(SUB::GetValues("*a=x|y*", false), "*x|y*");  // moves off "|" only when needed

    std::string names, values;
    // Values keep their leading blank.
    SUB::SplitPairs("|a= 1|b=2|", names, values);
    EXPECT_EQ(names, "|a|b|");
    EXPECT_EQ(values, "| 1|2|");

    // Missing values become empty and extra values get empty names. With true, the trailing pairs
    // that have neither name nor value are dropped.
    EXPECT_EQ(SUB::JoinPairs("|a|b|", "|1|", false), "|a=1|b=|");
    EXPECT_EQ(SUB::JoinPairs("|a|", "|1|2|", false), "|a=1|=2|");
    EXPECT_EQ(SUB::JoinPairs("|a|b|||", "|1|||", true), "|a=1|b=|");
    EXPECT_EQ(SUB::JoinPairs("", "", false), "");
    EXPECT_EQ(SUB::JoinPairs("|a|", "|x|y|", false), "|a=x|=y|");
}

TEST(SUB, DeleteAndSetItem)
{
    // Deleting the only item leaves '|', a list with no items. An index out of range, or a
    // negative one, leaves the list unchanged.
    EXPECT_EQ(SUB::Delete("|a|", 0), "|");
    EXPECT_EQ(SUB::Delete("|a|b|", 5), "|a|b|");
    EXPECT_EQ(SUB::Delete("|a|b|c|", 1), "|a|c|");
    EXPECT_EQ(SUB::Delete("|a|b|", -1), "|a|b|");
    EXPECT_EQ(SUB::Delete("", 0), "");

    // Missing items are padded with empty ones, and a value holding '|' moves the whole list to
    // '*'.
    EXPECT_EQ(SUB::SetItem("", 2, "x"), "|||x|");
    EXPECT_EQ(SUB::SetItem("|a|b|", 0, "x|y"), "*x|y*b*");
    EXPECT_EQ(SUB::SetItem("|a|b|", 1, "z"), "|a|z|");
    EXPECT_EQ(SUB::SetItem("|a|b|", 3, "z"), "|a|b||z|");
    EXPECT_EQ(SUB::SetItem("|a|b|", -1, "z"), "|a|b|");
    EXPECT_EQ(SUB::SetItem("*a*b*", 0, "x|y"), "*x|y*b*");
    // An index far beyond any real list leaves the list as it is instead of building it.
    EXPECT_EQ(SUB::SetItem("|a|", 65536, "z"), "|a|");
    EXPECT_EQ(SUB::SetItem("|a|", 2000000000, "z"), "|a|");
    // Index 65535 is still built, and the list then holds 65536 items.
    EXPECT_EQ(SUB::Count(SUB::SetItem("|a|", 65535, "z")), 65536);
}

TEST(SUB, FromArrayAndAddItems)
{
    // With true, later items equal to earlier ones, ignoring case, are dropped and the first is
    // kept. An item holding '|' moves the list to '*'.
    EXPECT_EQ(SUB::FromArray({}, false), "");
    EXPECT_EQ(SUB::FromArray({"a", "b"}, false), "|a|b|");
    EXPECT_EQ(SUB::FromArray({"a|b", "c"}, false), "*a|b*c*");
    EXPECT_EQ(SUB::FromArray({"a", "A", "b"}, true), "|a|b|");
    EXPECT_EQ(SUB::FromArray({""}, false), "||");
    EXPECT_EQ(SUB::AddItems("|a|", {"b|c"}, false), "*a*b|c*");
    EXPECT_EQ(SUB::AddItems("|a|", {"b"}, false), "|a|b|");
    EXPECT_EQ(SUB::AddItems("|a|", {"b", "A"}, true), "|a|b|");
    EXPECT_EQ(SUB::AddItems("", {"x", "y"}, false), "|x|y|");
    EXPECT_EQ(SUB::AddItems("|a|", {}, false), "|a|");
    EXPECT_EQ(SUB::AddItems("|a", {"b"}, false), "|ab|");  // an unclosed list merges its last text
}

TEST(SUB, ChooseDelimiterRunsThroughTheCandidates)
{
    // '|' is preferred when no item holds it, and with no items the result is empty. With true,
    // 'abc' is taken as one item. '$' is taken when the items hold | * ~ ^ ! @ #, and the byte
    // 0xFF when they also hold '$' and '&'.
    EXPECT_EQ(SUB::ChooseDelimiter("*a*b*", false), "|a|b|");
    EXPECT_EQ(SUB::ChooseDelimiter("|", false), "");
    EXPECT_EQ(SUB::ChooseDelimiter("", true), "");
    EXPECT_EQ(SUB::ChooseDelimiter("abc", true), "|abc|");
    EXPECT_EQ(SUB::ChooseDelimiter("\0a|*~^!@#\0"s, false), "$a|*~^!@#$");
    EXPECT_EQ(SUB::ChooseDelimiter("\0a|*~^!@#$&\0"s, false), "\xFF" "a|*~^!@#$&\xFF");
    // With all ten candidates in the items the working NUL stays the delimiter.
    const std::string all = "\0a|*~^!@#$&\xFF\0"s;
    EXPECT_EQ(SUB::ChooseDelimiter(all, false), all);

    EXPECT_EQ(SUB::Enclose(""), "||");
    EXPECT_EQ(SUB::Enclose("abc"), "|abc|");
    EXPECT_EQ(SUB::Enclose("a|b"), "*a|b*");
    // SetDelimiter only swaps the delimiter, so the '*' inside 'a*b' now splits it into two items.
    EXPECT_EQ(SUB::SetDelimiter("|a*b|", '*'), "*a*b*");
    EXPECT_EQ(SUB::Count(SUB::SetDelimiter("|a*b|", '*')), 2);
    EXPECT_EQ(SUB::SetDelimiter("", '*'), "");
}

TEST(SUB, ReverseRemoveDuplicatesTrimEmpty)
{
    // The delimiter stays and only the order of the items is reversed.
    EXPECT_EQ(SUB::Reverse("|a|b|c|"), "|c|b|a|");
    EXPECT_EQ(SUB::Reverse("abc"), "a");
    EXPECT_EQ(SUB::Reverse(""), "");

    // Duplicates are found ignoring case, with the candidate trimmed, and empty items are dropped,
    // so '|||' gives an empty string.
    EXPECT_EQ(SUB::RemoveDuplicates("|a|A| a|b||", ""), "|a|b|");
    EXPECT_EQ(SUB::RemoveDuplicates("|a|a|", "|a|"), "|a|a|");
    EXPECT_EQ(SUB::RemoveDuplicates("| a|a|", ""), "| a|a|");  // only the candidate is trimmed
    EXPECT_EQ(SUB::RemoveDuplicates("|||", ""), "");
    EXPECT_EQ(SUB::RemoveDuplicates("", ""), "");
    EXPECT_EQ(SUB::RemoveDuplicates("*x|y*X|Y*z*", ""), "*x|y*z*");
    // A candidate holding the result's delimiter is looked for in the result's text, across items.
    EXPECT_EQ(SUB::RemoveDuplicates("*a*b*a|b*", ""), "*a*b*");
    EXPECT_EQ(SUB::RemoveDuplicates("*a|b*A|B*c*", ""), "*a|b*c*");

    // The first flag trims empty items at the end and the second at the start. '|||' trimmed at
    // the end leaves no list at all.
    EXPECT_EQ(SUB::TrimEmpty("|||a||", true, true), "|a|");
    EXPECT_EQ(SUB::TrimEmpty("|||", true, false), "");
    EXPECT_EQ(SUB::TrimEmpty("||a||", false, true), "|a||");
    EXPECT_EQ(SUB::TrimEmpty("||a||", false, false), "||a||");
    EXPECT_EQ(SUB::TrimEmpty("|", false, false), "");
}

// Rebuilding operations stay fast on long lists taken from files.
TEST(SUB, LongListsStayFast)
{
    // Every third item is empty and the rest cycle through 1000 names, so removing duplicates and
    // empties leaves 1000 items.
    std::string list = "|";
    for (int i = 0; i < 50000; ++i)
        list += (i % 3 ? "item" + std::to_string(i % 1000) : std::string()) + "|";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SUB::Count(SUB::RemoveDuplicates(list, "")), 1000);
    // 100001 delimiters hold 100000 empty items.
    EXPECT_EQ(SUB::Count(SUB::TrimEmpty(std::string("|") + std::string(100000, '|'), true, true)), 0);
    EXPECT_EQ(SUB::Count(SUB::Reverse(list)), 50000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace

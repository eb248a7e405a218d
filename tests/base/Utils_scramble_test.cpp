// The reversible text scrambling of Utils. The scrambled forms were made by the independent encoder
// of tests/tools/packwriter.py (scramble TEXT --key K [--hex]).
#include <gtest/gtest.h>

#include "Utils.h"

using namespace std::string_literals;

namespace {

struct ScrambleCase {
    const char* name;
    std::string plain;
    int key;
    bool hexForm;
    std::string scrambled;
};

const ScrambleCase KnownForms[] = {
    {"word", "Hello", 40, false, "Scrambled=01(a\xBFG\xB0""B"s},
    {"delimiters kept apart", "a|b|c", 33, false, "Scrambled=01!C\x9D""F\x9F""E"s},
    {"NUL and high bytes", "\x00\xff\x80 bytes"s, 122, false, "Scrambled=01z{w\xFD\xAA\x1D\xF5\xF5\xEB\xF0"s},
    {"hex form", "AB", 50, true, "536372616D626C65643D3031327292"},
};

TEST(UtilsScramble, EncodesAsTheWriterDoes)
{
    for (const ScrambleCase& c : KnownForms)
        EXPECT_EQ(ScrambleTextKeyed(c.plain, true, c.hexForm, c.key), c.scrambled) << c.name;
}

TEST(UtilsScramble, DecodesWhatTheWriterMade)
{
    for (const ScrambleCase& c : KnownForms) {
        EXPECT_EQ(ScrambleText(c.scrambled, false, c.hexForm), c.plain) << c.name;
        // Decoding takes its key from the text, not from the argument.
        EXPECT_EQ(ScrambleTextKeyed(c.scrambled, false, c.hexForm, 99), c.plain) << c.name;
    }
}

TEST(UtilsScramble, RoundTripWithRandomKey)
{
    std::string all;
    for (int i = 0; i < 600; ++i)
        all += static_cast<char>(i * 7);
    for (const std::string& text : {"x"s, "a|b"s, all}) {
        const std::string encoded = ScrambleText(text, true, false);
        ASSERT_EQ(encoded.size(), text.size() + 13);
        EXPECT_EQ(encoded.substr(0, 12), "Scrambled=01");
        const int key = static_cast<unsigned char>(encoded[12]);
        EXPECT_GE(key, 33);
        EXPECT_LE(key, 122);
        EXPECT_EQ(ScrambleText(encoded, false, false), text);
        EXPECT_EQ(ScrambleText(ScrambleText(text, true, true), false, true), text);
    }
}

TEST(UtilsScramble, TextsLeftAsTheyAre)
{
    EXPECT_EQ(ScrambleText("", true, false), "");
    EXPECT_EQ(ScrambleText("", false, true), "");
    // Encoding a marked text, decoding an unmarked one: the input comes back, hex form or not.
    EXPECT_EQ(ScrambleText("Scrambled=01xyz", true, false), "Scrambled=01xyz");
    EXPECT_EQ(ScrambleText("Scrambled=01xyz", true, true), "Scrambled=01xyz");
    EXPECT_EQ(ScrambleText("plain text", false, false), "plain text");
    EXPECT_EQ(ScrambleText("4142", false, true), "4142");
    // The marker is matched with exact case.
    EXPECT_EQ(ScrambleText("scrambled=01abc", false, false), "scrambled=01abc");
}

TEST(UtilsScramble, MarkerAloneDecodesToNothing)
{
    EXPECT_EQ(ScrambleText("Scrambled=01", false, false), "");
    EXPECT_EQ(ScrambleText("536372616D626C65643D3031", false, true), "");
    // The marker and a key but nothing scrambled.
    EXPECT_EQ(ScrambleText("Scrambled=01A", false, false), "");
}

} // namespace

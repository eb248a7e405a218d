// Language names of language ids, and the system's language under the test's locale.
#include <gtest/gtest.h>

#include "SLangId.h"

namespace {

TEST(SLangId, NamesOfIds)
{
    const struct {
        int id;
        const char* name;
    } cases[] = {
        {9, "ENGLISH"},
        {7, "GERMAN"},
        {1, "ARABIC"},
        {54, "AFRIKAANS"},
        {26, "CROATIAN"},       // the first of two entries with 26 wins
        {20, "NORWEGIAN"},
        {10, "SPANISH"},
        {67, "DUTCH(FLEMISH)"}, // found inside 2067
        {52, "CHINESE(SIMPLIFIED)"},
        {98, "SERBIAN(CYRILIC)"},
        {2052, "CHINESE(SIMPLIFIED)"},
        {0, ""},
        {99, ""},
        {100, ""},
        {1033, ""},
        {-9, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLanguageName(c.id), c.name) << c.id;
}

TEST(SLangId, PrimaryLanguageOfLocale)
{
    EXPECT_EQ(PrimaryLanguageOfLocale(0x0409), 9);
    EXPECT_EQ(PrimaryLanguageOfLocale(0x0407), 7);
    EXPECT_EQ(PrimaryLanguageOfLocale(0x0C1A), 0x1A);
    EXPECT_EQ(PrimaryLanguageOfLocale(0x07FF), 0x3FF);
    EXPECT_EQ(PrimaryLanguageOfLocale(0), 9);
}

TEST(SLangId, SystemLanguageUnderEnglishLocale)
{
    // The test runs with LANG=en_US.UTF-8, which Wine turns into thread locale 0x409.
    EXPECT_EQ(GetSystemLanguageName(), "ENGLISH");
}

} // namespace

// The space question's text as a table (with the default texts: no package's language table is
// read in this program), the free-space test, the megabyte text, the colour resolver and the status
// label's restyling.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <limits>
#include <string>

#include "PackX.h"
#include "StubUtil.h"
#include "StubWindowStandIn.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

constexpr double kMB = 1048576.0;

// Expected texts show how the decimals are chosen: below 1 MB three, from 1 MB up to exactly 10 MB
// two, above 10 MB one. 1048575 is one byte short of 1 MB and rounds to "1.000", so the choice
// goes by the unrounded value; 10485761 is one byte over 10 MB and drops to one decimal. Negative,
// NaN and infinite byte counts all give "0.000".
TEST(StubUtilText, Megabytes)
{
    const std::pair<double, std::string> cases[] = {
        {15728640, "15.0"},       {5505024, "5.25"},     {0, "0.000"},           {10485760, "10.00"},
        {10485761, "10.0"},       {524288, "0.500"},     {1048576, "1.00"},      {1048575, "1.000"},
        {1572864, "1.50"},        {5368709120.0, "5120.0"}, {1, "0.000"},        {-5, "0.000"},
        {std::nan(""), "0.000"},  {std::numeric_limits<double>::infinity(), "0.000"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatMegabytes(bytes), text) << bytes;
}

TEST(StubUtilText, Colours)
{
    // A value with its top bit set names a system colour by the index in its low bits: 0x0F is
    // COLOR_BTNFACE and 0x05 is COLOR_WINDOW. Any other value, zero included, comes back
    // unchanged.
    EXPECT_EQ(ResolveColor(static_cast<int32_t>(0x8000000F)), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ResolveColor(static_cast<int32_t>(0x80000005)), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(ResolveColor(0x00123456), 0x00123456u);
    EXPECT_EQ(ResolveColor(0), 0u);
}

// The question as a table over what the package asks for and what the drive has. The description
// of no file answers every text with its default; its flags are set here.
TEST(StubUtilSpace, QuestionText)
{
    // s2 is the note shown when there is space enough but the package asks for the note; s3
    // replaces it whenever space is short.
    const std::string s2 = "Kirvan will extract files to your Temp Drive (C:)<P>";
    const std::string s3 = "Limited Free Space on your Temp Drive! (C:)<P>";
    // Each figure goes through the same formatting as the Megabytes test, so 2048 MB reads
    // "2048.0" and 0.5 MB reads "0.500".
    auto figures = [](const std::string& req, const std::string& avail) {
        return "<P>Estimated space required on your Temp drive is: <T>  " + req +
               " MB<P>Free space available on your Temp drive is: <T>  " + avail + " MB<P><P>Continue with Setup?<P>";
    };
    struct Case {
        const char* label;
        bool note;
        std::string folder;
        double needed, free;
        std::string text;
    };
    // An empty expected text means no question is asked. Needed equal to free already counts as
    // short. A free size of -1 (unknown) is also short, and it prints as "0.000".
    const Case cases[] = {
        {"enough space, no note", false, "C:\\T\\SETUP_1", 1 * kMB, 2048 * kMB, ""},
        {"enough space, note", true, "C:\\T\\SETUP_1", 1 * kMB, 2048 * kMB, s2 + figures("1.00", "2048.0")},
        {"short of space", false, "C:\\T\\SETUP_1", 300 * kMB, 12 * kMB, s3 + figures("300.0", "12.0")},
        {"short of space replaces the note", true, "C:\\T\\SETUP_1", 300 * kMB, 12 * kMB,
         s3 + figures("300.0", "12.0")},
        {"needed equal to free", false, "C:\\T\\SETUP_1", 5 * kMB, 5 * kMB, s3 + figures("5.00", "5.00")},
        {"free space unknown", false, "C:\\T\\SETUP_1", 0.5 * kMB, -1, s3 + figures("0.500", "0.000")},
        {"drive letter upper-cased", true, "d:\\t", 1 * kMB, 9 * kMB,
         "Kirvan will extract files to your Temp Drive (D:)<P>" + figures("1.00", "9.00")},
        {"no folder, no drive", true, "", 1 * kMB, 9 * kMB,
         "Kirvan will extract files to your Temp Drive ()<P>" + figures("1.00", "9.00")},
    };
    for (const Case& c : cases) {
        // The empty name describes no file, so every text falls back to its default; only the note
        // flag is set per case.
        TGFileInfo package("");
        package.Header.Flags = c.note ? kPackFlagTempNote : 0;
        EXPECT_EQ(BuildSpaceQuestion(package, c.folder, c.needed, c.free), c.text) << c.label;
    }
}

TEST(StubUtilSpace, EnoughSpaceNeedsTheFolder)
{
    TempDir work("enough");
    // The package path names no file; only the folder has to exist for the check to pass.
    EXPECT_TRUE(HasEnoughTempSpace(work.path(), work / "no package.exe"));
    EXPECT_FALSE(HasEnoughTempSpace(work / "missing", work / "no package.exe"));
}

TEST(StubUtilLabel, RestyledForTheCharsetWithAFontOfItsOwnAndTheOldOneDeleted)
{
    StubWindowStandIn window(0, 0, false, false);
    HWND label = window.Label();
    // A font that someone else gave the label stays theirs.
    HFONT foreign = CreateFontA(-11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(foreign), FALSE);

    struct Case {
        int charset;
        LONG exStyle, style;
        const char* face;
        int points;
    };
    // Charsets 177 and 178 turn on right-to-left reading and add 2 to the style (SS_RIGHT for a
    // static); the others keep the plain child-visible style.
    const Case cases[] = {
        {0, 0, 0x50000000, "Arial", 9},
        {178, WS_EX_RTLREADING, 0x50000002, "Courier New", 12},
        {177, WS_EX_RTLREADING, 0x50000002, "Arial", 8},
        {238, 0, 0x50000000, "Arial", 10},
    };
    // Holds the font that SetLabelText made on the previous pass; each later pass checks that it
    // has been deleted.
    HFONT previous = nullptr;
    for (const Case& c : cases) {
        const std::string text = "Extracting Files... " + std::to_string(c.charset);
        SetLabelText(label, text, c.face, c.points, c.charset);
        EXPECT_EQ(GetWindowLongA(label, GWL_EXSTYLE) & WS_EX_RTLREADING, c.exStyle) << c.charset;
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(label, GWL_STYLE)), static_cast<DWORD>(c.style)) << c.charset;
        EXPECT_EQ(GetWindowCaption(label), text);
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0));
        LOGFONTA lf = {};
        ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf)) << c.charset;
        // The height is negative, so it is a character height in pixels, converted from the
        // requested points.
        EXPECT_EQ(lf.lfHeight, -PointsToPixels(c.points));
        EXPECT_EQ(lf.lfWeight, FW_DONTCARE);
        EXPECT_EQ(lf.lfCharSet, c.charset);
        EXPECT_STREQ(lf.lfFaceName, c.face);
        if (previous) {
            // GetObjectType gives 0 for a handle that no longer names a GDI object.
            EXPECT_EQ(GetObjectType(previous), 0u) << "the font given before is not deleted";
        }
        previous = font;
    }
    // The foreign font must still exist at the end, so only fonts made by SetLabelText were
    // deleted; the test deletes it itself.
    EXPECT_EQ(GetObjectType(foreign), static_cast<DWORD>(OBJ_FONT));
    DeleteObject(foreign);
}

} // namespace

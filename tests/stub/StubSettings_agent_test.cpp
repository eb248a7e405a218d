// The agent's override bytes, their list form, the switches that a set byte overrides in the update
// information file, the periodic-check switch and the agent phase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StubSettingsTestSupport.h"
#include "StubSettings.h"
#include "TestSupport.h"

using stub_settings_test::RunningPackage;
using testing_support::WriteBytes;

namespace {

// What a fresh process starts with, taken before any test changes it.
const std::string g_startList = BuildTransientList();
// Taken during static initialisation, before any test runs, so FreshProcessState sees the first
// values whatever order the tests run in.
const bool g_startProbing = GetProbingEnabled();
const int g_startPhase = GetAUPhase();
const bool g_startAskBeforeCheck = GetAskBeforeCheck();

// Eight bytes between bars, with 255 meaning unset in every position.
constexpr char kAllUnset[] = "|255|255|255|255|255|255|255|255|";

// The list with value at position and 255 elsewhere.
std::string ListWith(int position, int value)
{
    // ListWith(2, 7) gives "|255|255|7|255|255|255|255|255|".
    std::string list = "|";
    for (int k = 0; k < 8; ++k)
        list += std::to_string(k == position ? value : 255) + "|";
    return list;
}

TEST(StubSettingsAgent, FreshProcessState)
{
    EXPECT_EQ(g_startList, kAllUnset);
    EXPECT_TRUE(g_startProbing);
    EXPECT_EQ(g_startPhase, AUPhase_Idle);
    EXPECT_FALSE(g_startAskBeforeCheck);
}

TEST(StubSettingsAgent, EachSetterSetsItsListPosition)
{
    struct Case {
        const char* name;
        void (*set)(uint8_t);
        int position;
    } const cases[] = {
        {"AskBeforeCheck", SetAskBeforeCheck, 0},
        {"RequestConfirmationBeforeDownload", SetRequestConfirmationBeforeDownload, 1},
        {"RequestConfirmationBeforeInstall", SetRequestConfirmationBeforeInstall, 2},
        {"BackgroundUpdate", SetBackgroundUpdate, 3},
        {"InformFinish", SetInformFinish, 4},
        {"RestartProcess", SetRestartProcess, 5},
    };
    // The list is reset before each value, so only the setter's own byte can differ. Values 0, 1,
    // 7 and 254 are all stored as given.
    for (const Case& c : cases)
        for (const uint8_t value : {0, 1, 7, 254}) {
            ParseTransientList(kAllUnset);
            c.set(value);
            EXPECT_EQ(BuildTransientList(), ListWith(c.position, value)) << c.name << " " << int(value);
        }
    ParseTransientList(kAllUnset);
}

TEST(StubSettingsAgent, ParseTransientList)
{
    const std::string mixed = "|1|2|3|4|5|6|7|8|";
    struct Case {
        const char* name;
        std::string start, list, expected;
    } const cases[] = {
        {"two items set the first two", kAllUnset, "|1|0|", "|1|0|255|255|255|255|255|255|"},
        {"x, -1 and 256", mixed, "|x|-1|256|", "|1|255|0|4|5|6|7|8|"},
        {"empty items leave their bytes", mixed, "|||9||", "|1|2|9|4|5|6|7|8|"},
        {"empty list", mixed, "", mixed},
        {"more than eight items", kAllUnset, "|1|2|3|4|5|6|7|8|9|", mixed},
        {"low byte of larger numbers", kAllUnset, "|4294967297|511|-255|", "|1|255|1|255|255|255|255|255|"},
        {"not numbers", mixed, "|1.5|12abc| |yes|", mixed},
        {"other delimiter", kAllUnset, ",0,1,", "|0|1|255|255|255|255|255|255|"},
        {"round trip of a built list", mixed, kAllUnset, kAllUnset},
    };
    // The first character is the delimiter, so ",0,1," works like "|0|1|". Items fill positions
    // 0..7 in order, and a ninth is ignored. An empty or non-numeric item leaves its byte
    // unchanged. A number keeps only its low byte: -1 becomes 255, 256 becomes 0, 4294967297 and
    // -255 become 1.
    for (const Case& c : cases) {
        // Each case first loads its start list and checks that it builds back unchanged, so the
        // expected text shows only what the parsed list changed.
        ParseTransientList(c.start);
        ASSERT_EQ(BuildTransientList(), c.start) << c.name;
        ParseTransientList(c.list);
        EXPECT_EQ(BuildTransientList(), c.expected) << c.name;
    }
    ParseTransientList(kAllUnset);
}

// The seven switches that an override byte can decide, with their list positions and keys.
struct Overridable {
    const char* key;
    bool (*get)();
    int position;
};
const Overridable kOverridable[] = {
    {"RequestConfirmationBeforeDownload", GetRequestConfirmationBeforeDownload, 1},
    {"RequestConfirmationBeforeDownloadForce", GetRequestConfirmationBeforeDownloadForce, 6},
    {"RequestConfirmationBeforeInstall", GetRequestConfirmationBeforeInstall, 2},
    {"RequestConfirmationBeforeInstallForce", GetRequestConfirmationBeforeInstallForce, 7},
    {"BackgroundUpdate", GetBackgroundUpdate, 3},
    {"RestartProcess", GetRestartProcess, 5},
    {"InformFinish", GetInformFinish, 4},
};

TEST(StubSettingsAgent, SetByteDecidesUnsetByteLeavesItToTheFile)
{
    const RunningPackage package("SsInfo_INFO.exe");
    const char* const fileValues[] = {"1", "0", "01", "yes", nullptr};  // null: key missing
    for (const char* fileValue : fileValues) {
        std::string info = "[NewSetup]\r\nAskBeforeCheck=1\r\n";
        if (fileValue)
            for (const Overridable& o : kOverridable)
                info += std::string(o.key) + "=" + fileValue + "\r\n";
        ASSERT_TRUE(WriteBytes(package.infoPath(), info));
        // Only the exact text "1" in the file reads as on; "0", "01", "yes" and a missing key all
        // read as off.
        const bool fromFile = fileValue && std::string(fileValue) == "1";
        for (const Overridable& set : kOverridable)
            for (const int value : {255, 0, 1, 7}) {
                ParseTransientList(ListWith(set.position, value));
                // Only the switch of the set byte changes; the others still read the file.
                for (const Overridable& o : kOverridable) {
                    // A byte other than 255 decides its switch, which is on only for exactly 1.
                    // With the file at "1" and byte 1 set to 0, RequestConfirmationBeforeDownload
                    // is off and the other six stay on.
                    const bool expected = o.position == set.position && value != 255 ? value == 1 : fromFile;
                    EXPECT_EQ(o.get(), expected) << "file " << (fileValue ? fileValue : "missing") << ", byte "
                                                 << set.position << " = " << value << ": " << o.key;
                }
            }
    }
    // Reset so later tests start with every byte unset.
    ParseTransientList(kAllUnset);
}

TEST(StubSettingsAgent, SetByteAnswersWithoutTheFile)
{
    // With no running package, an unset byte reads as off, and only a byte of 1 turns a switch on.
    const RunningPackage none("");
    for (const Overridable& o : kOverridable) {
        for (const int value : {1, 0, 7, 255}) {
            ParseTransientList(ListWith(o.position, value));
            EXPECT_EQ(o.get(), value == 1) << o.key << " " << value;
        }
    }
    ParseTransientList(kAllUnset);
}

TEST(StubSettingsAgent, ShortcutRemovalAndAnnouncementHaveNoOverride)
{
    const RunningPackage package("SsInfo_INFO.exe");
    ASSERT_TRUE(WriteBytes(package.infoPath(), "[NewSetup]\r\nRemoveStartUpShortcut=1\r\n"
                                               "RemoveCheckForNewUpdateShortcut=1\r\n[General]\r\nAutoInform=1\r\n"));
    // Every byte is 0, yet the three switches still read on from the file.
    ParseTransientList("|0|0|0|0|0|0|0|0|");
    EXPECT_TRUE(GetRemoveStartUpShortcut());
    EXPECT_TRUE(GetRemoveCheckForNewUpdateShortcut());
    EXPECT_TRUE(GetAutoInform());
    ParseTransientList(kAllUnset);
}

TEST(StubSettingsAgent, AskBeforeCheckOnlyFromItsByte)
{
    const RunningPackage package("SsInfo_INFO.exe");
    ASSERT_TRUE(WriteBytes(package.infoPath(), "[NewSetup]\r\nAskBeforeCheck=1\r\n"));
    // The file says 1, yet 255 and 7 both give false: this switch never falls back to the file.
    for (const auto& [value, expected] : std::vector<std::pair<int, bool>>{{255, false}, {0, false}, {7, false},
                                                                          {1, true}}) {
        ParseTransientList(ListWith(0, value));
        EXPECT_EQ(GetAskBeforeCheck(), expected) << value;
    }
    SetAskBeforeCheck(1);  // as a monitor program's AU_SetAskBeforeCheck does
    EXPECT_TRUE(GetAskBeforeCheck());
    ParseTransientList(kAllUnset);
}

TEST(StubSettingsAgent, ProbingSwitchAndPhase)
{
    SetProbingEnabled(false);
    EXPECT_FALSE(GetProbingEnabled());
    SetProbingEnabled(true);
    EXPECT_TRUE(GetProbingEnabled());

    // The phases are the numbers 0 to 3 in that order.
    EXPECT_EQ((std::vector<int>{AUPhase_Idle, AUPhase_InfoDownload, AUPhase_UpdateDownload, AUPhase_Install}),
              (std::vector<int>{0, 1, 2, 3}));
    // The loop ends on AUPhase_Idle, the phase a fresh process starts in.
    for (const int phase : {AUPhase_InfoDownload, AUPhase_Install, AUPhase_Idle}) {
        SetAUPhase(phase);
        EXPECT_EQ(GetAUPhase(), phase);
    }
}

} // namespace

// The update cycle in the test program itself, with the clock and the tick count injected: the schedule,
// the decision and its three tests, test mode from the registry, and the timer step (warm-up, stop
// countdown, information-only step, re-entry, a step that ends by an exception).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "Common.h"
#include "HttpTestServer.h"
#include "MonitorWindow.h"
#include "PackX.h"
#include "RegistryValue.h"
#include "StubAU.h"
#include "StubGlob.h"
#include "StubSettings.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// 17 May 2024, noon, as a date-time value.
constexpr double kMay17Noon = 45429.5;
// The same moment in whole seconds: 45429 days times 86400 plus 43200 for half a day, the form in
// which the schedule's tests write ProbeSecondsLast and ReAskSecondsLast.
constexpr int64_t kMay17NoonSeconds = 45429LL * 86400 + 43200;
constexpr char kMay17[] = "17-MAY-2024";
// The per-user key that CheckTestMode reads its three values from.
constexpr char kRegKey[] = "Software\\Dorlenth\\Kirvan\\AutoUpdate";
// The message number that the monitor window listens for; it is also stored in MonitorMsg so that
// the step posts its notifications with it.
constexpr UINT kMonitorMsg = WM_USER + 0x21;

// ---- Pure parts ----------------------------------------------------------------------------------

TEST(StubAUCyclePure, SumsSaturateAtTheEndsOfTheRange)
{
    // Each case expects a + b clamped to the int64 range: INT64_MAX - 1 plus 2 would overflow, so
    // it stops at INT64_MAX, and INT64_MIN + 1 minus 2 stops at INT64_MIN; operands of opposite
    // signs never overflow, so INT64_MAX + INT64_MIN gives the exact -1.
    struct Case {
        int64_t a, b, sum;
    } const cases[] = {
        {5, 7, 12},
        {-5, -7, -12},
        {INT64_MAX - 1, 1, INT64_MAX},
        {INT64_MAX - 1, 2, INT64_MAX},
        {INT64_MAX, INT64_MAX, INT64_MAX},
        {INT64_MIN + 1, -1, INT64_MIN},
        {INT64_MIN + 1, -2, INT64_MIN},
        {INT64_MIN, INT64_MIN, INT64_MIN},
        {INT64_MAX, INT64_MIN, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaturatedSum(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

// Status 0 is not due, 1 is due, and 2 is the check that an interval of 0 allows once; -1 never
// comes unless forced, other negative intervals are due every tick, and test mode shortens a
// positive interval to 5 s but keeps the rules of 0 and -1.
TEST(StubAUCyclePure, ShotStatusFollowsIntervalTestModeAndForce)
{
    // A fixed now lets every last time be written relative to it, e.g. now - 3600 with an interval
    // of 3600 gives last + interval == now, which is due.
    const int64_t now = kMay17NoonSeconds;
    // probing is whether periodic checks are on; force stands for ForceShot and overrides both a
    // disabled probing and a negative interval.
    struct Case {
        const char* what;
        bool probing, force, testMode;
        int64_t interval, last;
        int status;
    } const cases[] = {
        {"due at exactly last + interval", true, false, false, 3600, now - 3600, 1},
        {"one second early", true, false, false, 3600, now - 3599, 0},
        {"interval 0: the run's only check", true, false, false, 0, now, 2},
        {"interval 0, last check in the future", true, false, false, 0, now + 10, 0},
        {"interval -1: never scheduled", true, false, false, -1, 0, 0},
        {"interval -1 in test mode: still never", true, false, true, -1, 0, 0},
        {"interval -1, forced", true, true, false, -1, now, 1},
        {"interval 0, forced: 1, not 2", true, true, false, 0, now, 1},
        {"other negative interval: every tick", true, false, false, -5, now, 1},
        {"test mode: 5 s instead of a day", true, false, true, 86400, now - 5, 1},
        {"test mode: 4 s is too early", true, false, true, 86400, now - 4, 0},
        {"test mode keeps the rule of 0", true, false, true, 0, now - 5, 2},
        {"periodic checks off", false, false, false, 3600, 0, 0},
        {"periodic checks off, forced", false, true, false, 3600, now, 1},
        // A last time near the end of the range plus an interval never wraps to a due time.
        {"huge last time", true, false, false, 86400, INT64_MAX - 10, 0},
        {"huge interval", true, false, false, INT64_MAX, now, 0},
        {"huge negative last time, negative interval", true, false, false, -2, INT64_MIN + 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShotStatusFor(c.probing, c.force, c.testMode, c.interval, c.last, now), c.status) << c.what;
}

// Due only when the interval is positive and now lies strictly after last + interval: now - 100
// plus 99 is now - 1, so due, while plus 100 is exactly now, so not.
TEST(StubAUCyclePure, ReAskIsDueOnlyAfterAPositiveInterval)
{
    const int64_t now = kMay17NoonSeconds;
    struct Case {
        int64_t last, interval;
        bool due;
    } const cases[] = {
        {now - 100, 99, true},
        {now - 100, 100, false},  // strictly later
        {now - 100, 0, false},
        {now - 100, -1, false},
        {0, 1, true},
        {INT64_MAX - 5, 86400, false},  // a wrapped sum would be due at once
        {now, INT64_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReAskDueAt(now, c.last, c.interval), c.due) << c.last << " + " << c.interval;
}

// The list is split at commas and each piece is compared as text with the version's decimal form,
// spaces kept: in "5, 6" the pieces are "5" and " 6", so 5 is admitted and 6 is not, while "05"
// never equals 5; an empty list admits every version and "," admits none.
TEST(StubAUCyclePure, VersionListIsMatchedAsWrittenBetweenCommas)
{
    struct Case {
        const char* list;
        int32_t version;
        bool admitted;
    } const cases[] = {
        {"", 5, true},           {"5, 6", 5, true},  {"5, 6", 6, false}, {"5 ,6", 6, true},
        {"5 ,6", 5, false},      {"5,6", 6, true},   {"15,25", 5, false}, {"4,5,6", 5, true},
        {"-1,0", -1, true},      {",", 5, false},    {"5", 5, true},      {"05", 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionListAdmits(c.list, c.version), c.admitted) << "\"" << c.list << "\" " << c.version;
}

// A size matches when found and expected differ by at most 99: 1099 against 1000 differ by 99 and
// match, 1100 by 100 and do not; a found size of -1 matches 98 and -100, each 99 away.
TEST(StubAUCyclePure, SizeMatchesWithinNinetyNineBytes)
{
    struct Case {
        int64_t found, expected;
        bool ok;
    } const cases[] = {
        {1099, 1000, true},  {1100, 1000, false}, {901, 1000, true},  {900, 1000, false},
        {-1, 98, true},      {-1, 99, false},     {-1, -100, true},   {-1, -101, false},
        {-1, 5000, false},   {0, 0, true},
        // Far apart at the ends of the range: the distance is not wrapped into a small number.
        {INT64_MAX, INT64_MIN, false}, {INT64_MIN, INT64_MAX, false}, {INT64_MIN + 50, INT64_MIN, true},
        {5LL << 32, 1000, false},
    };
    // 5 << 32 lies beyond the 32-bit range, and the INT64_MIN and INT64_MAX pairs are far apart;
    // each must fail although a narrowed or wrapped difference could look small.
    for (const Case& c : cases)
        EXPECT_EQ(SizeMatches(c.found, c.expected), c.ok) << c.found << " vs " << c.expected;
}

// Test mode needs the mode text to be exactly "1" and the date text to equal today's text
// character for character: case, leading zeros and blanks all count.
TEST(StubAUCyclePure, TestModeNeedsExactlyOneAndTodayAsWritten)
{
    struct Case {
        const char* mode;
        const char* date;
        bool on;
    } const cases[] = {
        {"1", kMay17, true},         {"1", "17-May-2024", false}, {"1", "17-may-2024", false},
        {"1", "16-MAY-2024", false}, {"1", "", false},            {"0", kMay17, false},
        {" 1", kMay17, false},       {"01", kMay17, false},       {"1", "17-MAY-2024 ", false},
        {"true", kMay17, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestModeFrom(c.mode, c.date, kMay17), c.on) << c.mode << " " << c.date;
}

// The registry is read when forced or when more than 30000 ms have passed since last, counted as
// unsigned tick - last: last 0xFFFFF000 and tick 0x1000 give 0x2000 (8192 ms), too early, while
// the next case gives 30000 + 0x2000, so it reads.
TEST(StubAUCyclePure, RegistryIsReadOnForceOrAfterThirtySeconds)
{
    struct Case {
        bool force;
        uint32_t tick, last;
        bool read;
    } const cases[] = {
        {false, 30000, 0, false},
        {false, 30001, 0, true},
        {true, 5, 0, true},
        {false, 1030000, 1000000, false},
        {false, 1030001, 1000000, true},
        // Across the tick count's wrap, elapsed time counts, not the raw values.
        {false, 0x00001000, 0xFFFFF000, false},
        {false, 30000 - 0x1000 + 0x2000, 0xFFFFF000, true},
        {false, 0xFFFFFF00, 0xFFFFF000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTestModeReadDue(c.force, c.tick, c.last), c.read) << c.tick << " after " << c.last;
}

// The web sentence is put in only for the shown HTTP and UNC locations, and test mode appends the
// note; PROG_NAME in every part becomes the product name.
TEST(StubAUCyclePure, QuestionBeforeACheck)
{
    const std::string note = "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";
    struct Case {
        const char* location;
        bool testMode;
        std::string text;
    } const cases[] = {
        {"http://updates.example/app/", false, "Check Widget? Web Widget. Now?"},
        {"\\\\server\\share\\app", false, "Check Widget? Web Widget. Now?"},
        {"C:\\updates", false, "Check Widget? Now?"},
        {"C", false, "Check Widget? Now?"},
        {"", false, "Check Widget? Now?"},
        {"C:\\updates", true, "Check Widget? Now?" + note},
        {"http://updates.example/app/", true, "Check Widget? Web Widget. Now?" + note},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AskBeforeShotText("Check PROG_NAME? ", "Web PROG_NAME. ", "Now?", c.location, c.testMode, "Widget"),
                  c.text)
            << c.location;
    // Only the upper-case placeholder is replaced.
    EXPECT_EQ(AskBeforeShotText("prog_name PROG_NAME", "", "", "", false, "X"), "prog_name X");
}

// The texts are compared verbatim, so each must keep its exact wording; codes outside 0 to 6 give
// an empty text.
TEST(StubAUCyclePure, ReasonsAreTheFixedList)
{
    const char* const reasons[] = {
        "Error downloading .INFO file",
        "Error reading .ORIGINAL file",
        "Too early for retesting",
        "New version is not higher then old version",
        "\"Valid for version\" mismatch",
        "Download file size error",
        "OK",
    };
    for (int code = 0; code <= 6; ++code)
        EXPECT_EQ(CheckReasonText(code), reasons[code]) << code;
    EXPECT_EQ(CheckReasonText(7), "");
    EXPECT_EQ(CheckReasonText(-1), "");
}

// ---- With the settings files, the clock and the tick count ------------------------------------------

double g_now = kMay17Noon;
// Tests move the tick count forward by hand, as in the 30000 ms steps of the test-mode reads.
uint32_t g_tick = 1000000;
// Runs inside the clocks when set: a test can re-enter the step or throw from inside it.
std::function<void()> g_onClock;

// Every read of the clock first runs g_onClock, so each read is a point where a test can count
// reads, re-enter the timer step or throw.
double FakeNow()
{
    if (g_onClock)
        g_onClock();
    return g_now;
}

// Same hook as FakeNow, so tests that count clock calls see reads of either clock.
uint32_t FakeTick()
{
    if (g_onClock)
        g_onClock();
    return g_tick;
}

// The program's own folder with its trailing backslash; with no backslash, npos + 1 is 0 and the
// result is empty.
std::string ProgramFolder()
{
    const std::string self = OwnProgramPath();
    return self.substr(0, self.find_last_of('\\') + 1);
}

// Installs this program's package, the fake clocks and a clean set of cycle globals for each test,
// and removes them in reverse order afterwards.
class StubAUCycle : public testing::Test {
protected:
    void SetUp() override
    {
        // Owned by the fixture and deleted in TearDown only after g_OwnPackage is cleared.
        package_ = new TGFileInfo(STUBAU_CYCLE_PACKAGE);
        // Set before the path getters below run, whose results are checked against this package's
        // file names.
        g_OwnPackage = package_;
        ASSERT_EQ(package_->GetInfoFileName(), "Product.INFO");
        original_ = GetOriginalFilePath();
        info_ = GetInfoFilePath();
        ASSERT_EQ(original_, ProgramFolder() + "Product.original");
        // The result is ignored, so a folder left by an earlier run is fine; RemoveFiles then
        // deletes the served information in it.
        CreateDirectoryA(STUBAU_CYCLE_SERVED, nullptr);
        // Each test starts without settings, information or log file, so earlier tests leave
        // nothing for the schedule or NewLogMessages to find.
        RemoveFiles();
        g_now = kMay17Noon;
        g_tick = 1000000;
        g_onClock = nullptr;
        // The cycle reads its time and tick count through these functions until TearDown passes
        // nulls.
        SetCycleClock(FakeNow, FakeTick);
        ResetState();
        // Logging on gives NewLogMessages a file to read.
        LogFileOn = true;
    }

    // The hook goes first so that nothing in the reset below can run test code or throw.
    void TearDown() override
    {
        g_onClock = nullptr;
        SetCycleClock(nullptr, nullptr);
        ResetState();
        LogFileOn = false;
        RemoveFiles();
        g_OwnPackage = nullptr;
        delete package_;
    }

    // Runs on both ends of each test so a test that failed midway leaves no state for the next
    // one.
    static void ResetState()
    {
        TestMode = false;
        TestModeURL.clear();
        // -1 means no stop countdown; a countdown that ends the loop also goes back to -1.
        StopCountdown = -1;
        ForceShot = false;
        CycleMode = 0;
        UserCycleQueued = false;
        // -3 makes the first three ticks a warm-up that ends at count 0, so the first schedule
        // comes on the fourth tick.
        AutoUpdateTimerCount = -3;
        JustDownloadInfoFile = false;
        MonitorWnd = nullptr;
        MonitorMsg = 0;
        MainLoopEnded = false;
        SetProbingEnabled(true);
        SetAUPhase(AUPhase_Idle);
        SetAskBeforeCheck(255);
        MSG msg;
        // Drains any WM_QUIT that a tick ending the loop left in this thread's queue, so a later
        // Tick does not see a stale one.
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    void RemoveFiles() const
    {
        // Missing files make DeleteFileA fail, which is ignored.
        for (const std::string& path : {original_, info_, GetLogFilePath(), std::string(STUBAU_CYCLE_SERVED) + "\\Product.INFO"})
            DeleteFileA(path.c_str());
    }

    void WriteOriginal(const std::string& lines) const
    {
        // Each call replaces the whole settings file, so earlier lines do not carry over.
        ASSERT_TRUE(WriteBytes(original_, "[OriginalSetup]\r\n" + lines));
    }
    void WriteInfo(const std::string& lines) const { ASSERT_TRUE(WriteBytes(info_, "[NewSetup]\r\n" + lines)); }

    // The messages of the log file written since the last call.
    std::vector<std::string> NewLogMessages()
    {
        std::vector<std::string> messages;
        const std::string text = ReadBytes(GetLogFilePath());
        // Starts where the previous call stopped, so only messages written since then are
        // returned.
        size_t at = logRead_;
        while (at < text.size()) {
            // A last line without CRLF ends at the end of the text, and at then passes the size,
            // ending the loop.
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            // Stamp (17 characters), a blank, the thread id in five places and the indent (three).
            messages.push_back(line.size() > 26 ? line.substr(26) : std::string());
            at = end + 2;
        }
        // The whole text is marked read, including a final line without CRLF.
        logRead_ = text.size();
        return messages;
    }

    std::string original_, info_;
    TGFileInfo* package_ = nullptr;
    // Byte offset into the log file of the first unread message.
    size_t logRead_ = 0;
};

// ShotTimeStatus reads the interval and last time from the settings file, applies the rules of
// ShotStatusFor, and clears ForceShot whatever it returns.
TEST_F(StubAUCycle, ScheduleReadsTheSettingsAndClearsForceShot)
{
    const int64_t now = kMay17NoonSeconds;
    struct Step {
        const char* what;
        std::string settings;
        bool force;
        bool testMode;
        int status;
    } const steps[] = {
        {"interval 0, never checked", "ProbeSecondsInterval=0\r\n", false, false, 2},
        {"an hour, checked an hour ago",
         "ProbeSecondsInterval=3600\r\nProbeSecondsLast=" + std::to_string(now - 3600) + "\r\n", false, false, 1},
        {"an hour, checked a minute ago",
         "ProbeSecondsInterval=3600\r\nProbeSecondsLast=" + std::to_string(now - 60) + "\r\n", false, false, 0},
        {"a day, test mode, 5 s ago",
         "ProbeSecondsInterval=86400\r\nProbeSecondsLast=" + std::to_string(now - 5) + "\r\n", false, true, 1},
        {"-1, forced", "ProbeSecondsInterval=-1\r\n", true, false, 1},
        {"-1 in test mode", "ProbeSecondsInterval=-1\r\n", false, true, 0},
        {"a last time at the end of the range",
         "ProbeSecondsInterval=86400\r\nProbeSecondsLast=9223372036854775800\r\n", false, false, 0},
    };
    // Each step rewrites the settings file and sets the flags, so the steps do not depend on each
    // other.
    for (const Step& s : steps) {
        WriteOriginal(s.settings);
        ForceShot = s.force;
        TestMode = s.testMode;
        EXPECT_EQ(ShotTimeStatus(), s.status) << s.what;
        EXPECT_FALSE(ForceShot) << s.what;
    }

    // Once the periodic checks are off (after a 2), only a forced check comes.
    WriteOriginal("ProbeSecondsInterval=0\r\n");
    TestMode = false;
    // Stands in for the state after a status of 2, where only a forced check is due.
    SetProbingEnabled(false);
    EXPECT_EQ(ShotTimeStatus(), 0);
    ForceShot = true;
    EXPECT_EQ(ShotTimeStatus(), 1);
    // The previous call consumed ForceShot, so this one is no longer due.
    EXPECT_EQ(ShotTimeStatus(), 0);
}

// The decision, each test in turn, with the update on offer in a local folder.
TEST_F(StubAUCycle, DecisionCodesAndReasons)
{
    // 1099 bytes is 99 above SizeOfUpdateFile=1000, the widest gap that still matches.
    TempDir offer("offer");
    ASSERT_TRUE(WriteBytes(offer.path() + "\\update.exe", std::string(1099, 'u')));
    // 300 bytes matches an announced 350 (50 apart) but not 1000 (700 apart).
    ASSERT_TRUE(WriteBytes(offer.path() + "\\news.txt", std::string(300, 'n')));
    const int64_t now = kMay17NoonSeconds;
    const std::string offered = "DownloadURL_UPDATE=" + offer.path() + "\r\nNameOfUpdateFile=update.exe\r\n"
                                "SizeOfUpdateFile=1000\r\n";
    // code is the decision's code, whose reason text is CheckReasonText(code); the call returns
    // true only for 6.
    struct Case {
        const char* what;
        bool infoOk;
        std::string original, info, general;
        int cycleMode;
        int code;
    } const cases[] = {
        {"no information", false, "VersionOriginal=5\r\n", "VersionNew=6\r\n" + offered, "", 0, 0},
        {"no installed version", true, "VersionOriginal=0\r\n", "VersionNew=6\r\n" + offered, "", 0, 1},
        {"negative installed version", true, "VersionOriginal=-2\r\n", "VersionNew=6\r\n" + offered, "", 0, 1},
        {"same stamp, no re-ask", true, "VersionOriginal=5\r\nStamp=7\r\nReAskSecondsInterval=0\r\n",
         "VersionNew=6\r\nStamp=7\r\n" + offered, "", 0, 2},
        {"same stamp, re-ask not yet due", true,
         "VersionOriginal=5\r\nStamp=7\r\nReAskSecondsInterval=3600\r\nReAskSecondsLast=" + std::to_string(now - 3600) + "\r\n",
         "VersionNew=6\r\nStamp=7\r\n" + offered, "", 0, 2},
        {"same stamp, a wrapped re-ask sum would be due", true,
         "VersionOriginal=5\r\nStamp=7\r\nReAskSecondsInterval=86400\r\nReAskSecondsLast=9223372036854775800\r\n",
         "VersionNew=6\r\nStamp=7\r\n" + offered, "", 0, 2},
        {"same stamp, re-ask due", true,
         "VersionOriginal=5\r\nStamp=7\r\nReAskSecondsInterval=3600\r\nReAskSecondsLast=" + std::to_string(now - 3601) + "\r\n",
         "VersionNew=6\r\nStamp=7\r\n" + offered, "", 0, 6},
        {"same stamp, user-requested cycle", true, "VersionOriginal=5\r\nStamp=7\r\n",
         "VersionNew=6\r\nStamp=7\r\n" + offered, "", 1, 6},
        {"same version", true, "VersionOriginal=6\r\n", "VersionNew=6\r\nStamp=8\r\n" + offered, "", 0, 3},
        {"older version", true, "VersionOriginal=6\r\n", "VersionNew=5\r\nStamp=8\r\n" + offered, "", 0, 3},
        {"not valid for this version", true, "VersionOriginal=5\r\n",
         "VersionNew=7\r\nStamp=8\r\nValidVersions=4, 5\r\n" + offered, "", 0, 4},
        {"valid for this version", true, "VersionOriginal=4\r\n",
         "VersionNew=7\r\nStamp=8\r\nValidVersions=4, 5\r\n" + offered, "", 0, 6},
        {"size off by 100", true, "VersionOriginal=5\r\n",
         "VersionNew=6\r\nStamp=8\r\n" + ReplaceAll(offered, "SizeOfUpdateFile=1000", "SizeOfUpdateFile=999"), "", 0, 5},
        {"announcement of its own size", true, "VersionOriginal=5\r\n", "VersionNew=6\r\nStamp=8\r\n" + offered,
         "[General]\r\nAutoInform=1\r\n[AutoInform]\r\nNameOfInformFile=news.txt\r\nSizeOfInformFile=350\r\n", 0, 6},
        {"announcement of another size", true, "VersionOriginal=5\r\n", "VersionNew=6\r\nStamp=8\r\n" + offered,
         "[General]\r\nAutoInform=1\r\n[AutoInform]\r\nNameOfInformFile=news.txt\r\nSizeOfInformFile=1000\r\n", 0, 5},
    };
    // Each case writes both files afresh; CycleMode 1 lets a same-stamp update through without a
    // due re-ask.
    for (const Case& c : cases) {
        WriteOriginal(c.original);
        WriteInfo(c.info + c.general);
        CycleMode = c.cycleMode;
        // Discards earlier messages so the last line read after the call belongs to this decision.
        NewLogMessages();
        int code = -1;
        std::string text;
        // In "valid for this version", 4 matches the first piece of "4, 5"; with 5 installed the
        // piece is " 5", so that case gives 4.
        EXPECT_EQ(GetOkToPerformAU(c.infoOk, code, text), c.code == 6) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(text, CheckReasonText(c.code)) << c.what;
        const std::vector<std::string> log = NewLogMessages();
        ASSERT_FALSE(log.empty()) << c.what;
        EXPECT_EQ(log.back(), "GetOkToPerformAU = " + std::to_string(c.code) + " - " + CheckReasonText(c.code)) << c.what;
    }
}

// Only the part of NameOfUpdateFile after its last backslash is looked up, as the logged URLs
// show: beside a local location with a backslash, over HTTP with a slash, and in test mode in
// TestModeURL's folder, never over HTTP.
TEST_F(StubAUCycle, SizeIsFoundBesideTheLocationOrOverHttp)
{
    TempDir local("local");
    ASSERT_TRUE(WriteBytes(local.path() + "\\update.exe", std::string(1099, 'u')));
    ServedFolder served("cycle");
    // 2500 bytes matches an announced 2480 (20 apart) but not 5000.
    ASSERT_TRUE(served.Put("update.exe", std::string(2500, 'h')));
    TempDir testFolder("testmode");

    struct Case {
        const char* what;
        std::string base;
        bool testMode;
        int size;
        bool ok;
        // found is the size that was read, -1 when no file was found; looked is where the file was
        // sought.
        std::string found, looked;  // the log lines of a mismatch ("" when it matched)
    } const cases[] = {
        {"local, 99 over", local.path(), false, 1000, true, "", ""},
        {"local, 100 over", local.path(), false, 999, false, "1099", local.path() + "\\update.exe"},
        {"over HTTP", served.Url(), false, 2480, true, "", ""},
        {"over HTTP, announced wrong", served.Url(), false, 5000, false, "2500", served.Url() + "/update.exe"},
        {"missing over HTTP", served.Url() + "/none", false, 5000, false, "-1", served.Url() + "/none/update.exe"},
        {"test mode: nothing in its folder, no HTTP", served.Url(), true, 5000, false, "-1",
         testFolder.path() + "\\update.exe"},
        {"test mode: -1 passes a size of 0", served.Url(), true, 0, true, "", ""},
    };
    for (const Case& c : cases) {
        WriteInfo("NameOfUpdateFile=sub\\update.exe\r\nSizeOfUpdateFile=" + std::to_string(c.size) + "\r\n");
        TestMode = c.testMode;
        TestModeURL = testFolder.path();
        NewLogMessages();
        const size_t before = served.Requests().size();
        EXPECT_EQ(IsDownloadSizeOK(c.base, GetNameOfUpdateFile(), ""), c.ok) << c.what;
        const std::vector<std::string> log = NewLogMessages();
        if (c.ok) {
            EXPECT_TRUE(log.empty()) << c.what << ": " << (log.empty() ? "" : log[0]);
        } else {
            // A mismatch logs exactly three lines, the announced size, the size found and where it
            // was looked for.
            ASSERT_EQ(log.size(), 3u) << c.what;
            EXPECT_EQ(log[0], "  InfoSize=" + std::to_string(c.size)) << c.what;
            EXPECT_EQ(log[1], "  HttpSize=" + c.found) << c.what;
            EXPECT_EQ(log[2], "  URL=" + c.looked) << c.what;
        }
        if (c.testMode) {
            // Test mode must find its size only in TestModeURL's folder.
            EXPECT_EQ(served.Requests().size(), before) << c.what << ": an HTTP request in test mode";
        }
    }
}

TEST_F(StubAUCycle, TestModeComesFromTheRegistryForOneDay)
{
    RegistryValue mode(HKEY_CURRENT_USER, kRegKey, "TestMode");
    RegistryValue date(HKEY_CURRENT_USER, kRegKey, "TestModeDate");
    RegistryValue url(HKEY_CURRENT_USER, kRegKey, "TestModeURL");
    ASSERT_TRUE(mode.Set("1"));
    ASSERT_TRUE(date.Set(kMay17));
    ASSERT_TRUE(url.Set("C:\\test folder"));

    // A forced read takes all three values at once.
    EXPECT_TRUE(CheckTestMode(true));
    EXPECT_TRUE(TestMode);
    EXPECT_EQ(TestModeURL, "C:\\test folder");

    // Unforced calls keep what was read for 30 s after the previous call, and each call counts.
    ASSERT_TRUE(mode.Set("0"));
    // Exactly 30000 ms is not yet more than 30 s, so the value read before still holds although
    // the registry now says "0".
    g_tick += 30000;
    EXPECT_TRUE(CheckTestMode(false));
    // Measured from the previous call, not from the read: 60000 ms after the read, still no new
    // read.
    g_tick += 30000;
    EXPECT_TRUE(CheckTestMode(false));
    // 30001 ms after the previous call the registry is read and finds "0".
    g_tick += 30001;
    EXPECT_FALSE(CheckTestMode(false));
    EXPECT_EQ(TestModeURL, "C:\\test folder");  // read whatever test mode became

    struct Case {
        const char* what;
        const char* mode;
        const char* date;
        double now;
        bool on;
    } const cases[] = {
        {"on", "1", kMay17, kMay17Noon, true},
        {"month in lower case", "1", "17-May-2024", kMay17Noon, false},
        {"yesterday's request", "1", "16-MAY-2024", kMay17Noon, false},
        {"just before midnight", "1", kMay17, 45429.9999, true},
        {"past midnight", "1", kMay17, 45430.0001, false},
        {"not exactly 1", "1 ", kMay17, kMay17Noon, false},
    };
    // Every read here is forced, so only the values and the clock decide.
    for (const Case& c : cases) {
        ASSERT_TRUE(mode.Set(c.mode));
        ASSERT_TRUE(date.Set(c.date));
        // 45429.9999 still falls on 17 May and keeps test mode on; 45430.0001 is the next day,
        // where the stored date is no longer today's.
        g_now = c.now;
        EXPECT_EQ(CheckTestMode(true), c.on) << c.what;
    }

    // Missing values: off, and an empty folder.
    ASSERT_TRUE(mode.Remove());
    ASSERT_TRUE(date.Remove());
    ASSERT_TRUE(url.Remove());
    g_now = kMay17Noon;
    EXPECT_FALSE(CheckTestMode(true));
    EXPECT_EQ(TestModeURL, "");
}

// ---- The timer step ----

class StubAUTimer : public StubAUCycle {
protected:
    // An interval of -1 is never due unless forced, so unforced ticks only count.
    void SetUp() override
    {
        StubAUCycle::SetUp();
        // No scheduled check: the ticks only count, unless a test forces one.
        WriteOriginal("ProbeSecondsInterval=-1\r\nVersionOriginal=5\r\n");
    }

    // Runs one tick; true when it ended the loop (and takes the quit message off the queue).
    bool Tick()
    {
        // Cleared so the flag reports only this tick.
        MainLoopEnded = false;
        HandleAgentTimer();
        MSG msg;
        // Removing the quit message keeps it from being taken as the next tick's.
        const bool quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        EXPECT_EQ(quit, MainLoopEnded) << "the quit message and the loop's end flag go together";
        return MainLoopEnded;
    }
};

// From -3 the counts go -2, -1, 0 without reading either clock; the fourth tick (count 1) reads
// the clock for the test-mode check and the schedule.
TEST_F(StubAUTimer, WarmUpCountsThreeTicksBeforeTheFirstSchedule)
{
    int clockCalls = 0;
    g_onClock = [&] { ++clockCalls; };
    const int32_t counts[] = {-2, -1, 0, 1, 2};
    for (size_t i = 0; i < 5; ++i) {
        clockCalls = 0;
        EXPECT_FALSE(Tick());
        EXPECT_EQ(AutoUpdateTimerCount, counts[i]) << "tick " << i + 1;
        // The schedule (and the test-mode check before it) runs from the fourth tick on.
        EXPECT_EQ(clockCalls > 0, i >= 3) << "tick " << i + 1;
    }
}

// The countdown falls by one each tick and the tick that finds it at 0 ends the loop: 0 quits on
// tick 1, 3 on tick 4; one more tick shows that no second quit comes.
TEST_F(StubAUTimer, StopCountdownEndsTheLoopOnTheTickThatFindsZero)
{
    struct Case {
        int32_t countdown;
        int quitTick;  // 1-based
    } const cases[] = {{0, 1}, {3, 4}};
    for (const Case& c : cases) {
        StopCountdown = c.countdown;
        for (int tick = 1; tick <= c.quitTick + 1; ++tick)
            EXPECT_EQ(Tick(), tick == c.quitTick) << "countdown " << c.countdown << ", tick " << tick;
        EXPECT_EQ(StopCountdown, -1);
    }
}

// The count still rises from 0 to 1, yet the tick reads no clock, fetches nothing and stores no
// time.
TEST_F(StubAUTimer, TheTickThatEndsTheAgentRunsNoCheck)
{
    // A check is due (forced, its update information at hand), but the countdown is at 0: the tick
    // ends the loop and neither reads the schedule nor fetches the information.
    ASSERT_TRUE(WriteBytes(std::string(STUBAU_CYCLE_SERVED) + "\\Product.INFO", "[NewSetup]\r\nVersionNew=5\r\n"));
    StopCountdown = 0;
    AutoUpdateTimerCount = 0;
    ForceShot = true;
    int clockCalls = 0;
    g_onClock = [&] { ++clockCalls; };
    EXPECT_TRUE(Tick());
    EXPECT_EQ(clockCalls, 0) << "the schedule was read in the tick that ends the agent";
    EXPECT_FALSE(FileExists(info_)) << "the update information was fetched";
    EXPECT_EQ(GetProbeSecondsLast(), 0) << "a check ran";
    EXPECT_EQ(AutoUpdateTimerCount, 1);
}

// The countdown falls to 0 in this tick, but its check still fetches the information and stores
// now as the last check time; only the next tick finds 0 and ends.
TEST_F(StubAUTimer, ACheckWithACountdownPendingRunsToItsEnd)
{
    // The run-once check that "/TEST=" asks for, its countdown of 1 set before: the tick counts it down
    // to 0 and its check still fetches the information; the next tick ends the agent.
    const std::string served = "[NewSetup]\r\nVersionNew=5\r\n";
    ASSERT_TRUE(WriteBytes(std::string(STUBAU_CYCLE_SERVED) + "\\Product.INFO", served));
    StopCountdown = 1;
    AutoUpdateTimerCount = 0;
    ForceShot = true;
    EXPECT_FALSE(Tick());
    EXPECT_EQ(ReadBytes(info_), served) << "the check's information was not fetched";
    EXPECT_EQ(GetProbeSecondsLast(), kMay17NoonSeconds);
    EXPECT_TRUE(Tick());
}

// An information-only step fetches the file, clears its flag and tells the monitor twice, but
// leaves the tick count, the countdown and the last check time as they were.
TEST_F(StubAUTimer, InformationOnlyStepCountsNoTickAndMovesNoCountdown)
{
    MonitorWindow monitor("StubAUCycleTest.Monitor", kMonitorMsg);
    MonitorWnd = monitor.get();
    MonitorMsg = kMonitorMsg;
    const std::string served = "[NewSetup]\r\nVersionNew=9\r\nStamp=3\r\n";
    ASSERT_TRUE(WriteBytes(std::string(STUBAU_CYCLE_SERVED) + "\\Product.INFO", served));
    AutoUpdateTimerCount = 5;
    StopCountdown = 4;
    JustDownloadInfoFile = true;
    EXPECT_FALSE(Tick());
    EXPECT_FALSE(JustDownloadInfoFile);
    EXPECT_EQ(AutoUpdateTimerCount, 5);
    EXPECT_EQ(StopCountdown, 4);
    EXPECT_EQ(ReadBytes(info_), served);
    EXPECT_EQ(GetProbeSecondsLast(), 0) << "it stores no time";
    // Two notifications of the same code, with the details 1 and 2 in that order.
    const MonitorWindow::Notes expected = {{ntf_InfoDownload, 1}, {ntf_InfoDownload, 2}};
    EXPECT_EQ(monitor.Received(), expected);
    // The next tick is an ordinary one again.
    EXPECT_FALSE(Tick());
    EXPECT_EQ(AutoUpdateTimerCount, 6);
    EXPECT_EQ(StopCountdown, 3);
}

// The first clock read in the step runs a second tick inside it; the counter stops the hook from
// nesting again, and the inner tick must leave count and countdown as it found them, so the outer
// tick counts once, 0 to 1 and 5 to 4.
TEST_F(StubAUTimer, TickDuringAStepDoesNothing)
{
    AutoUpdateTimerCount = 0;
    StopCountdown = 5;
    int nested = 0;
    int32_t countInside = 0, countAfterNested = 0, stopInside = 0, stopAfterNested = 0;
    g_onClock = [&] {
        if (nested++ > 0)
            return;
        // A tick that a pumped wait inside the step would dispatch.
        countInside = AutoUpdateTimerCount;
        stopInside = StopCountdown;
        HandleAgentTimer();
        countAfterNested = AutoUpdateTimerCount;
        stopAfterNested = StopCountdown;
    };
    EXPECT_FALSE(Tick());
    EXPECT_GT(nested, 0);
    EXPECT_EQ(countAfterNested, countInside);
    EXPECT_EQ(stopAfterNested, stopInside);
    EXPECT_EQ(AutoUpdateTimerCount, 1);
    EXPECT_EQ(StopCountdown, 4);
}

// CycleMode 2 asks for a user's check and becomes 1 while that check runs; a second request for it
// must neither change the running step nor be lost.
TEST_F(StubAUTimer, ACheckAskedForDuringAUserRequestedOneComesAfterIt)
{
    // A second request for a user's check arrives while the first one's step runs: the running step
    // stays a user-requested one to its end (its questions, messages and hidden window depend on it),
    // and the second one runs on the next tick. The step ends by an exception before its first box.
    CycleMode = 2;
    ForceShot = true;
    AutoUpdateTimerCount = 3;
    int clockCalls = 0;
    int32_t modeAfterRequest = -1;
    // The clock is read by the test-mode check before the schedule, then twice while the question
    // before the check is made: the request arrives after the schedule took this step's ForceShot.
    g_onClock = [&] {
        ++clockCalls;
        if (clockCalls == 2) {
            EXPECT_EQ(CycleMode, 1);
            EXPECT_FALSE(ForceShot);
            // A request that arrives while a user's check runs returns 0 here.
            EXPECT_EQ(HandleAgentCommand(AU_PerformUpdateCycle, 2), 0);
        } else if (clockCalls == 3) {
            modeAfterRequest = CycleMode;
            // Tick returns normally afterwards, so the timer step catches this exception.
            throw std::runtime_error("end of the step before its question");
        }
    };
    EXPECT_FALSE(Tick());
    g_onClock = nullptr;
    EXPECT_EQ(modeAfterRequest, 1) << "the running user-requested check was changed by the second request";
    // After the step, the second request stands as CycleMode 2 with ForceShot set, ready for the
    // next tick.
    EXPECT_EQ(CycleMode, 2) << "the second request is not ordered for the next tick";
    EXPECT_FALSE(UserCycleQueued);
    EXPECT_TRUE(ForceShot);
}

// An exception thrown once, mid-step, must leave the phase idle, CycleMode 0 and the re-entry
// guard free.
TEST_F(StubAUTimer, StepThatEndsByAnExceptionLeavesTheAgentWorking)
{
    // Served information lets a forced check reach the information download's phase.
    ASSERT_TRUE(WriteBytes(std::string(STUBAU_CYCLE_SERVED) + "\\Product.INFO", "[NewSetup]\r\nVersionNew=5\r\n"));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<bool()> throwNow;
    } const cases[] = {
        {"during the information download's phase", [] { ForceShot = true; },
         [] { return GetAUPhase() == AUPhase_InfoDownload; }},
        {"in a user-requested cycle", [] { CycleMode = 2; }, [] { return CycleMode == 1; }},
    };
    for (const Case& c : cases) {
        AutoUpdateTimerCount = 3;
        StopCountdown = 2;
        c.arrange();
        bool thrown = false;
        // Throws at the first clock read that meets the case's condition, and only once.
        g_onClock = [&] {
            if (!thrown && c.throwNow()) {
                thrown = true;
                throw std::runtime_error("clock failure");
            }
        };
        // The countdown goes from 2 to 1 in this tick, to 0 in the next, and the third finds 0 and
        // ends the loop.
        EXPECT_FALSE(Tick()) << c.what;
        EXPECT_TRUE(thrown) << c.what;
        EXPECT_EQ(GetAUPhase(), AUPhase_Idle) << c.what;
        EXPECT_EQ(CycleMode, 0) << c.what;
        g_onClock = nullptr;
        // The guard is free: the next ticks count and the stop countdown runs out.
        const int32_t count = AutoUpdateTimerCount;
        EXPECT_FALSE(Tick()) << c.what;
        EXPECT_EQ(AutoUpdateTimerCount, count + 1) << c.what;
        EXPECT_TRUE(Tick()) << c.what << ": the stop countdown did not run out";
        StopCountdown = -1;
    }
}

} // namespace

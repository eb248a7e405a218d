// StubAU, update cycle: the one-second step of the agent's X_ copy, the schedule that decides when an
// update check (a shot) is due, the question before a check, the check itself (the update information,
// then the decision whether an update or an announcement is due and allowed) and the test mode that
// three registry values switch on for one day.
#pragma once

#include <cstdint>
#include <string>

// One timer step of the agent copy. A step that is still running (its boxes, downloads and waits pump
// messages) makes the ticks that arrive meanwhile do nothing. Whatever happens inside, the step ends
// with the phase idle and the guard released.
void HandleAgentTimer();
// Refreshes TestMode and TestModeURL from the registry when force is set or more than 30 s passed since
// the previous call, and gives TestMode. Every call records its time.
bool CheckTestMode(bool force);
// The shot status: 0 no check now, 1 check now, 2 check now and no further scheduled checks in this
// run. Clears ForceShot.
int ShotTimeStatus();
// Asks the user before a check; sets status to 0 unless the answer is Yes.
void AskBeforeShot(int& status);
// One update check and, when it decides for one, the update or the announcement.
void PerformShot();
// Downloads the update information and nothing else; true when the download succeeded.
bool DownloadInfoFileOnly();
// The decision: code 0 to 6 says how far the chain of tests got, text is its reason; true exactly when
// code is 6 (an update or announcement is to be performed).
bool GetOkToPerformAU(bool infoOk, int& code, std::string& text);
// The offer of an unchanged update is due again (the re-ask interval has passed, and it is positive).
bool IsReAskDue();
// The installed version is among the update's "ValidVersions" (an empty list admits every version).
bool IsValidForVersion();
// The file on offer (the announcement when "AutoInform" is on, else the update) has its announced
// size, give or take 99 bytes: found beside the location, or by an HTTP size query outside test mode.
bool IsDownloadSizeOK(const std::string& baseUrl, const std::string& updateFileName, const std::string& informFileName);

constexpr int kShotNone = 0;
constexpr int kShotNow = 1;
constexpr int kShotLastOfRun = 2;

// Where test mode is requested: "TestMode" ("1" asks for it), "TestModeDate" (the day it holds, as
// FormatDayMonYear writes it) and "TestModeURL" (the folder that replaces every download location).
extern const char* const kTestModeRegPath;  // HKEY_CURRENT_USER\Software\Dorlenth\Kirvan\AutoUpdate
// The reasons of the check codes 0 to 6, a delimited list.
extern const char* const kCheckReasonList;
// How long an unforced CheckTestMode keeps what it read last.
constexpr uint32_t kTestModeRereadMs = 30000;
// The schedule's interval while test mode is on.
constexpr int64_t kTestModeIntervalSeconds = 5;

// The clocks of the cycle: now as a date-time value (local days since 30 December 1899) and the
// millisecond tick count. Null restores the system's.
void SetCycleClock(double (*now)(), uint32_t (*tickCount)());

// ---- Pure parts, open to the tests ------------------------------------------------------------------

// a + b, held at the ends of the 64-bit range instead of wrapping.
int64_t SaturatedSum(int64_t a, int64_t b);
// The shot status for the schedule's state: probing (the periodic-check switch), force (ForceShot),
// the configured interval, the time of the last check and now.
int ShotStatusFor(bool probing, bool force, bool testMode, int64_t interval, int64_t last, int64_t now);
bool ReAskDueAt(int64_t now, int64_t last, int64_t interval);
// Whether "," + validVersions + "," holds "," + version + ","; true for an empty list.
bool VersionListAdmits(const std::string& validVersions, int32_t version);
// |found - expected| < 100, without overflow.
bool SizeMatches(int64_t found, int64_t expected);
// Test mode holds: mode is exactly "1" and date exactly today.
bool TestModeFrom(const std::string& mode, const std::string& date, const std::string& today);
// Whether CheckTestMode reads the registry at tick, the previous call having been at lastTick.
bool IsTestModeReadDue(bool force, uint32_t tick, uint32_t lastTick);
// The question before a check: a + b + c + the test-mode note, every "PROG_NAME" replaced by
// programName; b is left out for a location that is a drive path or shorter than 2 characters.
std::string AskBeforeShotText(const std::string& a, const std::string& b, const std::string& c,
                              const std::string& location, bool testMode, const std::string& programName);
// Item code of kCheckReasonList (empty outside 0 to 6).
std::string CheckReasonText(int code);

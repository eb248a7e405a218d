// StubAU, update cycle (see StubAU_cycle.h).
#include "StubAU_cycle.h"

#include <windows.h>

#include <exception>

#include "Common.h"
#include "Files.h"
#include "InetHTTP.h"
#include "KMsgBox.h"
#include "KSUB.h"
#include "KWriteln.h"
#include "PackX.h"
#include "StubAU_inform.h"
#include "StubAU_update.h"
#include "StubGlob.h"
#include "StubSettings.h"
#include "StubWin.h"
#include "UnPack.h"
#include "Utils_diag.h"
#include "Utils_msgbox.h"
#include "Utils_numbers.h"
#include "Utils_os.h"
#include "Utils_registry.h"
#include "Utils_text.h"
#include "Win64.h"

const char* const kTestModeRegPath = "HKEY_CURRENT_USER\\Software\\Dorlenth\\Kirvan\\AutoUpdate";
const char* const kCheckReasonList =
    "|Error downloading .INFO file|Error reading .ORIGINAL file|Too early for retesting"
    "|New version is not higher then old version|\"Valid for version\" mismatch|Download file size error|OK|";

namespace {

constexpr int kCodeOk = 6;
const char* const kTestModeNote = "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";

// Module state: a step runs (ticks meanwhile do nothing); the tick count of the last CheckTestMode.
bool g_AgentTimerBusy = false;
uint32_t g_TestModeCheckTick = 0;

double (*g_now)() = nullptr;
uint32_t (*g_tickCount)() = nullptr;

double CycleNow()
{
    return g_now ? g_now() : NowAsDateTime();
}

int64_t NowSeconds()
{
    return DateTimeToSeconds(CycleNow());
}

uint32_t CycleTick()
{
    return g_tickCount ? g_tickCount() : GetTickCount();
}

// Debug line: the process id, text and value.
[[gnu::noinline]] void NoteNumber(const char* text, int64_t value) noexcept
{
    try {
        AgentNote(text, std::to_string(value));
    } catch (...) {
    }
}

// Log line: text and value.
[[gnu::noinline]] void LogNumber(const char* text, int64_t value) noexcept
{
    try {
        AgentLog(text, std::to_string(value));
    } catch (...) {
    }
}

// A test-mode value of the registry.
[[gnu::noinline]] std::string ReadTestModeValue(const char* name, const char* def, bool use64)
{
    return ReadRegString(kTestModeRegPath, name, def, use64);
}

[[gnu::noinline]] void Line(const char* text) noexcept
{
    try {
        WritelnText(text);
    } catch (...) {
    }
}

std::string InfoBaseURL()
{
    return g_OwnPackage ? g_OwnPackage->GetInfoBaseURL() : std::string();
}

// Downloads the update information, the monitor told of its start and end; errText as DownloadFileAU.
[[gnu::noinline]] bool FetchInfoFile(std::string& errText)
{
    NotifyMonitor(ntf_InfoDownload, 1);
    const bool ok = DownloadFileAU(InfoBaseURL(), GetInfoFilePath(), DownloadKind_Info, errText);
    NotifyMonitor(ntf_InfoDownload, 2);
    return ok;
}

// ---- The user-requested cycle's answer when nothing was offered ----

void TellWhyNothingOffered(int code, const std::string& reason, const std::string& downloadError)
{
    AgentNote({" TestMode=", BoolText(TestMode), " InternetConnected=", BoolText(IsInternetConnected())});
    if (!TestMode) {
        std::string connectionError;
        if (!TestInternetConnection(connectionError)) {
            std::string text = AgentText("s2");
            if (!connectionError.empty())
                AssignConcat(text, {text, "<P><P>", connectionError});
            ErrorBoxAU(0, text);
            return;
        }
        if (!downloadError.empty()) {
            ErrorBoxAU(0, downloadError);
            return;
        }
    }
    std::string text = AgentText("s21");
    if (IsDeveloperMode())
        AssignConcat(text, {text, "<P><P>(", std::to_string(code), " - ", reason, ")   "});
    AttentionBoxAU(1, text);
}

// ---- One step ----

void RunCheckTick()
{
    CheckTestMode(false);
    int status = ShotTimeStatus();
    NoteNumber(" ShotTimeStatus=", status);
    if (status == kShotLastOfRun)
        SetProbingEnabled(false);
    if (status < kShotNow)
        return;
    // The check is a run from its first question to the start of its update's setup program: a close
    // request or a stop that comes meanwhile holds to its end (IsCheckGivenUp). An abort left from before
    // the check is not this check's.
    SetupRunScope check;
    if (!MainLoopEnded)
        SetDownloadAbort(false);
    if (CycleMode == 1 || GetAskBeforeCheck())
        AskBeforeShot(status);
    if (status >= kShotNow)
        PerformShot();
}

void RunAgentStep()
{
    if (JustDownloadInfoFile) {
        Line("-------------- JustDownloadInfoFile ---------------");
        JustDownloadInfoFile = false;
        DownloadInfoFileOnly();
        return;
    }
    SetMsgBoxFont(GetMsgBoxFontName(), GetMsgBoxFontSize(), GetMsgBoxCharSet());
    SetAUPhase(AUPhase_Idle);
    if (CycleMode == 2)
        CycleMode = 1;
    if (CycleMode == 1)
        AutoUpdateTimerCount = 0;
    // The quit goes through the loop's own end, so that a check later in this tick, whose pumped waits
    // take the quit message off the queue, cannot keep the agent running.
    if (StopCountdown == 0)
        EndMainLoop(0);
    if (StopCountdown >= 0)
        --StopCountdown;
    if (AutoUpdateTimerCount < INT32_MAX)
        ++AutoUpdateTimerCount;
    NoteNumber(" AutoUpdateTimerCount=", AutoUpdateTimerCount);
    // The tick that ends the agent runs no check.
    if (AutoUpdateTimerCount >= 1 && !MainLoopEnded)
        RunCheckTick();
}

} // namespace

void SetCycleClock(double (*now)(), uint32_t (*tickCount)())
{
    g_now = now;
    g_tickCount = tickCount;
}

// ---- The step --------------------------------------------------------------------------------------

void HandleAgentTimer()
{
    if (g_AgentTimerBusy)
        return;
    g_AgentTimerBusy = true;
    // Nothing may leave the step: it runs inside the window procedure, and a step that ended without
    // releasing the guard would leave every later tick doing nothing (no check, no stop countdown).
    RunCaught("HandleAgentTimer", [] {
        RunAgentStep();
        return true;
    });
    // A user-requested cycle ends with its step, also one that ended early; one asked for meanwhile
    // comes next.
    if (CycleMode == 1) {
        CycleMode = UserCycleQueued ? 2 : 0;
        ForceShot = ForceShot || UserCycleQueued;
        UserCycleQueued = false;
    }
    SetAUPhase(AUPhase_Idle);
    g_AgentTimerBusy = false;
}

// ---- Test mode ---------------------------------------------------------------------------------------

bool CheckTestMode(bool force)
{
    const uint32_t tick = CycleTick();
    if (IsTestModeReadDue(force, tick, g_TestModeCheckTick)) {
        const bool use64 = IsRegistry64View();
        const std::string mode = ReadTestModeValue("TestMode", "0", use64);
        const std::string date = ReadTestModeValue("TestModeDate", "", use64);
        TestMode = TestModeFrom(mode, date, FormatDayMonYear(CycleNow()));
        TestModeURL = ReadTestModeValue("TestModeURL", "", use64);
    }
    g_TestModeCheckTick = tick;
    return TestMode;
}

// ---- Schedule and question -----------------------------------------------------------------------------

int ShotTimeStatus()
{
    const bool force = ForceShot;
    ForceShot = false;
    const bool probing = GetProbingEnabled();
    if (!probing && !force)
        return kShotNone;
    return ShotStatusFor(probing, force, TestMode, GetProbeSecondsInterval(), GetProbeSecondsLast(), NowSeconds());
}

void AskBeforeShot(int& status)
{
    // No question once the check is given up (a stop due in this very tick): the check is not made.
    if (IsCheckGivenUp()) {
        status = kShotNone;
        return;
    }
    const std::string location = CheckTestMode(true) ? TestModeURL : InfoBaseURL();
    const std::string a = AgentText("s22");
    const std::string b = AgentText("s23");
    const std::string c = AgentText("s24");
    const bool testMode = CheckTestMode(true);
    const std::string text = AskBeforeShotText(a, b, c, location, testMode, GetProgramNameOriginal());
    if (!YesNoBoxAU(1, text) || IsCheckStopped())
        status = kShotNone;
}

// ---- The check -----------------------------------------------------------------------------------------

void PerformShot()
{
    AgentNote(" Fire  ", FormatDayMonYearTime(" ", CycleNow()));
    CheckTestMode(true);
    SetAUPhase(AUPhase_InfoDownload);
    std::string downloadError;
    const bool infoOk = FetchInfoFile(downloadError);
    SetProbeSecondsLast(NowSeconds());

    AgentNote(" ==== PerformShot-1 ====");
    int code = 0;
    std::string reason;
    const bool offer = GetOkToPerformAU(infoOk, code, reason);
    // A check that a close or a stop gave up offers nothing, and records no offer.
    if (offer && !IsCheckGivenUp()) {
        // Written before the offer: one that the user declines waits for the re-ask interval.
        SetReAskSecondsLast(NowSeconds());
        SetStampOriginal(GetStampNew());
        if (GetAutoInform())
            PerformAutoInform();
        else if (PerformAutoUpdate())
            ReStartAutoUpdateExe();
    }
    AgentNote(" ==== PerformShot-2 ====");

    if (CycleMode == 1) {
        WaitYielding(0, 1000);
        ShowWindow(MainWnd, SW_HIDE);
        if (!offer && !IsCheckGivenUp())
            TellWhyNothingOffered(code, reason, downloadError);
    }
}

bool DownloadInfoFileOnly()
{
    std::string errText;
    return FetchInfoFile(errText);
}

bool GetOkToPerformAU(bool infoOk, int& code, std::string& text)
{
    code = infoOk ? 1 : 0;
    if (code == 1 && GetVersionOriginal() > 0)
        code = 2;
    if (code == 2 && (GetStampNew() != GetStampOriginal() || IsReAskDue() || CycleMode == 1))
        code = 3;
    if (code == 3 && GetVersionNew() > GetVersionOriginal())
        code = 4;
    if (code == 4 && IsValidForVersion())
        code = 5;
    if (code == 5 && IsDownloadSizeOK(GetDownloadURL_UPDATE(), GetNameOfUpdateFile(), GetNameOfInformFile()))
        code = kCodeOk;
    text = CheckReasonText(code);
    NoteNumber(" GetOkToPerformAU=", code);
    AgentLog({"GetOkToPerformAU = ", std::to_string(code), " - ", text});
    return code == kCodeOk;
}

bool IsReAskDue()
{
    return ReAskDueAt(NowSeconds(), GetReAskSecondsLast(), GetReAskSecondsInterval());
}

bool IsValidForVersion()
{
    return VersionListAdmits(GetValidVersions(), GetVersionOriginal());
}

bool IsDownloadSizeOK(const std::string& baseUrl, const std::string& updateFileName, const std::string& informFileName)
{
    const bool inform = GetAutoInform();
    const int64_t expected = inform ? GetSizeOfInformFile() : GetSizeOfUpdateFile();
    const std::string name = PathFileName(inform ? informFileName : updateFileName);
    // Only CheckTestMode changes TestModeURL, and no step that downloads reaches it.
    const std::string& base = TestMode ? TestModeURL : baseUrl;
    int64_t found = -1;
    std::string location = Concat({base, "\\", name});
    if (IsExistingFile(location)) {
        found = GetFileSizeByName(location);
    } else if (!TestMode && IsInternetConnected()) {
        AssignConcat(location, {base, "/", name});
        found = HTTP_GetFileSize(location);
    }
    const bool ok = SizeMatches(found, expected);
    if (!ok) {
        LogNumber("  InfoSize=", expected);
        LogNumber("  HttpSize=", found);
        AgentLog("  URL=", location);
    }
    return ok;
}

// ---- Pure parts ----------------------------------------------------------------------------------------

int64_t SaturatedSum(int64_t a, int64_t b)
{
    if (b > 0 && a > INT64_MAX - b)
        return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b)
        return INT64_MIN;
    return a + b;
}

int ShotStatusFor(bool probing, bool force, bool testMode, int64_t interval, int64_t last, int64_t now)
{
    int status = kShotNone;
    if (!probing && !force)
        return status;
    const int64_t wait = testMode ? kTestModeIntervalSeconds : interval;
    if (now >= SaturatedSum(last, wait))
        status = kShotNow;
    if (interval == 0 && status == kShotNow)
        status = kShotLastOfRun;
    if (interval == -1)
        status = kShotNone;
    if (force)
        status = kShotNow;
    return status;
}

bool ReAskDueAt(int64_t now, int64_t last, int64_t interval)
{
    return interval > 0 && now > SaturatedSum(last, interval);
}

bool VersionListAdmits(const std::string& validVersions, int32_t version)
{
    if (validVersions.empty())
        return true;
    // "," + list + "," holds "," + version + ",": one of the comma-separated items is the version's
    // decimal text exactly (blanks count).
    const std::string number = std::to_string(version);
    size_t from = 0;
    for (;;) {
        const size_t end = validVersions.find(',', from);
        if (validVersions.compare(from, end - from, number) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        from = end + 1;
    }
}

bool SizeMatches(int64_t found, int64_t expected)
{
    // The distance in unsigned arithmetic: exact for any two 64-bit values, where a signed difference
    // could wrap.
    const uint64_t distance = found >= expected ? static_cast<uint64_t>(found) - static_cast<uint64_t>(expected)
                                                : static_cast<uint64_t>(expected) - static_cast<uint64_t>(found);
    return distance < static_cast<uint64_t>(kSizeTolerance);
}

bool TestModeFrom(const std::string& mode, const std::string& date, const std::string& today)
{
    return mode == "1" && date == today;
}

bool IsTestModeReadDue(bool force, uint32_t tick, uint32_t lastTick)
{
    // Elapsed time in unsigned arithmetic, so that the tick count's wrap after 49.7 days changes nothing.
    return force || static_cast<uint32_t>(tick - lastTick) > kTestModeRereadMs;
}

std::string AskBeforeShotText(const std::string& a, const std::string& b, const std::string& c,
                              const std::string& location, bool testMode, const std::string& programName)
{
    const bool drivePath = location.size() < 2 || location[1] == ':';
    return ReplaceProgName(Concat({a, drivePath ? std::string_view() : b, c, testMode ? kTestModeNote : ""}),
                           programName);
}

std::string CheckReasonText(int code)
{
    if (code < 0 || code > kCodeOk)
        return "";
    return SUB::GetItem(kCheckReasonList, code, "");
}

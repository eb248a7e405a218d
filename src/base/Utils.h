// Utils: the general routines every module uses. Texts are strings of 8-bit characters, positions are
// 1-based with 0 for "not found", case-insensitive comparisons fold the ASCII letters a..z only, and
// trimming removes the characters of codes 0..32 at both ends.
#pragma once

#include <windows.h>

#include <bitset>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// ---- Text search, cut and replace --------------------------------------------------------------

using CharSet = std::bitset<256>;

int64_t Min64(int64_t a, int64_t b);
int64_t Max64(int64_t a, int64_t b);

// Case folding and trimming as every comparison of the system does them.
char UpperChar(char c);
char LowerChar(char c);
std::string UpperText(const std::string& text);
std::string TrimText(const std::string& text);

// The standard text-to-integer conversion: optional blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$", "x" or "0x". Anything else (trailing blanks included) or a value
// outside the 64-bit range gives def.
int64_t TextToInt64Def(const std::string& text, int64_t def);

int PosNoCase(const std::string& sub, const std::string& text);
int PosFrom(const std::string& sub, const std::string& text, int start, bool ignoreCase);
int PosFromNoCase(const std::string& sub, const std::string& text, int start);
int PosLast(const std::string& sub, const std::string& text);
int PosFromEndNoCase(const std::string& sub, const std::string& text);
bool StartsWithText(const std::string& prefix, const std::string& text, bool ignoreCase);
bool EndsWithText(const std::string& suffix, const std::string& text, bool ignoreCase);
bool SameTrimmedText(const std::string& a, const std::string& b);
std::string ReverseText(const std::string& text);

std::string CopyBefore(const std::string& text, const std::string& delimiter, const std::string& def,
                       bool trim);
std::string CopyAfter(const std::string& text, const std::string& delimiter, const std::string& def,
                      bool trim, bool ignoreCase);
std::string TrimChar(const std::string& text, char ch, bool always, bool once);
std::string KeepChars(const std::string& text, const CharSet& allowed, const CharSet& excluded);
std::string QuoteWith(const std::string& text, char ch, bool stripFirst);
std::string UnquoteText(const std::string& text, bool always);
std::string QuoteText(const std::string& text);
std::string ExtractBaseName(const std::string& path, bool allExtensions);

std::string ReplaceChar(const std::string& text, char oldChar, char newChar);
std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement);
std::string ReplaceAllNoCase(const std::string& text, const std::string& find,
                             const std::string& replacement);
std::string ReplaceRepeatedly(const std::string& text, const std::string& find,
                              const std::string& replacement);

// ---- Diagnostics: exception lines, pumped waits, millisecond clock ---------------------------------

// Writes " --- " and a " [ label value ] " field for each non-empty of method, remark and message.
void LogException(const std::exception& e, const std::string& method, const std::string& remark);
void LogException(const std::string& errMsg, const std::string& method, const std::string& remark);
std::string FormatExceptionLine(const std::string& errMsg, const std::string& method,
                                const std::string& remark);

// Dispatches every waiting message of the calling thread, then sleeps ms milliseconds.
void YieldX(unsigned ms);
// YieldX(stepMs) until totalMs have passed on the millisecond clock; at least once. stepMs 0 means
// totalMs div 10, held between 1 and 25.
void WaitYielding(unsigned stepMs, int64_t totalMs);
unsigned DefaultYieldStep(int64_t totalMs);
// Milliseconds from the performance counter (the tick count where it has no frequency).
int64_t PerfMilliseconds();
// YieldX(0) when the last pump of this function is kPumpIntervalMs or more ago, else nothing. Long
// loops (reads, inflate passes, progress reports) call it as often as they like: a look at the
// message queue is a round trip to the system, and asked after every block it would cost a large
// share of the work, while the windows need their messages only every few milliseconds.
constexpr unsigned kPumpIntervalMs = 10;
void PumpMessagesIfDue();

// LogException that never throws itself (a failure to write the line is dropped).
void LogCaughtException(const char* errMsg, const char* method) noexcept;
// Runs the body of a window procedure (or any other system callback) so that nothing it throws leaves
// the callback: on this target an exception cannot unwind through the system's frames and would end
// the process. What is caught is written as an exception line under procName; the callback then
// answers onError.
template <typename Body>
LRESULT CatchInCallback(const char* procName, LRESULT onError, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        LogCaughtException(e.what(), procName);
    } catch (...) {
        LogCaughtException("unknown exception", procName);
    }
    return onError;
}

// ---- Operating system, program paths and command line ----------------------------------------------

bool IsLeadByte(char c);
std::string SetTrailingBackslash(const std::string& path, bool include);
std::string RemoveTrailingBackslash(const std::string& path);
std::string NormalizePath(const std::string& path, bool noTrailingBackslash);
// The file-name part of a path: what follows its last "\" or ":" (the whole path when it has neither).
std::string ExtractFileName(const std::string& path);
std::string GetExeName(bool baseOnly);
std::string GetExeDir(bool withBackslash);
std::string GetWindowsDir(bool withBackslash);
std::string GetSystemDir(bool withBackslash);
std::string GetTempDir(bool withBackslash);

// Run-time binding. A bare library name is loaded from the system folder, never from the program's
// folder or the search path, where a planted library of the same name could stand.
void* LoadDllProc(const std::string& dllName, const std::string& procName, void*& module);
void* GetDllProc(const std::string& dllName, const std::string& procName);
std::string SystemLibraryPath(const std::string& dllName);

// Windows version. The record is the basic one of GetVersionExA, read once; a reported 6.3 or later
// minor version is corrected from kernel32.dll's product version (Windows 10 reports itself as 8.1 to
// programs that do not declare it).
void GetOSVersionInfo(OSVERSIONINFOA& record);
// Replaces major, minor and build by the first three numbers of kernel32's product version when the
// record says 6.3 or later; a version text without three numbers leaves the record as it is.
void CorrectOSVersion(OSVERSIONINFOA& record, const std::string& kernelProductVersion);

// One value per Windows version and edition; callers compare for equality.
constexpr uint32_t kOsFlag32s = 0x0, kOsFlag9x = 0x1, kOsFlag98 = 0x2, kOsFlagME = 0x4, kOsFlagNT = 0x8,
                   kOsFlag2000 = 0x10, kOsFlagXP = 0x20, kOsFlag2003 = 0x40, kOsFlagVista = 0x80,
                   kOsFlagXP64 = 0x100, kOsFlagVista64 = 0x200, kOsFlag7 = 0x400, kOsFlag7_64 = 0x800,
                   kOsFlag2008 = 0x1000, kOsFlag2008_64 = 0x2000, kOsFlag2008R2_64 = 0x4000,
                   kOsFlag8 = 0x8000, kOsFlag8_64 = 0x10000, kOsFlag2012_64 = 0x20000,
                   kOsFlag81 = 0x40000, kOsFlag81_64 = 0x80000, kOsFlag2012R2_64 = 0x100000,
                   kOsFlag10 = 0x200000, kOsFlag10_64 = 0x400000;

struct OSInfo {
    std::string version;      // major.minor, e.g. "6.1"
    std::string name;         // "7.64", "XP", "98", ...
    std::string servicePack;  // trimmed
    int build = 0;            // low 16 bits of the build number
    uint32_t flags = 0;
};
// Names the version record, given whether this is 64-bit Windows and a server edition.
OSInfo NameOSVersion(const OSVERSIONINFOA& record, bool isWin64, bool isServer);
void GetOSInfo(std::string& version, std::string& name, std::string& servicePack, int& build,
               uint32_t& flags);
uint32_t GetOSFlags();
bool IsWinNT();
bool IsWinXP();
bool IsWin8OrLater();
bool IsWinServer();

// File and product version of a program file (the own file when fileName is empty) as "a.b.c.d",
// normalised by NormalizeVersion when padWidth > 1 or partCount < 4. Empty without version information.
std::string GetExeVersion(const std::string& fileName, int padWidth, int partCount);
std::string GetProductVersion(const std::string& fileName, int padWidth, int partCount);
std::string GetKernel32ProductVersion();

// Command line. GetCmdLineArgs is the process command line without the program's own path; the switch
// routines read it anew on every call. The "...Of" forms work on a given command line or argument text.
std::string GetCmdLineArgs();
std::string CmdLineArgsOf(const std::string& commandLine, const std::string& exePath);
// " " + args without quotes, every blank followed by prefix made a delimiter, enclosed in delimiters.
std::string BuildSwitchList(char prefix, char delimiter);
std::string SwitchListOf(const std::string& args, char prefix, char delimiter);
// The value of "/NAME=" (or "-NAME="), letter case ignored, quotes removed, trimmed; it runs to the next
// blank followed by the prefix. The first occurrence counts; an absent switch gives def.
std::string GetSwitchValue(const std::string& switchName, const std::string& def);
std::string SwitchValueOf(const std::string& args, const std::string& switchName, const std::string& def);
int64_t GetSwitchInt64(const std::string& switchName, int64_t def);
int64_t SwitchInt64Of(const std::string& args, const std::string& switchName, int64_t def);
// True when the switch, followed by a blank, stands anywhere in the arguments (letter case ignored).
bool HasSwitch(const std::string& switchName);
bool HasSwitchIn(const std::string& args, const std::string& switchName);

// Developer display mode: the environment variable "DVX" holds exactly "706". Decided once.
bool IsDeveloperMode();

int ScreenLogPixelsY();
int PointsToPixels(int points);
bool ShellOpenFile(const std::string& fileName, const std::string& parameters, int showCmd);

// ---- Number, version and date texts -----------------------------------------------------------------

// Numbers and choices.
int64_t ClampInt64(int64_t value, int64_t min, int64_t max);  // max wins when min exceeds it
double ClampFloat(double value, double min, double max);      // a value that is not a number gives min
std::string IfThenStr(bool flag, const std::string& whenTrue, const std::string& whenFalse);
int64_t IfThen64(bool flag, int64_t whenTrue, int64_t whenFalse);
int IfThenInt(bool flag, int whenTrue, int whenFalse);
std::string BoolToText(int value);  // "TRUE" for any non-zero value
char BoolToDigit(bool flag);
// low + a uniform pseudo-random number from 0 to high - low; reseeds from the clock on every call.
int64_t RandomInRange(int64_t low, int64_t high);
std::string RandomRangeText(int64_t low, int64_t high);

// "," between groups of three digits left of the decimal point (or of the end); a sign stays in front.
std::string InsertThousandSeparators(const std::string& text);
// value / divisor as text. decimals 2, 3 or 4 give that many decimals, any other positive number one,
// rounded half away from zero with "." as decimal point; decimals <= 0 give the quotient rounded up.
// A divisor of 0 gives 0.
std::string FormatScaled(bool thousands, int decimals, int64_t value, int64_t divisor);
std::string FormatKB(bool thousands, int decimals, int64_t value);
std::string FormatMB(bool thousands, int decimals, int64_t value);
// Reads a decimal number with "." as decimal point, or "," when the text holds no "."; other "," are
// dropped. Anything unreadable gives def.
long double TextToFloatDef(const std::string& text, long double def);
// Fixed-point text with the locale's decimal separator (rounded half away from zero); trimZeros drops
// the surplus zeros ("2.50" -> "2.5", "0.50" -> ".5", "3.00" -> "3", "0.00" -> "0").
std::string FloatToFixed(double value, int digits, bool trimZeros);
std::string FloatToFixedSep(double value, int digits, bool trimZeros, char decimalSep);
std::string IntToStrPadded(int32_t value, int width);  // zeros go after a minus sign: -5, 3 -> "-05"
std::string PadZeros(const std::string& text, int width);
// Pads on the left with padChar to width; a width below -2 pads to -width and first cuts a longer text
// to its first -width-1 characters and ".".
std::string PadLeft(const std::string& text, int width, char padChar);
// Exactly parts numbers (missing ones 0), each zero-padded to width, joined by ".": commas count as
// points and every character other than a digit or "." is dropped first.
std::string NormalizeVersion(const std::string& version, int width, int parts);
// Hexadecimal text to a number: a "0x" at the very start is dropped, then the text is trimmed; only
// the last 16 digits count. An empty text gives 0, any character that is no digit gives def.
int64_t HexToInt64(const std::string& text, int64_t def);
// Two upper-case hexadecimal digits per byte, optionally with "0x" before and a blank after each byte
// (and one more blank after every eighth byte).
std::string HexDump(const std::string& bytes, bool spaced, bool prefix0x);
// The bytes that pairs of hexadecimal digits stand for; a bad pair gives 255, an odd last digit is
// ignored, the empty text gives one NUL.
std::string HexToText(const std::string& hex);

// Date-time values: days since 30 December 1899 with the time of day as fraction, local time. -1 means
// now; other values are held between 0 and 10000000.
double NowAsDateTime();
std::string FormatDayMonYear(double dateTime);  // 09-DEC-2026, English month names always
std::string FormatDayMonYearTime(const std::string& separator, double dateTime);
// "dd/mm/yy HH:NN:SS" (or yyyy) with the locale's date and time separators in place of "/" and ":".
std::string FormatTimestamp(bool fullYear, double dateTime);
std::string FormatTimestampSep(bool fullYear, double dateTime, char dateSep, char timeSep);

// ---- Registry, INI files, user and window information ------------------------------------------

// A registry path is a root name, "\" and a subkey: HKEY_CURRENT_USER\Software\x or HKCU\Software\x
// (roots HKEY_* or HKCR, HKCU, HKLM, HKU, HKCC, HKDD, any letter case). Anything that is not a known
// root, or a path without one, means HKEY_CURRENT_USER.
HKEY RegRootFromName(const std::string& rootName);
void SplitRegPath(const std::string& regPath, HKEY& root, std::string& subKey);
// A value as text: strings up to their NUL (expandable ones unexpanded), a 4-byte DWORD in unsigned
// decimal, a multi-string with "<0>" between its items. def when the key or value is missing or the
// value holds more than 10241 bytes. use64 reads the 64-bit view of the registry.
std::string ReadRegString(const std::string& regPath, const std::string& valueName, const std::string& def,
                          bool use64);

// INI files through the system's private-profile functions. A missing file, section or key, or an
// empty value, reads as def. Reads run one at a time under the INI lock. A relative file name means
// a file in the Windows folder.
std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def);
int64_t ReadIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                     int64_t def);
// False, writing nothing, for an empty file name, section or key, for a line break in any of the texts,
// and for a value of 32767 characters or more (the system would drop it while reporting success).
bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value);
bool WriteIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                   int64_t value);

// The logged-on user's name and the computer's name, trimmed; empty when the system does not say.
std::string GetLoggedUserName();
std::string GetLocalComputerName();
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion ("Windows" without " NT" on
// Windows 9x).
std::string GetWindowsVersionKey();
// The registered owner (the user name when none is stored) and organisation, from the 64-bit view on
// 64-bit Windows.
std::string GetRegisteredOwner();
std::string GetRegisteredOrganization();
// The domain of an account on the local system, empty when it cannot be looked up.
std::string GetAccountDomain(const std::string& account);
std::string GetCurrentDomainName();

std::string GetWindowClassName(HWND wnd);
std::string GetWindowCaption(HWND wnd);
HWND GetTopOwnerWindow(HWND wnd);
bool GetWorkArea(RECT& rect);
// The top-left corner that centres a width x height window in the work area (the whole screen when
// the work area cannot be read). A window larger than the area starts left of or above it.
void CenterInWorkArea(int width, int height, int& x, int& y);
void CenterInRect(const RECT& area, int width, int height, int& x, int& y);

// The system's message for an error code, without the trailing blanks, line breaks and dot. Pass the
// code captured right after the failing call when other system calls run in between.
std::string GetLastErrorText(DWORD errorCode = GetLastError());

// ---- Message box front end and text escapes -------------------------------------------------

// Default captions of the seven buttons in the order OK, Cancel, Yes, No, Abort, Retry, Ignore, and
// the default titles of the box kinds: 0 error, 1 attention, 2 confirmation.
extern const char* const kDefaultButtonCaptions;  // "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"
extern const char* const kMsgBoxKindCaptions;     // "|Error|Attention|Confirm|"

// ownerMode: 0 puts the caption as a bold heading above the text, 1 shows the text plain, 2 plain with
// the Close command grey; the box then belongs to the active window. A value of 3 or more is the
// handle of the window that owns the box. Charsets 177 and 178 lay the text out right to left.
// Returns the result id of the chosen button (IDOK, IDYES ...), 0 when no button was chosen.
int ShowMsgBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
               const std::string& buttonCaptions, int charset, uint32_t flags, int timeoutMs);
void ShowErrorBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset);
void ShowAttentionBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                      const std::string& buttonCaptions, int charset, int timeoutMs);
bool ConfirmYesNo(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset, int timeoutMs);
bool ConfirmOkCancel(intptr_t ownerMode, const std::string& text, const std::string& caption,
                     const std::string& buttonCaptions, int charset);
// An empty caption becomes the title of the kind, an empty caption list the default list.
void FillMsgBoxDefaults(int kind, std::string& caption, std::string& buttonCaptions);
// The text with the escapes "\n", "\t" (exactly so) and "<P>", "<T>" (any case) as CR LF and tab.
std::string ExpandEscapes(const std::string& text);
// Registers "QueryCancelAutoPlay" (enable) or forgets it; boxes and the main window answer it with 1.
void RegisterAutoPlayMsg(bool enable);
uint16_t GetAutoPlayMsg();

// ---- Package scrambling --------------------------------------------------------------------------

// Reversible scrambling of texts: encoding gives "Scrambled=01", the key character (33..122, random)
// and each character i (from 1) XOR-ed with (i + k) mod 256, k changing its sign after every
// character; decoding undoes it. Encoding a marked text or decoding an unmarked one changes nothing;
// the marker alone decodes to the empty text. hexForm: the scrambled text as upper-case hex pairs.
std::string ScrambleText(const std::string& text, bool encode, bool hexForm);
// ScrambleText with the given key for encoding.
std::string ScrambleTextKeyed(const std::string& text, bool encode, bool hexForm, int key);

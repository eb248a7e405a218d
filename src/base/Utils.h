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

// ---- Operating system, program paths and command line ----------------------------------------------

bool IsLeadByte(char c);
std::string SetTrailingBackslash(const std::string& path, bool include);
std::string RemoveTrailingBackslash(const std::string& path);
std::string NormalizePath(const std::string& path, bool noTrailingBackslash);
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

// ---- Number, version and date texts -----------------------------------------------------------------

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

// ---- Package scrambling --------------------------------------------------------------------------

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

std::string GetWindowClassName(HWND wnd);
std::string GetWindowCaption(HWND wnd);
HWND GetTopOwnerWindow(HWND wnd);
bool GetWorkArea(RECT& rect);
void CenterInWorkArea(int width, int height, int& x, int& y);

// ---- Message box front end and text escapes -------------------------------------------------

// ---- Package scrambling --------------------------------------------------------------------------

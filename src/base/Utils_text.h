// Utils, texts: search, cut, replace, quote, escapes and hexadecimal forms. Texts are strings of 8-bit
// characters, positions are 1-based with 0 for "not found", case-insensitive comparisons fold the
// ASCII letters a..z only, and trimming removes the characters of codes 0..32 at both ends.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

using CharSet = std::bitset<256>;

// The parts one after the other, in one allocation. One call in place of a chain of "+" keeps the
// temporaries (and the clean-up code each needs) out of the caller.
std::string Concat(std::initializer_list<std::string_view> parts);
// out = Concat(parts) (parts may lie in out): one call in the caller in place of the call, the
// assignment and the temporary's clean-up.
void AssignConcat(std::string& out, std::initializer_list<std::string_view> parts);

// "TRUE" or "FALSE", as the debug and log lines write flags.
const char* BoolText(bool value) noexcept;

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

int PosNoCase(std::string_view sub, const std::string& text);
int PosFrom(std::string_view sub, const std::string& text, int start, bool ignoreCase);
int PosFromNoCase(std::string_view sub, const std::string& text, int start);
int PosLast(std::string_view sub, const std::string& text);
int PosFromEndNoCase(const std::string& sub, const std::string& text);
bool StartsWithText(std::string_view prefix, const std::string& text, bool ignoreCase);
bool EndsWithText(std::string_view suffix, const std::string& text, bool ignoreCase);
bool SameTrimmedText(const std::string& a, const std::string& b);
std::string ReverseText(const std::string& text);

std::string CopyBefore(const std::string& text, std::string_view delimiter, const std::string& def,
                       bool trim);
std::string CopyAfter(const std::string& text, std::string_view delimiter, const std::string& def,
                      bool trim, bool ignoreCase);
std::string TrimChar(const std::string& text, char ch, bool always, bool once);
std::string KeepChars(const std::string& text, const CharSet& allowed, const CharSet& excluded);
std::string QuoteWith(const std::string& text, char ch, bool stripFirst);
std::string UnquoteText(const std::string& text, bool always);
std::string QuoteText(const std::string& text);

std::string ReplaceChar(const std::string& text, char oldChar, char newChar);
std::string ReplaceAll(const std::string& text, std::string_view find, std::string_view replacement);
std::string ReplaceAllNoCase(const std::string& text, std::string_view find, std::string_view replacement);
std::string ReplaceRepeatedly(const std::string& text, const std::string& find,
                              const std::string& replacement);

// Hexadecimal text to a number: a "0x" at the very start is dropped, then the text is trimmed; only
// the last 16 digits count. An empty text gives 0, any character that is no digit gives def.
int64_t HexToInt64(const std::string& text, int64_t def);
// Two upper-case hexadecimal digits per byte, optionally with "0x" before and a blank after each byte
// (and one more blank after every eighth byte).
std::string HexDump(const std::string& bytes, bool spaced, bool prefix0x);
// The bytes that pairs of hexadecimal digits stand for; a bad pair gives 255, an odd last digit is
// ignored, the empty text gives one NUL.
std::string HexToText(const std::string& hex);

// The text with the escapes "\n", "\t" (exactly so) and "<P>", "<T>" (any case) as CR LF and tab.
std::string ExpandEscapes(const std::string& text);

// Values in message-box texts. The box's mark-up ("\n", "\t", "<P>", "<T>", "<B>", "</B>") never
// reads a character that has kVerbatimMark before it: the box shows that character and drops the mark,
// and so do log and debug lines. VerbatimText(value) is the value to insert into a box text so that
// it shows as written: the mark before each "<", before each "\" that a "n" or "t" follows or that
// ends the value, and before a mark of its own.
constexpr char kVerbatimMark = '\x01';
std::string VerbatimText(std::string_view value);
// VerbatimText of the parts joined: a message without mark-up of its own, all of it shown as written.
std::string VerbatimConcat(std::initializer_list<std::string_view> parts);
// Appends text without its marks (for lines that are not shown in a box).
void AppendUnmarked(std::string& out, std::string_view text);

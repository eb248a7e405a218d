// Utils: the general routines every module uses (see Utils.h for the conventions).
#include "Utils.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Handles.h"
#include "KMsgBox.h"
#include "KSUB.h"
#include "KWriteln.h"
#include "Win64.h"

// ---- Text search, cut and replace --------------------------------------------------------------

namespace {

// Bytes 0 through 32 count as blanks, which takes in every control character as well as the space;
// the cast keeps bytes above 127 (negative as signed char) from matching.
bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The caller guarantees n readable bytes at both pointers; with ignoreCase only ASCII letters are
// folded, through UpperChar, so accented or double-byte characters must match exactly.
bool SameChars(const char* a, const char* b, size_t n, bool ignoreCase)
{
    if (!ignoreCase)
        return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (UpperChar(a[i]) != UpperChar(b[i]))
            return false;
    return true;
}

// 0-based index of the first occurrence of sub in text at or after from, or npos.
size_t FindFrom(const std::string& sub, const std::string& text, size_t from, bool ignoreCase)
{
    // An empty sub, a start at or past the end, or a sub longer than what is left all give npos;
    // the last test also keeps the subtraction below from wrapping.
    if (sub.empty() || from >= text.size() || sub.size() > text.size() - from)
        return std::string::npos;
    if (!ignoreCase)
        return text.find(sub, from);
    // The first character is compared on its own before the full comparison, as a cheap filter at
    // each start position.
    const char first = UpperChar(sub[0]);
    // Last start where sub still fits: with a text of 10 bytes and a sub of 3, positions 0 through
    // 7 are tried.
    const size_t last = text.size() - sub.size();
    for (size_t p = from; p <= last; ++p)
        if (UpperChar(text[p]) == first && SameChars(text.data() + p, sub.data(), sub.size(), true))
            return p;
    return std::string::npos;
}

// Copies the text between hits and puts the replacement in place of each hit; searching resumes
// after the matched text, so matches never overlap and text produced by a replacement is never
// searched again. Example: "aaa" with find "aa" and replacement "b" gives "ba".
std::string ReplaceAllImpl(const std::string& text, const std::string& find,
                           const std::string& replacement, bool ignoreCase)
{
    // An empty find would match everywhere, so it, like an empty text, returns the input
    // unchanged.
    if (text.empty() || find.empty())
        return text;
    size_t hit = FindFrom(find, text, 0, ignoreCase);
    // With no hit at all the input comes back as it is, without building a copy.
    if (hit == std::string::npos)
        return text;
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    while (hit != std::string::npos) {
        result.append(text, from, hit - from);
        result += replacement;
        // Skips past the whole match, which is what keeps hits from overlapping.
        from = hit + find.size();
        hit = FindFrom(find, text, from, ignoreCase);
    }
    // Whatever follows the last hit is copied unchanged.
    result.append(text, from, std::string::npos);
    return result;
}

} // namespace

int64_t Min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

int64_t Max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

// Only ASCII a to z change; every other byte, including those above 127, passes through, so the
// result does not depend on the locale.
char UpperChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperText(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = UpperChar(c);
    return result;
}

// Strips bytes 0 through 32 from both ends; a text of blanks only gives an empty string.
std::string TrimText(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsTrimmed(text[first]))
        ++first;
    while (last > first && IsTrimmed(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Parses a signed decimal or hexadecimal 64-bit value and gives def for any text it cannot read
// whole. Example: "-$10" is hexadecimal 16 with a minus sign and gives -16.
int64_t TextToInt64Def(const std::string& text, int64_t def)
{
    size_t i = 0;
    const size_t n = text.size();
    // Only spaces are skipped in front; tabs, and blanks after the digits, make the text
    // unreadable and give def.
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // Hexadecimal is marked by a leading '$', 'x' or 'X', or by "0x"/"0X"; the sign, if any, comes
    // before the marker.
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A text that is empty after the sign and marker, such as "-" or "0x", is not a number.
    if (i >= n)
        return def;

    // The magnitude is gathered unsigned; decimal values must fit the signed range (one more for a
    // negative sign), hexadecimal ones may use all 64 bits (FFFFFFFFFFFFFFFF is -1).
    uint64_t value = 0;
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return def;
        const unsigned base = hex ? 16 : 10;
        // The test value <= (UINT64_MAX - digit) / base is, in integer arithmetic, the same as
        // value * base + digit <= UINT64_MAX, so the step below cannot wrap; a longer number gives
        // def.
        if (value > (UINT64_MAX - digit) / base)
            return def;
        value = value * base + digit;
    }
    // Hexadecimal results keep their bit pattern: "FFFFFFFFFFFFFFFF" is -1, and "-1" negates 1 in
    // unsigned arithmetic, also to -1.
    if (hex)
        return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    if (negative) {
        // A negative decimal may reach 2^63, so "-9223372036854775808" is accepted and negating
        // 2^63 gives INT64_MIN.
        if (value > static_cast<uint64_t>(INT64_MAX) + 1)
            return def;
        return static_cast<int64_t>(0 - value);
    }
    if (value > static_cast<uint64_t>(INT64_MAX))
        return def;
    return static_cast<int64_t>(value);
}

// Positions are 1-based and 0 means not found, so start 1 searches from the first character.
// Example: PosFrom("b", "abc", 1, false) finds 0-based index 1 and answers 2. An empty sub or
// text, or a start below 1, gives 0.
int PosFrom(const std::string& sub, const std::string& text, int start, bool ignoreCase)
{
    if (sub.empty() || text.empty() || start < 1)
        return 0;
    const size_t hit = FindFrom(sub, text, static_cast<size_t>(start - 1), ignoreCase);
    return hit == std::string::npos ? 0 : static_cast<int>(hit + 1);
}

int PosNoCase(const std::string& sub, const std::string& text)
{
    return PosFrom(sub, text, 1, true);
}

int PosFromNoCase(const std::string& sub, const std::string& text, int start)
{
    return PosFrom(sub, text, start, true);
}

// Case-sensitive and 1-based like PosFrom, but for the last occurrence: "a" in "aba" gives 3.
int PosLast(const std::string& sub, const std::string& text)
{
    if (sub.empty() || sub.size() > text.size())
        return 0;
    const size_t hit = text.rfind(sub);
    return hit == std::string::npos ? 0 : static_cast<int>(hit + 1);
}

int PosFromEndNoCase(const std::string& sub, const std::string& text)
{
    // Position of the reversed sub in the reversed text, not converted back: 1 means "ends with".
    return PosNoCase(ReverseText(sub), ReverseText(text));
}

// An empty prefix never matches.
bool StartsWithText(const std::string& prefix, const std::string& text, bool ignoreCase)
{
    if (prefix.empty() || prefix.size() > text.size())
        return false;
    return SameChars(text.data(), prefix.data(), prefix.size(), ignoreCase);
}

// An empty suffix matches any text, because a comparison of zero bytes succeeds.
bool EndsWithText(const std::string& suffix, const std::string& text, bool ignoreCase)
{
    if (suffix.size() > text.size())
        return false;  // the whole, shorter text is compared with the longer suffix
    return SameChars(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size(),
                     ignoreCase);
}

// Equal when both texts match after trimming blanks from their ends and folding ASCII letters to
// upper case; inner blanks must still match exactly.
bool SameTrimmedText(const std::string& a, const std::string& b)
{
    return UpperText(TrimText(a)) == UpperText(TrimText(b));
}

std::string ReverseText(const std::string& text)
{
    return std::string(text.rbegin(), text.rend());
}

// The text before the first case-sensitive occurrence of the delimiter; without one, or with an
// empty delimiter, def is returned, and the trim applies to def as well.
std::string CopyBefore(const std::string& text, const std::string& delimiter, const std::string& def,
                       bool trim)
{
    const size_t hit = FindFrom(delimiter, text, 0, false);
    std::string result = hit == std::string::npos ? def : text.substr(0, hit);
    return trim ? TrimText(result) : result;
}

// The text after the first occurrence of the delimiter, with def when it is absent or empty;
// trimming again applies to def too.
std::string CopyAfter(const std::string& text, const std::string& delimiter, const std::string& def,
                      bool trim, bool ignoreCase)
{
    const size_t hit = FindFrom(delimiter, text, 0, ignoreCase);
    std::string result = hit == std::string::npos ? def : text.substr(hit + delimiter.size());
    return trim ? TrimText(result) : result;
}

// Strips ch from both ends; unless always is set, only a text that starts and ends with ch is
// changed, and once limits it to one character at each end. Example: "''a''" with quote ' and once
// gives "'a'", without once "a".
std::string TrimChar(const std::string& text, char ch, bool always, bool once)
{
    // A lone ch is removed even when always is false, since that one character is both the first
    // and the last.
    if (text.size() == 1 && text[0] == ch)
        return std::string();
    // Texts of one other character, or whose ends are not both ch while always is false, come back
    // unchanged.
    if (text.size() < 2 || !(always || (text.front() == ch && text.back() == ch)))
        return text;
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] == ch) {
        ++first;
        if (once)
            break;
    }
    // Stops at first, so a text made only of ch ends up empty instead of the two scans crossing.
    while (last > first && text[last - 1] == ch) {
        --last;
        if (once)
            break;
    }
    return text.substr(first, last - first);
}

// An allowed set with no members means every byte is allowed; a byte in excluded is dropped even
// when it is also allowed.
std::string KeepChars(const std::string& text, const CharSet& allowed, const CharSet& excluded)
{
    std::string result;
    result.reserve(text.size());
    const bool all = allowed.none();
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((all || allowed.test(u)) && !excluded.test(u))
            result += c;
    }
    return result;
}

// With stripFirst any ch already at either end is removed before wrapping, so "'a'" quoted with '
// stays "'a'" and not "''a''".
std::string QuoteWith(const std::string& text, char ch, bool stripFirst)
{
    const std::string inner = stripFirst ? TrimChar(text, ch, true, false) : text;
    return ch + inner + ch;
}

// Blanks are trimmed first, so a quoted text with surrounding spaces is still seen as quoted;
// without always both ends must be quotes.
std::string UnquoteText(const std::string& text, bool always)
{
    return TrimChar(TrimText(text), '"', always, false);
}

std::string QuoteText(const std::string& text)
{
    // Unquoting with always first keeps quotes from doubling: a text of a quote and a becomes a,
    // and then a between two quotes.
    return '"' + UnquoteText(text, true) + '"';
}

// Cuts the last extension, or with allExtensions every one: "a.tar.gz" gives "a.tar" or "a". A
// name that begins with its only dot, such as ".cfg", gives an empty result.
std::string ExtractBaseName(const std::string& path, bool allExtensions)
{
    std::string name = ExtractFileName(path);
    do {
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            break;
        name.erase(dot);
    } while (allExtensions);
    return name;
}

std::string ReplaceChar(const std::string& text, char oldChar, char newChar)
{
    if (oldChar == newChar)
        return text;
    std::string result(text);
    std::replace(result.begin(), result.end(), oldChar, newChar);
    return result;
}

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement)
{
    return ReplaceAllImpl(text, find, replacement, false);
}

std::string ReplaceAllNoCase(const std::string& text, const std::string& find,
                             const std::string& replacement)
{
    return ReplaceAllImpl(text, find, replacement, true);
}

// Replaces occurrences again and again until none is left. The input is returned unchanged when
// find is empty, absent, or found inside the replacement, since then the process would never end.
std::string ReplaceRepeatedly(const std::string& text, const std::string& find,
                              const std::string& replacement)
{
    if (find.empty() || text.find(find) == std::string::npos ||
        replacement.find(find) != std::string::npos)
        return text;

    // Replacing the first occurrence again and again, searching from the start each time, gives the
    // same text as one pass that keeps an output free of occurrences: only a suffix of the output can
    // become an occurrence, and a replacement is fed back in front of the rest of the input so that
    // occurrences it forms with earlier text are found too.
    std::string out;
    out.reserve(text.size());
    std::string pending;  // replacement characters still to be fed, in reverse order
    size_t next = 0;
    size_t replacements = 0;
    const size_t maxReplacements = 64u * 1024 * 1024;  // a rule that grows without end stops here
    for (;;) {
        char c;
        if (!pending.empty()) {
            // Replacement characters are taken before further input, because once an occurrence is
            // cut out they stand in front of the rest of the input.
            c = pending.back();
            pending.pop_back();
        } else if (next < text.size()) {
            c = text[next++];
        } else {
            break;
        }
        out += c;
        // Only the end of the output can hold a new occurrence, so only its last find.size() bytes
        // are compared. Example: "aab" with find "ab" and replacement "b" gives "a", then "ab"
        // again, then "b", the same as replacing the first occurrence twice.
        if (out.size() >= find.size() &&
            std::memcmp(out.data() + out.size() - find.size(), find.data(), find.size()) == 0) {
            // Past the limit the work done is dropped and the original text comes back.
            if (++replacements > maxReplacements)
                return text;
            out.resize(out.size() - find.size());
            pending.append(replacement.rbegin(), replacement.rend());
        }
    }
    return out;
}

// ---- Diagnostics: exception lines, pumped waits, millisecond clock ---------------------------------

std::string FormatExceptionLine(const std::string& errMsg, const std::string& method,
                                const std::string& remark)
{
    // Fields come out in the order Method, Remark, ErrMsg and empty ones are left out. Example:
    // method "X" and errMsg "boom" give " ---  [ Method = X ]  [ ErrMsg = boom ] ".
    std::string line = " --- ";
    const std::pair<const char*, const std::string*> fields[] = {
        {"Method = ", &method}, {"Remark = ", &remark}, {"ErrMsg = ", &errMsg}};
    for (const auto& [label, content] : fields)
        if (!content->empty())
            line += " [ " + std::string(label) + *content + " ] ";
    return line;
}

void LogException(const std::string& errMsg, const std::string& method, const std::string& remark)
{
    WritelnText(FormatExceptionLine(errMsg, method, remark));
}

void LogException(const std::exception& e, const std::string& method, const std::string& remark)
{
    LogException(std::string(e.what()), method, remark);
}

// For use inside catch handlers: null pointers become empty texts, and any exception from the
// logging itself is swallowed, as noexcept requires.
void LogCaughtException(const char* errMsg, const char* method) noexcept
{
    try {
        LogException(std::string(errMsg ? errMsg : ""), std::string(method ? method : ""), "");
    } catch (...) {
    }
}

// Dispatches every message already queued for this thread, then sleeps for ms; with 0 the thread
// only gives up the rest of its time slice. An exception escaping a handler is logged and the
// pumping goes on.
void YieldX(unsigned ms)
{
    MSG msg;
    for (;;) {
        try {
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } catch (const std::exception& e) {
            LogException(e, "YieldX", "");
        }
    }
    Sleep(ms);
}

void PumpMessagesIfDue()
{
    // The millisecond clock, not the tick count: the tick count moves in steps of about 16 ms on
    // Windows, and under Wine it was seen standing still across a 15 ms sleep, so a pump due after
    // 10 ms could come much later.
    static int64_t lastPump = 0;
    static bool pumped = false;
    // The first call always pumps; later calls pump only when kPumpIntervalMs has passed since the
    // last pump ended.
    if (pumped && PerfMilliseconds() - lastPump < kPumpIntervalMs)
        return;
    YieldX(0);
    // The time is taken after the pump, so a long dispatch does not make the next call pump at
    // once.
    lastPump = PerfMilliseconds();
    pumped = true;
}

// A tenth of the total wait, held between 1 and 25 ms: 100 gives 10, 5 gives 1, 1000 gives 25.
unsigned DefaultYieldStep(int64_t totalMs)
{
    const int64_t step = totalMs / 10;
    return static_cast<unsigned>(step < 1 ? 1 : step > 25 ? 25 : step);
}

// Waits about totalMs while pumping messages every stepMs; a step of 0 picks DefaultYieldStep. The
// do-while always pumps at least once, even for a zero or negative total, and the wait can run
// past the deadline by up to one step.
void WaitYielding(unsigned stepMs, int64_t totalMs)
{
    if (stepMs == 0)
        stepMs = DefaultYieldStep(totalMs);
    const int64_t deadline = PerfMilliseconds() + totalMs;
    do
        YieldX(stepMs);
    while (PerfMilliseconds() < deadline);
}

// A millisecond clock from the performance counter, or from the tick count when the system reports
// no counter frequency. The choice and the scale are made on the first call; only differences
// between results carry meaning.
int64_t PerfMilliseconds()
{
    static double factor = 0;  // milliseconds per count; 0 until computed
    static bool useTicks = false;
    // factor stays 0 only until the first call; from then on either it is set or useTicks is.
    if (factor == 0 && !useTicks) {
        LARGE_INTEGER freq;
        if (QueryPerformanceFrequency(&freq) && freq.QuadPart > 0)
            factor = 1000.0 / static_cast<double>(freq.QuadPart);
        else
            useTicks = true;
    }
    if (useTicks) {
        // The 32-bit tick count wraps after 49 days; carry the wraps into the high part.
        static DWORD last = 0;
        static int64_t high = 0;
        const DWORD now = GetTickCount();
        // A reading below the last one means the counter wrapped; each wrap is seen only when the
        // clock is read at least once per wrap period.
        if (now < last)
            high += int64_t(1) << 32;
        last = now;
        return high + now;
    }
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // Counts are scaled by milliseconds per count: a frequency of 10,000,000 gives a factor of
    // 0.0001, so a count of 25,000,000 is 2500 ms.
    return static_cast<int64_t>(static_cast<double>(count.QuadPart) * factor);
}

// ---- Operating system, program paths and command line ----------------------------------------------

bool IsLeadByte(char c)
{
    // Whether the byte starts a double-byte character in the system's ANSI code page; such a byte
    // makes the next byte, which may equal a backslash, part of the same character.
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

std::string SetTrailingBackslash(const std::string& path, bool include)
{
    std::string result = path;
    if (result.size() > 2 && result.back() == '\\' && !IsLeadByte(result[result.size() - 2]))
        result.pop_back();
    if (include)
        result += '\\';
    return result;
}

std::string RemoveTrailingBackslash(const std::string& path)
{
    // A lone root backslash becomes empty; otherwise one trailing backslash goes, unless a lead
    // byte stands before it.
    if (path == "\\")
        return std::string();
    std::string result = path;
    if (result.size() > 1 && result.back() == '\\' && !IsLeadByte(result[result.size() - 2]))
        result.pop_back();
    return result;
}

// Collapses doubled backslashes into one while a leading UNC pair survives. Example: C:\a\\b
// becomes C:\a\b.
std::string NormalizePath(const std::string& path, bool noTrailingBackslash)
{
    std::string result = path;
    if (path.size() >= 3) {
        const char first = path.front();
        const char last = path.back();
        // The first character is kept aside and never examined, so the two backslashes of a UNC
        // prefix are that byte plus rest[0].
        std::string rest = path.substr(1);
        // 1-based i over rest, from its length minus 2 down to 2; deleting at i leaves lower ones.
        for (int i = static_cast<int>(rest.size()) - 2; i >= 2; --i) {
            const size_t at = static_cast<size_t>(i - 1);
            if (at + 1 >= rest.size() || rest[at] != '\\' || rest[at + 1] != '\\')
                continue;
            const char before = rest[at - 1];
            // A pair after a DBCS lead byte is part of a character and is left; so is a pair right
            // after a character that equals both the first and the last character of the path.
            if (IsLeadByte(before) || (first == last && before == first))
                continue;
            rest.erase(at, 1);
        }
        // Three leading backslashes become the two of a UNC prefix.
        if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\')
            rest.erase(0, 1);
        result = first + rest;
    }
    return noTrailingBackslash ? RemoveTrailingBackslash(result) : result;
}

// Backslash and colon are separators, so "C:a.txt" gives "a.txt"; forward slashes are not, and a
// path ending in a separator gives an empty name.
std::string ExtractFileName(const std::string& path)
{
    const size_t sep = path.find_last_of("\\:");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Asks for the program's own path, doubling the buffer from MAX_PATH while the answer fills it,
// which the call does when the path was cut short. Past 32768 bytes, or when the call fails and
// returns 0, the path is empty.
std::string GetExeName(bool baseOnly)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) {
            path.clear();
            break;
        }
        path.resize(path.size() * 2);
    }
    return baseOnly ? ExtractBaseName(path, false) : path;
}

std::string GetExeDir(bool withBackslash)
{
    const std::string path = GetExeName(false);
    const size_t sep = path.find_last_of("\\:");
    // The directory keeps its separator here and SetTrailingBackslash then removes or keeps it:
    // C:\app\x.exe gives C:\app or C:\app\.
    return SetTrailingBackslash(sep == std::string::npos ? std::string() : path.substr(0, sep + 1),
                                withBackslash);
}

namespace {

// The query returns the length without its NUL when the folder fits; 0 on failure, or a value as
// large as the buffer when it is too small, both give an empty folder before the backslash rule is
// applied.
std::string FolderFrom(UINT (WINAPI* query)(LPSTR, UINT), bool withBackslash)
{
    char buf[261] = {};
    const UINT n = query(buf, sizeof buf);
    return SetTrailingBackslash(n > 0 && n < sizeof buf ? std::string(buf) : std::string(), withBackslash);
}

// Adapts GetTempPathA, which takes the size first, to the buffer-then-size order that FolderFrom
// calls.
UINT WINAPI TempPathQuery(LPSTR buf, UINT size)
{
    return GetTempPathA(size, buf);
}

} // namespace

std::string GetWindowsDir(bool withBackslash)
{
    return FolderFrom(GetWindowsDirectoryA, withBackslash);
}

std::string GetSystemDir(bool withBackslash)
{
    return FolderFrom(GetSystemDirectoryA, withBackslash);
}

std::string GetTempDir(bool withBackslash)
{
    return FolderFrom(TempPathQuery, withBackslash);
}

// A bare name is looked for in the system directory; any name holding a slash, backslash or drive
// colon is used as given.
std::string SystemLibraryPath(const std::string& dllName)
{
    if (dllName.find_first_of("\\/:") != std::string::npos)
        return dllName;
    return GetSystemDir(true) + dllName;
}

// Loads the library and looks up procName; module receives the handle even when loading fails, and
// freeing it is left to the caller. A null result means either the load or the lookup failed.
void* LoadDllProc(const std::string& dllName, const std::string& procName, void*& module)
{
    HMODULE lib = LoadLibraryA(SystemLibraryPath(dllName).c_str());
    module = lib;
    if (reinterpret_cast<UINT_PTR>(lib) <= 32)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(lib, procName.c_str()));
}

// The module handle is dropped here, so nothing in this file frees the library that the returned
// pointer lives in.
void* GetDllProc(const std::string& dllName, const std::string& procName)
{
    void* module = nullptr;
    return LoadDllProc(dllName, procName, module);
}

namespace {

const uint8_t kUndecided = 255;  // answers decided once per process: 255 not yet, 0 no, 1 yes
// g_osRecordRead, g_isWinXP, g_isDeveloperMode and g_logPixelsY are filled on first use and then
// kept for the process; g_logPixelsY uses 0 for not yet read.
bool g_osRecordRead = false;
OSVERSIONINFOA g_osRecord;
uint8_t g_isWinXP = kUndecided;
uint8_t g_isDeveloperMode = kUndecided;
int g_logPixelsY = 0;

std::string MajorMinor(const OSVERSIONINFOA& record)
{
    return std::to_string(record.dwMajorVersion) + "." + std::to_string(record.dwMinorVersion);
}

// The pointer and length that VerQueryValueA gave, when they lie inside the version buffer.
bool InsideBuffer(const std::vector<char>& buf, const void* ptr, size_t len)
{
    // Example: in a buffer of 100 bytes, a pointer at offset 90 fails for a length of 16, since
    // only 10 bytes remain; a pointer at the very end passes only for length 0.
    const char* p = static_cast<const char*>(ptr);
    return p && p >= buf.data() && p <= buf.data() + buf.size() &&
           len <= static_cast<size_t>(buf.data() + buf.size() - p);
}

// The version information of a file (the program's own when fileName is empty) in a buffer of at least
// minSize bytes; empty when the file has none or it cannot be read.
std::vector<char> ReadVersionInfo(const std::string& fileName, DWORD minSize)
{
    // An empty fileName reads the running program's own version information.
    const std::string file = fileName.empty() ? GetExeName(false) : fileName;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0)
        return {};
    // minSize only enlarges the buffer beyond what the system asked for; the version data read is
    // the same.
    std::vector<char> buf(std::max(size, minSize));
    if (!GetFileVersionInfoA(file.c_str(), 0, static_cast<DWORD>(buf.size()), buf.data()))
        return {};
    return buf;
}

std::string ApplyVersionFormat(const std::string& text, int padWidth, int partCount)
{
    // The text is reformatted only when padding is asked for or fewer than four parts are wanted;
    // with width 1 and four parts it comes back exactly as read.
    return padWidth > 1 || partCount < 4 ? NormalizeVersion(text, padWidth, partCount) : text;
}

// What follows the first token by the rule Windows itself uses for the program name: a token that
// begins with a quote runs to the closing quote, any other to the first blank or tab.
std::string AfterFirstToken(const std::string& commandLine)
{
    // Example: a quoted program path followed by " -s" gives " -s"; an opening quote without a
    // closing one gives an empty result.
    size_t i = commandLine.find_first_not_of(" \t");
    if (i == std::string::npos)
        return std::string();
    if (commandLine[i] == '"') {
        const size_t close = commandLine.find('"', i + 1);
        return close == std::string::npos ? std::string() : commandLine.substr(close + 1);
    }
    const size_t blank = commandLine.find_first_of(" \t", i);
    return blank == std::string::npos ? std::string() : commandLine.substr(blank);
}

} // namespace

// Replaces the reported major, minor and build with the first three parts of kernel32's product
// version, but only for records reporting a major of at least 6 and a minor of at least 3.
void CorrectOSVersion(OSVERSIONINFOA& record, const std::string& kernelProductVersion)
{
    if (record.dwMajorVersion < 6 || record.dwMinorVersion < 3)
        return;
    // The version is wrapped in dots before its parts are read through SUB::GetInt64, with -1 for
    // a part that cannot be read.
    const std::string list = "." + kernelProductVersion + ".";
    DWORD parts[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t v = SUB::GetInt64(list, i, -1);
        // No part is written until all three are read, so a bad third part leaves the first two
        // untouched as well.
        if (v < 0 || v > 0xFFFFFFFFll)
            return;  // an unreadable version keeps what the system reported
        parts[i] = static_cast<DWORD>(v);
    }
    record.dwMajorVersion = parts[0];
    record.dwMinorVersion = parts[1];
    record.dwBuildNumber = parts[2];
}

// The record is read once per process, corrected if needed, and from then on copied from
// g_osRecord.
void GetOSVersionInfo(OSVERSIONINFOA& record)
{
    if (!g_osRecordRead) {
        OSVERSIONINFOA r{};
        r.dwOSVersionInfoSize = sizeof r;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        GetVersionExA(&r);
#pragma GCC diagnostic pop
        // The same test as in CorrectOSVersion, so the kernel32 version is read only when it can
        // be used.
        if (r.dwMajorVersion >= 6 && r.dwMinorVersion >= 3)
            CorrectOSVersion(r, GetKernel32ProductVersion());
        g_osRecord = r;
        g_osRecordRead = true;
    }
    record = g_osRecord;
}

// Turns a version record into a name and flag set. Rows are chosen by exact "major.minor" text,
// and later tables override earlier ones: 6.1 on a 64-bit server goes "7", then "7.64", then
// "2008R2.64".
OSInfo NameOSVersion(const OSVERSIONINFOA& record, bool isWin64, bool isServer)
{
    OSInfo info;
    const size_t spLen = strnlen(record.szCSDVersion, sizeof record.szCSDVersion);
    info.servicePack = TrimText(std::string(record.szCSDVersion, spLen));
    // Only the low 16 bits are kept as the build number.
    info.build = static_cast<int>(record.dwBuildNumber & 0xFFFF);
    info.version = MajorMinor(record);

    struct Row {
        const char* version;
        const char* name;
        uint32_t flag;
    };
    // Every row is checked, so with several matches the last one wins.
    auto apply = [&info](const Row* rows, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (info.version == rows[i].version) {
                info.name = rows[i].name;
                info.flags = rows[i].flag;
            }
    };

    switch (record.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        info.name = "32S";
        info.flags = kOsFlag32s;
        break;
    case VER_PLATFORM_WIN32_WINDOWS: {
        // Version 4.10 with build 3000 is named as 4.90.
        if (info.version == "4.10" && info.build == 3000)
            info.version = "4.90";
        static const Row rows[] = {{"4.0", "95", kOsFlag9x}, {"4.10", "98", kOsFlag98}, {"4.90", "ME", kOsFlagME}};
        info.name = "9x";
        info.flags = kOsFlag9x;
        apply(rows, std::size(rows));
        break;
    }
    case VER_PLATFORM_WIN32_NT: {
        static const Row always[] = {
            {"4.0", "NT", kOsFlagNT},      {"5.0", "2000", kOsFlag2000}, {"5.1", "XP", kOsFlagXP},
            {"5.2", "2003", kOsFlag2003},  {"6.0", "Vista", kOsFlagVista}, {"6.1", "7", kOsFlag7},
            {"6.2", "8", kOsFlag8},        {"6.3", "8.1", kOsFlag81},     {"10.0", "10", kOsFlag10}};
        static const Row win64[] = {
            {"5.2", "XP.64", kOsFlagXP64}, {"6.0", "Vista.64", kOsFlagVista64}, {"6.1", "7.64", kOsFlag7_64},
            {"6.2", "8.64", kOsFlag8_64},  {"6.3", "8.1.64", kOsFlag81_64},     {"10.0", "10.64", kOsFlag10_64}};
        static const Row server64[] = {{"6.0", "2008.64", kOsFlag2008_64}, {"6.1", "2008R2.64", kOsFlag2008R2_64},
                                       {"6.2", "2012.64", kOsFlag2012_64}, {"6.3", "2012R2.64", kOsFlag2012R2_64}};
        static const Row server32[] = {{"6.0", "2008", kOsFlag2008}};
        apply(always, std::size(always));
        // An NT version that no row knows keeps the generic name "NTx" with the NT flag.
        if (info.flags == 0) {
            info.name = "NTx";
            info.flags = kOsFlagNT;
        }
        if (isWin64)
            apply(win64, std::size(win64));
        if (isServer && isWin64)
            apply(server64, std::size(server64));
        if (isServer && !isWin64)
            apply(server32, std::size(server32));
        break;
    }
    default:
        break;
    }
    return info;
}

// The 64-bit and server checks are asked only on NT; on other platforms both are passed as false.
void GetOSInfo(std::string& version, std::string& name, std::string& servicePack, int& build,
               uint32_t& flags)
{
    OSVERSIONINFOA record;
    GetOSVersionInfo(record);
    const bool nt = record.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const OSInfo info = NameOSVersion(record, nt && IsWin64(), nt && IsWinServer());
    version = info.version;
    name = info.name;
    servicePack = info.servicePack;
    build = info.build;
    flags = info.flags;
}

uint32_t GetOSFlags()
{
    std::string version, name, servicePack;
    int build = 0;
    uint32_t flags = 0;
    GetOSInfo(version, name, servicePack, build, flags);
    return flags;
}

bool IsWinNT()
{
    OSVERSIONINFOA record;
    GetOSVersionInfo(record);
    return record.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool IsWinXP()
{
    if (g_isWinXP == kUndecided) {
        OSVERSIONINFOA record;
        GetOSVersionInfo(record);
        // Cached after the first call; only NT 5.1 exactly counts.
        g_isWinXP = record.dwPlatformId == VER_PLATFORM_WIN32_NT && MajorMinor(record) == "5.1" ? 1 : 0;
    }
    return g_isWinXP == 1;
}

bool IsWin8OrLater()
{
    OSVERSIONINFOA record;
    GetOSVersionInfo(record);
    // The "major.minor" text is compared as a number, so "10.0" counts as 10 and passes, while
    // "6.1" fails.
    return record.dwPlatformId == VER_PLATFORM_WIN32_NT && TextToFloatDef(MajorMinor(record), 0) >= 6.2L;
}

bool IsWinServer()
{
    // A nonzero SM_SERVERR2 is taken as a server at once; otherwise the product type of the
    // extended record decides, and a failed read counts as not a server. The answer is not cached.
    if (GetSystemMetrics(SM_SERVERR2) != 0)
        return true;
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const bool ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)) != FALSE;
#pragma GCC diagnostic pop
    return ok && (ex.wProductType == VER_NT_DOMAIN_CONTROLLER || ex.wProductType == VER_NT_SERVER);
}

// The four 16-bit parts of the fixed file version, high word first, as "a.b.c.d", then formatted
// by padWidth and partCount. Empty text means no version could be read; exceptions, such as a
// failed allocation, are logged and give empty text too.
std::string GetExeVersion(const std::string& fileName, int padWidth, int partCount)
{
    try {
        const std::vector<char> buf = ReadVersionInfo(fileName, 16384);
        if (buf.empty())
            return std::string();
        void* ptr = nullptr;
        UINT len = 0;
        // A failed read can still answer TRUE with length 0: the record is read only when it is there.
        if (!VerQueryValueA(buf.data(), "\\", &ptr, &len) || len < sizeof(VS_FIXEDFILEINFO) ||
            !InsideBuffer(buf, ptr, sizeof(VS_FIXEDFILEINFO)))
            return std::string();
        // Copied out rather than read through the pointer, so the alignment of the record inside
        // the buffer does not matter.
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, ptr, sizeof fixed);
        const std::string text = std::to_string(HIWORD(fixed.dwFileVersionMS)) + "." +
                                 std::to_string(LOWORD(fixed.dwFileVersionMS)) + "." +
                                 std::to_string(HIWORD(fixed.dwFileVersionLS)) + "." +
                                 std::to_string(LOWORD(fixed.dwFileVersionLS));
        return ApplyVersionFormat(text, padWidth, partCount);
    } catch (const std::exception& e) {
        LogException(e, "Utils.GetExeVersion()", "");
        return std::string();
    }
}

// Reads the ProductVersion string of the first language and code page listed in the translation
// table; commas in it become dots.
std::string GetProductVersion(const std::string& fileName, int padWidth, int partCount)
{
    try {
        const std::vector<char> buf = ReadVersionInfo(fileName, 0);
        if (buf.empty())
            return std::string();
        void* ptr = nullptr;
        UINT len = 0;
        if (!VerQueryValueA(buf.data(), "\\VarFileInfo\\Translation", &ptr, &len) || len < 4 ||
            !InsideBuffer(buf, ptr, 4))
            return std::string();
        DWORD translation;
        std::memcpy(&translation, ptr, sizeof translation);
        char sub[64];
        // The language is the low word and the code page the high word, each as four lowercase hex
        // digits: a translation of 0x04B00409 gives \StringFileInfo\040904b0\ProductVersion.
        std::snprintf(sub, sizeof sub, "\\StringFileInfo\\%.4x%.4x\\%s", LOWORD(translation),
                      HIWORD(translation), "ProductVersion");
        ptr = nullptr;
        len = 0;
        if (!VerQueryValueA(buf.data(), sub, &ptr, &len) || !ptr)
            return std::string();
        // The value ends at its NUL, at its stated length or at the end of the buffer, what comes first.
        const char* text = static_cast<const char*>(ptr);
        // Only the start is checked here; the length is bounded just below against the room left
        // in the buffer.
        if (!InsideBuffer(buf, text, 0))
            return std::string();
        const size_t room = static_cast<size_t>(buf.data() + buf.size() - text);
        const size_t n = strnlen(text, std::min<size_t>(len, room));
        return ApplyVersionFormat(ReplaceChar(std::string(text, n), ',', '.'), padWidth, partCount);
    } catch (const std::exception& e) {
        LogException(e, "Utils.GetProductVersion()", "");
        return std::string();
    }
}

// Width 1 with four parts leaves the text as stored, with dots for commas; CorrectOSVersion reads
// its parts from that.
std::string GetKernel32ProductVersion()
{
    return GetProductVersion(GetSystemDir(true) + "kernel32.dll", 1, 4);
}

// Returns the program's arguments from a command line, found by matching the program's own file
// name. Example: with C:\My App\prog.exe as exePath, the quoted path followed by " /a" matches
// name plus quote and gives "/a", and the unquoted form also gives "/a".
std::string CmdLineArgsOf(const std::string& commandLine, const std::string& exePath)
{
    // The program's copies are started with unquoted paths that hold blanks, so the program's name is
    // looked for first; only when it is not there does the first token go by the system's own rule
    // (a short 8.3 path, or a name given without ".exe").
    const std::string name = ExtractFileName(exePath);
    std::string rest;
    bool byName = false;
    int p = 0;
    // The name followed by a quote is tried first so that the closing quote of a quoted path is
    // cut away with the name. Matching is case-insensitive and takes the first place the name
    // appears.
    if (!name.empty() && (p = PosNoCase(name + '"', commandLine)) > 0) {
        rest = commandLine.substr(static_cast<size_t>(p - 1) + name.size() + 1);
        byName = true;
    } else if (!name.empty() && (p = PosNoCase(name, commandLine)) > 0) {
        rest = commandLine.substr(static_cast<size_t>(p - 1) + name.size());
        byName = true;
    } else if (!exePath.empty() && (p = PosNoCase(exePath, commandLine)) > 0) {
        rest = commandLine.substr(0, static_cast<size_t>(p - 1)) +
               commandLine.substr(static_cast<size_t>(p - 1) + exePath.size());
    } else {
        rest = AfterFirstToken(commandLine);
    }
    rest = TrimText(rest);
    // After a match by name, one lone leftover character is dropped rather than taken as
    // arguments.
    if (byName && rest.size() == 1)
        rest.clear();
    return rest;
}

std::string GetCmdLineArgs()
{
    const char* commandLine = GetCommandLineA();
    return CmdLineArgsOf(commandLine ? commandLine : "", GetExeName(false));
}

// Builds a delimited list of switches: quotes are removed, every blank followed by prefix becomes
// the delimiter, and the whole is wrapped in delimiters. Example: /a=1 /b "x y" with '/' and '|'
// gives "||a=1|b x y|".
std::string SwitchListOf(const std::string& args, char prefix, char delimiter)
{
    // The leading blank lets the first switch be found by the same blank-plus-prefix rule as the
    // rest.
    std::string text = " " + args;
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    text = ReplaceAll(text, std::string(1, ' ') + prefix, std::string(1, delimiter));
    return delimiter + text + delimiter;
}

std::string BuildSwitchList(char prefix, char delimiter)
{
    return SwitchListOf(GetCmdLineArgs(), prefix, delimiter);
}

std::string SwitchValueOf(const std::string& args, const std::string& switchName, const std::string& def)
{
    std::string key = TrimText(switchName);
    if (key.empty())
        return def;
    // A name beginning with '-' uses '-' switches; any other uses '/'. Every prefix character is
    // then removed from the name, not only the first.
    const char prefix = key[0] == '-' ? '-' : '/';
    key.erase(std::remove(key.begin(), key.end(), prefix), key.end());
    if (key.empty())
        return def;
    // The byte 1 as delimiter lets values contain '|' or other printable separators.
    const std::string list = SwitchListOf(args, prefix, '\x01');
    return TrimText(SUB::GetValue(list, key, def, "", true, true));
}

std::string GetSwitchValue(const std::string& switchName, const std::string& def)
{
    return SwitchValueOf(GetCmdLineArgs(), switchName, def);
}

int64_t SwitchInt64Of(const std::string& args, const std::string& switchName, int64_t def)
{
    // A missing switch gives an empty text, which TextToInt64Def reads as def.
    return TextToInt64Def(SwitchValueOf(args, switchName, ""), def);
}

int64_t GetSwitchInt64(const std::string& switchName, int64_t def)
{
    return SwitchInt64Of(GetCmdLineArgs(), switchName, def);
}

// The name, with its prefix as given, must be followed by a blank; the blank added to args lets a
// switch at the very end match. So "/a" is not found in "/ab", though what stands before the name
// is not checked.
bool HasSwitchIn(const std::string& args, const std::string& switchName)
{
    const std::string key = TrimText(switchName);
    return !key.empty() && PosNoCase(key + " ", args + " ") > 0;
}

bool HasSwitch(const std::string& switchName)
{
    return HasSwitchIn(GetCmdLineArgs(), switchName);
}

bool IsDeveloperMode()
{
    if (g_isDeveloperMode == kUndecided) {
        char value[8] = {};
        // The variable's length without its NUL is returned when it fits; only a value of exactly
        // three bytes equal to the fixed text counts, and the answer is kept for the process.
        const DWORD n = GetEnvironmentVariableA("DVX", value, sizeof value);
        g_isDeveloperMode = n == 3 && std::memcmp(value, "706", 3) == 0 ? 1 : 0;
    }
    return g_isDeveloperMode == 1;
}

int ScreenLogPixelsY()
{
    // A failed read leaves 0, so the next call tries again; a successful one is kept.
    if (g_logPixelsY == 0) {
        HDC dc = GetDC(nullptr);
        if (dc) {
            g_logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
            ReleaseDC(nullptr, dc);
        }
    }
    return g_logPixelsY;
}

int PointsToPixels(int points)
{
    // MulDiv rounds the result: 12 points at 96 pixels per inch give 16.
    return MulDiv(points, ScreenLogPixelsY(), 72);
}

bool ShellOpenFile(const std::string& fileName, const std::string& parameters, int showCmd)
{
    // A null verb runs the file's default action.
    const HINSTANCE result =
        ShellExecuteA(GetDesktopWindow(), nullptr, fileName.c_str(), parameters.c_str(), nullptr, showCmd);
    // ShellExecuteA reports success with a value above 32 and errors with values up to 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// ---- Number, version and date texts -----------------------------------------------------------------

namespace {

// The first character of a locale setting of the user, or fallback when it cannot be read.
char LocaleChar(LCTYPE type, char fallback)
{
    char buf[8] = {};
    // The count includes the NUL, so more than 1 means at least one character; only the first
    // character is used.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf) > 1 ? buf[0] : fallback;
}

uint64_t Magnitude(int64_t v)
{
    // Negating in unsigned arithmetic gives INT64_MIN the magnitude 2^63, which no positive
    // int64_t can hold.
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Adds one to a text of decimal digits; returns true when the carry runs out of the front.
bool IncrementDigits(std::string& digits)
{
    // Example: "199" becomes "200" and returns false; "99" becomes "00" and returns true. An empty
    // text returns true at once.
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

// sign, integer digits, decimal separator and fraction digits; a result that is all zeros has no sign.
std::string JoinFixed(bool negative, std::string intDigits, const std::string& fraction, char sep)
{
    // Leading zeros are dropped, leaving "0" for an all-zero integer part: (true, "007", "50")
    // with '.' gives "-7.50".
    const size_t nz = intDigits.find_first_not_of('0');
    intDigits = nz == std::string::npos ? "0" : intDigits.substr(nz);
    const bool zero = intDigits == "0" && fraction.find_first_not_of('0') == std::string::npos;
    std::string text = negative && !zero ? "-" : "";
    text += intDigits;
    if (!fraction.empty()) {
        text += sep;
        text += fraction;
    }
    return text;
}

// |value| / |divisor| to places decimals, exact, the last rounded half away from zero.
std::string FixedQuotient(int64_t value, int64_t divisor, int places)
{
    const uint64_t ud = Magnitude(divisor);
    const uint64_t uv = Magnitude(value);
    // A zero divisor is shown as zero, the same as a zero value.
    if (ud == 0 || uv == 0)
        return JoinFixed(false, "0", std::string(static_cast<size_t>(places), '0'), '.');
    std::string intDigits = std::to_string(uv / ud);
    uint64_t r = uv % ud;
    std::string fraction;
    for (int p = 0; p < places; ++p) {
        // The next digit is 10 * r / ud; r < ud <= 2^63 keeps every sum below 2^64.
        unsigned digit = 0;
        uint64_t t = 0;
        // 10 * r could overflow, so it is built by adding r ten times and taking ud away whenever
        // the sum reaches it; the number of subtractions is the digit and what is left the new
        // remainder.
        for (int k = 0; k < 10; ++k) {
            t += r;
            if (t >= ud) {
                t -= ud;
                ++digit;
            }
        }
        fraction += static_cast<char>('0' + digit);
        r = t;
    }
    // r >= ud - r is 2r >= ud without overflow, which rounds half up in magnitude; a carry through
    // every fraction digit moves into the integer part, and one past its front adds a leading 1.
    if (r >= ud - r && IncrementDigits(fraction) && IncrementDigits(intDigits))
        intDigits.insert(0, 1, '1');
    return JoinFixed((value < 0) != (divisor < 0), intDigits, fraction, '.');
}

// value in fixed notation with digits decimals, from its 15 significant decimal digits, rounded half
// away from zero (the C library rounds the binary value half to even: 2.25 would give 2.2).
std::string FixedFromDouble(double value, int digits, char sep)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char sci[40];
    std::snprintf(sci, sizeof sci, "%.14e", std::fabs(value));  // d.dddddddddddddde+XX
    std::string mantissa;
    const char* p = sci;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            mantissa += *p;
    // Example: 0.05 prints as "5.00000000000000e-02", so the digits are "500000000000000" and the
    // exponent is -2.
    const long exponent = *p == 'e' ? std::strtol(p + 1, nullptr, 10) : 0;
    // mantissa holds the digits with the decimal point after exponent + 1 of them.
    long point = exponent + 1;
    // Zeros go in front until at least one integer digit exists: for 0.05 two zeros, giving
    // "00500…" with the point after the first.
    if (point < 1) {
        mantissa.insert(0, static_cast<size_t>(1 - point), '0');
        point = 1;
    }
    const size_t keep = static_cast<size_t>(point) + static_cast<size_t>(digits);
    // Padding guarantees that the digit after the last kept one exists to decide the rounding.
    if (mantissa.size() <= keep)
        mantissa.append(keep + 1 - mantissa.size(), '0');
    const bool roundUp = mantissa[keep] >= '5';
    mantissa.resize(keep);
    // Example with 2.25 and one decimal: digits "225…", keep 2, the next is '5', so "22" becomes
    // "23" and the result "2.3". A carry through every digit adds a leading 1 and moves the point
    // right: 9.96 gives "10.0".
    if (roundUp && IncrementDigits(mantissa)) {
        mantissa.insert(0, 1, '1');
        ++point;
    }
    return JoinFixed(value < 0, mantissa.substr(0, static_cast<size_t>(point)),
                     mantissa.substr(static_cast<size_t>(point)), sep);
}

// Civil date of a day count since 1 January 1970 (proleptic Gregorian calendar).
void CivilFromDays(int64_t z, int64_t& year, unsigned& month, unsigned& day)
{
    // Shifts the count so that each year begins in March and its leap day falls at its end; the
    // constant is the one that makes DaysFromCivil return 0 for the starting day, as tracing that
    // function shows.
    z += 719468;
    // Floor division, so days before the era origin land in the era before.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    // doe is the day within the 400-year era, 0 to 146096.
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The year within the era, 0 to 399, corrected for the leap days of every fourth, hundredth
    // and four-hundredth year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, so the lengths 31, 30, 31, 30, 31 repeat and (5 * doy + 2)
    // / 153 selects the month.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the shifted year that began the March before, so they move
    // one year on.
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// The inverse of CivilFromDays, with the same March-based years and the same constant, so that the
// two round-trip.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

const int64_t kDaysTo1970 = 25569;  // 30 December 1899 to 1 January 1970

struct DateTimeParts {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// -1 becomes now, then the value is held between 0 and 10000000 days; the time is rounded to the
// millisecond (which may carry into the next day) and its seconds are whole.
DateTimeParts DecodeDateTime(double dateTime)
{
    if (dateTime == -1)
        dateTime = NowAsDateTime();
    dateTime = ClampFloat(dateTime, 0, 10000000);
    // Rounding to whole milliseconds can carry into the next day: a value just short of a whole
    // day gives 86,400,000 ms, which is day 1 at midnight.
    const int64_t ms = std::llround(dateTime * 86400000.0);
    const int64_t days = ms / 86400000;
    const int64_t msOfDay = ms % 86400000;
    DateTimeParts t{};
    CivilFromDays(days - kDaysTo1970, t.year, t.month, t.day);
    t.hour = static_cast<unsigned>(msOfDay / 3600000);
    t.minute = static_cast<unsigned>(msOfDay / 60000 % 60);
    t.second = static_cast<unsigned>(msOfDay / 1000 % 60);
    return t;
}

std::string TwoDigits(int64_t n)
{
    // At least two digits; longer numbers are kept whole.
    return PadZeros(std::to_string(n), 2);
}

std::string TimeText(const DateTimeParts& t, char timeSep)
{
    return TwoDigits(t.hour) + timeSep + TwoDigits(t.minute) + timeSep + TwoDigits(t.second);
}

uint64_t g_randomState = 0;

// splitmix64: small, fast and good enough for picking folder numbers.
uint64_t NextRandom()
{
    // The state moves by a fixed step on each call and the output mixes its bits; RandomInRange
    // sets the state before it draws.
    uint64_t z = (g_randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

// When min exceeds max, max wins: 5 clamped to 10..3 gives 3.
int64_t ClampInt64(int64_t value, int64_t min, int64_t max)
{
    if (value < min)
        value = min;
    if (value > max)
        value = max;
    return value;
}

double ClampFloat(double value, double min, double max)
{
    // NaN compares false with everything and would pass through the tests below, so it is turned
    // into min.
    if (std::isnan(value))
        return min;
    if (value < min)
        value = min;
    if (value > max)
        value = max;
    return value;
}

std::string IfThenStr(bool flag, const std::string& whenTrue, const std::string& whenFalse)
{
    return flag ? whenTrue : whenFalse;
}

int64_t IfThen64(bool flag, int64_t whenTrue, int64_t whenFalse)
{
    return flag ? whenTrue : whenFalse;
}

int IfThenInt(bool flag, int whenTrue, int whenFalse)
{
    return flag ? whenTrue : whenFalse;
}

std::string BoolToText(int value)
{
    // Any nonzero value reads as "TRUE".
    return value != 0 ? "TRUE" : "FALSE";
}

char BoolToDigit(bool flag)
{
    return flag ? '1' : '0';
}

// A number from low to high inclusive. The state is reseeded from the performance counter and tick
// count on every call, and high <= low gives low. Example: 33 + RandomInRange(0, 89) lies from 33
// to 122.
int64_t RandomInRange(int64_t low, int64_t high)
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    g_randomState = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetTickCount()) << 32);
    if (high <= low)
        return low;
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;  // 0: all 2^64
    // When the range is all 2^64 values the span wraps to 0, and every output is usable as it is.
    const uint64_t r = span == 0 ? NextRandom() : NextRandom() % span;
    // Added in unsigned arithmetic so that ranges spanning negative and positive values cannot
    // overflow.
    return static_cast<int64_t>(static_cast<uint64_t>(low) + r);
}

std::string RandomRangeText(int64_t low, int64_t high)
{
    return std::to_string(RandomInRange(low, high));
}

std::string InsertThousandSeparators(const std::string& text)
{
    // Commas go before every third character counted leftwards from the decimal point (or the end),
    // never before the first digit: a leading sign is not a digit, and a text that starts with its
    // decimal point has no integer digits to group.
    const size_t signLen = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const size_t dot = text.find('.');
    long k = static_cast<long>(dot == std::string::npos ? text.size() : dot);  // integer digits + sign
    std::string result = text;
    // Example: "-1234567.5" has k = 8 (sign plus seven digits); commas go at 0-based 5 and then 2,
    // giving "-1,234,567.5". "123" gets none, and "1234" gives "1,234".
    for (k -= 2; k > 1 + static_cast<long>(signLen); k -= 3)
        result.insert(static_cast<size_t>(k - 1), 1, ',');
    return result;
}

// Formats value / divisor. With decimals above 0 the exact quotient is rounded to 2, 3 or 4 places
// when that many are asked, otherwise to 1. With no decimals and a positive divisor it rounds up:
// 1025 bytes give 2 KB, and -1025 gives -1.
std::string FormatScaled(bool thousands, int decimals, int64_t value, int64_t divisor)
{
    std::string text;
    if (decimals > 0) {
        text = FixedQuotient(value, divisor, decimals >= 2 && decimals <= 4 ? decimals : 1);
    } else if (divisor == 0) {
        text = "0";
    } else if (value == INT64_MIN && divisor == -1) {
        text = "9223372036854775808";
    } else {
        int64_t q = value / divisor;
        if (q * divisor < value)
            ++q;
        text = std::to_string(q);
    }
    return thousands ? InsertThousandSeparators(text) : text;
}

std::string FormatKB(bool thousands, int decimals, int64_t value)
{
    return FormatScaled(thousands, decimals, value, 1024);
}

std::string FormatMB(bool thousands, int decimals, int64_t value)
{
    return FormatScaled(thousands, decimals, value, 1048576);
}

long double TextToFloatDef(const std::string& text, long double def)
{
    // A text without '.' takes ',' as a decimal comma ("1,5" is 1.5); in a text with '.', commas
    // are thousands separators and are dropped ("1,234.5" is 1234.5). Several commas with no point
    // become several points and give def.
    std::string t = text.find('.') == std::string::npos ? ReplaceChar(text, ',', '.') : text;
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());

    // Blanks, sign, digits, fraction, exponent, blanks: checked here, so that the C library (which
    // also takes hexadecimal, "inf" and "nan") only ever sees a plain decimal number.
    size_t i = 0;
    const size_t n = t.size();
    while (i < n && t[i] == ' ')
        ++i;
    const size_t start = i;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
        ++digits;
    if (i < n && t[i] == '.')
        for (++i; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
            ++digits;
    // At least one digit, before or after the point, is required: "." and "-" give def.
    if (digits == 0)
        return def;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t expDigits = 0;
        for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
            ++expDigits;
        // An 'e' without exponent digits makes the whole text unreadable.
        if (expDigits == 0)
            return def;
    }
    const size_t end = i;
    while (i < n && t[i] == ' ')
        ++i;
    // Anything but spaces after the number, including a second point, gives def.
    if (i != n)
        return def;
    const std::string number = t.substr(start, end - start);
    const long double value = std::strtold(number.c_str(), nullptr);
    // A value too large for long double gives def.
    return std::isinf(value) ? def : value;
}

// Formats with digits decimals (held from 0 to 18) and decimalSep. With trimZeros, "0.50" becomes
// ".5", "100.00" becomes "100", and "0.00" becomes "0".
std::string FloatToFixedSep(double value, int digits, bool trimZeros, char decimalSep)
{
    std::string text = FixedFromDouble(value, static_cast<int>(ClampInt64(digits, 0, 18)), decimalSep);
    if (trimZeros && text.find(decimalSep) != std::string::npos) {
        // Zeros are surplus after the last non-zero decimal and as the lone integer digit ("0.5");
        // those of the integer part are not ("100.00" gives 100).
        text.erase(text.find_last_not_of('0') + 1);
        // Only a leading zero is dropped, so a negative value keeps its zero: "-0.5" stays as it
        // is.
        if (text.size() > 1 && text[0] == '0')
            text.erase(0, 1);
        if (text.size() > 1 && text.back() == decimalSep)
            text.pop_back();
    }
    // A text reduced to the separator alone is zero.
    return text == std::string(1, decimalSep) ? "0" : text;
}

std::string FloatToFixed(double value, int digits, bool trimZeros)
{
    return FloatToFixedSep(value, digits, trimZeros, LocaleChar(LOCALE_SDECIMAL, '.'));
}

std::string IntToStrPadded(int32_t value, int width)
{
    const std::string digits = std::to_string(Magnitude(value));
    const std::string sign = value < 0 ? "-" : "";
    // The sign counts toward the width: -5 with width 3 gives "-05".
    return sign + PadZeros(digits, width - static_cast<int>(sign.size()));
}

std::string PadZeros(const std::string& text, int width)
{
    return PadLeft(text, width < 0 ? 0 : width, '0');
}

// A positive width pads on the left to that length; a width below -2 first cuts a text longer than
// -width to -width - 1 characters plus '.', then pads to -width. Example: ("abcdef", -4, ' ')
// gives "abc.". Widths of -1, -2 and 0 change nothing.
std::string PadLeft(const std::string& text, int width, char padChar)
{
    std::string result = text;
    if (width < -2) {
        width = -width;
        if (result.size() > static_cast<size_t>(width))
            result = result.substr(0, static_cast<size_t>(width - 1)) + '.';
    }
    if (width > 0 && result.size() < static_cast<size_t>(width))
        result.insert(0, static_cast<size_t>(width) - result.size(), padChar);
    return result;
}

std::string NormalizeVersion(const std::string& version, int width, int parts)
{
    CharSet keep;
    for (char c = '0'; c <= '9'; ++c)
        keep.set(static_cast<unsigned char>(c));
    keep.set('.');
    // Only digits and dots survive, with commas read as dots, and the list is wrapped in dots for
    // SUB::GetInt64.
    const std::string list = "." + KeepChars(ReplaceChar(version, ',', '.'), keep, CharSet()) + ".";
    std::string result;
    for (int i = 0; i < parts; ++i) {
        // A part is digits only, so it is never negative; 64-bit parts are kept whole.
        const int64_t part = SUB::GetInt64(list, i, 0);
        result += PadZeros(std::to_string(part), width) + ".";
    }
    // Every part was followed by a dot, so the trailing one is removed here.
    return TrimChar(result, '.', true, false);
}

// Reads hexadecimal digits from the right, four bits each; "0x" is accepted only at the very
// start, before trimming. Digits past the sixteenth from the right are checked but not added, and
// an empty text gives 0 rather than def.
int64_t HexToInt64(const std::string& text, int64_t def)
{
    std::string t = text;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.erase(0, 2);
    t = TrimText(UpperText(t));
    uint64_t value = 0;
    unsigned shift = 0;
    for (size_t i = t.size(); i-- > 0; shift += 4) {
        const char c = t[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return def;
        if (shift < 64)
            value += digit << shift;
    }
    return static_cast<int64_t>(value);
}

// Two uppercase digits per byte, each optionally preceded by "0x"; spaced adds a blank after each
// byte and another after every eighth. Example: bytes 0x0A and 0xFF with prefix0x give "0x0A0xFF".
std::string HexDump(const std::string& bytes, bool spaced, bool prefix0x)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * (2 + (spaced ? 1 : 0) + (prefix0x ? 2 : 0)) + bytes.size() / 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (prefix0x)
            text += "0x";
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
        if (spaced) {
            text += ' ';
            if ((i + 1) % 8 == 0)
                text += ' ';
        }
    }
    return text;
}

std::string HexToText(const std::string& hex)
{
    std::string bytes;
    size_t pos = 0;
    do {
        // An unreadable pair becomes byte 0xFF, from def -1 masked; an empty hex text still yields
        // one zero byte because the body runs once, and a last odd digit is never read.
        bytes += static_cast<char>(HexToInt64(hex.substr(pos, 2), -1) & 0xFF);
        pos += 2;
    } while (pos + 1 < hex.size());  // 1-based: the pair at pos + 1 is read while pos + 1 < length
    return bytes;
}

// Local time as days counted from the day kDaysTo1970 starts at, plus the time of day as a
// fraction of a day.
double NowAsDateTime()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDaysTo1970;
    const double ms = ((st.wHour * 60.0 + st.wMinute) * 60.0 + st.wSecond) * 1000.0 + st.wMilliseconds;
    return static_cast<double>(days) + ms / 86400000.0;
}

std::string FormatDayMonYear(double dateTime)
{
    const DateTimeParts t = DecodeDateTime(dateTime);
    // The month name is taken from the list by month number; the year is padded to four digits.
    return TwoDigits(t.day) + "-" +
           SUB::GetItem("||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|", static_cast<int>(t.month), "") +
           "-" + PadZeros(std::to_string(t.year), 4);
}

std::string FormatDayMonYearTime(const std::string& separator, double dateTime)
{
    // One decoding for both halves, so that "now" cannot pass midnight between them.
    if (dateTime == -1)
        dateTime = NowAsDateTime();
    return FormatDayMonYear(dateTime) + separator +
           TimeText(DecodeDateTime(dateTime), LocaleChar(LOCALE_STIME, ':'));
}

std::string FormatTimestampSep(bool fullYear, double dateTime, char dateSep, char timeSep)
{
    const DateTimeParts t = DecodeDateTime(dateTime);
    // The short form keeps the last two digits of the year, and the full form pads it to four.
    const std::string year = fullYear ? PadZeros(std::to_string(t.year), 4) : TwoDigits(t.year % 100);
    return TwoDigits(t.day) + dateSep + TwoDigits(t.month) + dateSep + year + " " + TimeText(t, timeSep);
}

std::string FormatTimestamp(bool fullYear, double dateTime)
{
    // The separators come from the user's locale, with '/' and ':' when it cannot be read.
    return FormatTimestampSep(fullYear, dateTime, LocaleChar(LOCALE_SDATE, '/'), LocaleChar(LOCALE_STIME, ':'));
}

// ---- Registry, INI files, user and window information ------------------------------------------

namespace {

// Buffer sizes in bytes; INI values longer than kIniReportAbove are still read but are reported in
// the log.
constexpr DWORD kRegValueBuffer = 10241;
constexpr DWORD kIniBuffer = 32769;
constexpr DWORD kIniReportAbove = 10240;
constexpr size_t kIniValueLimit = 32767;  // longer values are silently dropped by the system

// The text of a registry value of the given type from the bytes read.
std::string RegValueText(DWORD type, const char* data, DWORD size)
{
    // A DWORD shows as unsigned decimal; data of any other size falls through to the text case.
    if (type == REG_DWORD && size == 4) {
        uint32_t value;
        std::memcpy(&value, data, 4);
        return std::to_string(value);
    }
    // Trailing NULs go and each inner NUL shows as "<0>": "a", NUL, "b", NUL, NUL gives "a<0>b".
    if (type == REG_MULTI_SZ && size > 2) {
        std::string bytes(data, size);
        while (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        return ReplaceAll(bytes, std::string(1, '\0'), "<0>");
    }
    // Other types are cut at their first NUL, or used whole when there is none.
    const void* nul = std::memchr(data, 0, size);
    return std::string(data, nul ? static_cast<const char*>(nul) - data : size);
}

// The one lock of this module: it makes INI reads run one after the other.
class IniLock {
public:
    IniLock() { InitializeCriticalSection(&section_); }
    ~IniLock() { DeleteCriticalSection(&section_); }
    IniLock(const IniLock&) = delete;
    IniLock& operator=(const IniLock&) = delete;
    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

IniLock& TheIniLock()
{
    // A function-local static is built on first use; the global below makes that first use happen
    // while the module is initialised.
    static IniLock lock;
    return lock;
}

// Created with the module, so that the first reader does not race another for it.
[[maybe_unused]] IniLock& g_iniLockAtStart = TheIniLock();

// Holds the lock from construction to destruction, so ReadIniString stays inside it for its whole
// body, early returns and exceptions included.
class IniLockHolder {
public:
    IniLockHolder() { TheIniLock().Enter(); }
    ~IniLockHolder() { TheIniLock().Leave(); }
    IniLockHolder(const IniLockHolder&) = delete;
    IniLockHolder& operator=(const IniLockHolder&) = delete;
};

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// A name that a system call puts into a buffer of 256 characters, trimmed; empty when it fails.
std::string NameFrom(BOOL(WINAPI* query)(LPSTR, LPDWORD))
{
    char buf[256];
    DWORD size = sizeof buf;
    if (!query(buf, &size))
        return std::string();
    // The last byte is forced to NUL in case the call filled the buffer without ending it.
    buf[sizeof buf - 1] = '\0';
    return TrimText(buf);
}

} // namespace

// Case-insensitive, by full or short name; any other name, including an empty one, gives
// HKEY_CURRENT_USER.
HKEY RegRootFromName(const std::string& rootName)
{
    static const struct {
        const char* name;
        const char* shortName;
        HKEY key;
    } roots[] = {
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", "HKU", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
        {"HKEY_DYN_DATA", "HKDD", HKEY_DYN_DATA},
    };
    const std::string upper = UpperText(rootName);
    for (const auto& root : roots)
        if (upper == root.name || upper == root.shortName)
            return root.key;
    return HKEY_CURRENT_USER;
}

void SplitRegPath(const std::string& regPath, HKEY& root, std::string& subKey)
{
    const std::string path = TrimText(regPath);
    root = HKEY_CURRENT_USER;
    subKey = path;
    // Only a path starting with "HK" names a root; any other is a subkey of HKEY_CURRENT_USER.
    // "HKLM" alone gives that root with an empty subkey, and an unknown root such as HKX\Soft
    // falls back to HKEY_CURRENT_USER with "Soft".
    if (!StartsWithText("HK", path, true))
        return;
    const size_t sep = path.find('\\');
    if (sep == std::string::npos) {
        root = RegRootFromName(path);
        subKey.clear();
    } else {
        root = RegRootFromName(path.substr(0, sep));
        subKey = path.substr(sep + 1);
    }
}

std::string ReadRegString(const std::string& regPath, const std::string& valueName, const std::string& def,
                          bool use64)
{
    HKEY root;
    std::string subKey;
    SplitRegPath(regPath, root, subKey);
    HKEY opened = nullptr;
    // use64 asks for the 64-bit view of the registry, so a 32-bit program reads the keys it would
    // otherwise be redirected from.
    if (RegOpenKeyExA(root, subKey.c_str(), 0, use64 ? KEY_READ | KEY_WOW64_64KEY : KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return def;
    const RegKeyHandle key(opened);
    std::vector<char> buffer(kRegValueBuffer);
    DWORD type = 0;
    DWORD size = kRegValueBuffer;
    // A value larger than the buffer makes the query fail, and def is returned.
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return def;
    // The size reported is held to the buffer length before the bytes are read.
    return RegValueText(type, buffer.data(), std::min(size, kRegValueBuffer));
}

std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def)
{
    const IniLockHolder hold;
    std::string result = def;
    // An empty section or key gives def without reading the file.
    if (section.empty() || key.empty())
        return result;
    try {
        // The system is given no default of its own, so that the caller's comes back unchanged.
        std::vector<char> buffer(kIniBuffer);
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), kIniBuffer,
                                                 fileName.c_str());
        // A value that is empty in the file gives n of 0 and so def; the length copied stays below
        // the buffer size.
        if (n > 0)
            result.assign(buffer.data(), std::min(n, kIniBuffer - 1));
        if (n > kIniReportAbove)
            WritelnText("ReadIniString SizeError=" + std::to_string(n));
    } catch (const std::exception&) {
        WritelnText("EXCEPTION --- Utils.ReadIniString()  " + GetLastErrorText());
    }
    return result;
}

int64_t ReadIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                     int64_t def)
{
    // The default is passed as text so that a missing key parses back to def; an unreadable value
    // also gives def.
    return TextToInt64Def(ReadIniString(fileName, section, key, std::to_string(def)), def);
}

bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value)
{
    // An empty file, section or key, or a value of kIniValueLimit bytes or more, is refused; an
    // empty value is written.
    if (fileName.empty() || section.empty() || key.empty() || value.size() >= kIniValueLimit)
        return false;
    // A line break would start a new key or section in the file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), fileName.c_str()) != FALSE;
}

bool WriteIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                   int64_t value)
{
    return WriteIniString(fileName, section, key, std::to_string(value));
}

std::string GetLoggedUserName()
{
    return NameFrom(GetUserNameA);
}

std::string GetLocalComputerName()
{
    return NameFrom(GetComputerNameA);
}

std::string GetWindowsVersionKey()
{
    return IsWinNT() ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                     : "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

std::string GetRegisteredOwner()
{
    // An owner stored empty counts as none.
    const std::string owner = TrimText(ReadRegString(GetWindowsVersionKey(), "RegisteredOwner", "", IsWin64()));
    return owner.empty() ? GetLoggedUserName() : owner;
}

std::string GetRegisteredOrganization()
{
    return TrimText(ReadRegString(GetWindowsVersionKey(), "RegisteredOrganization", "", IsWin64()));
}

std::string GetAccountDomain(const std::string& account)
{
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use;
    // The first call only learns the sizes needed; its failure is expected, and only a SID size of
    // 0 ends the lookup.
    LookupAccountNameA(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0)
        return std::string();
    std::vector<BYTE> sid(sidSize, 0);
    // One byte more than asked, with the last forced to NUL below, so the domain text always ends.
    std::vector<char> domain(domainSize + 1, '\0');
    if (!LookupAccountNameA(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
        return std::string();
    domain.back() = '\0';
    return std::string(domain.data());
}

std::string GetCurrentDomainName()
{
    return GetAccountDomain(GetLoggedUserName());
}

std::string GetWindowClassName(HWND wnd)
{
    if (!wnd)
        return std::string();
    char buf[1024];
    const int n = GetClassNameA(wnd, buf, sizeof buf);
    // The returned count excludes the NUL, and 0 means failure.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string GetWindowCaption(HWND wnd)
{
    if (!wnd)
        return std::string();
    // A fixed large buffer; a longer caption is cut to fit.
    std::string buf(102401, '\0');
    const int n = GetWindowTextA(wnd, &buf[0], static_cast<int>(buf.size()));
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

HWND GetTopOwnerWindow(HWND wnd)
{
    // Follows the owner chain upward and returns the last window that has no owner; a null window
    // gives null.
    for (HWND owner = wnd ? GetWindow(wnd, GW_OWNER) : nullptr; owner; owner = GetWindow(wnd, GW_OWNER))
        wnd = owner;
    return wnd;
}

bool GetWorkArea(RECT& rect)
{
    return SystemParametersInfoA(SPI_GETWORKAREA, 0, &rect, 0) != FALSE;
}

void CenterInWorkArea(int width, int height, int& x, int& y)
{
    RECT area{};
    if (!GetWorkArea(area))
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    CenterInRect(area, width, height, x, y);
}

void CenterInRect(const RECT& area, int width, int height, int& x, int& y)
{
    // Example: an area from 0 to 1920 and a width of 800 give x = 560; a window larger than the
    // area gets an x left of the area's edge.
    x = area.left + (area.right - area.left - width) / 2;  // division rounds toward zero
    y = area.top + (area.bottom - area.top - height) / 2;
}

std::string GetLastErrorText(DWORD errorCode)
{
    try {
        char* message = nullptr;
        // The system allocates the text and LocalFree releases it below; language 0 lets the
        // system choose.
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, errorCode, 0, reinterpret_cast<char*>(&message), 0, nullptr);
        std::string text = n > 0 && message ? std::string(message, n) : std::string();
        if (message)
            LocalFree(message);
        // Trailing blanks, line breaks and periods are removed: "The file was not found." followed
        // by CR LF ends as "The file was not found".
        while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
            text.pop_back();
        return text;
    } catch (const std::exception&) {
        return "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"";
    }
}

// ---- Message box front end and text escapes -------------------------------------------------

const char* const kDefaultButtonCaptions = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
const char* const kMsgBoxKindCaptions = "|Error|Attention|Confirm|";

namespace {

uint16_t g_autoPlayMsg = 0;

const int kKindError = 0;
const int kKindAttention = 1;
const int kKindConfirm = 2;

} // namespace

// ownerMode 0 puts the caption as a heading in front of the text, 2 adds kMsgBoxNoCloseFlag, 3 and
// above is taken as the owner window's handle, and below 3 the active window owns the box. Hebrew
// and Arabic charsets switch it to right-to-left reading.
int ShowMsgBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
               const std::string& buttonCaptions, int charset, uint32_t flags, int timeoutMs)
{
    if (charset == HEBREW_CHARSET || charset == ARABIC_CHARSET)
        flags |= MB_RIGHT | MB_RTLREADING;
    std::string shown = text;
    if (ownerMode == 0) {
        // Any caption found in kMsgBoxKindCaptions, even as part of an entry, is shown in upper
        // case: "Error" gives "ERROR".
        const std::string heading = std::string(kMsgBoxKindCaptions).find(caption) != std::string::npos
                                        ? UpperText(caption)
                                        : caption;
        shown = "<<b>" + heading + "</b><P><P>" + text + "<P>";
    }
    if (ownerMode == 2)
        flags |= kMsgBoxNoCloseFlag;
    const HWND owner = ownerMode >= 3 ? reinterpret_cast<HWND>(ownerMode) : GetActiveWindow();
    const int result = ShowMsgBoxWindow(owner, shown, caption, buttonCaptions,
                                        flags | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST, timeoutMs);
    // After the box closes, messages are pumped for about 100 ms with the default step.
    WaitYielding(0, 100);
    return result;
}

// Only empty values are filled: the caption from the kind list by kind, the buttons from
// kDefaultButtonCaptions.
void FillMsgBoxDefaults(int kind, std::string& caption, std::string& buttonCaptions)
{
    if (caption.empty())
        caption = SUB::GetItem(kMsgBoxKindCaptions, kind, "");
    if (buttonCaptions.empty())
        buttonCaptions = kDefaultButtonCaptions;
}

void ShowErrorBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindError, title, buttons);
    ShowMsgBox(ownerMode, text, title, buttons, charset, MB_OK | MB_ICONHAND, 0);
}

void ShowAttentionBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                      const std::string& buttonCaptions, int charset, int timeoutMs)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindAttention, title, buttons);
    ShowMsgBox(ownerMode, text, title, buttons, charset, MB_OK | MB_ICONEXCLAMATION, timeoutMs);
}

bool ConfirmYesNo(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset, int timeoutMs)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindConfirm, title, buttons);
    // Only IDYES counts; any other result of the box reads as no.
    return ShowMsgBox(ownerMode, text, title, buttons, charset, MB_YESNO | MB_ICONQUESTION, timeoutMs) == IDYES;
}

bool ConfirmOkCancel(intptr_t ownerMode, const std::string& text, const std::string& caption,
                     const std::string& buttonCaptions, int charset)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindConfirm, title, buttons);
    return ShowMsgBox(ownerMode, text, title, buttons, charset, MB_OKCANCEL | MB_ICONQUESTION, 0) == IDOK;
}

std::string ExpandEscapes(const std::string& text)
{
    // The backslash forms are case-sensitive and done first; <P> and <T> match in any case.
    std::string result = ReplaceAll(text, "\\n", "\r\n");
    result = ReplaceAll(result, "\\t", "\t");
    result = ReplaceAllNoCase(result, "<P>", "\r\n");
    return ReplaceAllNoCase(result, "<T>", "\t");
}

void RegisterAutoPlayMsg(bool enable)
{
    // Registered message numbers lie from 0xC000 to 0xFFFF, so 16 bits hold them; 0 means no
    // message is registered.
    g_autoPlayMsg = enable ? static_cast<uint16_t>(RegisterWindowMessageA("QueryCancelAutoPlay")) : 0;
}

uint16_t GetAutoPlayMsg()
{
    return g_autoPlayMsg;
}

// ---- Package scrambling --------------------------------------------------------------------------

namespace {

const char ScrambleMarker[] = "Scrambled=01";
constexpr size_t ScrambleMarkerLength = sizeof ScrambleMarker - 1;

} // namespace

// Scrambles text by XOR with a mask from each byte's position and the key, behind a marker and one
// key byte; decoding reads that key byte back. Text already marked is not encoded again, and
// unmarked text is not decoded: both come back as given.
std::string ScrambleTextKeyed(const std::string& text, bool encode, bool hexForm, int key)
{
    if (text.empty())
        return text;
    // In hex form the input of a decode is hex digits, turned into bytes before the marker is
    // checked.
    std::string work = (hexForm && !encode) ? HexToText(text) : text;
    const bool marked = work.compare(0, ScrambleMarkerLength, ScrambleMarker) == 0;
    if (encode == marked)
        return text;
    int k = key;
    if (!encode) {
        // The marker alone carries neither a key nor a scrambled part.
        if (work.size() <= ScrambleMarkerLength)
            return std::string();
        k = static_cast<unsigned char>(work[ScrambleMarkerLength]);
        work.erase(0, ScrambleMarkerLength + 1);
    }
    const int start = k;
    for (size_t i = 0; i < work.size(); ++i) {
        // The key's sign flips after each byte: with key 40, byte 0 gets mask 41 and byte 1 gets
        // (2 - 40) & 0xFF, which is 218.
        const int mask = (static_cast<int>(i) + 1 + k) & 0xFF;
        work[i] = static_cast<char>(static_cast<unsigned char>(work[i]) ^ mask);
        k = -k;
    }
    if (!encode)
        return work;
    // Layout: marker, key byte, scrambled bytes; hex form turns all of it into uppercase hex
    // digits.
    const std::string result = std::string(ScrambleMarker) + static_cast<char>(start < 0 ? -start : start) + work;
    return hexForm ? HexDump(result, false, false) : result;
}

std::string ScrambleText(const std::string& text, bool encode, bool hexForm)
{
    // A new key from 33 to 122 on each call, so the same text encodes differently each time and
    // the key byte is printable.
    return ScrambleTextKeyed(text, encode, hexForm, 33 + static_cast<int>(RandomInRange(0, 89)));
}

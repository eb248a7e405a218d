// Utils, texts: search, cut, replace, quote, escapes and hexadecimal forms (see Utils_text.h).
#include "Utils_text.h"

#include <algorithm>
#include <cstring>

// Sizes are summed first so the result is allocated once.
std::string Concat(std::initializer_list<std::string_view> parts)
{
    size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts)
        text.append(part.data(), part.size());
    return text;
}

void AssignConcat(std::string& out, std::initializer_list<std::string_view> parts)
{
    out = Concat(parts);
}

const char* BoolText(bool value) noexcept
{
    return value ? "TRUE" : "FALSE";
}

namespace {

// Bytes 0..32, the control characters and space, are trimmed; bytes of 128 and above are kept.
bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// Case is folded through UpperChar, so only ASCII letters match across case.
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
size_t FindFrom(std::string_view sub, const std::string& text, size_t from, bool ignoreCase)
{
    // Also npos for an empty sub, a start at or past the end, or a sub longer than what remains.
    if (sub.empty() || from >= text.size() || sub.size() > text.size() - from)
        return std::string::npos;
    if (!ignoreCase)
        return text.find(sub, from);
    const char first = UpperChar(sub[0]);
    // last is the final start at which sub still fits; a first-character test skips most starts
    // before the full compare.
    const size_t last = text.size() - sub.size();
    for (size_t p = from; p <= last; ++p)
        if (UpperChar(text[p]) == first && SameChars(text.data() + p, sub.data(), sub.size(), true))
            return p;
    return std::string::npos;
}

// Occurrences are replaced left to right without overlap, and the search resumes after each in the
// original text, so a replacement is never searched again: "aaa" with "aa" to "x" gives "xa".
std::string ReplaceAllImpl(const std::string& text, std::string_view find, std::string_view replacement,
                           bool ignoreCase)
{
    if (text.empty() || find.empty())
        return text;
    size_t hit = FindFrom(find, text, 0, ignoreCase);
    if (hit == std::string::npos)
        return text;
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    while (hit != std::string::npos) {
        result.append(text, from, hit - from);
        result += replacement;
        from = hit + find.size();
        hit = FindFrom(find, text, from, ignoreCase);
    }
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

// ASCII letters only; bytes of other code pages pass unchanged.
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

// Accepted: leading spaces (not tabs), an optional sign, an optional hex prefix "$", "x", "X" or
// "0x", then digits to the end; anything after them, or no digits at all as in "-" or "0x", gives
// def.
int64_t TextToInt64Def(const std::string& text, int64_t def)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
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
        // Rejects a digit that would carry past 64 bits, so value * base + digit stays at most
        // UINT64_MAX.
        if (value > (UINT64_MAX - digit) / base)
            return def;
        value = value * base + digit;
    }
    // Hex keeps the bit pattern and a sign negates it: "$FFFFFFFFFFFFFFFF" and "-$1" both give -1.
    if (hex)
        return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    if (negative) {
        // 2^63 is allowed only with a minus sign: "-9223372036854775808" gives INT64_MIN through
        // the unsigned negation.
        if (value > static_cast<uint64_t>(INT64_MAX) + 1)
            return def;
        return static_cast<int64_t>(0 - value);
    }
    if (value > static_cast<uint64_t>(INT64_MAX))
        return def;
    return static_cast<int64_t>(value);
}

// Positions are 1-based and 0 means not found; PosFrom("b", "abcb", 3) searches from index 2 and
// returns 4.
int PosFrom(std::string_view sub, const std::string& text, int start, bool ignoreCase)
{
    if (sub.empty() || text.empty() || start < 1)
        return 0;
    const size_t hit = FindFrom(sub, text, static_cast<size_t>(start - 1), ignoreCase);
    return hit == std::string::npos ? 0 : static_cast<int>(hit + 1);
}

int PosNoCase(std::string_view sub, const std::string& text)
{
    return PosFrom(sub, text, 1, true);
}

int PosFromNoCase(std::string_view sub, const std::string& text, int start)
{
    return PosFrom(sub, text, start, true);
}

int PosLast(std::string_view sub, const std::string& text)
{
    if (sub.empty() || sub.size() > text.size())
        return 0;
    // Case-sensitive.
    const size_t hit = text.rfind(sub);
    return hit == std::string::npos ? 0 : static_cast<int>(hit + 1);
}

// "b" in "abc" searches "b" in "cba" and gives 2: the match ends one character before the end.
int PosFromEndNoCase(const std::string& sub, const std::string& text)
{
    // Position of the reversed sub in the reversed text, not converted back: 1 means "ends with".
    return PosNoCase(ReverseText(sub), ReverseText(text));
}

bool StartsWithText(std::string_view prefix, const std::string& text, bool ignoreCase)
{
    // An empty prefix never matches, while EndsWithText matches an empty suffix in every text.
    if (prefix.empty() || prefix.size() > text.size())
        return false;
    return SameChars(text.data(), prefix.data(), prefix.size(), ignoreCase);
}

bool EndsWithText(std::string_view suffix, const std::string& text, bool ignoreCase)
{
    if (suffix.size() > text.size())
        return false;  // the whole, shorter text is compared with the longer suffix
    return SameChars(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size(),
                     ignoreCase);
}

bool SameTrimmedText(const std::string& a, const std::string& b)
{
    return UpperText(TrimText(a)) == UpperText(TrimText(b));
}

std::string ReverseText(const std::string& text)
{
    return std::string(text.rbegin(), text.rend());
}

std::string CopyBefore(const std::string& text, std::string_view delimiter, const std::string& def,
                       bool trim)
{
    // Case-sensitive; def when the delimiter is missing or empty or the text is empty, and trim
    // applies to def too.
    const size_t hit = FindFrom(delimiter, text, 0, false);
    std::string result = hit == std::string::npos ? def : text.substr(0, hit);
    return trim ? TrimText(result) : result;
}

std::string CopyAfter(const std::string& text, std::string_view delimiter, const std::string& def,
                      bool trim, bool ignoreCase)
{
    // ignoreCase affects the search only; the part after the delimiter keeps its case.
    const size_t hit = FindFrom(delimiter, text, 0, ignoreCase);
    std::string result = hit == std::string::npos ? def : text.substr(hit + delimiter.size());
    return trim ? TrimText(result) : result;
}

std::string TrimChar(const std::string& text, char ch, bool always, bool once)
{
    // With ch '*': "**a*" gives "a", or "*a" with once; without always, "*a" comes back whole,
    // with always it gives "a".
    if (text.size() == 1 && text[0] == ch)
        return std::string();
    if (text.size() < 2 || !(always || (text.front() == ch && text.back() == ch)))
        return text;
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] == ch) {
        ++first;
        if (once)
            break;
    }
    while (last > first && text[last - 1] == ch) {
        --last;
        if (once)
            break;
    }
    return text.substr(first, last - first);
}

std::string KeepChars(const std::string& text, const CharSet& allowed, const CharSet& excluded)
{
    std::string result;
    result.reserve(text.size());
    // An empty allowed set admits every character; excluded wins over allowed.
    const bool all = allowed.none();
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((all || allowed.test(u)) && !excluded.test(u))
            result += c;
    }
    return result;
}

std::string QuoteWith(const std::string& text, char ch, bool stripFirst)
{
    // stripFirst removes every ch at both ends first, so "'a'" quoted with ' stays "'a'" rather
    // than doubling its quotes.
    const std::string inner = stripFirst ? TrimChar(text, ch, true, false) : text;
    return ch + inner + ch;
}

std::string UnquoteText(const std::string& text, bool always)
{
    // Whitespace goes first; without always, quotes are removed only when both ends carry one.
    return TrimChar(TrimText(text), '"', always, false);
}

std::string QuoteText(const std::string& text)
{
    // always strips a quote at either end even when unmatched, so a text with only an opening
    // quote is not quoted twice.
    return '"' + UnquoteText(text, true) + '"';
}

std::string ReplaceChar(const std::string& text, char oldChar, char newChar)
{
    if (oldChar == newChar)
        return text;
    std::string result(text);
    std::replace(result.begin(), result.end(), oldChar, newChar);
    return result;
}

std::string ReplaceAll(const std::string& text, std::string_view find, std::string_view replacement)
{
    return ReplaceAllImpl(text, find, replacement, false);
}

std::string ReplaceAllNoCase(const std::string& text, std::string_view find, std::string_view replacement)
{
    return ReplaceAllImpl(text, find, replacement, true);
}

std::string ReplaceRepeatedly(const std::string& text, const std::string& find,
                              const std::string& replacement)
{
    // Unchanged when find is empty or absent, or when replacement contains find, which would never
    // run out of occurrences.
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
    // "aab" with "ab" to "b": out reaches "aab", drops "ab" and feeds "b", reaches "ab" again,
    // drops it, feeds "b" and ends as "b", as "aab", "ab", "b" does.
    for (;;) {
        char c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else if (next < text.size()) {
            c = text[next++];
        } else {
            break;
        }
        out += c;
        if (out.size() >= find.size() &&
            std::memcmp(out.data() + out.size() - find.size(), find.data(), find.size()) == 0) {
            // Past the cap the input is returned unchanged, not a partial result.
            if (++replacements > maxReplacements)
                return text;
            out.resize(out.size() - find.size());
            pending.append(replacement.rbegin(), replacement.rend());
        }
    }
    return out;
}

// "0x" is stripped only at the very start, before trimming, so " 0x1F" gives def. Digits are read
// from the right, 4 bits each: "1F" gives 15 + 16 = 31. Digits past the sixteenth are checked but
// add nothing, and the empty text gives 0.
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
        // A space after each byte and a second after every eighth: "01 02 03 04 05 06 07 08  09 ".
        if (spaced) {
            text += ' ';
            if ((i + 1) % 8 == 0)
                text += ' ';
        }
    }
    return text;
}

// An odd last character is ignored, a piece that is not hex gives 0xFF, and the empty text gives
// one NUL byte; "0A0B" gives the bytes 10 and 11.
std::string HexToText(const std::string& hex)
{
    std::string bytes;
    size_t pos = 0;
    do {
        bytes += static_cast<char>(HexToInt64(hex.substr(pos, 2), -1) & 0xFF);
        pos += 2;
    } while (pos + 1 < hex.size());  // 1-based: the pair at pos + 1 is read while pos + 1 < length
    return bytes;
}

std::string ExpandEscapes(const std::string& text)
{
    // Backslash forms match with their case, tag forms in any case, in this order; each step scans
    // the result of the one before.
    std::string result = ReplaceAll(text, "\\n", "\r\n");
    result = ReplaceAll(result, "\\t", "\t");
    result = ReplaceAllNoCase(result, "<P>", "\r\n");
    return ReplaceAllNoCase(result, "<T>", "\t");
}

std::string VerbatimText(std::string_view value)
{
    std::string shown;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // What follows the value is not known: a "\" at its end is marked too.
        const char next = i + 1 < value.size() ? value[i + 1] : 'n';
        // A mark goes in front of each "<", each mark already present, and each backslash followed
        // by n or t or ending the value.
        if (c == '<' || c == kVerbatimMark || (c == '\\' && (next == 'n' || next == 't')))
            shown += kVerbatimMark;
        shown += c;
    }
    return shown;
}

std::string VerbatimConcat(std::initializer_list<std::string_view> parts)
{
    return VerbatimText(Concat(parts));
}

// Drops every mark, including ones that were in the text before VerbatimText doubled them, so
// AppendUnmarked(out, VerbatimText(v)) appends v without its marks.
void AppendUnmarked(std::string& out, std::string_view text)
{
    for (const char c : text)
        if (c != kVerbatimMark)
            out += c;
}

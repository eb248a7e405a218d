// KSUB: delimited lists (see KSUB.h). Operations that pick a delimiter themselves first join their
// pieces with NUL and then let ChooseDelimiter put the first free candidate in place of every NUL.
#include "KSUB.h"

#include <algorithm>

#include "Utils_text.h"

namespace {

const char kNul = '\0';
// Delimiters are tried in this order, and the first one that occurs nowhere in the text is used;
// char 255 is the last resort.
const char kCandidates[] = {'|', '*', '~', '^', '!', '@', '#', '$', '&', static_cast<char>(255)};

// The items closed by delimiters, scanning from the first character; empty for a list of count 0.
std::vector<std::string> Items(const std::string& list)
{
    // A list opens and closes with its delimiter, which is its first character: "|a||b|" yields
    // "a", "" and "b". Text after the last delimiter is not an item.
    std::vector<std::string> items;
    if (SUB::Count(list) == 0)
        return items;
    const char d = list[0];
    size_t from = 1;
    for (size_t p = list.find(d, from); p != std::string::npos; p = list.find(d, from)) {
        items.emplace_back(list, from, p - from);
        from = p + 1;
    }
    return items;
}

std::string JoinWith(const std::vector<std::string>& items, char d)
{
    // Each item is closed by d, so no items give the one-character string d alone, which callers
    // treat as an empty list.
    std::string result(1, d);
    for (const std::string& item : items) {
        result += item;
        result += d;
    }
    return result;
}

// The first candidate that occurs nowhere in text, or NUL when all ten occur.
char FreeCandidate(const std::string& text)
{
    for (char c : kCandidates)
        if (text.find(c) == std::string::npos)
            return c;
    return kNul;
}

// The names ("L") or values ("R") of all items; any other side gives the empty list.
std::string ExtractPairSides(const std::string& list, const std::string& side, bool trim)
{
    if (list.empty() || (side != "L" && side != "R"))
        return std::string();
    // Each side is closed by NUL so that ChooseDelimiter can pick a delimiter that none of the
    // sides contains.
    std::string work(1, kNul);
    for (const std::string& item : Items(list)) {
        work += side == "L" ? CopyBefore(item, "=", "", trim) : CopyAfter(item, "=", "", trim, false);
        work += kNul;
    }
    return SUB::ChooseDelimiter(work, false);
}

} // namespace

int SUB::Count(std::string_view list) noexcept
{
    // "||" counts 1 (one empty item). A list whose last character differs from its first counts 0,
    // as does one shorter than two.
    if (list.size() < 2 || list.back() != list.front())
        return 0;
    int count = 0;
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i] == list[0])
            ++count;
    return count;
}

std::string SUB::GetItem(std::string_view list, int index, std::string_view def)
{
    // A lone NUL is what a list joined with NUL looks like when no candidate was free and it holds
    // no item.
    if (list.empty() || (list.size() == 1 && list[0] == kNul))
        return std::string(def);
    // -1 names the last item; any other negative index, an index past the end or an empty item
    // gives def. For example, GetItem("|a||c|", 1, "x") gives "x".
    if (index == -1)
        index = Count(list) - 1;
    if (index < 0)
        return std::string(def);
    const char d = list[0];
    size_t from = 1;
    for (int n = 0;; ++n) {
        const size_t p = list.find(d, from);
        if (p == std::string_view::npos)
            return std::string(def);
        if (n == index)
            return std::string(p == from ? def : list.substr(from, p - from));
        from = p + 1;
    }
}

int64_t SUB::GetInt64(const std::string& list, int index, int64_t def)
{
    // A missing or empty item reaches the conversion as an empty text.
    return TextToInt64Def(GetItem(list, index, ""), def);
}

int SUB::IndexOf(const std::string& list, const std::string& item, bool prefixMatch, int notFound)
{
    const std::string upperList = UpperText(TrimText(list));
    const std::string upperItem = UpperText(item);
    const std::string trimmedItem = TrimText(upperItem);
    // Both texts are compared in upper case, and the list is trimmed so that its first character
    // is the delimiter.
    if (upperList.empty() || upperItem.empty())
        return notFound;
    const std::string d(1, upperList[0]);
    const std::string close = prefixMatch ? "" : d;
    // Without prefixMatch the item must be closed by a delimiter on both sides; with it, "|B" also
    // matches the item "BC". An untrimmed item is tried first, then the trimmed one.
    int p = PosFrom(d + upperItem + close, upperList, 1, false);
    if (p == 0)
        p = PosFrom(d + trimmedItem + close, upperList, 1, false);
    if (p == 0)
        return notFound;
    // p is 1-based, so the delimiters counted are those after the opening one and up to the match.
    // For "|A|B|" and "B", p is 3, and only position 3 holds a delimiter, so the index is 1.
    int index = 0;
    for (int i = 2; i <= p; ++i)
        if (upperList[i - 1] == d[0])
            ++index;
    return index;
}

bool SUB::Contains(const std::string& list, const std::string& item, bool caseInsensitive, bool trim)
{
    const std::string l = trim ? TrimText(list) : list;
    const std::string i = trim ? TrimText(item) : item;
    if (l.empty() || i.empty())
        return false;
    // Wrapping the item in the list's delimiter makes only whole items match, so "b" is not found
    // in "|ab|".
    return PosFrom(l[0] + i + l[0], l, 1, caseInsensitive) > 0;
}

std::string SUB::GetValue(const std::string& list, std::string_view key, std::string_view def,
                          std::string_view emptyValue, bool squeezeAll, bool caseInsensitive)
{
    if (list.size() < 3 || list.back() != list.front())
        return std::string(def);
    const char d = list[0];
    // The key with its "=" ("=" itself stands for an empty key: "==").
    std::string searchKey(1, d);
    searchKey += key;
    // The key is given its "=" unless it already ends in one. The key "=" itself still gets one
    // and becomes "==", and an empty key becomes "=".
    if (key == "=" || key.empty() || key.back() != '=')
        searchKey += '=';

    std::string work = list;
    if (work.find(' ') != std::string::npos) {
        if (squeezeAll) {
            work = ReplaceRepeatedly(work, " =", "=");
        } else {
            const size_t p = work.find(" =");
            if (p != std::string::npos) {
                size_t start = p;
                while (start > 0 && work[start - 1] == ' ')
                    --start;
                // Only the first " =" is squeezed here, with every space before it: "|a  =1|"
                // becomes "|a=1|".
                work.erase(start, p + 1 - start);
            }
        }
    }
    const int p = PosFrom(searchKey, work, 1, caseInsensitive);
    if (p == 0)
        return std::string(def);
    // p is 1-based. For "|k=v|x=|" and the key "x", the match is at 5, so from is 7, and an empty
    // value gives emptyValue. For the key "k", from is 3 and the result is "v".
    const size_t from = static_cast<size_t>(p - 1) + searchKey.size();
    const size_t end = work.find(d, from);
    if (end == from || from >= work.size())
        return std::string(emptyValue);
    return work.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string SUB::GetNames(const std::string& list, bool trim)
{
    return ExtractPairSides(list, "L", trim);
}

std::string SUB::GetValues(const std::string& list, bool trim)
{
    return ExtractPairSides(list, "R", trim);
}

void SUB::SplitPairs(const std::string& list, std::string& names, std::string& values)
{
    names = GetNames(list, false);
    values = GetValues(list, false);
}

std::string SUB::JoinPairs(const std::string& names, const std::string& values, bool trimEmptyEnds)
{
    const std::string n = trimEmptyEnds ? TrimEmpty(names, true, false) : names;
    const std::string v = trimEmptyEnds ? TrimEmpty(values, true, false) : values;
    const std::vector<std::string> nameItems = Items(n);
    const std::vector<std::string> valueItems = Items(v);
    // The longer list sets the number of pairs, and a side that runs out stays empty: "|a|b|" and
    // "|1|" give "|a=1|b=|".
    const size_t count = static_cast<size_t>(Max64(nameItems.size(), valueItems.size()));
    std::string work(1, kNul);
    for (size_t i = 0; i < count; ++i) {
        if (i < nameItems.size())
            work += nameItems[i];
        work += '=';
        if (i < valueItems.size())
            work += valueItems[i];
        work += kNul;
    }
    return ChooseDelimiter(work, false);
}

std::string SUB::Delete(const std::string& list, int index)
{
    // A negative index deletes nothing, but the list is still rebuilt from its items.
    if (list.empty() || index >= Count(list))
        return list;
    std::vector<std::string> items = Items(list);
    if (index >= 0)
        items.erase(items.begin() + index);
    return JoinWith(items, list[0]);
}

std::string SUB::SetItem(const std::string& list, int index, const std::string& value)
{
    if (index > kMaxSetIndex)
        return list;
    // An empty list starts as "|" with no items. Indexes past the end are padded with empty items:
    // SetItem("|a|", 2, "x") gives "|a||x|".
    const std::string l = list.empty() ? std::string("|") : list;
    const char d = l[0];
    std::vector<std::string> items = Items(l);
    if (index >= 0) {
        if (static_cast<size_t>(index) >= items.size())
            items.resize(static_cast<size_t>(index) + 1);
        items[static_cast<size_t>(index)] = value;
    }
    std::string work = JoinWith(items, kNul);
    // The old delimiter is kept while the new value does not contain it. Otherwise a new one is
    // chosen: SetItem("|a|", 0, "p|q") gives "*p|q*".
    if (work.find(d) == std::string::npos)
        return ReplaceChar(work, kNul, d);
    return ChooseDelimiter(work, false);
}

std::string SUB::FromArray(const std::vector<std::string>& texts, bool unique)
{
    if (texts.empty())
        return std::string();
    const std::string result = ChooseDelimiter(JoinWith(texts, kNul), false);
    return unique ? RemoveDuplicates(result, "") : result;
}

std::string SUB::AddItems(const std::string& list, const std::vector<std::string>& texts, bool unique)
{
    if (list.empty())
        return FromArray(texts, false);
    const char d = list[0];
    std::string joined;
    for (const std::string& text : texts) {
        joined += text;
        joined += kNul;
    }
    std::string result;
    // A new text that holds the list's delimiter forces the whole list, old items included, onto a
    // freshly chosen delimiter. Otherwise the texts are appended: "|a|" with "x" gives "|a|x|".
    if (joined.find(d) != std::string::npos)
        result = ChooseDelimiter(ReplaceChar(list, d, kNul) + joined, false);
    else
        result = list + ReplaceChar(joined, kNul, d);
    return unique ? RemoveDuplicates(result, "") : result;
}

std::string SUB::Reverse(const std::string& list)
{
    if (list.empty())
        return std::string();
    std::vector<std::string> items = Items(list);
    return JoinWith(std::vector<std::string>(items.rbegin(), items.rend()), list[0]);
}

std::string SUB::RemoveDuplicates(const std::string& list, const std::string& keepList)
{
    if (list.empty())
        return std::string();
    // The result is built as AddItems would build it, one item at a time, but without rescanning it:
    // the kept items, the delimiter AddItems would have chosen, and the folded items for the
    // "already contained" test. A candidate that holds that delimiter could match across items, so it
    // is tested against the real text.
    std::vector<std::string> kept;
    std::vector<std::string> seen;  // sorted, for a binary search
    char current = kNul;
    for (const std::string& item : Items(list)) {
        // Empty items are dropped. The first non-empty item is always kept, and later items are
        // compared trimmed and without regard to case.
        if (item.empty())
            continue;
        bool add = kept.empty();
        if (!add) {
            const std::string candidate = TrimText(item);
            bool found;
            // With no free delimiter, or one that the candidate holds, the binary search cannot
            // stand in for the text test, so the kept items are joined and searched.
            if (current == kNul || candidate.find(current) != std::string::npos)
                found = Contains(JoinWith(kept, current), item, true, true);
            else
                found = !candidate.empty() && std::binary_search(seen.begin(), seen.end(), UpperText(candidate));
            // An item named in keepList is kept even when it repeats.
            add = !found || Contains(keepList, item, true, true);
        }
        if (!add)
            continue;
        kept.push_back(item);
        std::string folded = UpperText(item);
        const auto at = std::lower_bound(seen.begin(), seen.end(), folded);
        if (at == seen.end() || *at != folded)
            seen.insert(at, std::move(folded));
        // current is what AddItems would have chosen for the kept items joined with NUL; it only
        // has to change when a newly kept item contains it.
        if (kept.size() == 1)
            current = FreeCandidate(std::string(1, kNul) + item + kNul);
        else if (item.find(current) != std::string::npos)
            current = FreeCandidate(JoinWith(kept, kNul));
    }
    if (kept.empty())
        return std::string();
    return JoinWith(kept, list[0]);
}

std::string SUB::TrimEmpty(const std::string& list, bool atEnd, bool atStart)
{
    std::string result = list;
    std::vector<std::string> items = Items(list);
    size_t first = 0;
    size_t last = items.size();
    if (atEnd)
        while (last > first && items[last - 1].empty())
            --last;
    if (atStart)
        while (first < last && items[first].empty())
            ++first;
    if (first != 0 || last != items.size())
        result = JoinWith(std::vector<std::string>(items.begin() + first, items.begin() + last), list[0]);
    // When every item is trimmed away, JoinWith leaves the lone delimiter, which becomes the empty
    // string.
    return result.size() == 1 ? std::string() : result;
}

std::string SUB::ChooseDelimiter(const std::string& text, bool enclose)
{
    if (text.empty())
        return std::string();
    std::string work = enclose ? Enclose(text) : text;
    // Text without NUL is taken as a list delimited by its first character, and that delimiter
    // becomes NUL. Callers that join with NUL start the text with NUL, so work[0] is the NUL being
    // replaced.
    if (work.find(kNul) == std::string::npos)
        work = ReplaceChar(work, work[0], kNul);
    const char candidate = FreeCandidate(work);
    // With no free candidate the delimiter stays NUL. For example, "~a|b~" becomes "*a|b*", while
    // "|a*b|" keeps "|".
    if (candidate != kNul)
        work = ReplaceChar(work, work[0], candidate);
    return work.size() == 1 ? std::string() : work;
}

std::string SUB::Enclose(const std::string& text)
{
    // The whole text becomes one item: "a|b" gives "*a|b*".
    return ChooseDelimiter(std::string(1, kNul) + text + kNul, false);
}

std::string SUB::SetDelimiter(const std::string& list, char delimiter)
{
    if (list.empty())
        return std::string();
    // Every occurrence of the old delimiter is replaced, and the items are not checked. An item
    // that already holds the new delimiter is afterwards read as two items.
    return ReplaceChar(list, list[0], delimiter);
}

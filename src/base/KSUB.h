// KSUB: delimited lists. A list is a text whose first character is its delimiter and which ends with
// that character; the items stand between delimiters (|a|b|c| holds a, b and c). Items count from 0;
// -1 names the last item in GetItem and GetInt64. Every operation returns a new value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SUB {
public:
    SUB() = delete;

    static int Count(std::string_view list) noexcept;
    static std::string GetItem(std::string_view list, int index, std::string_view def);
    static int64_t GetInt64(const std::string& list, int index, int64_t def);
    static int IndexOf(const std::string& list, const std::string& item, bool prefixMatch, int notFound);
    static bool Contains(const std::string& list, const std::string& item, bool caseInsensitive, bool trim);
    static std::string GetValue(const std::string& list, std::string_view key, std::string_view def,
                                std::string_view emptyValue, bool squeezeAll, bool caseInsensitive);
    static std::string GetNames(const std::string& list, bool trim);
    static std::string GetValues(const std::string& list, bool trim);
    static void SplitPairs(const std::string& list, std::string& names, std::string& values);
    static std::string JoinPairs(const std::string& names, const std::string& values, bool trimEmptyEnds);
    static std::string Delete(const std::string& list, int index);
    static std::string SetItem(const std::string& list, int index, const std::string& value);
    static std::string FromArray(const std::vector<std::string>& texts, bool unique);
    static std::string AddItems(const std::string& list, const std::vector<std::string>& texts, bool unique);
    static std::string Reverse(const std::string& list);
    static std::string RemoveDuplicates(const std::string& list, const std::string& keepList);
    static std::string TrimEmpty(const std::string& list, bool atEnd, bool atStart);
    static std::string ChooseDelimiter(const std::string& text, bool enclose);
    static std::string Enclose(const std::string& text);
    static std::string SetDelimiter(const std::string& list, char delimiter);

    // SetItem leaves a list unchanged when asked for an index beyond this (no list is that long).
    static constexpr int kMaxSetIndex = 65535;
};

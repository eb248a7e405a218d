// Utils, scrambling: the reversible scrambling of texts that packages use (see Utils_scramble.h).
#include "Utils_scramble.h"

#include "Utils_numbers.h"
#include "Utils_text.h"

namespace {

const char kScrambleMarker[] = "Scrambled=01";
constexpr size_t kScrambleMarkerLength = sizeof kScrambleMarker - 1;

} // namespace

std::string ScrambleTextKeyed(const std::string& text, bool encode, bool hexForm, int key)
{
    if (text.empty())
        return text;
    std::string work = (hexForm && !encode) ? HexToText(text) : text;
    const bool marked = work.compare(0, kScrambleMarkerLength, kScrambleMarker) == 0;
    if (encode == marked)
        return text;
    int k = key;
    if (!encode) {
        // The marker alone carries neither a key nor a scrambled part.
        if (work.size() <= kScrambleMarkerLength)
            return std::string();
        // The key is the byte right after the marker, read unsigned.
        k = static_cast<unsigned char>(work[kScrambleMarkerLength]);
        work.erase(0, kScrambleMarkerLength + 1);
    }
    const int start = k;
    for (size_t i = 0; i < work.size(); ++i) {
        // With key 40, characters 0 to 3 are XOR-ed with 41, (2 - 40) & 0xFF = 218, 43 and 220;
        // XOR with the same masks restores them.
        const int mask = (static_cast<int>(i) + 1 + k) & 0xFF;
        work[i] = static_cast<char>(static_cast<unsigned char>(work[i]) ^ mask);
        k = -k;
    }
    if (!encode)
        return work;
    // The key is stored as a positive character; hexForm turns the whole marked text, marker
    // included, into hex pairs without spaces or prefixes.
    const std::string result = std::string(kScrambleMarker) + static_cast<char>(start < 0 ? -start : start) + work;
    return hexForm ? HexDump(result, false, false) : result;
}

std::string ScrambleText(const std::string& text, bool encode, bool hexForm)
{
    return ScrambleTextKeyed(text, encode, hexForm, 33 + static_cast<int>(RandomInRange(0, 89)));
}

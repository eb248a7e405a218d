// Utils, numbers: choices, random numbers, sizes, decimal and fixed-point texts, version texts and
// dates (see Utils_numbers.h).
#include "Utils_numbers.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "KSUB.h"
#include "Utils_text.h"

namespace {

// The first character of a locale setting of the user, or fallback when it cannot be read.
char LocaleChar(LCTYPE type, char fallback)
{
    char buf[8] = {};
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf) > 1 ? buf[0] : fallback;
}

uint64_t Magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Adds one to a text of decimal digits; returns true when the carry runs out of the front.
bool IncrementDigits(std::string& digits)
{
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
    if (ud == 0 || uv == 0)
        return JoinFixed(false, "0", std::string(static_cast<size_t>(places), '0'), '.');
    std::string intDigits = std::to_string(uv / ud);
    uint64_t r = uv % ud;
    std::string fraction;
    for (int p = 0; p < places; ++p) {
        // The next digit is 10 * r / ud; r < ud <= 2^63 keeps every sum below 2^64.
        unsigned digit = 0;
        uint64_t t = 0;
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
    if (r >= ud - r && IncrementDigits(fraction) && IncrementDigits(intDigits))
        intDigits.insert(0, 1, '1');
    return JoinFixed((value < 0) != (divisor < 0), intDigits, fraction, '.');
}

// A natural number of any size, for the exact conversions between binary floating point and decimal
// text: 32-bit limbs, the least significant first, no zero limb at the top (zero has none).
class BigNat {
public:
    explicit BigNat(uint64_t value = 0)
    {
        for (; value != 0; value >>= 32)
            limbs_.push_back(static_cast<uint32_t>(value));
    }

    bool IsZero() const { return limbs_.empty(); }

    int64_t BitLength() const
    {
        if (limbs_.empty())
            return 0;
        int64_t bits = static_cast<int64_t>(limbs_.size() - 1) * 32;
        for (uint32_t top = limbs_.back(); top != 0; top >>= 1)
            ++bits;
        return bits;
    }

    bool Bit(int64_t index) const
    {
        const size_t limb = static_cast<size_t>(index / 32);
        return index >= 0 && limb < limbs_.size() && (limbs_[limb] >> (index % 32) & 1) != 0;
    }

    // this * factor + add
    void MulAdd(uint32_t factor, uint32_t add)
    {
        uint64_t carry = add;
        for (uint32_t& limb : limbs_) {
            carry += static_cast<uint64_t>(limb) * factor;
            limb = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        if (carry != 0)
            limbs_.push_back(static_cast<uint32_t>(carry));
        Trim();
    }

    // this * base^exponent, for a base from 2 to 10, in steps of the largest power that fits 32 bits.
    void MulPow(uint32_t base, int64_t exponent)
    {
        uint32_t step = base;
        int perStep = 1;
        while (step <= UINT32_MAX / base) {
            step *= base;
            ++perStep;
        }
        for (; exponent >= perStep; exponent -= perStep)
            MulAdd(step, 0);
        uint32_t rest = 1;
        for (; exponent > 0; --exponent)
            rest *= base;
        MulAdd(rest, 0);
    }

    void ShiftLeft(int64_t bits)
    {
        if (limbs_.empty() || bits <= 0)
            return;
        const int small = static_cast<int>(bits % 32);
        std::vector<uint32_t> shifted(static_cast<size_t>(bits / 32), 0);
        uint32_t carry = 0;
        for (const uint32_t limb : limbs_) {
            shifted.push_back(limb << small | carry);
            carry = small != 0 ? limb >> (32 - small) : 0;
        }
        shifted.push_back(carry);
        limbs_.swap(shifted);
        Trim();
    }

    // this / divisor; returns the remainder.
    uint32_t DivSmall(uint32_t divisor)
    {
        uint64_t rest = 0;
        for (size_t i = limbs_.size(); i-- > 0;) {
            rest = rest << 32 | limbs_[i];
            limbs_[i] = static_cast<uint32_t>(rest / divisor);
            rest %= divisor;
        }
        Trim();
        return static_cast<uint32_t>(rest);
    }

    bool AtLeast(const BigNat& other) const
    {
        if (limbs_.size() != other.limbs_.size())
            return limbs_.size() > other.limbs_.size();
        for (size_t i = limbs_.size(); i-- > 0;)
            if (limbs_[i] != other.limbs_[i])
                return limbs_[i] > other.limbs_[i];
        return true;
    }

    // this - other, for other <= this.
    void Subtract(const BigNat& other)
    {
        uint32_t borrow = 0;
        for (size_t i = 0; i < limbs_.size(); ++i) {
            const uint64_t take = static_cast<uint64_t>(i < other.limbs_.size() ? other.limbs_[i] : 0) + borrow;
            borrow = limbs_[i] < take ? 1 : 0;
            limbs_[i] = static_cast<uint32_t>(limbs_[i] - take);
        }
        Trim();
    }

private:
    void Trim()
    {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_;
};

// x87 extended precision: 64 mantissa bits with an explicit integer bit, 15 exponent bits.
static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384,
              "long double is the x87 extended format");
const int64_t kLongDoubleBias = 16383;
const int64_t kLowestBitExponent = -16445;  // of the smallest subnormal
// Enough significant digits to decide every rounding: a number halfway between two long doubles has at
// most about 11,520 of them. Longer texts keep these and stand for the rest by one non-zero digit.
const size_t kMaxDecimalDigits = 11600;

long double LongDoubleFromParts(bool negative, uint64_t mantissa, int64_t biasedExponent)
{
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &mantissa, sizeof mantissa);
    const uint16_t signAndExponent = static_cast<uint16_t>(biasedExponent | (negative ? 0x8000 : 0));
    std::memcpy(bytes + sizeof mantissa, &signAndExponent, sizeof signAndExponent);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The long double nearest to digits * 10^exponent (ties to even), with the sign; infinity when it lies
// beyond the largest. digits are decimal digits without leading zeros.
long double NearestLongDouble(bool negative, std::string digits, int64_t exponent)
{
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty())
        return negative ? -0.0L : 0.0L;
    if (digits.size() > kMaxDecimalDigits) {
        exponent += static_cast<int64_t>(digits.size() - kMaxDecimalDigits) - 1;
        digits.resize(kMaxDecimalDigits);
        digits += '1';
    }
    // The value lies from 10^(magnitude - 1) to below 10^magnitude.
    const int64_t magnitude = exponent + static_cast<int64_t>(digits.size());
    const long double infinity = std::numeric_limits<long double>::infinity();
    if (magnitude > 4933)  // at least 10^4933, beyond the largest long double (1.19e4932)
        return negative ? -infinity : infinity;
    if (magnitude < -4951)  // below 10^-4952, less than half the smallest subnormal (3.6e-4951)
        return negative ? -0.0L : 0.0L;

    // value = num / den * 2^exponent, as 10^exponent = 5^exponent * 2^exponent.
    BigNat num, den(1);
    for (size_t i = 0; i < digits.size();) {
        uint32_t chunk = 0, scale = 1;
        for (int k = 0; k < 9 && i < digits.size(); ++k, ++i) {
            chunk = chunk * 10 + static_cast<uint32_t>(digits[i] - '0');
            scale *= 10;
        }
        num.MulAdd(scale, chunk);
    }
    if (exponent >= 0)
        num.MulPow(5, exponent);
    else
        den.MulPow(5, -exponent);
    // Scaled by 2^shift, the quotient has 65 or 66 bits: num * 2^shift / den is from 2^64 to below 2^66.
    const int64_t shift = 65 - (num.BitLength() - den.BitLength());
    num.ShiftLeft(shift);
    den.ShiftLeft(65 - std::min<int64_t>(shift, 0));
    // Long division, one quotient bit per step from bit 65 down; num keeps the remainder, shifted.
    BigNat quotient;
    for (int bit = 65; bit >= 0; --bit) {
        const bool set = num.AtLeast(den);
        if (set)
            num.Subtract(den);
        quotient.MulAdd(2, set ? 1 : 0);
        if (bit > 0)
            num.ShiftLeft(1);
    }
    // value = quotient * 2^-scale (plus a remainder when num is not zero). The mantissa's lowest bit
    // lies 63 bits below its highest, or at the smallest subnormal's for numbers that small.
    const int64_t scale = shift - exponent;
    const int64_t quotientBits = quotient.BitLength();
    int64_t lowest = std::max(quotientBits - 1 - scale - 63, kLowestBitExponent);
    const int64_t drop = lowest + scale;  // quotient bits below the mantissa, at least 1
    uint64_t mantissa = 0;
    for (int64_t b = quotientBits - 1; b >= drop; --b)
        mantissa = mantissa << 1 | (quotient.Bit(b) ? 1 : 0);
    bool rest = !num.IsZero();
    for (int64_t b = 0; b < drop - 1; ++b)
        rest = rest || quotient.Bit(b);
    if (quotient.Bit(drop - 1) && (rest || (mantissa & 1) != 0) && ++mantissa == 0) {
        mantissa = 1ull << 63;  // rounded up to the next power of two
        ++lowest;
    }
    if (mantissa == 0)
        return negative ? -0.0L : 0.0L;
    const int64_t biased = (mantissa >> 63) != 0 ? lowest + 63 + kLongDoubleBias : 0;  // 0: subnormal
    if (biased >= 0x7FFF)
        return negative ? -infinity : infinity;
    return LongDoubleFromParts(negative, mantissa, biased);
}

// value in fixed notation with digits decimals, from its 15 significant decimal digits, rounded half
// away from zero (the C library rounds the binary value half to even: 2.25 would give 2.2).
std::string FixedFromDouble(double value, int digits, char sep)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    int exponent = 0;
    std::string mantissa = SignificantDigits(value, 15, exponent);
    // mantissa holds the digits with the decimal point after exponent + 1 of them.
    long point = exponent + 1;
    if (point < 1) {
        mantissa.insert(0, static_cast<size_t>(1 - point), '0');
        point = 1;
    }
    const size_t keep = static_cast<size_t>(point) + static_cast<size_t>(digits);
    if (mantissa.size() <= keep)
        mantissa.append(keep + 1 - mantissa.size(), '0');
    const bool roundUp = mantissa[keep] >= '5';
    mantissa.resize(keep);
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
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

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

// Appends the values (each 0 to 99) in two digits each, with sep between them.
[[gnu::noinline]] void AppendTwoDigitFields(std::string& out, std::initializer_list<unsigned> values, char sep)
{
    bool first = true;
    for (const unsigned n : values) {
        if (!first)
            out += sep;
        first = false;
        out += static_cast<char>('0' + n / 10 % 10);
        out += static_cast<char>('0' + n % 10);
    }
}

// Appends hours, minutes and seconds.
void AppendTimeText(std::string& out, const DateTimeParts& t, char timeSep)
{
    AppendTwoDigitFields(out, {t.hour, t.minute, t.second}, timeSep);
}

uint64_t g_randomState = 0;

// splitmix64: small, fast and good enough for picking folder numbers.
uint64_t NextRandom()
{
    uint64_t z = (g_randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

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
    return value != 0 ? "TRUE" : "FALSE";
}

char BoolToDigit(bool flag)
{
    return flag ? '1' : '0';
}

int64_t RandomInRange(int64_t low, int64_t high)
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    g_randomState = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetTickCount()) << 32);
    if (high <= low)
        return low;
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;  // 0: all 2^64
    const uint64_t r = span == 0 ? NextRandom() : NextRandom() % span;
    return static_cast<int64_t>(static_cast<uint64_t>(low) + r);
}

void DecimalText::Set(bool negative, uint64_t magnitude) noexcept
{
    size_t i = sizeof digits_;
    do {
        digits_[--i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits_[--i] = '-';
    start_ = static_cast<uint8_t>(i);
}

std::string RandomRangeText(int64_t low, int64_t high)
{
    return std::to_string(RandomInRange(low, high));
}

std::string SignificantDigits(double value, int count, int& exponent)
{
    count = std::max(count, 1);
    exponent = 0;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t mantissa = bits & ((1ull << 52) - 1);
    int binaryExponent = -1074;  // subnormal
    if (biased != 0) {
        mantissa |= 1ull << 52;
        binaryExponent = biased - 1075;
    }
    if (mantissa == 0 || biased == 0x7FF)
        return std::string(static_cast<size_t>(count), '0');
    // |value| = mantissa * 2^binaryExponent, exactly: an integer, or an integer over 10^-binaryExponent.
    BigNat whole(mantissa);
    if (binaryExponent >= 0)
        whole.ShiftLeft(binaryExponent);
    else
        whole.MulPow(5, -binaryExponent);
    std::string digits;  // least significant first
    while (!whole.IsZero()) {
        uint32_t chunk = whole.DivSmall(1000000000);
        for (int k = 0; k < 9; ++k, chunk /= 10)
            digits += static_cast<char>('0' + chunk % 10);
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    std::reverse(digits.begin(), digits.end());
    exponent = static_cast<int>(digits.size()) - 1 + std::min(binaryExponent, 0);
    const size_t n = static_cast<size_t>(count);
    if (digits.size() <= n)
        return digits.append(n - digits.size(), '0');
    // Half to even: up when the rest exceeds half a unit of the last digit kept, or equals it and
    // that digit is odd.
    const bool aboveHalf = digits[n] > '5' || (digits[n] == '5' && digits.find_first_not_of('0', n + 1) != std::string::npos);
    const bool roundUp = aboveHalf || (digits[n] == '5' && (digits[n - 1] - '0') % 2 != 0);
    digits.resize(n);
    if (roundUp && IncrementDigits(digits)) {
        digits.insert(0, 1, '1');
        digits.pop_back();
        ++exponent;
    }
    return digits;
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
    for (k -= 2; k > 1 + static_cast<long>(signLen); k -= 3)
        result.insert(static_cast<size_t>(k - 1), 1, ',');
    return result;
}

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
    std::string t = text.find('.') == std::string::npos ? ReplaceChar(text, ',', '.') : text;
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());

    // Blanks, sign, digits, fraction, exponent, blanks; anything else (hexadecimal, "inf", "nan") is
    // unreadable. The number is digits * 10^exponent, digits without leading zeros.
    size_t i = 0;
    const size_t n = t.size();
    while (i < n && t[i] == ' ')
        ++i;
    const bool negative = i < n && t[i] == '-';
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    std::string digits;
    int64_t exponent = 0;
    size_t digitCount = 0;
    for (bool fraction = false; i < n; ++i) {
        if (t[i] == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (t[i] < '0' || t[i] > '9')
            break;
        ++digitCount;
        if (!digits.empty() || t[i] != '0')
            digits += t[i];
        if (fraction)
            --exponent;
    }
    if (digitCount == 0)
        return def;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < n && t[i] == '-';
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t expDigits = 0;
        int64_t written = 0;  // held below 10^9: the value's own size decides long before that
        for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i, ++expDigits)
            written = std::min<int64_t>(written * 10 + (t[i] - '0'), 1000000000);
        if (expDigits == 0)
            return def;
        exponent += negativeExponent ? -written : written;
    }
    while (i < n && t[i] == ' ')
        ++i;
    if (i != n)
        return def;
    const long double value = NearestLongDouble(negative, digits, exponent);
    return std::isinf(value) ? def : value;
}

std::string FloatToFixedSep(double value, int digits, bool trimZeros, char decimalSep)
{
    std::string text = FixedFromDouble(value, static_cast<int>(ClampInt64(digits, 0, 18)), decimalSep);
    if (trimZeros && text.find(decimalSep) != std::string::npos) {
        // Zeros are surplus after the last non-zero decimal and as the lone integer digit ("0.5");
        // those of the integer part are not ("100.00" gives 100).
        text.erase(text.find_last_not_of('0') + 1);
        if (text.size() > 1 && text[0] == '0')
            text.erase(0, 1);
        if (text.size() > 1 && text.back() == decimalSep)
            text.pop_back();
    }
    return text.size() == 1 && text[0] == decimalSep ? "0" : text;
}

std::string FloatToFixed(double value, int digits, bool trimZeros)
{
    return FloatToFixedSep(value, digits, trimZeros, LocaleChar(LOCALE_SDECIMAL, '.'));
}

std::string IntToStrPadded(int32_t value, int width)
{
    const std::string digits = std::to_string(Magnitude(value));
    const std::string sign = value < 0 ? "-" : "";
    return sign + PadZeros(digits, width - static_cast<int>(sign.size()));
}

std::string PadZeros(const std::string& text, int width)
{
    return PadLeft(text, width < 0 ? 0 : width, '0');
}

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
    const std::string list = "." + KeepChars(ReplaceChar(version, ',', '.'), keep, CharSet()) + ".";
    std::string result;
    for (int i = 0; i < parts; ++i) {
        // A part is digits only, so it is never negative; 64-bit parts are kept whole.
        const int64_t part = SUB::GetInt64(list, i, 0);
        result += PadZeros(std::to_string(part), width) + ".";
    }
    return TrimChar(result, '.', true, false);
}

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
    std::string text;
    AppendTwoDigitFields(text, {t.day}, '-');
    return Concat({text, "-",
                   SUB::GetItem("||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|", static_cast<int>(t.month), ""),
                   "-", PadZeros(std::to_string(t.year), 4)});
}

std::string FormatDayMonYearTime(const std::string& separator, double dateTime)
{
    // One decoding for both halves, so that "now" cannot pass midnight between them.
    if (dateTime == -1)
        dateTime = NowAsDateTime();
    std::string text = FormatDayMonYear(dateTime) + separator;
    AppendTimeText(text, DecodeDateTime(dateTime), LocaleChar(LOCALE_STIME, ':'));
    return text;
}

std::string FormatTimestampSep(bool fullYear, double dateTime, char dateSep, char timeSep)
{
    const DateTimeParts t = DecodeDateTime(dateTime);
    std::string text;
    AppendTwoDigitFields(text, {t.day, t.month}, dateSep);
    text += dateSep;
    if (fullYear)
        text += PadZeros(std::to_string(t.year), 4);
    else
        AppendTwoDigitFields(text, {static_cast<unsigned>(t.year % 100)}, dateSep);
    text += ' ';
    AppendTimeText(text, t, timeSep);
    return text;
}

std::string FormatTimestamp(bool fullYear, double dateTime)
{
    return FormatTimestampSep(fullYear, dateTime, LocaleChar(LOCALE_SDATE, '/'), LocaleChar(LOCALE_STIME, ':'));
}

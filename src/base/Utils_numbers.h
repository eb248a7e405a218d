// Utils, numbers: choices, random numbers, sizes, decimal and fixed-point texts, version texts and
// dates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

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

// A whole number in decimal as std::to_string writes it, held in place: joined into a text (Concat)
// it needs no string of its own.
class DecimalText {
public:
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    explicit DecimalText(T value) noexcept
    {
        if constexpr (std::is_signed_v<T>)
            Set(value < 0, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
        else
            Set(false, value);
    }
    operator std::string_view() const noexcept { return {digits_ + start_, sizeof digits_ - start_}; }

private:
    void Set(bool negative, uint64_t magnitude) noexcept;

    char digits_[20 + 1];  // 2^64 has 20 digits; one more for a sign
    uint8_t start_ = 0;
};

// "," between groups of three digits left of the decimal point (or of the end); a sign stays in front.
std::string InsertThousandSeparators(const std::string& text);
// value / divisor as text. decimals 2, 3 or 4 give that many decimals, any other positive number one,
// rounded half away from zero with "." as decimal point; decimals <= 0 give the quotient rounded up.
// A divisor of 0 gives 0.
std::string FormatScaled(bool thousands, int decimals, int64_t value, int64_t divisor);
std::string FormatKB(bool thousands, int decimals, int64_t value);
std::string FormatMB(bool thousands, int decimals, int64_t value);
// The first count (at least 1) significant decimal digits of |value|, rounded half to even on its exact
// binary value as the C library's "%.*e" rounds them, and in exponent the power of ten of the first
// digit; zero gives zeros and exponent 0. value must be finite.
std::string SignificantDigits(double value, int count, int& exponent);
// Reads a decimal number with "." as decimal point, or "," when the text holds no "."; other "," are
// dropped. Anything unreadable, and a number beyond the long double range, gives def. The result is
// the nearest long double, as the C library's strtold gives it.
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

// Date-time values: days since 30 December 1899 with the time of day as fraction, local time. -1 means
// now; other values are held between 0 and 10000000.
double NowAsDateTime();
std::string FormatDayMonYear(double dateTime);  // 09-DEC-2026, English month names always
std::string FormatDayMonYearTime(const std::string& separator, double dateTime);
// "dd/mm/yy HH:NN:SS" (or yyyy) with the locale's date and time separators in place of "/" and ":".
std::string FormatTimestamp(bool fullYear, double dateTime);
std::string FormatTimestampSep(bool fullYear, double dateTime, char dateSep, char timeSep);

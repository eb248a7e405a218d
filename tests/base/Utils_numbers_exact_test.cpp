// The exact number conversions of Utils (decimal digits of a double, the long double nearest to a
// decimal text) compared with the C runtime's own, printf's "%.*e" and strtold, on edge cases and on
// random numbers; and with the exact answer on numbers halfway between two long doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Utils.h"

namespace {

// The runtime's digits: "%.*e" of |value| with count digits, taken apart like SignificantDigits gives them.
std::string RuntimeDigits(double value, int count, int& exponent)
{
    char text[128];
    std::snprintf(text, sizeof text, "%.*e", count - 1, std::fabs(value));
    std::string digits;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    return digits;
}

void ExpectDigitsAsRuntime(double value, int count)
{
    int expectedExponent = 0, exponent = 0;
    const std::string expected = RuntimeDigits(value, count, expectedExponent);
    const std::string digits = SignificantDigits(value, count, exponent);
    EXPECT_EQ(digits, expected) << std::hexfloat << value << " count " << count;
    EXPECT_EQ(exponent, expectedExponent) << std::hexfloat << value << " count " << count;
}

double DoubleFromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(UtilsNumbersExact, SignificantDigitsAsTheRuntimePrintsThem)
{
    const double denormMin = std::numeric_limits<double>::denorm_min();
    const double values[] = {
        0.0, -0.0, 1, -1, 0.1, 0.5, 1.5, 2.5, 3.5, 9.5, 0.15, 2.25, 9.995, 0.3, 2.0 / 3, 1.0 / 3, 123456.789,
        1000000000000005.0,  // 16 digits ending in 5, a tie at 15 digits: half to even
        1000000000000015.0, 123456789012345.5, 4503599627370496.5, 9007199254740993.0, 99999999999999.95,
        999999999999999.5,   // a tie that carries into a new digit
        9.999999999999999e22, 1e23, 0.30000000000000004, 1.7976931348623157e308, 1e308, 1e-300, 1e-320,
        denormMin, 2 * denormMin, 3 * denormMin, std::numeric_limits<double>::min(),
        DoubleFromBits(0x000FFFFFFFFFFFFFull),  // largest subnormal
        std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), 5e-324, 2.2250738585072014e-308,
        std::ldexp(1.0, 1023), std::ldexp(1.0, -1022), std::ldexp(1.0, 52) + 1, 0.000001234, 1e21, 1e22,
    };
    for (const double value : values)
        for (int count = 1; count <= 40; ++count)
            ExpectDigitsAsRuntime(value, count);
    for (int p = -1074; p <= 1023; p += 7)
        ExpectDigitsAsRuntime(std::ldexp(1.0, p), 17);
    for (int p = -323; p <= 308; ++p)
        ExpectDigitsAsRuntime(std::pow(10.0, p), 15);

    int exponent = 7;
    EXPECT_EQ(SignificantDigits(0.0, 15, exponent), "000000000000000");
    EXPECT_EQ(exponent, 0);
    EXPECT_EQ(SignificantDigits(2.5, 0, exponent), "2");  // at least one digit
}

TEST(UtilsNumbersExact, SignificantDigitsOfRandomDoubles)
{
    std::mt19937_64 random(20240517);
    for (int i = 0; i < 20000; ++i) {
        double value = DoubleFromBits(random());
        if (!std::isfinite(value))
            continue;
        ExpectDigitsAsRuntime(value, 15);
        ExpectDigitsAsRuntime(value, 1 + static_cast<int>(random() % 25));
        // Values with few binary digits give exact decimal expansions that end in 5: ties.
        value = std::ldexp(static_cast<double>(random() % 100000), static_cast<int>(random() % 40) - 20);
        ExpectDigitsAsRuntime(value, 1 + static_cast<int>(random() % 8));
    }
}

// Long doubles compared bit by bit, so that -0 and 0 differ.
std::string Bits(long double value)
{
    unsigned char bytes[10];
    std::memcpy(bytes, &value, sizeof bytes);
    std::string hex;
    for (int i = 9; i >= 0; --i) {
        hex += "0123456789ABCDEF"[bytes[i] >> 4];
        hex += "0123456789ABCDEF"[bytes[i] & 15];
    }
    return hex;
}

long double LongDoubleFromParts(uint64_t mantissa, uint16_t signAndExponent)
{
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &mantissa, 8);
    std::memcpy(bytes + 8, &signAndExponent, 2);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// What TextToFloatDef must give for a plain decimal text: the runtime's strtold, or def where that
// overflows.
long double RuntimeRead(const std::string& text, long double def)
{
    const long double value = std::strtold(text.c_str(), nullptr);
    return std::isinf(value) ? def : value;
}

std::string Shown(const std::string& text)
{
    return text.size() <= 80 ? text : text.substr(0, 40) + "...(" + std::to_string(text.size()) + " characters)";
}

void ExpectReadAsRuntime(const std::string& text)
{
    const long double def = -99;
    EXPECT_EQ(Bits(TextToFloatDef(text, def)), Bits(RuntimeRead(text, def))) << Shown(text);
}

TEST(UtilsNumbersExact, TextToFloatAsTheRuntimeReadsIt)
{
    const char* const texts[] = {
        "0", "-0", "-0.0e7", "+0", "0e99999999999", "6.2", "0.1", "-0.1", "1", "10", "123456789012345678901234567890",
        "0.000000000000000000000000000001", "3.14159265358979323846264338327950288", "9007199254740993",
        "18446744073709551615", "18446744073709551616", "18446744073709551617",  // 2^64 + 1: a tie, to 2^64
        "18446744073709551619",                      // 2^64 + 3: a tie, to 2^64 + 4
        "18446744073709551617.000000000000000000001", // just above the tie
        "36893488147419103231",                      // 2^65 - 1: rounds up to a new power of two
        "1e4932", "1.1897e4932", "1.18973149535723176502e4932",  // the largest long double
        "1.18973149535723176509e4932",                            // beyond it: unreadable
        "1e4933", "1e99999999999", "-1e99999999999", "1e0000000000000000000000005",
        "1e-4951", "3.6e-4951", "3.64519953188247460253e-4951",  // the smallest subnormal
        "1.8e-4951", "1.82259976594123730126e-4951", "1.8226e-4951", "1e-4952", "1e-99999999999",
        "3.3621031431120935063e-4932",  // the smallest normal
        "3.3621031431120935062e-4932", "1.7976931348623157e308", "4.9406564584124654e-324",
        "2.2250738585072014e-308", "0.00000000000000000000000000000000000000000000000000000000000000000001e-4880",
        "1000000000000000000000000000000000000000000000000000000000000000000000e4862",
        "  -2.5e3 ", "+.5", "3.", "1.5e+0010", "1.5E-0010", "123.456e-7", ".000123456789",
    };
    for (const char* text : texts)
        ExpectReadAsRuntime(text);
}

TEST(UtilsNumbersExact, TextToFloatOfRandomNumbers)
{
    std::mt19937_64 random(4932);
    auto digitsOf = [&](int count) {
        std::string digits;
        for (int k = 0; k < count; ++k)
            digits += static_cast<char>('0' + random() % 10);
        return digits;
    };
    for (int i = 0; i < 20000; ++i) {
        // Everyday numbers: up to 25 digits, a point somewhere, maybe an exponent and a sign.
        std::string text = digitsOf(1 + static_cast<int>(random() % 25));
        if (random() % 2)
            text.insert(random() % (text.size() + 1), ".");
        if (random() % 3 == 0)
            text += "e" + std::to_string(static_cast<int>(random() % 81) - 40);
        if (random() % 4 == 0)
            text.insert(0, "-");
        ExpectReadAsRuntime(text);
    }
    for (int i = 0; i < 1500; ++i) {
        // The whole range and beyond: subnormals, the largest numbers, overflow and underflow.
        const std::string text = digitsOf(1 + static_cast<int>(random() % 45)) + "e" +
                                 std::to_string(static_cast<int>(random() % 9940) - 4990);
        ExpectReadAsRuntime(text);
    }
    for (int i = 0; i < 20; ++i)  // more digits than any rounding needs
        ExpectReadAsRuntime("0." + digitsOf(12000) + "e-" + std::to_string(random() % 4960));
}

// Decimal texts of the form "digits.digits", added and halved exactly.
std::string AddDecimals(std::string a, std::string b)
{
    const size_t pa = a.find('.'), pb = b.find('.');
    (pa < pb ? a : b).insert(0, pa < pb ? pb - pa : pa - pb, '0');
    (a.size() < b.size() ? a : b).append(a.size() < b.size() ? b.size() - a.size() : a.size() - b.size(), '0');
    std::string sum = a;
    int carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        if (a[i] == '.')
            continue;
        const int d = (a[i] - '0') + (b[i] - '0') + carry;
        sum[i] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    return carry ? "1" + sum : sum;
}

std::string HalveDecimal(const std::string& text)
{
    std::string half = text + "0";
    int rest = 0;
    for (char& c : half) {
        if (c == '.')
            continue;
        const int d = rest * 10 + (c - '0');
        c = static_cast<char>('0' + d / 2);
        rest = d % 2;
    }
    return half;
}

// A text 10^-(300 + its decimals) below the given one, which is positive.
std::string JustBelow(std::string text)
{
    if (text.find('.') == std::string::npos)
        text += '.';
    text += std::string(300, '0');
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == '.')
            continue;
        if (text[i] != '0') {
            --text[i];
            break;
        }
        text[i] = '9';
    }
    return text;
}

// The exact value of a long double as "digits.digits" (the runtime prints long doubles exactly).
std::string ExactText(long double value)
{
    std::vector<char> text(30000);
    std::snprintf(text.data(), text.size(), "%.16500Lf", value);
    std::string exact = text.data();
    exact.erase(exact.find_last_not_of('0') + 1);
    return exact;
}

TEST(UtilsNumbersExact, TextToFloatHalfwayBetweenTwoLongDoubles)
{
    const long double def = -99;
    const long double pairs[][2] = {
        {0.0L, LongDoubleFromParts(1, 0)},                                // half the smallest subnormal
        {LongDoubleFromParts(2, 0), LongDoubleFromParts(3, 0)},           // subnormals, even below
        {LongDoubleFromParts(3, 0), LongDoubleFromParts(4, 0)},           // subnormals, even above
        {LongDoubleFromParts(0x7FFFFFFFFFFFFFFFull, 0), LongDoubleFromParts(1ull << 63, 1)},  // into normals
        {1.0L, std::nextafter(1.0L, 2.0L)},
        {std::nextafter(1.0L, 2.0L), std::nextafter(std::nextafter(1.0L, 2.0L), 2.0L)},
        {std::nextafter(0.1L, 0.0L), 0.1L},
        {std::ldexp(1.0L, 200), std::nextafter(std::ldexp(1.0L, 200), 0.0L)},
    };
    for (const auto& pair : pairs) {
        const long double low = std::fmin(pair[0], pair[1]), high = std::fmax(pair[0], pair[1]);
        uint64_t lowMantissa;
        std::memcpy(&lowMantissa, &low, sizeof lowMantissa);
        const long double even = lowMantissa % 2 == 0 ? low : high;
        const std::string half = HalveDecimal(AddDecimals(ExactText(low), ExactText(high)));
        const std::pair<std::string, long double> cases[] = {
            {half, even},
            {half + std::string(500, '0'), even},
            {half + std::string(300, '0') + "1", high},
            {JustBelow(half), low},
            {"-" + half, -even},
        };
        // Checked against the exact answer only: the runtime's strtold gets some of these wrong (the tie
        // between the subnormals 3 and 4 units gives the smallest normal number; the text just below the
        // tie below 2^200 gives about 2^137).
        for (const auto& [text, expected] : cases)
            EXPECT_EQ(Bits(TextToFloatDef(text, def)), Bits(expected)) << Shown(text);
    }
    // Halfway between the largest long double and the next power of two: the tie goes to the even
    // side, which is beyond the range; anything below stays the largest.
    const long double max = std::numeric_limits<long double>::max();
    const std::string limit = AddDecimals(ExactText(max), ExactText(std::ldexp(1.0L, 16383 - 64)));
    EXPECT_EQ(Bits(TextToFloatDef(limit, def)), Bits(def));
    EXPECT_EQ(Bits(TextToFloatDef(JustBelow(limit), def)), Bits(max));
    ExpectReadAsRuntime(limit);
    ExpectReadAsRuntime(JustBelow(limit));
}

} // namespace

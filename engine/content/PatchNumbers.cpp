#include "engine/content/PatchNumbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <system_error>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Past leading blanks and an optional sign.
const char* SkipBlanksAndSign(const char* p, bool& negative)
{
    while (IsBlank(*p))
        ++p;
    negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    return p;
}

// One "%hx" conversion: blanks, an optional sign, an optional 0x, hex
// digits; the value kept to 16 bits. False when there are no digits.
bool ReadHexHalf(const char*& p, uint16_t& value)
{
    bool negative = false;
    p = SkipBlanksAndSign(p, negative);
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0)
        p += 2;
    if (HexValue(*p) < 0)
        return false;
    uint64_t v = 0;
    for (; HexValue(*p) >= 0; ++p)
        v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(HexValue(*p)), 0xFFFFFFFFull);
    uint32_t word = static_cast<uint32_t>(v);
    value = static_cast<uint16_t>(negative ? 0u - word : word);
    return true;
}

// A decimal number as digits and a power of ten: the value is
// digits * 10^exponent.
struct ShortDecimal
{
    uint64_t digits = 0;
    int32_t exponent = 0;
};

// Reads the number at p (past blanks and sign, starting with a digit or a
// point and a digit) as a ShortDecimal; false when it has more than 19
// significant digits or its power of ten lies beyond +-22, the numbers the
// exact short readings below leave to the library.
bool ReadShortDecimal(const char* p, ShortDecimal& number)
{
    constexpr ptrdiff_t MAX_DIGITS = 19; // below 2^64
    constexpr int32_t MAX_POWER = 22;
    uint64_t digits = 0;
    // Leading zeros add nothing; the significant digits after them are
    // counted by their extent. (Beyond 19 of them digits wraps, and the
    // number is refused.)
    while (*p == '0')
        ++p;
    const char* significantStart = p;
    for (uint32_t d; (d = static_cast<uint8_t>(*p) - uint32_t{'0'}) <= 9; ++p)
        digits = digits * 10 + d;
    ptrdiff_t significant = p - significantStart;
    int32_t exponent = 0;
    if (*p == '.')
    {
        const char* fractionStart = ++p;
        if (significant == 0)
            while (*p == '0')
                ++p;
        const char* rest = p;
        for (uint32_t d; (d = static_cast<uint8_t>(*p) - uint32_t{'0'}) <= 9; ++p)
            digits = digits * 10 + d;
        significant += p - rest;
        if (p - fractionStart > MAX_POWER + MAX_DIGITS)
            return false;
        exponent = -static_cast<int32_t>(p - fractionStart);
    }
    if (significant > MAX_DIGITS)
        return false;
    if ((*p == 'e' || *p == 'E') && (IsDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && IsDigit(p[2]))))
    {
        const char* e = p + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-')
            negativeExponent = *e++ == '-';
        int32_t written = 0;
        for (; IsDigit(*e); ++e)
            written = std::min<int32_t>(written * 10 + (*e - '0'), 100000);
        exponent += negativeExponent ? -written : written;
    }
    if (exponent < -MAX_POWER || exponent > MAX_POWER)
        return false;
    number.digits = digits;
    number.exponent = exponent;
    return true;
}

// The powers of ten that doubles hold exactly.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number in doubles: digits and power each rounded once, then one
// multiplication or division; exact when the digits are below 2^53.
double ScaledDecimal(const ShortDecimal& number)
{
    const double digits = static_cast<double>(number.digits);
    return number.exponent >= 0 ? digits * EXACT_POWERS[number.exponent]
                                : digits / EXACT_POWERS[-number.exponent];
}

// The single that ReadXmlFloat answers for a short decimal, without the
// correctly rounded double it goes through: the scaled value lies within
// 2^-52 of the number's size from the number, and the correctly rounded
// double within 2^-53, so both lie within 2^-50 of the scaled value's size
// of each other. When that distance fits inside the scaled value's rounding
// interval (strictly between the midpoints to the neighbouring singles),
// the double rounds to the same single. False near a midpoint and beyond
// the singles' range, where the library decides.
bool ShortDecimalSingle(const ShortDecimal& number, float& single)
{
    if (number.digits == 0)
    {
        single = 0.0f;
        return true;
    }
    // At least 1e-22 and at most 1e38 here: a positive normal single whose
    // neighbours are the next bit patterns.
    const double scaled = ScaledDecimal(number);
    if (!(scaled <= 1e38))
        return false;
    const float nearest = static_cast<float>(scaled);
    uint32_t bits = 0;
    std::memcpy(&bits, &nearest, sizeof(bits));
    const uint32_t neighbourBits[2] = {bits - 1, bits + 1};
    float neighbours[2];
    std::memcpy(neighbours, neighbourBits, sizeof(neighbours));
    const double below = (static_cast<double>(nearest) + static_cast<double>(neighbours[0])) * 0.5;
    const double above = (static_cast<double>(nearest) + static_cast<double>(neighbours[1])) * 0.5;
    const double tolerance = scaled * 0x1p-50;
    if (!(scaled - below > tolerance && above - scaled > tolerance))
        return false;
    single = nearest;
    return true;
}

// ReadXmlDouble with the number's extent found first: the reading for the
// numbers beyond the range, whose side (overflow or underflow) the extent
// tells.
double ReadXmlDoubleMeasured(const char* text)
{
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, negative);
    const char* start = p;
    // Decimal magnitude of the first significant digit, to tell an overflow
    // from an underflow.
    int64_t magnitude = 0;
    bool significant = false;
    bool digits = false;
    for (; IsDigit(*p); ++p)
    {
        digits = true;
        if (significant)
            ++magnitude;
        else if (*p != '0')
            significant = true;
    }
    if (*p == '.')
    {
        ++p;
        // Up to the first significant digit each digit moves the magnitude
        // down; the digits after it are only passed over.
        for (; !significant && IsDigit(*p); ++p)
        {
            digits = true;
            --magnitude;
            significant = *p != '0';
        }
        const char* rest = p;
        while (IsDigit(*p))
            ++p;
        digits = digits || p != rest;
    }
    if (!digits)
        return 0.0;
    if ((*p == 'e' || *p == 'E') &&
        (IsDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && IsDigit(p[2]))))
    {
        const char* e = p + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-')
            negativeExponent = *e++ == '-';
        int64_t exponent = 0;
        for (; IsDigit(*e); ++e)
            exponent = std::min<int64_t>(exponent * 10 + (*e - '0'), 1000000000);
        magnitude += negativeExponent ? -exponent : exponent;
        p = e;
    }
    if (!significant)
        return negative ? -0.0 : 0.0;
    double value = 0.0;
    auto result = std::from_chars(start, p, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? DBL_MAX : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    else if (std::isinf(value))
        value = DBL_MAX;
    return negative ? -value : value;
}
} // namespace

double ReadXmlDouble(const char* text)
{
    if (text == nullptr)
        return 0.0;
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, negative);
    // A number starts with a digit, or a point and a digit; from there the
    // library takes the longest number the text starts with, which is the
    // extent the measured reading finds.
    if (!IsDigit(p[0]) && !(p[0] == '.' && IsDigit(p[1])))
        return 0.0;
    // Digits below 2^53 and a power within +-22 are one exact operation.
    ShortDecimal number;
    if (ReadShortDecimal(p, number) && number.digits <= (uint64_t{1} << 53))
    {
        const double value = ScaledDecimal(number);
        return negative ? -value : value;
    }
    double value = 0.0;
    const auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (result.ec != std::errc() || std::isinf(value))
        return ReadXmlDoubleMeasured(text);
    return negative ? -value : value;
}

float ReadXmlFloat(const char* text)
{
    if (text != nullptr)
    {
        bool negative = false;
        const char* p = SkipBlanksAndSign(text, negative);
        ShortDecimal number;
        float single = 0.0f;
        if ((IsDigit(p[0]) || (p[0] == '.' && IsDigit(p[1]))) && ReadShortDecimal(p, number) &&
            ShortDecimalSingle(number, single))
            return negative ? -single : single;
    }
    double value = ReadXmlDouble(text);
    return static_cast<float>(std::clamp(value, static_cast<double>(-FLT_MAX), static_cast<double>(FLT_MAX)));
}

int32_t ReadXmlInt(const char* text)
{
    if (text == nullptr)
        return 0;
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, negative);
    int64_t value = 0;
    for (; IsDigit(*p); ++p)
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t{1} << 32);
    value = negative ? -value : value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint16_t ReadXmlVersion(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    uint16_t major = 0;
    uint16_t minor = 0;
    if (ReadHexHalf(p, major) && *p == '.')
    {
        ++p;
        ReadHexHalf(p, minor);
    }
    return static_cast<uint16_t>(major << 8 | minor);
}

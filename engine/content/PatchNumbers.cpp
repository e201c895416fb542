#include "engine/content/PatchNumbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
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
    double value = 0.0;
    const auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (result.ec != std::errc() || std::isinf(value))
        return ReadXmlDoubleMeasured(text);
    return negative ? -value : value;
}

float ReadXmlFloat(const char* text)
{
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

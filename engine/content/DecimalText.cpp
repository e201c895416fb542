/*
 * Turns text into numbers without the C library's locale-bound conversions: for floating point a
 * scan by hand fixes where the number ends, and std::from_chars converts exactly that stretch. The
 * sign is taken off first, because from_chars accepts no leading plus, and is put back at the end.
 * Results outside a type's range are clamped rather than reported, so callers get no sign of bad
 * input.
 */
#include "engine/content/DecimalText.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace
{
bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

const char* SkipDecimalBlanksAndSign(const char* p, bool& negative) noexcept
{
    while (IsBlank(*p))
        ++p;
    negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    return p;
}

double ParseDecimalDouble(const char* text) noexcept
{
    if (text == nullptr)
        return 0.0;
    bool negative = false;
    const char* p = SkipDecimalBlanksAndSign(text, negative);
    const char* start = p;
    // Decimal magnitude of the first significant digit, to tell an overflow
    // from an underflow.
    int64_t magnitude = 0;
    // With "1234" the magnitude ends at 3, with "0.001" at -3; zeros before the first significant
    // digit count only behind the point.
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
        for (; IsDigit(*p); ++p)
        {
            digits = true;
            if (!significant)
            {
                --magnitude;
                significant = *p != '0';
            }
        }
    }
    if (!digits)
        return 0.0;
    // An e counts only with a digit behind it or its sign, so "2e" and "2e+x" both read as 2.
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
    // Overflow and underflow share this error code: "1e400" has magnitude 400 and becomes DBL_MAX,
    // "1e-400" has -400 and becomes 0.
    if (result.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? DBL_MAX : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    else if (std::isinf(value))
        value = DBL_MAX;
    return negative ? -value : value;
}

float ParseDecimalFloat(const char* text) noexcept
{
    double value = ParseDecimalDouble(text);
    // Clamped before the cast, since converting a double beyond float's range is undefined.
    return static_cast<float>(std::clamp(value, static_cast<double>(-FLT_MAX), static_cast<double>(FLT_MAX)));
}

int32_t ParseDecimalInt(const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    bool negative = false;
    const char* p = SkipDecimalBlanksAndSign(text, negative);
    int64_t value = 0;
    // Stopping at 2^32 rules out overflow, yet stays beyond both 32-bit limits, so the clamp below
    // still applies.
    for (; IsDigit(*p); ++p)
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t{1} << 32);
    value = negative ? -value : value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

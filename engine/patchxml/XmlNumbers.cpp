#include "engine/patchxml/XmlNumbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace
{
// Most significant digits a written number carries.
constexpr int MAX_DIGITS = 17;

// A non-negative finite value rounded to a number of significant digits:
// digits[0] . digits[1..] × 10^exponent.
struct Decimal
{
    char digits[MAX_DIGITS + 1] = {};
    int count = 0;
    int exponent = 0;
};

Decimal Round(double magnitude, int significant)
{
    Decimal d;
    char text[64];
    auto result = std::to_chars(text, text + sizeof(text), magnitude, std::chars_format::scientific, significant - 1);
    const char* p = text;
    for (; p < result.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits[d.count++] = *p;
    int sign = 1;
    if (p < result.ptr)
        ++p; // 'e'
    if (p < result.ptr && (*p == '+' || *p == '-'))
        sign = *p++ == '-' ? -1 : 1;
    for (; p < result.ptr; ++p)
        d.exponent = d.exponent * 10 + (*p - '0');
    d.exponent *= sign;
    return d;
}

// The digit at position i of the value's digit string, zeros beyond the
// significant ones.
char DigitAt(const Decimal& d, int i)
{
    return i >= 0 && i < d.count ? d.digits[i] : '0';
}

// Digits laid out with the decimal point after digit `exponent` (which may
// be negative: leading zeros) and `fraction` digits after it.
void AppendFixed(std::string& out, const Decimal& d, int exponent, int fraction)
{
    if (exponent < 0)
        out.push_back('0');
    else
        for (int i = 0; i <= exponent; ++i)
            out.push_back(DigitAt(d, i));
    if (fraction > 0)
    {
        out.push_back('.');
        for (int i = 1; i <= fraction; ++i)
            out.push_back(DigitAt(d, exponent + i));
    }
}

void AppendExponent(std::string& out, int exponent, bool upper)
{
    out.push_back(upper ? 'E' : 'e');
    out.push_back(exponent < 0 ? '-' : '+');
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof(digits), exponent < 0 ? -exponent : exponent);
    for (std::ptrdiff_t n = result.ptr - digits; n < 3; ++n)
        out.push_back('0');
    out.append(digits, result.ptr);
}

// Removes trailing fraction zeros and a point left alone (the "%g" rule).
void StripFraction(std::string& body)
{
    size_t point = body.find('.');
    if (point == std::string::npos)
        return;
    size_t end = body.find_first_of("eE", point);
    size_t stop = end == std::string::npos ? body.size() : end;
    size_t last = stop;
    while (last > point + 1 && body[last - 1] == '0')
        --last;
    if (last == point + 1)
        last = point;
    body.erase(last, stop - last);
}

// The unsigned body of a finite value.
std::string Body(double magnitude, const XmlFloatSpec& spec)
{
    std::string body;
    const bool upper = spec.conversion == 'E' || spec.conversion == 'G';
    switch (spec.conversion)
    {
    case 'e':
    case 'E':
    {
        int precision = spec.precision < 0 ? 6 : spec.precision;
        Decimal d = Round(magnitude, std::min(precision + 1, MAX_DIGITS));
        body.push_back(DigitAt(d, 0));
        if (precision > 0 || spec.alternate)
            body.push_back('.');
        for (int i = 1; i <= precision; ++i)
            body.push_back(DigitAt(d, i));
        AppendExponent(body, d.exponent, upper);
        return body;
    }
    case 'f':
    case 'F':
    {
        int precision = spec.precision < 0 ? 6 : spec.precision;
        Decimal whole = Round(magnitude, MAX_DIGITS);
        if (whole.exponent + 1 + precision < MAX_DIGITS)
        {
            // Fewer digits than the limit: the correctly rounded fixed form.
            char text[512];
            auto result = std::to_chars(text, text + sizeof(text), magnitude, std::chars_format::fixed, precision);
            body.assign(text, result.ptr);
        }
        else
            AppendFixed(body, whole, whole.exponent, precision);
        if (precision == 0 && spec.alternate)
            body.push_back('.');
        return body;
    }
    default:
    {
        int precision = spec.precision < 0 ? 6 : (spec.precision == 0 ? 1 : spec.precision);
        Decimal d = Round(magnitude, std::min(precision, MAX_DIGITS));
        if (d.exponent < -4 || d.exponent >= precision)
        {
            body.push_back(DigitAt(d, 0));
            if (precision > 1 || spec.alternate)
                body.push_back('.');
            for (int i = 1; i < precision; ++i)
                body.push_back(DigitAt(d, i));
            AppendExponent(body, d.exponent, upper);
        }
        else
        {
            AppendFixed(body, d, d.exponent, precision - 1 - d.exponent);
            if (spec.alternate && body.find('.') == std::string::npos)
                body.push_back('.');
        }
        if (!spec.alternate)
            StripFraction(body);
        return body;
    }
    }
}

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
} // namespace

void AppendXmlFloat(std::string& out, double value, const XmlFloatSpec& spec)
{
    if (std::isnan(value))
        value = 0.0;
    else if (std::isinf(value))
        value = value < 0 ? -DBL_MAX : DBL_MAX;
    const bool negative = std::signbit(value);
    std::string body = Body(std::fabs(value), spec);
    char sign = negative ? '-' : (spec.plusSign ? '+' : (spec.blankSign ? ' ' : '\0'));
    size_t length = body.size() + (sign != '\0' ? 1 : 0);
    size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
    if (pad > 0 && !spec.leftAlign && !spec.zeroPad)
        out.append(pad, ' ');
    if (sign != '\0')
        out.push_back(sign);
    if (pad > 0 && !spec.leftAlign && spec.zeroPad)
        out.append(pad, '0');
    out += body;
    if (pad > 0 && spec.leftAlign)
        out.append(pad, ' ');
}

std::string FormatXmlFloat(double value)
{
    std::string out;
    XmlFloatSpec spec;
    spec.precision = 23;
    AppendXmlFloat(out, value, spec);
    return out;
}

double ReadXmlDouble(const char* text)
{
    if (text == nullptr)
        return 0.0;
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

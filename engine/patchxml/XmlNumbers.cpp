/*
 * Writes doubles in the printf forms e, f and g with at most 17 significant digits and at least
 * three exponent digits. AppendXmlFloat replaces values that are not finite, splits off the sign,
 * has Body lay out the magnitude and adds padding. Body mostly works from a Decimal made by Round,
 * whose digits and exponent the append helpers spread around the point. Digits beyond the limit
 * come out as zeros.
 */
#include "engine/patchxml/XmlNumbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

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

// Lets to_chars do the rounding in scientific form and takes its text apart: 1234.5 with 3 digits
// gives "1.23e+03", so the digits are 123 and the exponent 3.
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
    // Positions before the first digit give zero too; AppendFixed relies on that for small values.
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
        // For 0.00123 with digits 123, exponent -3 and 5 fraction places, i = 1 and 2 ask for
        // positions -2 and -1 and give the leading zeros; the rest gives 123.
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
    // The C library pads to two digits; here an exponent of 5 becomes "e+005".
    for (std::ptrdiff_t n = result.ptr - digits; n < 3; ++n)
        out.push_back('0');
    out.append(digits, result.ptr);
}

// Removes trailing fraction zeros and a point left alone (the "%g" rule).
void StripFraction(std::string& body)
{
    size_t point = body.find('.');
    // Without a point the zeros belong to the whole number, so 100 must stay as it is.
    if (point == std::string::npos)
        return;
    size_t end = body.find_first_of("eE", point);
    size_t stop = end == std::string::npos ? body.size() : end;
    // Works on the part before the exponent: "1.500e+005" becomes "1.5e+005". When only zeros
    // follow the point, it goes as well.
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
        // Counts the digits the fixed form needs: 1234.5 with precision 2 needs 3 + 1 + 2 = 6. For
        // 1e20 it is 23, so the 17 rounded digits are laid out and filled up with zeros.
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
        // The exponent is tested after rounding: 999.9 at precision 3 rounds to 1.00e3 and so
        // takes the exponent form, "1e+003". The test uses the full precision, not the digit
        // limit, so at precision 23 a value like 1e20 is still written out.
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
} // namespace

void AppendXmlFloat(std::string& out, double value, const XmlFloatSpec& spec)
{
    // Infinity and NaN have no decimal digits: NaN becomes 0 and an infinity the largest finite
    // double of its sign.
    if (std::isnan(value))
        value = 0.0;
    else if (std::isinf(value))
        value = value < 0 ? -DBL_MAX : DBL_MAX;
    // Taken from the sign bit, so negative zero keeps its minus.
    const bool negative = std::signbit(value);
    std::string body = Body(std::fabs(value), spec);
    char sign = negative ? '-' : (spec.plusSign ? '+' : (spec.blankSign ? ' ' : '\0'));
    size_t length = body.size() + (sign != '\0' ? 1 : 0);
    size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
    // Blanks go before the sign and zeros after it: -1.5 in width 6 is "  -1.5" or, zero-padded,
    // "-001.5". Left alignment overrides zero padding.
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
    // Above the 17-digit limit, so the precision itself cuts off no digit that Round delivers.
    spec.precision = 23;
    AppendXmlFloat(out, value, spec);
    return out;
}

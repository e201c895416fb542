/*
 * Converts one parameter value between its normalised, native and display forms.
 * ConvertParameterValue fetches the descriptor by tag, CurveOf reduces it to a few line constants,
 * Normalise brings a native or display source to 0..1, and NativeOf or WriteText leads from there
 * to the target. The normalised value is thus the hub of each conversion between different forms.
 * Normalise and NativeOf hold inverse formulas per kind, so a change to one, or to the constants
 * in CurveOf, needs the matching change in the other.
 */
#include "engine/params/ParamConversion.h"

#include "engine/params/EngineParamTable.h"

#include <cmath>
#include <cstdio>

namespace
{

// The straight line the normalised value moves on, and the extra terms of
// the kinds that need them. Computed in double from the float descriptor.
struct Curve
{
    double lo = 0.0;
    double span = 0.0;
    double offset = 0.0;
    double scale = 1.0;
};

// For the exponential kinds the line runs in the exponent, not in native units: doublings for
// DB_EXP, octaves for the semitone kinds and decades for DB_DECADE.
Curve CurveOf(const EngineParamDescriptor& d) noexcept
{
    const double m = d.minimum;
    const double M = d.maximum;
    const double f = d.displayFactor;
    Curve c;
    switch (d.kind)
    {
    case ParamKind::GAIN_DB:
        // The maximum is in decibels, at 6 dB per doubling, while the minimum is subtracted as a
        // plain number: maximum 12 and minimum 0 give a span of 4.
        c.span = std::exp2(M / 6.0) - m;
        break;
    case ParamKind::GAIN_CUBIC:
        // Dividing by 18 instead of 6 takes the cube root of the top gain, because NativeOf cubes
        // the line: a maximum of 18 dB gives span 2, and 2 cubed is the gain 8.
        c.span = std::exp2(M / 18.0) - m;
        break;
    case ParamKind::DB_EXP:
        c.lo = m / 6.0;
        c.span = (M - m) / 6.0;
        break;
    case ParamKind::DB_DECADE:
        c.lo = m / 40.0;
        c.span = (M - m) / 40.0;
        break;
    case ParamKind::SEMITONES:
    case ParamKind::SEMITONES_TUNE:
        c.lo = m / 12.0;
        c.span = (M - m) / 12.0;
        break;
    case ParamKind::PAN:
        c.lo = -1.0;
        c.span = 2.0;
        break;
    case ParamKind::LINEAR:
        c.lo = m;
        c.span = M - m;
        // A factor of about zero would turn each displayed value into 0, so it counts as 1.
        c.scale = f < 1e-6 ? 1.0 : f;
        break;
    case ParamKind::BIPOLAR_CUBIC:
        c.lo = m;
        c.span = M - m;
        c.scale = f;
        break;
    case ParamKind::LOGARITHMIC:
        // The factor shifts the range before the logarithm, which keeps a minimum of 0 finite as
        // long as the factor is positive; NativeOf subtracts it again.
        c.lo = std::log(m + f);
        c.span = std::log(M + f) - c.lo;
        c.offset = f;
        break;
    case ParamKind::SPEED:
        c.scale = f < 1e-6 ? 1.0 : f;
        break;
    default: // 7, 8, 10: no curve
        break;
    }
    return c;
}

// The normalised value of a native or display-form source, clamped to 0..1.
// A source that has no normalised value (NaN, a logarithm of a non-positive
// value) lands on 0.
double Normalise(ParamKind kind, const Curve& c, double v, bool display) noexcept
{
    double n = 0.0;
    switch (kind)
    {
    case ParamKind::GAIN_DB:
        if (display)
            v = std::exp2(v / 6.0);
        n = v / c.span;
        break;
    case ParamKind::GAIN_CUBIC:
        if (display)
            v = std::exp2(v / 6.0);
        n = std::cbrt(v) / c.span;
        break;
    case ParamKind::DB_EXP:
        n = ((display ? v / 6.0 : std::log2(v)) - c.lo) / c.span;
        break;
    case ParamKind::DB_DECADE:
        n = ((display ? v / 40.0 : std::log10(v)) - c.lo) / c.span;
        break;
    case ParamKind::SEMITONES:
    case ParamKind::SEMITONES_TUNE:
        n = ((display ? v / 12.0 : std::log2(v)) - c.lo) / c.span;
        break;
    case ParamKind::PAN:
        // Display pan runs from -100 to 100 and native pan from -1 to 1, so display 50 and native
        // 0.5 both give 0.75.
        n = display ? v * 0.01 * 0.5 + 0.5 : v * 0.5 + 0.5;
        break;
    case ParamKind::LINEAR:
        n = (v - c.lo) / c.span;
        break;
    case ParamKind::BIPOLAR_CUBIC:
    {
        // Maps the range to -1..1 so that the cube root can undo NativeOf's cube around the
        // centre. For a range of -10 to 10, 1.25 gives w 0.125, root 0.5 and the result 0.75.
        const double w = (v - c.lo) / (c.span * 0.5) - 1.0;
        n = 0.5 * (1.0 + std::cbrt(w));
        break;
    }
    case ParamKind::LOGARITHMIC:
        n = (std::log(v + c.offset) - c.lo) / c.span;
        break;
    case ParamKind::SPEED:
    {
        const double u = std::log(1.0 + 6.0 * v) / std::log(7.0) - 1.0;
        n = 0.5 * (1.0 + std::cbrt(u));
        break;
    }
    default:
        n = 0.0;
        break;
    }
    // A LINEAR range of zero width divides 0 by 0 at its minimum and so ends here too.
    if (!(n >= 0.0)) // also NaN
        return 0.0;
    return n > 1.0 ? 1.0 : n;
}

// Doesn't clamp n, so a normalised source outside 0..1 runs past the descriptor's range: 1.25 on a
// LINEAR range of 0 to 100 gives 125.
double NativeOf(ParamKind kind, const Curve& c, double n) noexcept
{
    const double line = n * c.span + c.lo;
    switch (kind)
    {
    case ParamKind::GAIN_DB:
    case ParamKind::PAN:
    case ParamKind::LINEAR:
        return line;
    case ParamKind::GAIN_CUBIC:
        return line * line * line;
    case ParamKind::DB_EXP:
    case ParamKind::SEMITONES:
    case ParamKind::SEMITONES_TUNE:
        return std::exp2(line);
    case ParamKind::DB_DECADE:
        return std::pow(10.0, line);
    case ParamKind::BIPOLAR_CUBIC:
    {
        const double b = 2.0 * n - 1.0;
        return c.span * 0.5 * (b * b * b + 1.0) + c.lo;
    }
    case ParamKind::LOGARITHMIC:
        return std::exp(line) - c.offset;
    case ParamKind::SPEED:
    {
        const double b = 2.0 * n - 1.0;
        // The range is fixed by the formula and takes nothing from the descriptor: n of 0, 0.5 and
        // 1 give speeds 0, 1 and 8.
        return (std::pow(7.0, b * b * b + 1.0) - 1.0) / 6.0;
    }
    default:
        return 0.0;
    }
}

// Thresholds between display formats. A value that the curve brings back a
// rounding error short of 1000 (e.g. 1000 ms through the logarithmic curve)
// still shows in thousands, as its printed form would otherwise read "1000.0".
constexpr double THOUSAND = 1000.0 * (1.0 - 1e-9);

void WriteText(ParamKind kind, const Curve& c, double n, char* text, size_t size) noexcept
{
    const double line = n * c.span + c.lo;
    switch (kind)
    {
    case ParamKind::GAIN_DB:
    case ParamKind::GAIN_CUBIC:
    {
        // Gains show in decibels, so gain 2 reads "6.0"; below 1e-9, zero and negative gains
        // included, the logarithm is replaced by the text for minus infinity.
        const double g = NativeOf(kind, c, n);
        if (g >= 1e-9)
            std::snprintf(text, size, "%3.1f", 6.0 * std::log2(g));
        else
            std::snprintf(text, size, "-oo");
        break;
    }
    case ParamKind::DB_EXP:
        // The line already holds decibels over 6, so the text needs no trip through the native
        // gain.
        std::snprintf(text, size, "%3.1f", line * 6.0);
        break;
    case ParamKind::DB_DECADE:
        std::snprintf(text, size, "%3.1f", line * 40.0);
        break;
    case ParamKind::SEMITONES:
    case ParamKind::SEMITONES_TUNE:
        std::snprintf(text, size, "%4.2f", line * 12.0);
        break;
    case ParamKind::PAN:
    {
        // The cast truncates toward zero, so everything less than one step from the centre shows
        // as "[c]"; n of 0.25 gives -50 and reads "50 L".
        const int p = static_cast<int>(n * 200.0 - 100.0); // n is 0..1 or a caller's finite value
        if (p == 0)
            std::snprintf(text, size, "[c]");
        else if (p < 0)
            std::snprintf(text, size, "%d L", -p);
        else
            std::snprintf(text, size, "%d R", p);
        break;
    }
    case ParamKind::LINEAR:
    {
        const double d = line * c.scale;
        if (d < THOUSAND)
            std::snprintf(text, size, "%5.1f", d);
        else
            std::snprintf(text, size, "%5.1fk", d * 0.001);
        break;
    }
    case ParamKind::BIPOLAR_CUBIC:
        std::snprintf(text, size, "%3.1f", NativeOf(kind, c, n) * c.scale);
        break;
    case ParamKind::LOGARITHMIC:
    {
        const double x = NativeOf(kind, c, n);
        if (x >= THOUSAND)
            std::snprintf(text, size, "%5.1fk", x * 0.001);
        else if (x < 1.0)
            std::snprintf(text, size, "%5.2f", x);
        else
            std::snprintf(text, size, "%5.1f", x);
        break;
    }
    case ParamKind::SPEED:
        std::snprintf(text, size, "%5.2f", NativeOf(kind, c, n));
        break;
    default: // no curve: the buffer stays as it was
        break;
    }
}

} // namespace

float ConvertParameterValue(int32_t tag, ParamForm from, ParamForm to, float value, char* text,
                            size_t textSize) noexcept
{
    EngineParamDescriptor d = GetEngineParamDescriptor(tag);
    // Without a label the whole descriptor is swapped for an empty one, so no range or kind from
    // it takes part in the conversion.
    if (d.label == nullptr)
        d = EngineParamDescriptor{}; // kind 0, range 0..0
    const Curve c = CurveOf(d);

    double n = value;
    if (from != ParamForm::NORMALISED)
        n = Normalise(d.kind, c, value, from == ParamForm::DISPLAY);

    if (to == ParamForm::NORMALISED)
        return static_cast<float>(n);
    if (to == ParamForm::NATIVE)
        return static_cast<float>(NativeOf(d.kind, c, n));

    // Only the display form gets here. Its result is the text, the return value is 0 either way,
    // and without a buffer nothing is written. The pan limit of 1e6 becomes at most about 200
    // million in WriteText, which fits a 32-bit int.
    if (text != nullptr && textSize > 0)
    {
        // A normalised source is used unclamped; keep the pan text's integer
        // conversion defined for any input.
        if (d.kind == ParamKind::PAN && !(std::fabs(n) < 1e6))
            n = n > 0.0 ? 1e6 : -1e6;
        WriteText(d.kind, c, n, text, textSize);
    }
    return 0.0f;
}

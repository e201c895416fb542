#pragma once

// The shared curves and fast approximations of the filters, equalisers,
// modulators and playback modes.
//
// Coefficient routines run at control rate on the audio thread, so they
// replace the library's transcendental functions by truncated series:
// PolyExp (eight terms of the exponential series, terms in FAST_EXP),
// PolySin and PolyCos (four terms each). Each returns its value at 0
// exactly for arguments within 0.0001 of 0 and follows its function closely
// near 0 (PolyExp to 1e-5 relative for |x| <= 1); further out the
// truncated series is itself the curve the callers are built on (the cutoff
// curve runs PolyExp up to 6.15, where it lies 17 % below e^x, and its
// normaliser is taken from the series). Each is a template so the
// single-precision filters and the double-precision equaliser design share
// one definition.
//
// CutoffToFraction is the cutoff curve of every one-, two- and multi-pole
// filter: a setting of 0..1 maps on an exponential curve to a fraction of
// the Nyquist frequency, scaled by the rate factor so that a setting gives
// the same frequency in hertz at every sample rate.

#include "engine/base/Clamp01.h"

#include <cstdint>

// The coefficient record of the fast exponential: 1/2! .. 1/8!, ln 2 and
// 2 ln 2, each rounded to float.
struct FastExp
{
    float values[9];
};

inline constexpr FastExp FAST_EXP = {{0.5f, 0.16666667f, 0.041666668f, 0.008333334f, 0.0013888889f,
                                      0.0001984127f, 2.4801588e-05f, 0.6931472f, 1.3862944f}};

// Arguments closer to 0 than this give the series' value at 0 exactly.
inline constexpr double POLY_ZERO_BAND = 0.0001;

// 1 + x + x^2/2! + ... + x^8/8!.
template <typename T> constexpr T PolyExp(T x) noexcept
{
    if (x > T(-POLY_ZERO_BAND) && x < T(POLY_ZERO_BAND))
        return T(1);
    const float* c = FAST_EXP.values;
    T sum = T(c[6]);
    for (int k = 5; k >= 0; --k)
        sum = T(c[k]) + x * sum;
    return T(1) + x * (T(1) + x * sum);
}

// x - x^3/6 + x^5/120 - x^7/5040.
template <typename T> constexpr T PolySin(T x) noexcept
{
    if (x > T(-POLY_ZERO_BAND) && x < T(POLY_ZERO_BAND))
        return T(0);
    const T x2 = x * x;
    return x * (T(1) + x2 * (T(-0.16666667f) + x2 * (T(0.008333334f) + x2 * T(-0.0001984127f))));
}

// 1 - x^2/2 + x^4/24 - x^6/720.
template <typename T> constexpr T PolyCos(T x) noexcept
{
    if (x > T(-POLY_ZERO_BAND) && x < T(POLY_ZERO_BAND))
        return T(1);
    const T x2 = x * x;
    return T(1) + x2 * (T(-0.5f) + x2 * (T(0.041666668f) + x2 * T(-0.0013888889f)));
}

// 1 / (PolyExp (6.15) - 1): normalises the cutoff curve to 0..1.
inline constexpr float CUTOFF_CURVE_NORM = 0.0025728315955780086f;
// Exponent of the cutoff curve at a setting of 1.
inline constexpr float CUTOFF_CURVE_EXPONENT = 6.15f;
// Lowest point of the cutoff curve, as a fraction of Nyquist before the rate factor.
inline constexpr float CUTOFF_CURVE_FLOOR = 0.002f;

// (44100 / rate) * 0.998003991921352: the factor that gives a cutoff setting
// the same frequency in hertz at every sample rate (at 44.1 kHz a setting of
// 1 lands exactly on Nyquist).
float RateFactorFor(float sampleRateHz) noexcept;

// The cutoff setting p (clamped to 0..1) as a fraction of the Nyquist
// frequency: (curve(p) + 0.002) * rateFactor, clamped to 0..1.
float CutoffToFraction(float p, float rateFactor) noexcept;

// pi / 2 as the coefficient routines use it.
inline constexpr float HALF_PI = 1.5707963267948966f;
// Section-angle scales of the bilinear frequency transformations: the
// low-pass and the high-pass warp take the section angle a = scale * theta.
inline constexpr float LOWPASS_WARP_SCALE = 0.9987809049669f;
inline constexpr float HIGHPASS_WARP_SCALE = 0.99713317384107f;

// The warp value of the low-pass transformation for section angle a:
// PolySin (0.5 - a) / PolySin (0.5 + a).
inline float LowpassWarp(float a) noexcept
{
    return PolySin(0.5f - a) / PolySin(0.5f + a);
}

// The warp value of the high-pass transformation for section angle a:
// -PolyCos (0.5 + a) / PolyCos (a - 0.5).
inline float HighpassWarp(float a) noexcept
{
    return -PolyCos(0.5f + a) / PolyCos(a - 0.5f);
}

// The centre-frequency range of the equaliser bands, as fractions of the
// sample rate: 20 Hz up to 20 kHz (at most 0.49).
struct EqFrequencyLimits
{
    float low = 0.0f;
    float high = 0.0f;
    float span = 0.0f; // high - low
};

EqFrequencyLimits ComputeEqFrequencyLimits(float sampleRateHz) noexcept;

// Shared curve constants of the modulators and the character filters:
// the span of the modulators' logarithmic rate scale (normalised rate =
// (ln(8 r) + 2.74) / 10.695), the start level of an exponential envelope
// stage and its ratio to the 0.075 it runs down to, the resonance slope of
// the versatile filter and that slope scaled by 10/3, and the sweep span of
// the phaser filter.
inline constexpr float RATE_CURVE_SPAN = 10.695f;
inline constexpr double DECAY_START_LEVEL = 1.075;
inline constexpr double DECAY_START_RATIO = 1.075 * 13.333333333333334;
inline constexpr float RESONANCE_SLOPE = 1.3f;
inline constexpr float RESONANCE_SLOPE_SCALED = 1.3f * 3.3333333f;
inline constexpr double PHASER_SWEEP_SPAN = 0.33;

/*
 * Turns a sample rate into the factors and limits that keep filter settings at the same
 * frequencies in hertz.
 */
#include "engine/dsp/FilterCurves.h"

float RateFactorFor(float sampleRateHz) noexcept
{
    return static_cast<float>((44100.0 / static_cast<double>(sampleRateHz)) * 0.998003991921352);
}

float CutoffToFraction(float p, float rateFactor) noexcept
{
    const float u = Clamp01(p);
    const float e = PolyExp(CUTOFF_CURVE_EXPONENT * u);
    const float w = Clamp01((e - 1.0f) * CUTOFF_CURVE_NORM);
    return Clamp01((w + CUTOFF_CURVE_FLOOR) * rateFactor);
}

EqFrequencyLimits ComputeEqFrequencyLimits(float sampleRateHz) noexcept
{
    EqFrequencyLimits limits;
    limits.low = 20.0f / sampleRateHz;
    limits.high = 20000.0f / sampleRateHz;
    // At 32 kHz, 20000 / 32000 = 0.625 would lie above Nyquist, so high becomes 0.49.
    if (limits.high > 0.49f)
        limits.high = 0.49f;
    limits.span = limits.high - limits.low;
    return limits;
}

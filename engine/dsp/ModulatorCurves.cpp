/*
 * Converts rates and times into the normalised values and integer steps that modulators run on,
 * and normalised rates back to Hz. A segment's length goes from SamplesOfMs to SegmentStep;
 * SegmentSamplesLeft and StepEndingAfter work from a phase already under way.
 */
#include "engine/dsp/ModulatorCurves.h"

#include <cmath>

float NormalizedRateOf(float hz) noexcept
{
    // u = 4 (ln(8 r) + 2.74) / K - 2, limited to -2..2, mapped to 0..1.
    float u = 4.0f * (std::log(8.0f * hz) + RATE_CURVE_OFFSET) / RATE_CURVE_SPAN - 2.0f;
    // The negated test also catches a NaN, as from a negative rate, and sends it to the bottom of
    // the scale.
    if (!(u > -2.0f))
        u = -2.0f;
    else if (u >= 2.0f)
        u = 2.0f;
    return (u + 2.0f) * 0.25f;
}

float RateFromNormalized(float t) noexcept
{
    float x = t * 4.0f - 2.0f;
    if (!(x > -2.0f))
        x = -2.0f;
    else if (x >= 2.0f)
        x = 2.0f;
    const float a = (2.0f + x) * 0.25f * RATE_CURVE_SPAN - RATE_CURVE_OFFSET;
    return 0.125f * PolyExp(a);
}

uint32_t SamplesOfMs(float ms, float sampleRate) noexcept
{
    const float samples = ms * 0.001f * sampleRate;
    if (!(samples >= 1.0f))
        return 0;
    // The largest float below 2^32; converting anything above it to uint32_t would be undefined.
    if (samples >= 4294967040.0f)
        return 0xFFFFFF00u;
    return static_cast<uint32_t>(samples);
}

uint32_t SegmentStep(uint32_t samples) noexcept
{
    if (samples == 0)
        return SEGMENT_PHASE_END;
    // Truncation can add a sample: 3 samples give 715827882, and three such steps stop 2 short of
    // 2^31, so a fourth is needed.
    return static_cast<uint32_t>(2147483648.0 / static_cast<double>(static_cast<float>(samples)));
}

uint32_t SegmentSamplesLeft(uint32_t phase, uint32_t step) noexcept
{
    if (step == 0)
        return UINT32_MAX;
    const uint32_t rest = phase < SEGMENT_PHASE_END ? SEGMENT_PHASE_END - phase : 1u;
    // Rounds up; with steps up to 2^31 the sum before the division still fits 32 bits.
    return (rest + step - 1) / step;
}

uint32_t StepEndingAfter(uint32_t phase, uint32_t samples) noexcept
{
    if (samples == 0)
        samples = 1;
    const uint32_t rest = phase < SEGMENT_PHASE_END ? SEGMENT_PHASE_END - phase : 1u;
    return (rest + samples - 1) / samples;
}

uint32_t OscillatorStep(double hz, double sampleRate, double scale, uint32_t maxStep) noexcept
{
    const double step = hz / sampleRate * scale;
    if (!(step >= 1.0))
        return 1;
    if (step >= static_cast<double>(maxStep))
        return maxStep;
    return static_cast<uint32_t>(step);
}

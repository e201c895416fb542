#pragma once

// The curves and counters the modulators share.
//
// Rate scale. LFO and step rates live on a logarithmic 0..1 scale:
// normalised = clamp((ln(8 r) + 2.74) / 10.695, 0, 1), so 0.02 Hz maps to
// 0.0849 and 210 Hz to 0.9506. The way back runs at control rate through
// the eight-term exponential series (PolyExp), which falls short of e^x at
// the top of the scale: a normalised rate of 1 comes back as about 213 Hz.
//
// Segment counter. Envelope segments are timed by a 31-bit phase that grows
// by a per-segment step each sample; the segment ends when the phase
// reaches 2^31. A segment of n samples gets the step trunc(2^31 / n), or
// exactly 2^31 (one sample) for n = 0, and so lasts ceil(2^31 / step)
// samples.
//
// Pow2Series is the six-term series of 2^x that the pitch paths share: the
// exponential block routine of the modulators, the constant pitch factor of
// a controller modulator and the note-time pitch modulation of a voice.

#include "engine/dsp/FilterCurves.h"

#include <cstdint>

// Lowest and highest LFO and step-modulator rate of the settings, Hz.
inline constexpr float MIN_MODULATOR_RATE = 0.02f;
inline constexpr float MAX_MODULATOR_RATE = 210.0f;
// The range an oscillator runs in: the rate rule under modulation reaches
// from about 0.01 Hz to about 213 Hz, so the oscillators take a little
// more than the settings' range.
inline constexpr float MIN_OSCILLATOR_RATE = 0.005f;
inline constexpr float MAX_OSCILLATOR_RATE = 220.0f;
// Offset of the rate scale: normalised = (ln(8 r) + RATE_CURVE_OFFSET) / RATE_CURVE_SPAN.
inline constexpr float RATE_CURVE_OFFSET = 2.74f;
// One full segment of the envelope phase counter.
inline constexpr uint32_t SEGMENT_PHASE_END = 0x80000000u;
// Values of |x| below this give Pow2Series' value at 0 exactly.
inline constexpr double POW2_SERIES_ZERO_BAND = 1e-5;

// 1 + y + y^2/2! + ... + y^6/6! with y = octaves x ln 2, the terms taken from
// FAST_EXP; exactly 1 when |y| < 1e-5.
template <typename T> constexpr T Pow2Series(T octaves) noexcept
{
    const float* c = FAST_EXP.values;
    const T y = octaves * T(c[7]);
    if (y > T(-POW2_SERIES_ZERO_BAND) && y < T(POW2_SERIES_ZERO_BAND))
        return T(1);
    return T(1) + y * (T(1) + y * (T(c[0]) + y * (T(c[1]) + y * (T(c[2]) + y * (T(c[3]) + y * T(c[4]))))));
}

// A rate in Hz limited to MIN_MODULATOR_RATE..MAX_MODULATOR_RATE; anything
// that is not a number counts as the lowest rate.
inline float ClampModulatorRate(float hz) noexcept
{
    if (!(hz >= MIN_MODULATOR_RATE))
        return MIN_MODULATOR_RATE;
    return hz > MAX_MODULATOR_RATE ? MAX_MODULATOR_RATE : hz;
}

// The normalised rate of a rate in Hz (see the design note).
float NormalizedRateOf(float hz) noexcept;

// A rate in Hz limited to the oscillators' range; anything that is not a
// number counts as the lowest rate.
inline float ClampOscillatorRate(float hz) noexcept
{
    if (!(hz >= MIN_OSCILLATOR_RATE))
        return MIN_OSCILLATOR_RATE;
    return hz > MAX_OSCILLATOR_RATE ? MAX_OSCILLATOR_RATE : hz;
}

// The rate in Hz of a point t of the normalised scale, through PolyExp (t
// limited to 0..1): 0.125 x PolyExp(10.695 t - 2.74).
float RateFromNormalized(float t) noexcept;

// Samples of a time in milliseconds at a rate: trunc(ms x 0.001 x rate),
// formed in single precision; negative and non-number products give 0.
uint32_t SamplesOfMs(float ms, float sampleRate) noexcept;

// The phase step of a segment of n samples (see the design note).
uint32_t SegmentStep(uint32_t samples) noexcept;

// Samples a segment runs from `phase` until its end, for a step (a step of
// 0 never ends: UINT32_MAX).
uint32_t SegmentSamplesLeft(uint32_t phase, uint32_t step) noexcept;

// The step that ends a segment exactly `samples` samples after `phase`
// (samples >= 1).
uint32_t StepEndingAfter(uint32_t phase, uint32_t samples) noexcept;

// An oscillator's phase increment: trunc(hz / sampleRate x scale), limited
// to 1..maxStep (a step of 0 would stop the oscillator and break the
// integer divisions by it).
uint32_t OscillatorStep(double hz, double sampleRate, double scale, uint32_t maxStep) noexcept;

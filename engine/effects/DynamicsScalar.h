#pragma once

// The per-frame steps of the limiter and the compressor models, shared by
// the plain bodies and by the serial parts of the vector bodies
// (DynamicsKernels.h), so the two paths run the same arithmetic.

#include "engine/effects/CompressorEffect.h"
#include "engine/effects/EffectMath.h"
#include "engine/effects/LimiterEffect.h"

#include <cstdint>

namespace dynamicsscalar
{

// ---- Limiter ----

// Instant attack, release towards a lower peak. Returns the envelope value
// of the frame; the stored envelope carries the denormal offset.
inline float LimiterEnvelope(LimiterEffect& fx, float peak) noexcept
{
    const float previous = fx.envelope;
    const float e = peak > previous ? peak : previous + fx.releaseCoefficient * (peak - previous);
    fx.envelope = e + LimiterEffect::STATE_OFFSET;
    return e;
}

// The smoothing low-pass (direct form II) on the held value h, in two
// parts: the recursion, which moves the states on and returns the new
// state value w, and the output from w and the states w1, w2 the frame
// started from (after frame n - 1 the states are w[n - 1] + offset and
// w[n - 2] + offset + offset).
inline float LimiterSmoothState(LimiterEffect& fx, float h) noexcept
{
    const float w1 = fx.smoothW1;
    const float w2 = fx.smoothW2;
    const float w = h + fx.smoothA1 * w1 + fx.smoothA2 * w2;
    fx.smoothW2 = w1 + LimiterEffect::STATE_OFFSET;
    fx.smoothW1 = w + LimiterEffect::STATE_OFFSET;
    return w;
}

inline float LimiterSmoothOutput(const LimiterEffect& fx, float w, float w1, float w2) noexcept
{
    return fx.smoothB0 * w + fx.smoothB1 * w1 + fx.smoothB2 * w2;
}

// Both parts for one frame: the smoothed value of h.
inline float LimiterSmooth(LimiterEffect& fx, float h) noexcept
{
    const float w1 = fx.smoothW1;
    const float w2 = fx.smoothW2;
    return LimiterSmoothOutput(fx, LimiterSmoothState(fx, h), w1, w2);
}

// The soft-knee gain computer.
inline float LimiterGain(float y) noexcept
{
    const float k = y < 2.0f ? y : 2.0f;
    return 1.0f / ((1.0f + y) - k * (1.0f - 0.25f * k));
}

// The display value of a gain: (E + M - 1) * 6.0205302 for g = 2^E * M,
// g floored at 1e-12.
inline float LimiterDisplayDb(float g) noexcept
{
    g = g > 1e-12f ? g : 1e-12f;
    const uint32_t bits = std::bit_cast<uint32_t>(g);
    const auto exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127;
    const float mantissa = std::bit_cast<float>((bits & 0x007FFFFFu) | effectmath::ONE_BITS);
    return (static_cast<float>(exponent) + mantissa - 1.0f) * 6.0205302f;
}

// ---- Look-ahead (pro) compressor ----

// The level in dB above the threshold of a held peak m.
inline float ProLevel(float m, float thresholdDb) noexcept
{
    m = m > LookaheadCompressorState::LEVEL_FLOOR ? m : LookaheadCompressorState::LEVEL_FLOOR;
    return effectmath::FastLog2(m) * effectmath::DB_PER_OCTAVE - thresholdDb;
}

// The soft knee, 12 dB wide: 0 below -6 dB, (level + 6)^2 / 24 up to +6 dB,
// the level above.
inline float ProKnee(float level) noexcept
{
    const float raised = level + 6.0f;
    const float v = (raised > 0.0f ? raised : 0.0f) * 0.166667f;
    const float t = (v < 2.0f ? v : 2.0f) * 0.25f;
    return 6.0f * (v - (t - t * t) * 4.0f);
}

// Release smoothing (a rising value passes at once), then the two-pole
// low-pass; returns the smoothed reduction in dB.
inline float ProSmooth(LookaheadCompressorState& s, float g) noexcept
{
    const float rise = g - s.smoothedOver;
    if (rise <= 0.0f)
        g = s.smoothedOver + rise * s.releaseCoefficient;
    s.smoothedOver = g + LookaheadCompressorState::STATE_OFFSET;
    const double y = s.b0 * g + s.b1 * s.x1 + s.b2 * s.x2 + s.c1 * s.y1 + s.c2 * s.y2;
    s.x2 = s.x1 + LookaheadCompressorState::STATE_OFFSET;
    s.y2 = s.y1 + LookaheadCompressorState::STATE_OFFSET;
    s.y1 = y + LookaheadCompressorState::STATE_OFFSET;
    s.x1 = g + LookaheadCompressorState::STATE_OFFSET;
    return static_cast<float>(y);
}

// log2 (10) / 20: decibels to octaves.
inline constexpr float OCTAVES_PER_DB = 0.166096f;

// The linear gain of a smoothed reduction y.
inline float ProGain(float y, float slope, float makeupDb) noexcept
{
    return effectmath::FastPow2((y * slope + makeupDb) * OCTAVES_PER_DB);
}

// ---- Classic compressor ----

struct ClassicCoefficients
{
    double attack = 0.0;
    double release = 0.0;
    double depthGainMinusOne = 0.0;
    float threshold = 0.0f;

    static ClassicCoefficients Of(const CompressorEffect& fx) noexcept
    {
        return {fx.attackFactor, fx.releaseFactor, static_cast<double>(fx.depthGain) - 1.0, fx.threshold};
    }
};

// (1 + b) / 0.985 - 1 is (1 + b) times this, minus 1.
inline constexpr double TRIGGER_RESTART = 1.015228426395939;

// One sample of one channel: updates the trigger and the depth, given
// whether the detector sample lies above the threshold, and returns the gain.
inline double ClassicStepAbove(double& trigger, double& depth, bool above,
                               const ClassicCoefficients& k) noexcept
{
    double t = trigger;
    if (above && t < 0.985)
        t = 1.0;
    else
        t = t * k.release;
    const double e = t;
    double b = depth;
    if (b < e)
        b = 1.0 - k.attack * (1.0 - b);
    if (b >= e)
        b = e;
    depth = b;
    if (e < 0.97 && (1.0 + b) / (1.0 + e) < 0.985)
        t = (1.0 + b) * TRIGGER_RESTART - 1.0;
    trigger = t;
    return 1.0 + k.depthGainMinusOne * b;
}

// The same from the detector sample (its magnitude against the threshold,
// in single precision).
inline double ClassicStep(double& trigger, double& depth, float detector,
                          const ClassicCoefficients& k) noexcept
{
    return ClassicStepAbove(trigger, depth, effectmath::Magnitude(detector) > k.threshold, k);
}

// ---- Enhanced compressor ----

inline constexpr int32_t EXCESS_SEGMENTS = 8;
// Upper ends of the curve's segments but the last; a breakpoint belongs to
// the lower segment.
inline constexpr float EXCESS_BREAKS[EXCESS_SEGMENTS - 1] = {0.5f,   1.207f, 2.207f, 3.621f,
                                                             5.621f, 8.449f, 12.449f};
inline constexpr float EXCESS_SLOPES[EXCESS_SEGMENTS] = {0.46f, 0.381895f, 0.34f,  0.29703f,
                                                         0.26f, 0.23338f,  0.215f, 0.198195f};
inline constexpr float EXCESS_OFFSETS[EXCESS_SEGMENTS] = {0.0f,     0.0390524f, 0.08962f,  0.184456f,
                                                          0.31854f, 0.468168f,  0.623465f, 0.832671f};

// The piecewise-linear excess curve, found by a tree of at most three
// comparisons.
inline float ExcessCurve(float v) noexcept
{
    int32_t segment;
    if (v <= EXCESS_BREAKS[3])
    {
        if (v <= EXCESS_BREAKS[1])
            segment = v <= EXCESS_BREAKS[0] ? 0 : 1;
        else
            segment = v <= EXCESS_BREAKS[2] ? 2 : 3;
    }
    else if (v <= EXCESS_BREAKS[5])
        segment = v <= EXCESS_BREAKS[4] ? 4 : 5;
    else
        segment = v <= EXCESS_BREAKS[6] ? 6 : 7;
    return EXCESS_SLOPES[segment] * v + EXCESS_OFFSETS[segment];
}

// The curve's value for a detector sample: 0 at or below the threshold.
inline float EnhancedExcess(float detector, float threshold, float scale) noexcept
{
    const float over = effectmath::Magnitude(detector) - threshold;
    return over < 0.0f ? 0.0f : ExcessCurve(over * scale);
}

// The two smoothing stages and the decaying hold of one channel; returns
// the held value that divides the signal.
inline float EnhancedHold(float& stage1, float& stage2, float& held, float y, float k, float decay) noexcept
{
    stage1 = stage1 + k * (y - (1.8f * stage1 + stage2));
    stage2 = stage2 + k * stage1 + 1e-12f;
    const float decayed = held * decay;
    held = stage2 < decayed ? decayed : stage2;
    return held;
}

} // namespace dynamicsscalar

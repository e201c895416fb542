#pragma once

// The last gains of a mono voice that plays on a stereo pair, in one pass:
// its volume modulation, its fixed gain (group volume, voice volume, fade
// level) and the pan's two balance gains. The voice head would otherwise
// multiply the channel by each in turn, copy it and scale the two copies;
// the pass forms the same products in the same order:
//   t = x[i] * g[i] (no gains: t = x[i]),  t = t * gain,
//   left[i] = t * leftGain,  right[i] = t * rightGain,
// so every path gives the bits of the step-by-step way. The per-frame gains
// g (VoiceGainCurve) are a buffer, or a volume modulator's signal mapped
// as its apply routine maps it, g[i] = s[i] * scale + offset (the product
// rounded, then the sum): the pass then forms the gains the routine would
// have written, and no pass writes them to memory first. `left` may be `x`;
// `right` must not overlap `x` or `left`. Null `left` and `right`: the pass
// does not write the pair (nothing reads it after the pass). Any render
// thread.
//
// monoToPairPanned is the same pass for a pan that moves per frame: frame i
// sits at p = pan + panOffsets[i] and takes the balance law of
// ApplyPanCurveGain (MixKernels.h), leftGain = 1 - Clamp01(p) and
// rightGain = Clamp01(1 + p), as the separate pan step would.
//
// What the pass mixes the two sides into (VoiceDryMix), as the routing's
// mix and the sends would afterwards from the written pair:
//   - the voice's outputs: out[i] = out[i] + side[i] * level (at level 1
//     that equals out[i] + side[i] bit for bit);
//   - sends at resting levels, each taking both sides: for send s,
//     y = side[i] * gain_s, y = y * modulation_s[i] (when given),
//     destination_s,side[i] = destination_s,side[i] + y (SendMixKernels.h).
//     A send whose level modulation rests takes it as one factor f_s
//     (sendFactors) instead of a buffer: y = y * f_s, the product a buffer
//     of f_s throughout would give (none for f_s = 1, where y * 1 = y).
// The outputs and send inputs may lie anywhere but must not overlap one
// another or the other buffers.
//
// The vector table runs eight frames a step with AVX where the processor
// has it (chosen once), else four with SSE2; both give the plain path's
// bits.

#include "engine/base/Clamp01.h"
#include "engine/base/SendMixKernels.h"

#include <cstdint>

// The per-frame gains of the pass: none (null values), values[i], or, when
// mapped, values[i] * scale + offset, rounded as the modulator's apply
// routine rounds it (ModulatorKernels.h: the product, then the sum; at a
// scale of 1 the product is the value itself, exactly, so the vector paths
// form only the sum).
struct VoiceGainCurve
{
    const float* values = nullptr;
    float scale = 1.0f;
    float offset = 0.0f;
    bool mapped = false;

    VoiceGainCurve() = default;
    // A buffer of gains (null: none).
    VoiceGainCurve(const float* gains) noexcept : values(gains) {} // NOLINT(google-explicit-constructor)
    static VoiceGainCurve Mapped(const float* signal, float scale, float offset) noexcept
    {
        VoiceGainCurve curve(signal);
        curve.scale = scale;
        curve.offset = offset;
        curve.mapped = true;
        return curve;
    }
};

struct VoiceDryMix
{
    float* left = nullptr; // outputs; null: the pass mixes no output
    float* right = nullptr;
    float leftLevel = 1.0f;
    float rightLevel = 1.0f;
    // Sends fed from both sides (both destinations set), in this order.
    const SendFeed* sends = nullptr;
    int32_t sendCount = 0;
    // Per send: the resting factor of a send without a modulation buffer
    // (1: none); null: no send has one.
    const float* sendFactors = nullptr;
};

struct VoiceGainKernels
{
    void (*monoToPair)(const float* x, VoiceGainCurve gains, float gain, float leftGain, float rightGain,
                       float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept;
    void (*monoToPairPanned)(const float* x, VoiceGainCurve gains, float gain, const float* panOffsets,
                             float pan, float* left, float* right, const VoiceDryMix* dry,
                             int32_t count) noexcept;
};

extern const VoiceGainKernels voiceGainPlainKernels;
// Four frames a step (SSE2); the plain body where the processor lacks it.
extern const VoiceGainKernels voiceGainSse2Kernels;
// Eight frames a step (AVX); null members when the build has no AVX body.
extern const VoiceGainKernels voiceGainAvxKernels;
// The widest of the two this processor runs, chosen once.
extern const VoiceGainKernels& voiceGainVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const VoiceGainKernels& VoiceGainKernelTable() noexcept;

namespace voicegainscalar
{
inline float GainAt(const VoiceGainCurve& gains, int32_t i) noexcept
{
    if (!gains.mapped)
        return gains.values[i];
    const float product = gains.values[i] * gains.scale;
    return product + gains.offset;
}

inline void MixOut(const VoiceDryMix* dry, float l, float r, int32_t i) noexcept
{
    if (dry == nullptr)
        return;
    if (dry->left != nullptr)
    {
        const float toLeft = l * dry->leftLevel;
        const float toRight = r * dry->rightLevel;
        dry->left[i] = dry->left[i] + toLeft;
        dry->right[i] = dry->right[i] + toRight;
    }
    for (int32_t s = 0; s < dry->sendCount; ++s)
    {
        const SendFeed& feed = dry->sends[s];
        float yl = l * feed.gain;
        float yr = r * feed.gain;
        if (feed.modulation != nullptr)
        {
            yl = yl * feed.modulation[i];
            yr = yr * feed.modulation[i];
        }
        else if (dry->sendFactors != nullptr && dry->sendFactors[s] != 1.0f)
        {
            yl = yl * dry->sendFactors[s];
            yr = yr * dry->sendFactors[s];
        }
        feed.destinations[0][i] = feed.destinations[0][i] + yl;
        feed.destinations[1][i] = feed.destinations[1][i] + yr;
    }
}

inline void StorePair(float* left, float* right, float l, float r, int32_t i) noexcept
{
    if (left == nullptr)
        return;
    left[i] = l;
    right[i] = r;
}

inline void MonoToPair(const float* x, const VoiceGainCurve& gains, float gain, float leftGain,
                       float rightGain, float* left, float* right, const VoiceDryMix* dry, int32_t begin,
                       int32_t end) noexcept
{
    for (int32_t i = begin; i < end; ++i)
    {
        float t = gains.values != nullptr ? x[i] * GainAt(gains, i) : x[i];
        t = t * gain;
        const float l = t * leftGain;
        const float r = t * rightGain;
        StorePair(left, right, l, r, i);
        MixOut(dry, l, r, i);
    }
}

inline void MonoToPairPanned(const float* x, const VoiceGainCurve& gains, float gain, const float* panOffsets,
                             float pan, float* left, float* right, const VoiceDryMix* dry, int32_t begin,
                             int32_t end) noexcept
{
    for (int32_t i = begin; i < end; ++i)
    {
        float t = gains.values != nullptr ? x[i] * GainAt(gains, i) : x[i];
        t = t * gain;
        const float p = pan + panOffsets[i];
        const float shifted = 1.0f + p;
        const float l = t * (1.0f - Clamp01(p));
        const float r = t * Clamp01(shifted);
        StorePair(left, right, l, r, i);
        MixOut(dry, l, r, i);
    }
}
} // namespace voicegainscalar

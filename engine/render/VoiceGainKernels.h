#pragma once

// The last gains of a mono voice that plays on a stereo pair, in one pass:
// its volume modulation, its fixed gain (group volume, voice volume, fade
// level) and the pan's two balance gains. The voice head would otherwise
// multiply the channel by each in turn, copy it and scale the two copies;
// the pass forms the same products in the same order:
//   t = x[i] * gains[i] (no gains: t = x[i]),  t = t * gain,
//   left[i] = t * leftGain,  right[i] = t * rightGain,
// so both paths give the bits of the step-by-step way. `left` may be `x`;
// `right` must not overlap `x` or `left`. Any render thread.
//
// monoToPairPanned is the same pass for a pan that moves per frame: frame i
// sits at p = pan + panOffsets[i] and takes the balance law of
// ApplyPanCurveGain (MixKernels.h), leftGain = 1 - Clamp01(p) and
// rightGain = Clamp01(1 + p), as the separate pan step would.
//
// With a dry mix the pass also adds the two sides into the voice's outputs
// as the routing's mix would afterwards: out[i] = out[i] + side[i] * level
// (at level 1 that equals out[i] + side[i] bit for bit). The outputs may
// lie anywhere but must not overlap the other buffers.

#include "engine/base/Clamp01.h"

#include <cstdint>

struct VoiceDryMix
{
    float* left = nullptr;
    float* right = nullptr;
    float leftLevel = 1.0f;
    float rightLevel = 1.0f;
};

struct VoiceGainKernels
{
    void (*monoToPair)(const float* x, const float* gains, float gain, float leftGain, float rightGain,
                       float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept;
    void (*monoToPairPanned)(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                             float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept;
};

extern const VoiceGainKernels voiceGainPlainKernels;
extern const VoiceGainKernels voiceGainVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const VoiceGainKernels& VoiceGainKernelTable() noexcept;

namespace voicegainscalar
{
inline void MixDry(const VoiceDryMix* dry, float l, float r, int32_t i) noexcept
{
    if (dry == nullptr)
        return;
    const float toLeft = l * dry->leftLevel;
    const float toRight = r * dry->rightLevel;
    dry->left[i] = dry->left[i] + toLeft;
    dry->right[i] = dry->right[i] + toRight;
}

inline void MonoToPair(const float* x, const float* gains, float gain, float leftGain, float rightGain,
                       float* left, float* right, const VoiceDryMix* dry, int32_t begin, int32_t end) noexcept
{
    for (int32_t i = begin; i < end; ++i)
    {
        float t = gains != nullptr ? x[i] * gains[i] : x[i];
        t = t * gain;
        const float l = t * leftGain;
        const float r = t * rightGain;
        left[i] = l;
        right[i] = r;
        MixDry(dry, l, r, i);
    }
}

inline void MonoToPairPanned(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                             float* left, float* right, const VoiceDryMix* dry, int32_t begin, int32_t end) noexcept
{
    for (int32_t i = begin; i < end; ++i)
    {
        float t = gains != nullptr ? x[i] * gains[i] : x[i];
        t = t * gain;
        const float p = pan + panOffsets[i];
        const float shifted = 1.0f + p;
        const float l = t * (1.0f - Clamp01(p));
        const float r = t * Clamp01(shifted);
        left[i] = l;
        right[i] = r;
        MixDry(dry, l, r, i);
    }
}
} // namespace voicegainscalar

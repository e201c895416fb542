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

#include "engine/base/Clamp01.h"

#include <cstdint>

struct VoiceGainKernels
{
    void (*monoToPair)(const float* x, const float* gains, float gain, float leftGain, float rightGain,
                       float* left, float* right, int32_t count) noexcept;
    void (*monoToPairPanned)(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                             float* left, float* right, int32_t count) noexcept;
};

extern const VoiceGainKernels voiceGainPlainKernels;
extern const VoiceGainKernels voiceGainVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const VoiceGainKernels& VoiceGainKernelTable() noexcept;

namespace voicegainscalar
{
inline void MonoToPair(const float* x, const float* gains, float gain, float leftGain, float rightGain,
                       float* left, float* right, int32_t begin, int32_t end) noexcept
{
    for (int32_t i = begin; i < end; ++i)
    {
        float t = gains != nullptr ? x[i] * gains[i] : x[i];
        t = t * gain;
        left[i] = t * leftGain;
        right[i] = t * rightGain;
    }
}

inline void MonoToPairPanned(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                             float* left, float* right, int32_t begin, int32_t end) noexcept
{
    for (int32_t i = begin; i < end; ++i)
    {
        float t = gains != nullptr ? x[i] * gains[i] : x[i];
        t = t * gain;
        const float p = pan + panOffsets[i];
        const float shifted = 1.0f + p;
        left[i] = t * (1.0f - Clamp01(p));
        right[i] = t * Clamp01(shifted);
    }
}
} // namespace voicegainscalar

#pragma once

// The scalar reference of the panner's pair gain (PannerKernels.h): the
// plain path, and the remainder loops of the vector path.

#include "engine/base/MixKernelsScalar.h"
#include "engine/effects/PannerKernels.h"

namespace pannerscalar
{

// One step of the pair gain's glide.
inline float NextPairGain(float gain, float target) noexcept
{
    const float step = (target - gain) * PANNER_GAIN_STEP;
    return gain + step;
}

// Frames [begin, end) with the glide after every frame; the gain after them.
QUAVERLY_SCALAR_FN inline float ApplyPairGain(float* out, const float* x, float gain, float target,
                                              int32_t begin, int32_t end, bool replace) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
    {
        const float product = x[i] * gain;
        out[i] = replace ? product : out[i] + product;
        gain = NextPairGain(gain, target);
    }
    return gain;
}

} // namespace pannerscalar

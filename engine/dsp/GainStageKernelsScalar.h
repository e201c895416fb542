#pragma once

// The scalar reference of the gain stages (GainStageKernels.h): the plain
// path, and the remainder loops of the vector path.

#include "engine/base/MixKernelsScalar.h"
#include "engine/dsp/GainStageKernels.h"

namespace gainscalar
{

// Frames [begin, end) with a constant gain.
QUAVERLY_SCALAR_FN inline void ApplyGain(float* dst, const float* src, float gain, int32_t begin, int32_t end,
                                         bool replace) noexcept
{
    if (replace)
    {
        QUAVERLY_SCALAR_LOOP
        for (int32_t i = begin; i < end; ++i)
            dst[i] = src[i] * gain;
    }
    else
    {
        QUAVERLY_SCALAR_LOOP
        for (int32_t i = begin; i < end; ++i)
            dst[i] = dst[i] + src[i] * gain;
    }
}

// Frames [begin, end) with the ramp recursion; returns the gain after them.
QUAVERLY_SCALAR_FN inline float ApplyGainRamp(float* dst, const float* src, float gain, float target,
                                              int32_t begin, int32_t end, bool replace) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
    {
        float product = src[i] * gain;
        dst[i] = replace ? product : dst[i] + product;
        gain = gain + (target - gain) * GAIN_RAMP_FRACTION;
    }
    return gain;
}

} // namespace gainscalar

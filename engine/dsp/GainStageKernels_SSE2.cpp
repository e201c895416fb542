// Four-wide vector path of the gain stages (SSE2, part of every x86-64
// processor). Frames past the last group of four go through the scalar
// reference.
#include "engine/dsp/GainStageKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/GainStageKernelsScalar.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{

inline __m128 Combine(float* dst, int32_t i, __m128 product, bool replace) noexcept
{
    return replace ? product : _mm_add_ps(_mm_loadu_ps(dst + i), product);
}

void VectorApplyGain(float* dst, const float* src, float gain, int32_t count, bool replace) noexcept
{
    const int32_t groups = count > 0 ? count & ~3 : 0;
    const __m128 g = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 8 <= groups; i += 8)
    {
        __m128 a = Combine(dst, i, _mm_mul_ps(_mm_loadu_ps(src + i), g), replace);
        __m128 b = Combine(dst, i + 4, _mm_mul_ps(_mm_loadu_ps(src + i + 4), g), replace);
        _mm_storeu_ps(dst + i, a);
        _mm_storeu_ps(dst + i + 4, b);
    }
    for (; i < groups; i += 4)
        _mm_storeu_ps(dst + i, Combine(dst, i, _mm_mul_ps(_mm_loadu_ps(src + i), g), replace));
    gainscalar::ApplyGain(dst, src, gain, groups, count, replace);
}

// The ramp in closed form: frame i gets target + d * r^i with d = gain -
// target and r = 1 - 1/5400. Four lanes hold r^0..r^3 times the distance
// and move on by r^4 each group, so no lane waits for another.
float VectorApplyGainRamp(float* dst, const float* src, float gain, float target, int32_t count,
                          bool replace) noexcept
{
    const int32_t groups = count > 0 ? count & ~3 : 0;
    if (groups > 0)
    {
        const double r = 1.0 - static_cast<double>(GAIN_RAMP_FRACTION);
        const __m128 powers = _mm_setr_ps(1.0f, static_cast<float>(r), static_cast<float>(r * r),
                                          static_cast<float>(r * r * r));
        const __m128 step = _mm_set1_ps(static_cast<float>(r * r * r * r));
        const __m128 t = _mm_set1_ps(target);
        __m128 distance = _mm_mul_ps(_mm_set1_ps(gain - target), powers);
        for (int32_t i = 0; i < groups; i += 4)
        {
            __m128 gains = _mm_add_ps(t, distance);
            _mm_storeu_ps(dst + i, Combine(dst, i, _mm_mul_ps(_mm_loadu_ps(src + i), gains), replace));
            distance = _mm_mul_ps(distance, step);
        }
        gain = target + _mm_cvtss_f32(distance);
    }
    return gainscalar::ApplyGainRamp(dst, src, gain, target, groups, count, replace);
}

} // namespace

const GainStageKernels gainStageVectorKernels = {&VectorApplyGain, &VectorApplyGainRamp};

namespace
{
// The AVX constant gain stage where the processor offers AVX, chosen once.
GainStageApplyGain ChooseApplyGain() noexcept
{
    return gainStageApplyGainAvx != nullptr && CpuOffersAvx() ? gainStageApplyGainAvx : &VectorApplyGain;
}
} // namespace

const GainStageKernels gainStageChosenKernels = {ChooseApplyGain(), &VectorApplyGainRamp};

#else

// Processors without the four-wide path use the plain kernels under both names.
const GainStageKernels gainStageVectorKernels = gainStagePlainKernels;
const GainStageKernels gainStageChosenKernels = gainStagePlainKernels;

#endif

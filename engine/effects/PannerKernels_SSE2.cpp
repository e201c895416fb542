// Four-wide vector path of the panner's pair gain (SSE2, part of every
// x86-64 processor). Frames past the last group of four go through the
// scalar reference.
#include "engine/effects/PannerKernels.h"

#include "engine/effects/PannerScalar.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{

inline __m128 Combine(const float* out, int32_t i, __m128 product, bool replace) noexcept
{
    return replace ? product : _mm_add_ps(_mm_loadu_ps(out + i), product);
}

float VectorApplyPairGain(float* out, const float* x, float gain, float target, int32_t count,
                          bool replace) noexcept
{
    const int32_t groups = count > 0 ? count & ~3 : 0;
    if (groups == 0)
        return pannerscalar::ApplyPairGain(out, x, gain, target, 0, count, replace);
    if (pannerscalar::NextPairGain(gain, target) == gain)
    {
        // Settled: every frame of the block gets the same gain.
        const __m128 g = _mm_set1_ps(gain);
        for (int32_t i = 0; i < groups; i += 4)
            _mm_storeu_ps(out + i, Combine(out, i, _mm_mul_ps(_mm_loadu_ps(x + i), g), replace));
        return pannerscalar::ApplyPairGain(out, x, gain, target, groups, count, replace);
    }
    // Moving: frame i gets target + d r^i with d = gain - target and
    // r = 1 - 1/1800; four lanes hold r^0..r^3 times the distance and move
    // on by r^4 each group.
    const double r = 1.0 - static_cast<double>(PANNER_GAIN_STEP);
    const __m128 powers =
        _mm_setr_ps(1.0f, static_cast<float>(r), static_cast<float>(r * r), static_cast<float>(r * r * r));
    const __m128 step = _mm_set1_ps(static_cast<float>(r * r * r * r));
    const __m128 t = _mm_set1_ps(target);
    __m128 distance = _mm_mul_ps(_mm_set1_ps(gain - target), powers);
    for (int32_t i = 0; i < groups; i += 4)
    {
        const __m128 gains = _mm_add_ps(t, distance);
        _mm_storeu_ps(out + i, Combine(out, i, _mm_mul_ps(_mm_loadu_ps(x + i), gains), replace));
        distance = _mm_mul_ps(distance, step);
    }
    gain = target + _mm_cvtss_f32(distance);
    return pannerscalar::ApplyPairGain(out, x, gain, target, groups, count, replace);
}

} // namespace

const PannerKernels pannerVectorKernels = {&VectorApplyPairGain};

#else

// Processors without the four-wide path use the plain kernels under both names.
const PannerKernels pannerVectorKernels = pannerPlainKernels;

#endif

// Four frames at a time (SSE2), the products in the scalar order.
#include "engine/render/VoiceGainKernels.h"

#if defined(__SSE2__)
#include "engine/base/Clamp01Sse2.h"

#include <emmintrin.h>

namespace
{

void VectorMonoToPair(const float* x, const float* gains, float gain, float leftGain, float rightGain,
                      float* left, float* right, int32_t count) noexcept
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 l = _mm_set1_ps(leftGain);
    const __m128 r = _mm_set1_ps(rightGain);
    int32_t i = 0;
    if (gains != nullptr)
    {
        for (; i + 4 <= count; i += 4)
        {
            const __m128 t = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(gains + i)), g);
            _mm_storeu_ps(left + i, _mm_mul_ps(t, l));
            _mm_storeu_ps(right + i, _mm_mul_ps(t, r));
        }
    }
    else
    {
        for (; i + 4 <= count; i += 4)
        {
            const __m128 t = _mm_mul_ps(_mm_loadu_ps(x + i), g);
            _mm_storeu_ps(left + i, _mm_mul_ps(t, l));
            _mm_storeu_ps(right + i, _mm_mul_ps(t, r));
        }
    }
    voicegainscalar::MonoToPair(x, gains, gain, leftGain, rightGain, left, right, i, count);
}

template <bool MODULATED>
int32_t MonoToPairPannedLanes(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                              float* left, float* right, int32_t count) noexcept
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 centre = _mm_set1_ps(pan);
    const __m128 one = _mm_set1_ps(1.0f);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128 t = _mm_loadu_ps(x + i);
        if (MODULATED)
            t = _mm_mul_ps(t, _mm_loadu_ps(gains + i));
        t = _mm_mul_ps(t, g);
        const __m128 p = _mm_add_ps(centre, _mm_loadu_ps(panOffsets + i));
        const __m128 l = _mm_sub_ps(one, Clamp01x4(p));
        const __m128 r = Clamp01x4(_mm_add_ps(one, p));
        _mm_storeu_ps(left + i, _mm_mul_ps(t, l));
        _mm_storeu_ps(right + i, _mm_mul_ps(t, r));
    }
    return i;
}

void VectorMonoToPairPanned(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                            float* left, float* right, int32_t count) noexcept
{
    const int32_t done = gains != nullptr
                             ? MonoToPairPannedLanes<true>(x, gains, gain, panOffsets, pan, left, right, count)
                             : MonoToPairPannedLanes<false>(x, gains, gain, panOffsets, pan, left, right, count);
    voicegainscalar::MonoToPairPanned(x, gains, gain, panOffsets, pan, left, right, done, count);
}

} // namespace

const VoiceGainKernels voiceGainVectorKernels = {&VectorMonoToPair, &VectorMonoToPairPanned};

#else

// Processors without the four-wide path use the plain body under both names.
const VoiceGainKernels voiceGainVectorKernels = voiceGainPlainKernels;

#endif

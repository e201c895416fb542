// Four frames at a time (SSE2), the products in the scalar order.
#include "engine/render/VoiceGainKernels.h"

#if defined(__SSE2__)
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

} // namespace

const VoiceGainKernels voiceGainVectorKernels = {&VectorMonoToPair};

#else

// Processors without the four-wide path use the plain body under both names.
const VoiceGainKernels voiceGainVectorKernels = voiceGainPlainKernels;

#endif

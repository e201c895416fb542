// The vector body of the stereo 16-bit conversion (SampleConvertKernels.h).
#include "seq/src/SampleConvertKernels.h"

#if defined(__SSE2__)
#include "seq/src/SampleConvertScalar.h"

#include <emmintrin.h>

namespace
{

// Four samples clamped, scaled and rounded to four 32-bit integers.
__m128i Round4(const float* x)
{
    // maxps answers its second operand when the first is NaN.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(x), _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    const __m128d scale = _mm_set1_pd(32767.0);
    const __m128i low = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtps_pd(clamped), scale));
    const __m128i high = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(clamped, clamped)), scale));
    return _mm_unpacklo_epi64(low, high);
}

void VectorStereo16(const float* left, const float* right, uint8_t* out, uint32_t frames)
{
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        // Within ±32767, so the packing saturates nothing.
        const __m128i l4 = Round4(left + i);
        const __m128i r4 = Round4(right + i);
        const __m128i l = _mm_packs_epi32(l4, l4);
        const __m128i r = _mm_packs_epi32(r4, r4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(l, r));
    }
    uint8_t* rest = out + 4 * i;
    for (; i < frames; ++i)
    {
        rest = sampleconvert::Store16(rest, left[i]);
        rest = sampleconvert::Store16(rest, right[i]);
    }
}

} // namespace

const SampleConvertKernels sampleConvertVectorKernels = {&VectorStereo16};

#else

const SampleConvertKernels sampleConvertVectorKernels = {};

#endif

// The four-wide bodies (SSE2, which every x86-64 processor has) of
// AddAndClearSource, AddPeakAndClearSource and AddScaledAndClearSource: each
// sum is the plain path's one addition (after its one product), and a peak
// is a maximum, which any order of comparisons gives, so the results equal
// the plain path's bit for bit. Unaligned loads and stores: any buffer
// start will do.
#include "engine/dsp/ProcessingModule.h"

#include <cmath>
#include <emmintrin.h>

namespace
{

void Sse2AddAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128 a = _mm_add_ps(_mm_loadu_ps(dst + i), _mm_loadu_ps(src + i));
        const __m128 b = _mm_add_ps(_mm_loadu_ps(dst + i + 4), _mm_loadu_ps(src + i + 4));
        _mm_storeu_ps(dst + i, a);
        _mm_storeu_ps(dst + i + 4, b);
        _mm_storeu_ps(src + i, zero);
        _mm_storeu_ps(src + i + 4, zero);
    }
    for (; i < count; ++i)
    {
        dst[i] = dst[i] + src[i];
        src[i] = 0.0f;
    }
}

float Sse2AddPeakAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = zero;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 s = _mm_loadu_ps(src + i);
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), s));
        _mm_storeu_ps(src + i, zero);
        peaks = _mm_max_ps(_mm_and_ps(s, magnitudeMask), peaks); // a not-a-number lane keeps the old peak
    }
    // The largest of the lanes, none of them a not-a-number: any order of
    // the comparisons gives it.
    peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(1, 0, 3, 2)));
    peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(2, 3, 0, 1)));
    float peak = _mm_cvtss_f32(peaks);
    for (; i < count; ++i)
    {
        const float magnitude = std::fabs(src[i]);
        if (magnitude > peak)
            peak = magnitude;
        dst[i] = dst[i] + src[i];
        src[i] = 0.0f;
    }
    return peak;
}

void Sse2AddScaledAndClearSource(float* dst, float* src, float gain, int32_t count) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 g = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128 a = _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(_mm_loadu_ps(src + i), g));
        const __m128 b = _mm_add_ps(_mm_loadu_ps(dst + i + 4), _mm_mul_ps(_mm_loadu_ps(src + i + 4), g));
        _mm_storeu_ps(dst + i, a);
        _mm_storeu_ps(dst + i + 4, b);
        _mm_storeu_ps(src + i, zero);
        _mm_storeu_ps(src + i + 4, zero);
    }
    for (; i < count; ++i)
    {
        const float product = src[i] * gain;
        dst[i] = dst[i] + product;
        src[i] = 0.0f;
    }
}

} // namespace

const ChannelMergeKernels channelMergeSse2Kernels = {&Sse2AddAndClearSource, &Sse2AddPeakAndClearSource,
                                                     &Sse2AddScaledAndClearSource};

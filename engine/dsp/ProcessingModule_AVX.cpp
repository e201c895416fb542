// The eight-wide bodies (AVX) of AddAndClearSource, AddPeakAndClearSource
// and AddScaledAndClearSource: each sum is the plain path's one addition
// (after its one product), and a peak is a maximum, which any order of
// comparisons gives, so the results equal the plain path's bit for bit; no
// fused multiply-add, as this file is built for AVX alone. Unaligned loads
// and stores: any buffer start will do. Built without AVX, the table's
// members stay null and the vector path keeps the SSE2 bodies.
#include "engine/dsp/ProcessingModule.h"

#if defined(__AVX__)
#include <cmath>
#include <immintrin.h>

namespace
{

void AvxAddAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256 a = _mm256_add_ps(_mm256_loadu_ps(dst + i), _mm256_loadu_ps(src + i));
        const __m256 b = _mm256_add_ps(_mm256_loadu_ps(dst + i + 8), _mm256_loadu_ps(src + i + 8));
        _mm256_storeu_ps(dst + i, a);
        _mm256_storeu_ps(dst + i + 8, b);
        _mm256_storeu_ps(src + i, zero);
        _mm256_storeu_ps(src + i + 8, zero);
    }
    for (; i < count; ++i)
    {
        dst[i] = dst[i] + src[i];
        src[i] = 0.0f;
    }
}

float AvxAddPeakAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 peaks = zero;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 s = _mm256_loadu_ps(src + i);
        _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_loadu_ps(dst + i), s));
        _mm256_storeu_ps(src + i, zero);
        peaks =
            _mm256_max_ps(_mm256_and_ps(s, magnitudeMask), peaks); // a not-a-number lane keeps the old peak
    }
    // The largest of the lanes, none of them a not-a-number: any order of
    // the comparisons gives it.
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(peaks), _mm256_extractf128_ps(peaks, 1));
    half = _mm_max_ps(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_max_ps(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(2, 3, 0, 1)));
    float peak = _mm_cvtss_f32(half);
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

void AvxAddScaledAndClearSource(float* dst, float* src, float gain, int32_t count) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 g = _mm256_set1_ps(gain);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256 a = _mm256_add_ps(_mm256_loadu_ps(dst + i), _mm256_mul_ps(_mm256_loadu_ps(src + i), g));
        const __m256 b =
            _mm256_add_ps(_mm256_loadu_ps(dst + i + 8), _mm256_mul_ps(_mm256_loadu_ps(src + i + 8), g));
        _mm256_storeu_ps(dst + i, a);
        _mm256_storeu_ps(dst + i + 8, b);
        _mm256_storeu_ps(src + i, zero);
        _mm256_storeu_ps(src + i + 8, zero);
    }
    for (; i < count; ++i)
    {
        const float product = src[i] * gain;
        dst[i] = dst[i] + product;
        src[i] = 0.0f;
    }
}

} // namespace

const ChannelMergeKernels channelMergeAvxKernels = {&AvxAddAndClearSource, &AvxAddPeakAndClearSource,
                                                    &AvxAddScaledAndClearSource};
#else
const ChannelMergeKernels channelMergeAvxKernels = {nullptr, nullptr, nullptr};
#endif

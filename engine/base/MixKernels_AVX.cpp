// Eight-wide bodies of the plainest mix kernels (AVX): the add, the multiply,
// the mix at a constant gain and the metered add, which the engine runs per
// channel and sub-block over every bus and output. Each sample takes the plain path's
// one operation (the product, then the sum), so the results equal it bit
// for bit; no fused multiply-add, as this file is built for AVX alone. The
// alignment rule stays the SSE2 table's (16-byte boundaries); the loads
// and stores do not need more.
#include "engine/base/MixKernels.h"

#include "engine/base/MixKernelsScalar.h"

#include <cstdint>

#if defined(__AVX__)
#include <immintrin.h>

namespace
{

inline bool Aligned16(const void* p) noexcept
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// dst[i] = op(dst[i], src[i]) over the multiple of eight below `count`;
// answers where it stopped.
template <typename Op> inline int CombineEight(float* dst, const float* src, int count, Op op) noexcept
{
    int i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256 a = op(_mm256_loadu_ps(dst + i), _mm256_loadu_ps(src + i));
        const __m256 b = op(_mm256_loadu_ps(dst + i + 8), _mm256_loadu_ps(src + i + 8));
        _mm256_storeu_ps(dst + i, a);
        _mm256_storeu_ps(dst + i + 8, b);
    }
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(dst + i, op(_mm256_loadu_ps(dst + i), _mm256_loadu_ps(src + i)));
    return i;
}

void AvxMixAddGainRamp(float* dst, const float* src, float gain, const float* step, int count) noexcept
{
    if (step != nullptr || !Aligned16(dst) || !Aligned16(src))
    {
        // Ramps keep the four-wide body.
        mixSse2Kernels.mixAddGainRamp(dst, src, gain, step, count);
        return;
    }
    const __m256 g = _mm256_set1_ps(gain);
    const int done = CombineEight(dst, src, count,
                                  [g](__m256 d, __m256 s) { return _mm256_add_ps(d, _mm256_mul_ps(s, g)); });
    mixscalar::MixAddGainRamp(dst, src, gain, step, done, count);
}

void AvxMixMultiply(float* dst, const float* src, int count) noexcept
{
    if (!Aligned16(dst) || !Aligned16(src))
    {
        mixscalar::MixMultiply(dst, src, 0, count);
        return;
    }
    const int done = CombineEight(dst, src, count, [](__m256 d, __m256 s) { return _mm256_mul_ps(d, s); });
    mixscalar::MixMultiply(dst, src, done, count);
}

void AvxMixAdd(float* dst, const float* src, int count) noexcept
{
    if (!Aligned16(dst) || !Aligned16(src))
    {
        mixscalar::MixAdd(dst, src, 0, count);
        return;
    }
    const int done = CombineEight(dst, src, count, [](__m256 d, __m256 s) { return _mm256_add_ps(d, s); });
    mixscalar::MixAdd(dst, src, done, count);
}

float AvxMixAddPeak(float* dst, const float* src, int count) noexcept
{
    if (!Aligned16(dst) || !Aligned16(src))
    {
        const float peak = mixscalar::PeakMagnitude(src, 0, count, 0.0f);
        mixscalar::MixAdd(dst, src, 0, count);
        return peak;
    }
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 peak = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 s = _mm256_loadu_ps(src + i);
        _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_loadu_ps(dst + i), s));
        peak = _mm256_max_ps(_mm256_and_ps(s, magnitudeMask), peak); // a not-a-number lane keeps the old peak
    }
    // The largest of the lanes, none of them a not-a-number: any order of
    // the comparisons gives it.
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(peak), _mm256_extractf128_ps(peak, 1));
    half = _mm_max_ps(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_max_ps(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(2, 3, 0, 1)));
    const float all = mixscalar::PeakMagnitude(src, i, count, _mm_cvtss_f32(half));
    mixscalar::MixAdd(dst, src, i, count);
    return all;
}

} // namespace

const MixAvxBodies mixAvxBodies = {&AvxMixAddGainRamp, &AvxMixMultiply, &AvxMixAdd, &AvxMixAddPeak};

#else

const MixAvxBodies mixAvxBodies = {};

#endif

#pragma once

// The float lanes the shared kernel bodies are written over: a vector type,
// its width and the loads, stores and arithmetic they use. For the kernel
// files built for SSE2 or AVX only: each struct exists where its instruction
// set is the file's own (the four-wide lanes not in AVX files, whose
// encodings an SSE2-only processor could not run should the linker keep
// theirs). No fused multiply-add: each product rounds on its own, as on the
// plain paths.

#include <cstdint>

#if defined(__SSE2__) && !defined(__AVX__)
#include <emmintrin.h>

struct Sse2FloatLanes
{
    using V = __m128;
    static constexpr int32_t WIDTH = 4;
    static V Load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) noexcept { _mm_storeu_ps(p, v); }
    static V Set1(float v) noexcept { return _mm_set1_ps(v); }
    static V Mul(V a, V b) noexcept { return _mm_mul_ps(a, b); }
    static V Add(V a, V b) noexcept { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) noexcept { return _mm_sub_ps(a, b); }
    static V Zero() noexcept { return _mm_setzero_ps(); }
    static V Abs(V a) noexcept { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    // b where either lane is not a number.
    static V Max(V a, V b) noexcept { return _mm_max_ps(a, b); }
    // The largest lane, none of them a not-a-number.
    static float MaxOfLanes(V v) noexcept
    {
        v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(v);
    }
};
#endif

#if defined(__AVX__)
#include <immintrin.h>

struct AvxFloatLanes
{
    using V = __m256;
    static constexpr int32_t WIDTH = 8;
    static V Load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void Store(float* p, V v) noexcept { _mm256_storeu_ps(p, v); }
    static V Set1(float v) noexcept { return _mm256_set1_ps(v); }
    static V Mul(V a, V b) noexcept { return _mm256_mul_ps(a, b); }
    static V Add(V a, V b) noexcept { return _mm256_add_ps(a, b); }
    static V Sub(V a, V b) noexcept { return _mm256_sub_ps(a, b); }
    static V Zero() noexcept { return _mm256_setzero_ps(); }
    static V Abs(V a) noexcept { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
    // b where either lane is not a number.
    static V Max(V a, V b) noexcept { return _mm256_max_ps(a, b); }
    // The largest lane, none of them a not-a-number.
    static float MaxOfLanes(V v) noexcept
    {
        __m128 half = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        half = _mm_max_ps(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(1, 0, 3, 2)));
        half = _mm_max_ps(half, _mm_shuffle_ps(half, half, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(half);
    }
};
#endif

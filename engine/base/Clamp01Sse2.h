#pragma once

// Clamp01 (Clamp01.h) on four lanes, bit-identical to the scalar helper. For
// the SSE2 kernel files only: include it where __SSE2__ is defined.

#include <climits>
#include <cstdint>
#include <emmintrin.h>

inline __m128 Clamp01x4(__m128 v) noexcept
{
    __m128 c = _mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(4.0f)), _mm_set1_ps(2.0f));
    __m128i bits = _mm_castps_si128(c);
    __m128i mask = _mm_srai_epi32(_mm_slli_epi32(bits, 1), 31); // bit 30 spread over the lane
    __m128i saturated =
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(INT32_MIN)), _mm_set1_epi32(0x40000000));
    __m128i chosen = _mm_or_si128(_mm_and_si128(mask, saturated), _mm_andnot_si128(mask, bits));
    return _mm_mul_ps(_mm_add_ps(_mm_castsi128_ps(chosen), _mm_set1_ps(2.0f)), _mm_set1_ps(0.25f));
}

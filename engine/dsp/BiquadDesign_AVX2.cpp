// Eight-wide vector body of the low-pass design (AVX2): the SSE2 body's
// single-precision operations in its order on eight cutoffs per step, so
// the sections equal the scalar routine's bit for bit (no fused operations:
// every multiply and add rounds on its own, as in the scalar routine).
// A call's designs go through the body 32 side by side where they can (a
// block's 32 control steps), then 16, then 8: groups of eight whose
// dependent chains (the series, the divisions) overlap, where one group
// alone leaves the units waiting on each step's latency. The
// designs past the last whole group of eight run as the call's last eight
// (those designed already written again with the same bits); a call of
// fewer than eight runs through the same body with its lanes filled from
// its last entry and only its own lanes kept, so no design falls to the
// slower scalar routine.
#include "engine/dsp/BiquadDesign.h"

#include "engine/dsp/FilterCurves.h"

#include <algorithm>
#include <cstddef>

#if defined(__AVX2__)
#include <immintrin.h>

namespace
{
inline __m256 Set(float v) noexcept
{
    return _mm256_set1_ps(v);
}

// Clamp01 of eight values: c = 4v - 2 replaced by +-2 (its sign kept) where
// bit 30 is set, then (c + 2) / 4.
inline __m256 Clamp01Eight(__m256 v) noexcept
{
    const __m256i c = _mm256_castps_si256(_mm256_sub_ps(_mm256_mul_ps(Set(4.0f), v), Set(2.0f)));
    const __m256i saturated =
        _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi32(static_cast<int32_t>(0x80000000u))),
                        _mm256_set1_epi32(0x40000000));
    const __m256i mask = _mm256_srai_epi32(_mm256_slli_epi32(c, 1), 31);
    const __m256i chosen = _mm256_or_si256(_mm256_and_si256(saturated, mask), _mm256_andnot_si256(mask, c));
    return _mm256_mul_ps(_mm256_add_ps(_mm256_castsi256_ps(chosen), Set(2.0f)), Set(0.25f));
}

// Lanes of x inside the series' zero band (-0.0001, 0.0001).
inline __m256 InZeroBand(__m256 x) noexcept
{
    const float band = static_cast<float>(POLY_ZERO_BAND);
    return _mm256_and_ps(_mm256_cmp_ps(x, Set(-band), _CMP_GT_OQ), _mm256_cmp_ps(x, Set(band), _CMP_LT_OQ));
}

inline __m256 Select(__m256 mask, __m256 whenSet, __m256 otherwise) noexcept
{
    return _mm256_or_ps(_mm256_and_ps(mask, whenSet), _mm256_andnot_ps(mask, otherwise));
}

inline __m256 PolySinEight(__m256 x) noexcept
{
    const __m256 x2 = _mm256_mul_ps(x, x);
    const __m256 inner = _mm256_add_ps(Set(0.008333334f), _mm256_mul_ps(x2, Set(-0.0001984127f)));
    const __m256 series = _mm256_add_ps(
        Set(1.0f), _mm256_mul_ps(x2, _mm256_add_ps(Set(-0.16666667f), _mm256_mul_ps(x2, inner))));
    return Select(InZeroBand(x), _mm256_setzero_ps(), _mm256_mul_ps(x, series));
}

// The designs of N groups of eight lanes side by side: every operation of
// the design is applied to each group in turn before the next, so that the
// groups' chains of dependent operations (the series, the divisions) overlap
// instead of one waiting for the other; each lane's operations are the same
// as alone. Group g's lanes are cutoffs[8 g ..], resonances[8 g ..];
// `count` (1..8) says how many lanes of a single group are kept.
template <int N>
inline void DesignGroups(const LowpassDesignBasis& basis, const float* cutoffs, const float* resonances,
                         int32_t count, SectionCoefficients* sections, float* angles) noexcept
{
    static_assert(N >= 1);
    const auto each = [](auto step) noexcept
    {
        for (int g = 0; g < N; ++g)
            step(g);
    };
    const SectionCoefficients& p = basis.prototype;
    const __m256 one = Set(1.0f);
    const __m256 two = Set(2.0f);
    const __m256 x0 = Set(p.a0), x1 = Set(p.a1), x2 = Set(p.a2), y1 = Set(p.b1);
    const __m256 twoX0 = Set(2.0f * p.a0), twoX2 = Set(2.0f * p.a2);
    const float warpScale = 0.99f * LOWPASS_WARP_SCALE;
    // The cutoff curve (CutoffToFraction), its series (PolyExpEight) step
    // by step across the groups.
    __m256 x[N], sum[N], e[N];
    each(
        [&](int g) {
            x[g] = _mm256_mul_ps(Set(CUTOFF_CURVE_EXPONENT), Clamp01Eight(_mm256_loadu_ps(cutoffs + 8 * g)));
        });
    const float* c = FAST_EXP.values;
    each([&](int g) { sum[g] = Set(c[6]); });
    for (int k = 5; k >= 0; --k)
        each([&](int g) { sum[g] = _mm256_add_ps(Set(c[k]), _mm256_mul_ps(x[g], sum[g])); });
    each(
        [&](int g)
        {
            const __m256 value =
                _mm256_add_ps(one, _mm256_mul_ps(x[g], _mm256_add_ps(one, _mm256_mul_ps(x[g], sum[g]))));
            e[g] = Select(InZeroBand(x[g]), one, value);
        });
    // The warp (LowpassWarp).
    __m256 theta[N], alpha[N];
    each(
        [&](int g)
        {
            const __m256 w = Clamp01Eight(_mm256_mul_ps(_mm256_sub_ps(e[g], one), Set(CUTOFF_CURVE_NORM)));
            const __m256 fraction =
                Clamp01Eight(_mm256_mul_ps(_mm256_add_ps(w, Set(CUTOFF_CURVE_FLOOR)), Set(basis.rateFactor)));
            theta[g] = _mm256_mul_ps(fraction, Set(HALF_PI));
        });
    each(
        [&](int g)
        {
            const __m256 a = _mm256_mul_ps(Set(warpScale), theta[g]);
            alpha[g] = _mm256_div_ps(PolySinEight(_mm256_sub_ps(Set(0.5f), a)),
                                     PolySinEight(_mm256_add_ps(Set(0.5f), a)));
        });

    // The section (DesignTwoPoleSection, low-pass).
    __m256 q[N], y2[N], alpha2[N], d[N];
    each(
        [&](int g)
        {
            const __m256 open = _mm256_sub_ps(one, _mm256_loadu_ps(resonances + 8 * g));
            q[g] = Clamp01Eight(_mm256_sub_ps(one, _mm256_mul_ps(open, open)));
            y2[g] = _mm256_mul_ps(Set(p.b2), _mm256_add_ps(one, _mm256_mul_ps(Set(RESONANCE_WEIGHT), q[g])));
            alpha2[g] = _mm256_mul_ps(alpha[g], alpha[g]);
            d[g] = _mm256_sub_ps(_mm256_add_ps(one, _mm256_mul_ps(y1, alpha[g])),
                                 _mm256_mul_ps(y2[g], alpha2[g]));
        });
    __m256 a0[N], a1[N], a2[N], b1[N], b2[N];
    each(
        [&](int g)
        {
            a0[g] = _mm256_div_ps(
                _mm256_add_ps(_mm256_sub_ps(x0, _mm256_mul_ps(x1, alpha[g])), _mm256_mul_ps(x2, alpha2[g])),
                d[g]);
        });
    each(
        [&](int g)
        {
            a1[g] =
                _mm256_div_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(x1, _mm256_mul_ps(twoX0, alpha[g])),
                                                          _mm256_mul_ps(x1, alpha2[g])),
                                            _mm256_mul_ps(twoX2, alpha[g])),
                              d[g]);
        });
    each(
        [&](int g)
        {
            a2[g] = _mm256_div_ps(
                _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(x0, alpha2[g]), _mm256_mul_ps(x1, alpha[g])), x2),
                d[g]);
        });
    each(
        [&](int g)
        {
            b1[g] = _mm256_div_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(two, alpha[g]), y1),
                                                              _mm256_mul_ps(y1, alpha2[g])),
                                                _mm256_mul_ps(_mm256_mul_ps(two, y2[g]), alpha[g])),
                                  d[g]);
        });
    each(
        [&](int g)
        {
            b2[g] = _mm256_div_ps(_mm256_sub_ps(_mm256_sub_ps(y2[g], _mm256_mul_ps(y1, alpha[g])), alpha2[g]),
                                  d[g]);
        });
    __m256 gain[N];
    each(
        [&](int g)
        {
            const __m256 target = _mm256_add_ps(
                Set(RESONANT_GAIN), _mm256_mul_ps(Set(RESONANCE_GAIN_SPAN), _mm256_sub_ps(one, q[g])));
            gain[g] = _mm256_div_ps(_mm256_mul_ps(target, _mm256_sub_ps(_mm256_sub_ps(one, b1[g]), b2[g])),
                                    _mm256_add_ps(_mm256_add_ps(a0[g], a1[g]), a2[g]));
        });

    alignas(32) float lanesOut[6][8];
    if (N > 1 || count == 8)
    {
        each(
            [&](int g)
            {
                // A whole group: a1, a2, b1, b2 (the first four floats of each
                // section) turned from one vector per term to one 4-float record
                // per section, lanes j and j + 4 in the halves of r[j].
                SectionCoefficients* const group = sections + 8 * g;
                const __m256 ga1 = _mm256_mul_ps(a1[g], gain[g]), ga2 = _mm256_mul_ps(a2[g], gain[g]);
                const __m256 t0 = _mm256_unpacklo_ps(ga1, ga2), t1 = _mm256_unpackhi_ps(ga1, ga2);
                const __m256 t2 = _mm256_unpacklo_ps(b1[g], b2[g]), t3 = _mm256_unpackhi_ps(b1[g], b2[g]);
                const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                                     _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
                static_assert(
                    offsetof(SectionCoefficients, a1) == 0 && offsetof(SectionCoefficients, a2) == 4 &&
                        offsetof(SectionCoefficients, b1) == 8 && offsetof(SectionCoefficients, b2) == 12,
                    "a1, a2, b1, b2 lead the record");
                for (int32_t j = 0; j < 4; ++j)
                {
                    _mm_storeu_ps(&group[j].a1, _mm256_castps256_ps128(r[j]));
                    _mm_storeu_ps(&group[j + 4].a1, _mm256_extractf128_ps(r[j], 1));
                }
                _mm256_store_ps(lanesOut[0], _mm256_mul_ps(a0[g], gain[g]));
                for (int32_t j = 0; j < 8; ++j)
                    group[j].a0 = lanesOut[0][j];
                _mm256_storeu_ps(angles + 8 * g, _mm256_mul_ps(theta[g], Set(0.99f)));
            });
        return;
    }
    _mm256_store_ps(lanesOut[0], _mm256_mul_ps(a0[0], gain[0]));
    _mm256_store_ps(lanesOut[1], _mm256_mul_ps(a1[0], gain[0]));
    _mm256_store_ps(lanesOut[2], _mm256_mul_ps(a2[0], gain[0]));
    _mm256_store_ps(lanesOut[3], b1[0]);
    _mm256_store_ps(lanesOut[4], b2[0]);
    _mm256_store_ps(lanesOut[5], _mm256_mul_ps(theta[0], Set(0.99f)));
    for (int32_t j = 0; j < count; ++j)
    {
        SectionCoefficients& s = sections[j];
        s.a0 = lanesOut[0][j];
        s.a1 = lanesOut[1][j];
        s.a2 = lanesOut[2][j];
        s.b1 = lanesOut[3][j];
        s.b2 = lanesOut[4][j];
        angles[j] = lanesOut[5][j];
    }
}

void Avx2Design(const LowpassDesignBasis& basis, const float* cutoffs, const float* resonances, int32_t count,
                SectionCoefficients* sections, float* angles) noexcept
{
    int32_t k = 0;
    for (; k + 32 <= count; k += 32)
        DesignGroups<4>(basis, cutoffs + k, resonances + k, 8, sections + k, angles + k);
    for (; k + 16 <= count; k += 16)
        DesignGroups<2>(basis, cutoffs + k, resonances + k, 8, sections + k, angles + k);
    for (; k + 8 <= count; k += 8)
        DesignGroups<1>(basis, cutoffs + k, resonances + k, 8, sections + k, angles + k);
    if (k < count && count >= 8)
    {
        // The last eight as a whole group: those designed already are
        // written again with the same bits (each lane's design is its own).
        DesignGroups<1>(basis, cutoffs + count - 8, resonances + count - 8, 8, sections + count - 8,
                        angles + count - 8);
    }
    else if (k < count)
    {
        alignas(32) float lastCutoffs[8];
        alignas(32) float lastResonances[8];
        const int32_t left = count - k;
        for (int32_t j = 0; j < 8; ++j)
        {
            lastCutoffs[j] = cutoffs[k + std::min(j, left - 1)];
            lastResonances[j] = resonances[k + std::min(j, left - 1)];
        }
        DesignGroups<1>(basis, lastCutoffs, lastResonances, left, sections + k, angles + k);
    }
}

// SwitchesCannotRaise four switches at a time: its double-precision
// operations in its order on each lane, its choices as lane masks, so the
// answer is the plain loop's. The switches past the last whole group run as
// one more group, loaded under a mask (the lanes past the end read nothing
// and raise nothing).
bool Avx2SwitchesCannotRaise(const double* fromB1, const double* fromB2, const double* toB1, const double* toB2,
                             const double* decays, int32_t count) noexcept
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d minusFour = _mm256_set1_pd(-4.0), half = _mm256_set1_pd(0.5), quarter = _mm256_set1_pd(0.25);
    const __m256d twice = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0), one = _mm256_set1_pd(1.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    // The sign bit of each lane whose switch can raise the energy.
    const auto raisesOf = [&](__m256d f1, __m256d f2, __m256d t1, __m256d t2, __m256d given) noexcept {
        const __m256d x = _mm256_xor_pd(f2, sign);
        const __m256d x2 = _mm256_mul_pd(x, x);
        const __m256d x4 = _mm256_mul_pd(x2, x2);
        const __m256d x8 = _mm256_mul_pd(x4, x4);
        const __m256d stepDecay = _mm256_mul_pd(x8, x8);
        const __m256d decay = _mm256_blendv_pd(given, stepDecay, _mm256_cmp_pd(given, zero, _CMP_LT_OQ));
        const __m256d dFrom = _mm256_sub_pd(_mm256_mul_pd(minusFour, f2), _mm256_mul_pd(f1, f1));
        const __m256d dTo = _mm256_sub_pd(_mm256_mul_pd(minusFour, t2), _mm256_mul_pd(t1, t1));
        const __m256d t = _mm256_sub_pd(_mm256_sub_pd(x, t2), _mm256_mul_pd(_mm256_mul_pd(half, f1), t1));
        const __m256d w = _mm256_sub_pd(dTo, _mm256_mul_pd(_mm256_mul_pd(twice, decay), t));
        // std::max(0.0, v): v where 0 < v, else 0 (also for not-a-number).
        const __m256d spread =
            _mm256_max_pd(_mm256_sub_pd(_mm256_mul_pd(t, t), _mm256_mul_pd(_mm256_mul_pd(quarter, dFrom), dTo)), zero);
        const __m256d complex =
            _mm256_and_pd(_mm256_cmp_pd(dFrom, zero, _CMP_GT_OQ), _mm256_cmp_pd(dTo, zero, _CMP_GT_OQ));
        const __m256d holdsComplex =
            _mm256_and_pd(_mm256_cmp_pd(w, zero, _CMP_GE_OQ),
                          _mm256_cmp_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(four, decay), decay), spread),
                                        _mm256_mul_pd(w, w), _CMP_LE_OQ));
        const __m256d holdsReal = _mm256_cmp_pd(decay, one, _CMP_LE_OQ);
        return _mm256_blendv_pd(_mm256_andnot_pd(holdsReal, sign), _mm256_andnot_pd(holdsComplex, sign), complex);
    };
    __m256d raises = zero;
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
        raises = _mm256_or_pd(raises, raisesOf(_mm256_loadu_pd(fromB1 + k), _mm256_loadu_pd(fromB2 + k),
                                               _mm256_loadu_pd(toB1 + k), _mm256_loadu_pd(toB2 + k),
                                               _mm256_loadu_pd(decays + k)));
    if (k < count)
    {
        const __m256i inside = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count - k), _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256d lanes =
            raisesOf(_mm256_maskload_pd(fromB1 + k, inside), _mm256_maskload_pd(fromB2 + k, inside),
                     _mm256_maskload_pd(toB1 + k, inside), _mm256_maskload_pd(toB2 + k, inside),
                     _mm256_maskload_pd(decays + k, inside));
        raises = _mm256_or_pd(raises, _mm256_and_pd(lanes, _mm256_castsi256_pd(inside)));
    }
    return _mm256_movemask_pd(raises) == 0;
}
} // namespace

const LowpassDesignKernels lowpassDesignAvx2Kernels = {&Avx2Design, &Avx2SwitchesCannotRaise};

#else

const LowpassDesignKernels lowpassDesignAvx2Kernels = {nullptr, nullptr};

#endif

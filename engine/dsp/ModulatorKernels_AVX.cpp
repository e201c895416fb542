// The modulators' AVX bodies: the envelope powers (the scalar
// EnvelopePowers of ModulatorKernelsScalar.h four lanes at a time, the same
// operations in the same order, less only those that cannot change a value,
// so it gives the SSE2 and plain bodies' bits)
// and the constant bodies eight values a step. No fused multiply-add: this
// file is built for AVX alone, and each product rounds on its own, as on the
// plain path.
#include "engine/dsp/ModulatorKernels.h"

#include "engine/dsp/ModulatorKernelsScalar.h"

#if defined(__AVX__)
#include "engine/base/FloatLanes.h"
#include "engine/dsp/ModulatorConstantLanes.h"

#include <immintrin.h>

namespace
{

// EnvelopeOutput on four lanes. A product by a scale of exactly 1 and a sum
// with an offset of 0 after a positive scale leave every value as it is
// (the difference v - 0.075 is never -0, and a positive scale keeps its
// sign, so no -0 meets the +0), so the bodies that know it skip them.
template <bool SCALED, bool OFFSET>
inline __m128 EnvelopeOutput4(__m256d v, __m256d base, __m256d scale, __m256d offset) noexcept
{
    __m256d x = _mm256_sub_pd(v, base);
    if constexpr (SCALED)
        x = _mm256_mul_pd(x, scale);
    if constexpr (OFFSET)
        x = _mm256_add_pd(x, offset);
    return _mm256_cvtpd_ps(x);
}

// The groups of EnvelopePowers, the group value kept in all lanes of a
// vector (the product by m^8 in each lane is the scalar product), two
// groups a loop step.
template <bool SCALED, bool OFFSET>
void AvxEnvelopeGroups(float* out, int32_t groups, double y, const modscalar::EnvelopeLanePowers& p,
                       __m256d s, __m256d o) noexcept
{
    // Set from the lanes one by one (a load of all four would wait for
    // the four stores that just wrote them).
    const __m256d low = _mm256_setr_pd(p.lane[0], p.lane[1], p.lane[2], p.lane[3]);
    const __m256d high = _mm256_setr_pd(p.lane[4], p.lane[5], p.lane[6], p.lane[7]);
    const __m256d group = _mm256_set1_pd(p.group);
    const __m256d base = _mm256_set1_pd(0.075);
    __m256d g = _mm256_set1_pd(y);
    int32_t k = 0;
    for (; k + 2 <= groups; k += 2)
    {
        float* to = out + 8 * k;
        const __m256d next = _mm256_mul_pd(g, group);
        _mm_storeu_ps(to, EnvelopeOutput4<SCALED, OFFSET>(_mm256_mul_pd(g, low), base, s, o));
        _mm_storeu_ps(to + 4, EnvelopeOutput4<SCALED, OFFSET>(_mm256_mul_pd(g, high), base, s, o));
        _mm_storeu_ps(to + 8, EnvelopeOutput4<SCALED, OFFSET>(_mm256_mul_pd(next, low), base, s, o));
        _mm_storeu_ps(to + 12, EnvelopeOutput4<SCALED, OFFSET>(_mm256_mul_pd(next, high), base, s, o));
        g = _mm256_mul_pd(next, group);
    }
    if (k < groups)
    {
        float* to = out + 8 * k;
        _mm_storeu_ps(to, EnvelopeOutput4<SCALED, OFFSET>(_mm256_mul_pd(g, low), base, s, o));
        _mm_storeu_ps(to + 4, EnvelopeOutput4<SCALED, OFFSET>(_mm256_mul_pd(g, high), base, s, o));
    }
}

// A flat segment (m exactly 1): every lane power and group value is y
// itself, so every sample is the one output of y.
void AvxEnvelopeFlat(float* out, int32_t groups, double y, __m256d s, __m256d o) noexcept
{
    const __m128 v = EnvelopeOutput4<true, true>(_mm256_set1_pd(y), _mm256_set1_pd(0.075), s, o);
    const __m256 all = _mm256_set_m128(v, v);
    for (int32_t k = 0; k < groups; ++k)
        _mm256_storeu_ps(out + 8 * k, all);
}

int32_t AvxEnvelopePowers(float* out, int32_t count, double& y, double m, float scale, float offset,
                          uint32_t& phase, uint32_t step, EnvelopePowerMemo* memo) noexcept
{
    const int32_t groups = modscalar::EnvelopePowerGroups(count, phase, step);
    const __m256d s = _mm256_set1_pd(static_cast<double>(scale));
    const __m256d o = _mm256_set1_pd(static_cast<double>(offset));
    const bool scaled = scale != 1.0f;
    const bool offsetAdded = !(offset == 0.0f && scale > 0.0f);
    if (m == 1.0)
        AvxEnvelopeFlat(out, groups, y, s, o);
    else
    {
        const modscalar::EnvelopeLanePowers p = modscalar::EnvelopePowersOf(m);
        if (scaled && offsetAdded)
            AvxEnvelopeGroups<true, true>(out, groups, y, p, s, o);
        else if (scaled)
            AvxEnvelopeGroups<true, false>(out, groups, y, p, s, o);
        else if (offsetAdded)
            AvxEnvelopeGroups<false, true>(out, groups, y, p, s, o);
        else
            AvxEnvelopeGroups<false, false>(out, groups, y, p, s, o);
    }
    return modscalar::FinishEnvelopePowers(groups, y, m, phase, step, memo);
}

} // namespace

const EnvelopePowersBody modulatorEnvelopePowersAvx = &AvxEnvelopePowers;

const ModulatorConstantKernels modulatorConstantAvxKernels = modconstlanes::Table<AvxFloatLanes>();

#else

const EnvelopePowersBody modulatorEnvelopePowersAvx = nullptr;

const ModulatorConstantKernels modulatorConstantAvxKernels = {};

#endif

// The modulators' AVX bodies: the envelope powers (the scalar
// EnvelopePowers of ModulatorKernelsScalar.h four lanes at a time, the same
// operations in the same order, so it gives the SSE2 and plain bodies' bits)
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

inline __m128 EnvelopeOutput4(__m256d v, __m256d base, __m256d scale, __m256d offset) noexcept
{
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(v, base), scale), offset));
}

int32_t AvxEnvelopePowers(float* out, int32_t count, double& y, double m, float scale, float offset,
                          uint32_t& phase, uint32_t step, EnvelopePowerMemo* memo) noexcept
{
    const int32_t groups = modscalar::EnvelopePowerGroups(count, phase, step);
    const modscalar::EnvelopeLanePowers p = modscalar::EnvelopePowersOf(m);
    const __m256d low = _mm256_loadu_pd(p.lane);
    const __m256d high = _mm256_loadu_pd(p.lane + 4);
    const __m256d base = _mm256_set1_pd(0.075);
    const __m256d s = _mm256_set1_pd(static_cast<double>(scale));
    const __m256d o = _mm256_set1_pd(static_cast<double>(offset));
    double g = y;
    for (int32_t k = 0; k < groups; ++k)
    {
        const __m256d gv = _mm256_set1_pd(g);
        _mm_storeu_ps(out + 8 * k, EnvelopeOutput4(_mm256_mul_pd(gv, low), base, s, o));
        _mm_storeu_ps(out + 8 * k + 4, EnvelopeOutput4(_mm256_mul_pd(gv, high), base, s, o));
        g *= p.group;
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

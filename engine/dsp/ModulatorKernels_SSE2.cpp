// Four-wide vector path of the modulator bodies (SSE2, part of every x86-64
// processor). The multiply, screen and add bodies are the lanes bodies of
// ModulatorApplyLanes.h at any alignment; in the others, groups of four run
// only when signal and target are both 16-byte aligned. Whatever the groups
// leave goes through the scalar reference.
#include "engine/dsp/ModulatorKernels.h"

#include "engine/dsp/ModulatorKernelsScalar.h"

#if defined(__SSE2__)
#include "engine/base/FloatLanes.h"
#include "engine/dsp/ModulatorApplyLanes.h"
#include "engine/dsp/ModulatorConstantLanes.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace
{

bool Aligned(const void* p) noexcept
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// Samples the groups of four cover: none unless both buffers are aligned.
int32_t Groups(const float* target, const float* signal, int32_t count) noexcept
{
    if (count < 4 || !Aligned(target) || !Aligned(signal))
        return 0;
    return count & ~3;
}

inline __m128 Map(__m128 m, __m128 scale, __m128 offset) noexcept
{
    return _mm_add_ps(_mm_mul_ps(m, scale), offset);
}

// The series of Pow2Series on four lanes, in the same Horner order, always
// evaluated (no exact 1 near 0).
inline __m128 Pow2Series4(__m128 octaves) noexcept
{
    const float* c = FAST_EXP.values;
    const __m128 y = _mm_mul_ps(octaves, _mm_set1_ps(c[7]));
    __m128 sum = _mm_mul_ps(y, _mm_set1_ps(c[4]));
    for (int k = 3; k >= 0; --k)
        sum = _mm_mul_ps(y, _mm_add_ps(_mm_set1_ps(c[k]), sum));
    const __m128 one = _mm_set1_ps(1.0f);
    return _mm_add_ps(one, _mm_mul_ps(y, _mm_add_ps(one, sum)));
}

void VectorExponential(float* target, const float* signal, float amount, float offset, int32_t count,
                       bool replace) noexcept
{
    const int32_t groups = Groups(target, signal, count);
    const __m128 a = _mm_set1_ps(amount);
    const __m128 o = _mm_set1_ps(offset);
    for (int32_t i = 0; i < groups; i += 4)
    {
        const __m128 f = Pow2Series4(Map(_mm_load_ps(signal + i), a, o));
        _mm_store_ps(target + i, replace ? f : _mm_mul_ps(_mm_load_ps(target + i), f));
    }
    modscalar::Exponential(target, signal, amount, offset, groups, count, replace);
}

int32_t VectorEnvelopeSegment(float* out, int32_t count, double& y, double m, float scale, float offset,
                              uint32_t& phase, uint32_t step, EnvelopePowerMemo* memo) noexcept
{
    const uint64_t groupStep = 4ull * step;
    if (count < 4 || !Aligned(out) || static_cast<uint64_t>(phase) + groupStep >= SEGMENT_PHASE_END)
        return 0;
    const double m2 = m * m;
    __m128 values = _mm_setr_ps(static_cast<float>(y), static_cast<float>(y * m), static_cast<float>(y * m2),
                                static_cast<float>(y * m2 * m));
    const __m128 factor = _mm_set1_ps(static_cast<float>(m2 * m2));
    const __m128 base = _mm_set1_ps(0.075f);
    const __m128 s = _mm_set1_ps(scale);
    const __m128 o = _mm_set1_ps(offset);
    int32_t done = 0;
    uint64_t p = phase;
    while (count - done >= 4 && p + groupStep < SEGMENT_PHASE_END)
    {
        _mm_store_ps(out + done, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(values, base), s), o));
        values = _mm_mul_ps(values, factor);
        p += groupStep;
        done += 4;
    }
    phase = static_cast<uint32_t>(p);
    // The value moves on in double precision, so the single-precision
    // rounding of the groups does not carry over into the next run.
    if (done > 0)
        y *= modscalar::EnvelopeRunPower(m, done, memo);
    return done;
}

// The scalar EnvelopeOutput on two lanes, less a product by a scale of
// exactly 1 and a sum with an offset of 0 after a positive scale: neither
// changes a value (the difference v - 0.075 is never -0, and a positive
// scale keeps its sign, so no -0 meets the +0).
template <bool SCALED, bool OFFSET>
inline __m128 EnvelopeOutput2(__m128d v, __m128d base, __m128d scale, __m128d offset) noexcept
{
    __m128d x = _mm_sub_pd(v, base);
    if constexpr (SCALED)
        x = _mm_mul_pd(x, scale);
    if constexpr (OFFSET)
        x = _mm_add_pd(x, offset);
    return _mm_cvtpd_ps(x);
}

// The groups of the scalar EnvelopePowers, two lanes at a time, with the
// group value kept in both lanes of a vector (each lane's product by m^8 is
// the scalar product).
template <bool SCALED, bool OFFSET>
void VectorEnvelopeGroups(float* out, int32_t groups, double y, const modscalar::EnvelopeLanePowers& p,
                          __m128d s, __m128d o) noexcept
{
    const __m128d l0 = _mm_loadu_pd(p.lane), l1 = _mm_loadu_pd(p.lane + 2);
    const __m128d l2 = _mm_loadu_pd(p.lane + 4), l3 = _mm_loadu_pd(p.lane + 6);
    const __m128d group = _mm_set1_pd(p.group);
    const __m128d base = _mm_set1_pd(0.075);
    __m128d g = _mm_set1_pd(y);
    for (int32_t k = 0; k < groups; ++k)
    {
        const __m128 low = _mm_movelh_ps(EnvelopeOutput2<SCALED, OFFSET>(_mm_mul_pd(g, l0), base, s, o),
                                         EnvelopeOutput2<SCALED, OFFSET>(_mm_mul_pd(g, l1), base, s, o));
        const __m128 high = _mm_movelh_ps(EnvelopeOutput2<SCALED, OFFSET>(_mm_mul_pd(g, l2), base, s, o),
                                          EnvelopeOutput2<SCALED, OFFSET>(_mm_mul_pd(g, l3), base, s, o));
        _mm_storeu_ps(out + 8 * k, low);
        _mm_storeu_ps(out + 8 * k + 4, high);
        g = _mm_mul_pd(g, group);
    }
}

// The scalar EnvelopePowers, two lanes at a time. A flat segment (m exactly
// 1) has every lane power and group value y itself: one output throughout.
int32_t VectorEnvelopePowers(float* out, int32_t count, double& y, double m, float scale, float offset,
                             uint32_t& phase, uint32_t step, EnvelopePowerMemo* memo) noexcept
{
    const int32_t groups = modscalar::EnvelopePowerGroups(count, phase, step);
    const __m128d s = _mm_set1_pd(static_cast<double>(scale));
    const __m128d o = _mm_set1_pd(static_cast<double>(offset));
    const bool scaled = scale != 1.0f;
    const bool offsetAdded = !(offset == 0.0f && scale > 0.0f);
    if (m == 1.0)
    {
        const __m128 half = EnvelopeOutput2<true, true>(_mm_set1_pd(y), _mm_set1_pd(0.075), s, o);
        const __m128 v = _mm_movelh_ps(half, half);
        for (int32_t k = 0; k < groups; ++k)
        {
            _mm_storeu_ps(out + 8 * k, v);
            _mm_storeu_ps(out + 8 * k + 4, v);
        }
    }
    else
    {
        const modscalar::EnvelopeLanePowers p = modscalar::EnvelopePowersOf(m);
        if (scaled && offsetAdded)
            VectorEnvelopeGroups<true, true>(out, groups, y, p, s, o);
        else if (scaled)
            VectorEnvelopeGroups<true, false>(out, groups, y, p, s, o);
        else if (offsetAdded)
            VectorEnvelopeGroups<false, true>(out, groups, y, p, s, o);
        else
            VectorEnvelopeGroups<false, false>(out, groups, y, p, s, o);
    }
    return modscalar::FinishEnvelopePowers(groups, y, m, phase, step, memo);
}

// The scalar RunControllerSteps, two lanes at a time.
int32_t VectorControllerSteps(float* out, int32_t groups, double& y, double ramp, double slope,
                              const ControllerSteps& w, float settle) noexcept
{
    const __m128d slopeTerm = _mm_set1_pd(w.a * slope);
    for (int32_t g = 0; g < groups; ++g)
    {
        const __m128d level = _mm_set1_pd(modscalar::ControllerLevel(w, ramp, slope, g));
        const __m128d y0 = _mm_set1_pd(y);
        __m128d v[4];
        for (int32_t k = 0; k < 4; ++k)
        {
            const __m128d fromStart = _mm_mul_pd(_mm_loadu_pd(w.start + 2 * k), y0);
            const __m128d fromLevel = _mm_mul_pd(_mm_loadu_pd(w.level + 2 * k), level);
            const __m128d fromSlope = _mm_mul_pd(_mm_loadu_pd(w.slope + 2 * k), slopeTerm);
            v[k] = _mm_add_pd(fromStart, _mm_add_pd(fromLevel, fromSlope));
        }
        float* to = out + g * ControllerSteps::SAMPLES;
        _mm_storeu_ps(to, _mm_movelh_ps(_mm_cvtpd_ps(v[0]), _mm_cvtpd_ps(v[1])));
        _mm_storeu_ps(to + 4, _mm_movelh_ps(_mm_cvtpd_ps(v[2]), _mm_cvtpd_ps(v[3])));
        y = _mm_cvtsd_f64(_mm_unpackhi_pd(v[3], v[3]));
        if (slope == 0.0 && modscalar::ControllerSettles(to[7], static_cast<float>(ramp), w, settle))
            return g + 1;
    }
    return groups;
}

// Four lanes of a group of sine LFO steps, in the order of the scalar
// SineStep.
inline __m128 SineStep4(const SineLfoSteps& steps, int32_t j, __m128 s, __m128 c, __m128 y) noexcept
{
    const __m128 fromSine = _mm_mul_ps(_mm_load_ps(steps.sineWeights + j), s);
    const __m128 fromCosine = _mm_mul_ps(_mm_load_ps(steps.cosineWeights + j), c);
    const __m128 fromSmoothed = _mm_mul_ps(_mm_load_ps(steps.smoothedWeights + j), y);
    return _mm_add_ps(_mm_add_ps(fromSine, fromCosine), fromSmoothed);
}

void VectorSineSteps(float* out, int32_t groups, double* state, const SineLfoSteps& steps, const float* fades,
                     float fade) noexcept
{
    const __m128 constantFade = _mm_set1_ps(fade);
    for (int32_t g = 0; g < groups; ++g)
    {
        const __m128 s = _mm_set1_ps(static_cast<float>(state[0]));
        const __m128 c = _mm_set1_ps(static_cast<float>(state[1]));
        const __m128 y = _mm_set1_ps(static_cast<float>(state[2]));
        float* to = out + g * SineLfoSteps::SAMPLES;
        const float* f = fades != nullptr ? fades + g * SineLfoSteps::SAMPLES : nullptr;
        for (int32_t j = 0; j < SineLfoSteps::SAMPLES; j += 4)
        {
            const __m128 v = SineStep4(steps, j, s, c, y);
            _mm_storeu_ps(to + j, _mm_mul_ps(v, f != nullptr ? _mm_loadu_ps(f + j) : constantFade));
        }
        modscalar::AdvanceSineState(state, steps.advance);
    }
}

// Entries 0..899 four at a time in single precision: 2^(i/100) =
// 2^k x e^(r ln 2 / 100) with i = 100 k + r, the exponential by the
// eight-term series, which is 1 exactly at r = 0 (so every whole power of
// two is exact). Entries 900 and 901 in double precision.
void VectorFillPow2(float* table) noexcept
{
    const float* c = FAST_EXP.values;
    const __m128 one = _mm_set1_ps(1.0f);
    for (int32_t i = 0; i < 900; i += 4)
    {
        alignas(16) float fraction[4];
        alignas(16) float whole[4];
        for (int32_t lane = 0; lane < 4; ++lane)
        {
            const int32_t k = (i + lane) / 100;
            fraction[lane] = static_cast<float>(i + lane - 100 * k) * 0.01f;
            whole[lane] = static_cast<float>(1 << k);
        }
        const __m128 x = _mm_mul_ps(_mm_load_ps(fraction), _mm_set1_ps(c[7]));
        __m128 sum = _mm_mul_ps(x, _mm_set1_ps(c[6]));
        for (int k = 5; k >= 0; --k)
            sum = _mm_mul_ps(x, _mm_add_ps(_mm_set1_ps(c[k]), sum));
        const __m128 e = _mm_add_ps(one, _mm_mul_ps(x, _mm_add_ps(one, sum)));
        _mm_storeu_ps(table + i, _mm_mul_ps(e, _mm_load_ps(whole)));
    }
    modscalar::FillPow2(table, 900, 902);
}

} // namespace

const ModulatorConstantKernels modulatorConstantSse2Kernels = modconstlanes::Table<Sse2FloatLanes>();

const ModulatorKernels modulatorVectorKernels = {
    &modapplylanes::Multiply<Sse2FloatLanes>, &modapplylanes::Screen<Sse2FloatLanes>, &modapplylanes::Add<Sse2FloatLanes>,
    &VectorExponential,     &VectorEnvelopeSegment, &VectorEnvelopePowers,
    &VectorControllerSteps, &VectorSineSteps,       &VectorFillPow2};

#else

// Processors without the four-wide path use the plain kernels under both names.
const ModulatorKernels modulatorVectorKernels = modulatorPlainKernels;
const ModulatorConstantKernels modulatorConstantSse2Kernels = modulatorConstantPlainKernels;

#endif

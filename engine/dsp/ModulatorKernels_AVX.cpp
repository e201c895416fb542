// The modulators' AVX bodies: the envelope powers (the scalar
// EnvelopePowers of ModulatorKernelsScalar.h four lanes at a time, the same
// operations in the same order, less only those that cannot change a value,
// so it gives the SSE2 and plain bodies' bits), the multiply, screen and
// add bodies (the lanes bodies of ModulatorApplyLanes.h), the pitch exponential (the
// four-wide body's series on eight lanes), the controller smoother's groups
// (four lanes of doubles at a time), the sine LFO's steps (eight lanes of a
// group at a time, the plain body's products and sums in its order) and
// the constant bodies eight values a step. No fused multiply-add: this
// file is built for AVX alone, and each product rounds on its own, as on the
// plain path.
#include "engine/dsp/ModulatorKernels.h"

#include "engine/dsp/ModulatorKernelsScalar.h"

#if defined(__AVX__)
#include "engine/base/FloatLanes.h"
#include "engine/dsp/ModulatorApplyLanes.h"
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

// Pow2SeriesTerms on eight lanes, the products and sums in its order.
inline __m256 Pow2Series8(__m256 octaves) noexcept
{
    const float* c = FAST_EXP.values;
    const __m256 y = _mm256_mul_ps(octaves, _mm256_set1_ps(c[7]));
    __m256 sum = _mm256_mul_ps(y, _mm256_set1_ps(c[4]));
    for (int k = 3; k >= 0; --k)
        sum = _mm256_mul_ps(y, _mm256_add_ps(_mm256_set1_ps(c[k]), sum));
    const __m256 one = _mm256_set1_ps(1.0f);
    return _mm256_add_ps(one, _mm256_mul_ps(y, _mm256_add_ps(one, sum)));
}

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

// The vector table's exponential eight lanes at a time: the series runs
// on the samples the four-wide body gives it (all whole groups of four
// when signal and target are both 16-byte aligned, else none), the last
// group of four on its own; the samples it leaves to the plain body take
// the plain body's form (AvxPlainExponential).
template <bool REPLACE>
void AvxExponentialGroups(float* target, const float* signal, float amount, float offset,
                          int32_t groups) noexcept
{
    const __m256 a = _mm256_set1_ps(amount);
    const __m256 o = _mm256_set1_ps(offset);
    int32_t i = 0;
    for (; i + 8 <= groups; i += 8)
    {
        const __m256 f = Pow2Series8(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(signal + i), a), o));
        _mm256_storeu_ps(target + i, REPLACE ? f : _mm256_mul_ps(_mm256_loadu_ps(target + i), f));
    }
    if (i < groups)
    {
        const __m128 f = Pow2Series4(
            _mm_add_ps(_mm_mul_ps(_mm_load_ps(signal + i), _mm_set1_ps(amount)), _mm_set1_ps(offset)));
        _mm_store_ps(target + i, REPLACE ? f : _mm_mul_ps(_mm_load_ps(target + i), f));
    }
}

// The plain body's exponential (Pow2Series: exactly 1 inside the zero
// band, else the series) on eight lanes: the same series, and 1 blended in
// where the plain body's band test holds.
template <bool REPLACE>
void AvxPlainExponential(float* target, const float* signal, float amount, float offset, int32_t begin,
                         int32_t end) noexcept
{
    const __m256 a = _mm256_set1_ps(amount);
    const __m256 o = _mm256_set1_ps(offset);
    const __m256 octavesToY = _mm256_set1_ps(FAST_EXP.values[7]);
    const __m256 high = _mm256_set1_ps(static_cast<float>(POW2_SERIES_ZERO_BAND));
    const __m256 low = _mm256_set1_ps(static_cast<float>(-POW2_SERIES_ZERO_BAND));
    const __m256 one = _mm256_set1_ps(1.0f);
    int32_t i = begin;
    for (; i + 8 <= end; i += 8)
    {
        const __m256 octaves = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(signal + i), a), o);
        const __m256 y = _mm256_mul_ps(octaves, octavesToY);
        const __m256 inBand =
            _mm256_and_ps(_mm256_cmp_ps(y, low, _CMP_GT_OQ), _mm256_cmp_ps(y, high, _CMP_LT_OQ));
        const __m256 f = _mm256_blendv_ps(Pow2Series8(octaves), one, inBand);
        _mm256_storeu_ps(target + i, REPLACE ? f : _mm256_mul_ps(_mm256_loadu_ps(target + i), f));
    }
    modscalar::Exponential(target, signal, amount, offset, i, end, REPLACE);
}

void AvxExponential(float* target, const float* signal, float amount, float offset, int32_t count,
                    bool replace) noexcept
{
    const bool aligned =
        ((reinterpret_cast<uintptr_t>(target) | reinterpret_cast<uintptr_t>(signal)) & 15u) == 0;
    const int32_t groups = count >= 4 && aligned ? count & ~3 : 0;
    if (replace)
    {
        AvxExponentialGroups<true>(target, signal, amount, offset, groups);
        AvxPlainExponential<true>(target, signal, amount, offset, groups, count);
    }
    else
    {
        AvxExponentialGroups<false>(target, signal, amount, offset, groups);
        AvxPlainExponential<false>(target, signal, amount, offset, groups, count);
    }
}

// RunControllerSteps four lanes at a time: a group's eight outputs in two
// vectors of doubles, each lane summed in the plain body's order. The
// slope terms are the same products in every group, so they are formed
// once a call; the last output that the next group starts from stays in
// its register.
int32_t AvxControllerSteps(float* out, int32_t groups, double& y, double ramp, double slope,
                           const ControllerSteps& w, float settle) noexcept
{
    const __m256d slopeTerm = _mm256_set1_pd(w.a * slope);
    const __m256d startLow = _mm256_loadu_pd(w.start);
    const __m256d startHigh = _mm256_loadu_pd(w.start + 4);
    const __m256d levelLow = _mm256_loadu_pd(w.level);
    const __m256d levelHigh = _mm256_loadu_pd(w.level + 4);
    const __m256d fromSlopeLow = _mm256_mul_pd(_mm256_loadu_pd(w.slope), slopeTerm);
    const __m256d fromSlopeHigh = _mm256_mul_pd(_mm256_loadu_pd(w.slope + 4), slopeTerm);
    const auto flatRamp = static_cast<float>(ramp);
    double last = y;
    for (int32_t g = 0; g < groups; ++g)
    {
        const __m256d level = _mm256_set1_pd(modscalar::ControllerLevel(w, ramp, slope, g));
        const __m256d y0 = _mm256_set1_pd(last);
        const __m256d low = _mm256_add_pd(_mm256_mul_pd(startLow, y0),
                                          _mm256_add_pd(_mm256_mul_pd(levelLow, level), fromSlopeLow));
        const __m256d high = _mm256_add_pd(_mm256_mul_pd(startHigh, y0),
                                           _mm256_add_pd(_mm256_mul_pd(levelHigh, level), fromSlopeHigh));
        _mm256_storeu_ps(out + g * ControllerSteps::SAMPLES,
                         _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)));
        const __m128d top = _mm256_extractf128_pd(high, 1);
        last = _mm_cvtsd_f64(_mm_unpackhi_pd(top, top));
        if (slope == 0.0 && modscalar::ControllerSettles(static_cast<float>(last), flatRamp, w, settle))
        {
            y = last;
            return g + 1;
        }
    }
    y = last;
    return groups;
}

// The groups of SineSteps eight lanes at a time: the weights of a group
// live in registers over the whole call, the state in scalar doubles, and
// every lane takes the products and sums of the plain body in its order,
// so the bits are the plain body's.
template <bool FADES>
void AvxSineGroups(float* out, int32_t groups, double* state, const SineLfoSteps& steps, const float* fades,
                   float fade) noexcept
{
    const __m256 sineLow = _mm256_loadu_ps(steps.sineWeights);
    const __m256 sineHigh = _mm256_loadu_ps(steps.sineWeights + 8);
    const __m256 cosineLow = _mm256_loadu_ps(steps.cosineWeights);
    const __m256 cosineHigh = _mm256_loadu_ps(steps.cosineWeights + 8);
    const __m256 smoothedLow = _mm256_loadu_ps(steps.smoothedWeights);
    const __m256 smoothedHigh = _mm256_loadu_ps(steps.smoothedWeights + 8);
    const __m256 constantFade = _mm256_set1_ps(fade);
    double x[3] = {state[0], state[1], state[2]};
    for (int32_t g = 0; g < groups; ++g)
    {
        const __m256 s = _mm256_set1_ps(static_cast<float>(x[0]));
        const __m256 c = _mm256_set1_ps(static_cast<float>(x[1]));
        const __m256 y = _mm256_set1_ps(static_cast<float>(x[2]));
        const __m256 low =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(sineLow, s), _mm256_mul_ps(cosineLow, c)),
                          _mm256_mul_ps(smoothedLow, y));
        const __m256 high =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(sineHigh, s), _mm256_mul_ps(cosineHigh, c)),
                          _mm256_mul_ps(smoothedHigh, y));
        float* to = out + g * SineLfoSteps::SAMPLES;
        if constexpr (FADES)
        {
            const float* f = fades + g * SineLfoSteps::SAMPLES;
            _mm256_storeu_ps(to, _mm256_mul_ps(low, _mm256_loadu_ps(f)));
            _mm256_storeu_ps(to + 8, _mm256_mul_ps(high, _mm256_loadu_ps(f + 8)));
        }
        else
        {
            _mm256_storeu_ps(to, _mm256_mul_ps(low, constantFade));
            _mm256_storeu_ps(to + 8, _mm256_mul_ps(high, constantFade));
        }
        modscalar::AdvanceSineState(x, steps.advance);
    }
    state[0] = x[0];
    state[1] = x[1];
    state[2] = x[2];
}

void AvxSineSteps(float* out, int32_t groups, double* state, const SineLfoSteps& steps, const float* fades,
                  float fade) noexcept
{
    if (fades != nullptr)
        AvxSineGroups<true>(out, groups, state, steps, fades, fade);
    else
        AvxSineGroups<false>(out, groups, state, steps, nullptr, fade);
}

} // namespace

const EnvelopePowersBody modulatorEnvelopePowersAvx = &AvxEnvelopePowers;

const SineStepsBody modulatorSineStepsAvx = &AvxSineSteps;

const MappedSignalBody modulatorExponentialAvx = &AvxExponential;

const ModulatorApplyBodies modulatorApplyAvx = {&modapplylanes::Multiply<AvxFloatLanes>,
                                                &modapplylanes::Screen<AvxFloatLanes>,
                                                &modapplylanes::Add<AvxFloatLanes>};

const ControllerStepsBody modulatorControllerStepsAvx = &AvxControllerSteps;

const ModulatorConstantKernels modulatorConstantAvxKernels = modconstlanes::Table<AvxFloatLanes>();

#else

const EnvelopePowersBody modulatorEnvelopePowersAvx = nullptr;

const SineStepsBody modulatorSineStepsAvx = nullptr;

const MappedSignalBody modulatorExponentialAvx = nullptr;

const ModulatorApplyBodies modulatorApplyAvx = {};

const ControllerStepsBody modulatorControllerStepsAvx = nullptr;

const ModulatorConstantKernels modulatorConstantAvxKernels = {};

#endif

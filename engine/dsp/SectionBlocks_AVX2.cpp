// The single-channel kernel of one section in the eight-frame block form
// (SectionBlockForm.h) with AVX2 and fused multiply-adds: the eight outputs
// of a step are two four-lane double vectors, the inputs' part of them
// (sixteen multiply-adds on the lower triangle of the weights, waiting for
// nothing) is formed first, and the two carried outputs, kept in every lane,
// add theirs with two multiply-adds; the step's last two outputs are then
// spread for the next step by one shuffle each. (Forming them a second
// time in every lane, which spares the shuffles, measured no faster.) Frames past the last whole
// step run the recursion frame by frame.
#include "engine/dsp/SectionLoops.h"

#include "engine/dsp/SectionBlockForm.h"
#include "engine/dsp/SectionSingleSteps.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace
{

constexpr int32_t FRAMES_OF_STEP = sectionblock::FRAMES;

// `v` with lanes 0 .. Count - 1 set to 0.
template <int Count> inline __m256d ZeroLow(__m256d v) noexcept
{
    return _mm256_blend_pd(v, _mm256_setzero_pd(), (1 << Count) - 1);
}

// The form's weights (SectionBlockForm.h) in registers, built with vector
// operations from the impulse response h: the same values as Design gives,
// without a round trip of every weight through memory, so that a
// modulated filter's short stretches do not wait for their weights.
struct Weights
{
    __m256d low[4], high[FRAMES_OF_STEP];
    __m256d fromX1Low, fromX1High, fromX2Low, fromX2High, offsetLow, offsetHigh;
    __m256d g0, g1, e0, e1;
};

inline void DesignWeights(const SectionCoefficients& c, Weights& w) noexcept
{
    const double b1 = c.b1, b2 = c.b2;
    // h(-2), h(-1) = 0, then h(0..8); the sums of h(0..k).
    alignas(32) double h[16];
    alignas(32) double sums[FRAMES_OF_STEP];
    h[0] = 0.0;
    h[1] = 0.0;
    h[2] = 1.0;
    h[3] = b1;
    for (int32_t k = 4; k <= 10; ++k)
        h[k] = b1 * h[k - 1] + b2 * h[k - 2];
    double sum = 0.0;
    for (int32_t k = 0; k < FRAMES_OF_STEP; ++k)
    {
        sum += h[k + 2];
        sums[k] = sum;
    }
    const __m256d a0 = _mm256_set1_pd(c.a0), a1 = _mm256_set1_pd(c.a1), a2 = _mm256_set1_pd(c.a2);
    const __m256d hLow = _mm256_loadu_pd(h + 2), hHigh = _mm256_loadu_pd(h + 6);
    const __m256d olderLow = _mm256_loadu_pd(h + 1), olderHigh = _mm256_loadu_pd(h + 5);
    const __m256d oldestLow = _mm256_load_pd(h), oldestHigh = _mm256_load_pd(h + 4);
    // f(k) = a0 h(k) + a1 h(k-1) + a2 h(k-2), as Design sums it.
    const __m256d fLow = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, hLow), _mm256_mul_pd(a1, olderLow)),
                                       _mm256_mul_pd(a2, oldestLow));
    const __m256d fHigh = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, hHigh), _mm256_mul_pd(a1, olderHigh)),
                                        _mm256_mul_pd(a2, oldestHigh));
    // The lower triangle: column m holds f(k - m), 0 where k < m.
    w.low[0] = fLow;
    w.low[1] = ZeroLow<1>(_mm256_permute4x64_pd(fLow, _MM_SHUFFLE(2, 1, 0, 0)));
    w.low[2] = ZeroLow<2>(_mm256_permute4x64_pd(fLow, _MM_SHUFFLE(1, 0, 0, 0)));
    w.low[3] = ZeroLow<3>(_mm256_permute4x64_pd(fLow, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m256d middle = _mm256_permute2f128_pd(fLow, fHigh, 0x21); // f2 f3 f4 f5
    w.high[0] = fHigh;
    w.high[1] = _mm256_shuffle_pd(middle, fHigh, 0x5);                  // f3 f4 f5 f6
    w.high[2] = middle;
    w.high[3] = _mm256_shuffle_pd(fLow, middle, 0x5);                   // f1 f2 f3 f4
    w.high[4] = fLow;
    w.high[5] = w.low[1];
    w.high[6] = w.low[2];
    w.high[7] = w.low[3];
    w.fromX1Low = _mm256_add_pd(_mm256_mul_pd(a1, hLow), _mm256_mul_pd(a2, olderLow));
    w.fromX1High = _mm256_add_pd(_mm256_mul_pd(a1, hHigh), _mm256_mul_pd(a2, olderHigh));
    w.fromX2Low = _mm256_mul_pd(a2, hLow);
    w.fromX2High = _mm256_mul_pd(a2, hHigh);
    const __m256d offset = _mm256_set1_pd(static_cast<double>(sectionscalar::DENORMAL_OFFSET));
    w.offsetLow = _mm256_mul_pd(offset, _mm256_load_pd(sums));
    w.offsetHigh = _mm256_mul_pd(offset, _mm256_load_pd(sums + 4));
    w.g0 = _mm256_loadu_pd(h + 3);
    w.g1 = _mm256_loadu_pd(h + 7);
    const __m256d feedback2 = _mm256_set1_pd(b2);
    w.e0 = _mm256_mul_pd(feedback2, hLow);
    w.e1 = _mm256_mul_pd(feedback2, hHigh);
}

// One stretch of `count` frames with the weights of its section, from the
// carried values (spread over every lane) on.
inline void RunStretch(const Weights& w, const SectionCoefficients& c, const float* in, float* out, int32_t count,
                       bool replace, sectionblock::Carry& carry) noexcept
{
    __m256d x1 = _mm256_set1_pd(static_cast<double>(carry.x1)), x2 = _mm256_set1_pd(static_cast<double>(carry.x2));
    __m256d y1 = _mm256_set1_pd(static_cast<double>(carry.y1)), y2 = _mm256_set1_pd(static_cast<double>(carry.y2));
    alignas(32) double frames[FRAMES_OF_STEP];
    const int32_t steps = count & ~(FRAMES_OF_STEP - 1);
    int32_t i = 0;
    for (; i < steps; i += FRAMES_OF_STEP)
    {
        // All eight inputs are read before the step writes (in place); each
        // is spread over a vector by a load from the step's double copy.
        const float* x = in + i;
        _mm256_store_pd(frames, _mm256_cvtps_pd(_mm_loadu_ps(x)));
        _mm256_store_pd(frames + 4, _mm256_cvtps_pd(_mm_loadu_ps(x + 4)));
        __m256d b[FRAMES_OF_STEP];
        for (int32_t m = 0; m < FRAMES_OF_STEP; ++m)
            b[m] = _mm256_broadcast_sd(frames + m);

        __m256d low = _mm256_fmadd_pd(w.fromX2Low, x2, w.offsetLow);
        low = _mm256_fmadd_pd(w.fromX1Low, x1, low);
        __m256d lowFar = _mm256_mul_pd(w.low[2], b[2]);
        low = _mm256_fmadd_pd(w.low[0], b[0], low);
        lowFar = _mm256_fmadd_pd(w.low[3], b[3], lowFar);
        low = _mm256_fmadd_pd(w.low[1], b[1], low);
        __m256d high = _mm256_fmadd_pd(w.fromX2High, x2, w.offsetHigh);
        __m256d highFar = _mm256_mul_pd(w.high[4], b[4]);
        high = _mm256_fmadd_pd(w.fromX1High, x1, high);
        highFar = _mm256_fmadd_pd(w.high[5], b[5], highFar);
        for (int32_t m = 0; m < 4; ++m)
            high = _mm256_fmadd_pd(w.high[m], b[m], high);
        highFar = _mm256_fmadd_pd(w.high[6], b[6], highFar);
        highFar = _mm256_fmadd_pd(w.high[7], b[7], highFar);
        low = _mm256_add_pd(low, lowFar);
        high = _mm256_add_pd(high, highFar);

        __m256d outLow = _mm256_fmadd_pd(w.g0, y1, _mm256_fmadd_pd(w.e0, y2, low));
        __m256d outHigh = _mm256_fmadd_pd(w.g1, y1, _mm256_fmadd_pd(w.e1, y2, high));
        y1 = _mm256_permute4x64_pd(outHigh, 0xFF);
        y2 = _mm256_permute4x64_pd(outHigh, 0xAA);
        x1 = b[7];
        x2 = b[6];

        float* o = out + i;
        if (!replace)
        {
            outLow = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o)), outLow);
            outHigh = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o + 4)), outHigh);
        }
        _mm256_storeu_ps(o, _mm256_set_m128(_mm256_cvtpd_ps(outHigh), _mm256_cvtpd_ps(outLow)));
    }
    carry = sectionblock::Tail(c, in, out, i, count, replace, _mm256_cvtsd_f64(x1), _mm256_cvtsd_f64(x2),
                               _mm256_cvtsd_f64(y1), _mm256_cvtsd_f64(y2));
}

// The stretches in order. The weights of the next stretch are designed
// before the current one runs: they wait for nothing, so the processor
// works them out while the current stretch's recursion waits, and a
// modulated filter's 32-frame stretches do not wait for their designs.
void StretchesOneSectionBlockAvx2(const SectionJob& job, int32_t channel, const SectionStretch* stretches,
                                  int32_t count) noexcept
{
    if (count <= 0)
        return;
    const SectionSlot& slot = job.sections[0];
    float* record = slot.history + static_cast<size_t>(channel) * slot.stride;
    const float* in = job.inputs[channel];
    float* out = job.outputs[channel];
    sectionblock::Carry carry = sectionblock::FromHistories(record + slot.xOffset, record + slot.yOffset);
    Weights weights[2];
    for (int32_t k = -1; k < count; ++k)
    {
        if (k + 1 < count)
            DesignWeights(*stretches[k + 1].coefficients, weights[(k + 1) & 1]);
        if (k < 0)
            continue;
        const SectionStretch& s = stretches[k];
        RunStretch(weights[k & 1], *s.coefficients, in + s.offset, out + s.offset, s.count, job.replace, carry);
    }
    sectionblock::ToHistories(carry, record + slot.xOffset, record + slot.yOffset);
}

void KernelOneSectionBlockAvx2(const SectionJob& job, int32_t channel) noexcept
{
    const SectionStretch stretch{job.sections[0].coefficients, job.offset, job.count};
    StretchesOneSectionBlockAvx2(job, channel, &stretch, 1);
}

} // namespace

const SectionKernel1 sectionOneSectionBlockAvx2 = &KernelOneSectionBlockAvx2;
const SectionStretchKernel sectionOneSectionBlockStretchesAvx2 = &StretchesOneSectionBlockAvx2;

#else

const SectionKernel1 sectionOneSectionBlockAvx2 = nullptr;
const SectionStretchKernel sectionOneSectionBlockStretchesAvx2 = nullptr;

#endif

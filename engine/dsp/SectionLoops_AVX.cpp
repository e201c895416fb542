// The single-channel kernel of one section with AVX: the SSE2 kernel's
// block form (SectionLoops_SSE2.cpp), four frames per step, with the parts
// that do not wait for the previous step done on all four frames at once:
// the input weights w[n..n+3] and the conversion of the results. Every
// value is computed by the same operations in the same order as in the
// SSE2 kernel, so the two give the same bytes; only the instruction count
// per step falls. The recursion itself (the two previous outputs into the
// next two) stays on two-frame vectors, where its broadcasts cost one
// cycle. No fused multiply-add: this file is built for AVX alone.
#include "engine/dsp/SectionLoops.h"

#include "engine/dsp/SectionLoopsScalar.h"

#if defined(__AVX__)
#include <immintrin.h>

namespace
{

inline float Lane(__m128 v, int32_t lane) noexcept
{
    alignas(16) float values[4];
    _mm_store_ps(values, v);
    return values[lane];
}

void KernelOneSectionSingleAvx(const SectionJob& job, int32_t channel) noexcept
{
    const SectionSlot& slot = job.sections[0];
    const SectionCoefficients& c = *slot.coefficients;
    float* record = slot.history + static_cast<size_t>(channel) * slot.stride;
    float* xHistory = record + slot.xOffset;
    float* yHistory = record + slot.yOffset;
    const float* in = job.inputs[channel] + job.offset;
    float* out = job.outputs[channel] + job.offset;

    const double b1 = c.b1, b2 = c.b2;
    const double h1 = b1, h2 = b1 * h1 + b2, h3 = b1 * h2 + b2 * h1;
    const double g0 = b1, g1 = b1 * g0 + b2, g2 = b1 * g1 + b2 * g0, g3 = b1 * g2 + b2 * g1;
    const double e0 = b2, e1 = b1 * e0, e2 = b1 * e1 + b2 * e0, e3 = b1 * e2 + b2 * e1;
    const __m128d step1 = _mm_setr_pd(0.0, h1);
    const __m128d step2 = _mm_setr_pd(h2, h3);
    const __m128d step12 = _mm_setr_pd(h1, h2);
    const __m128d fromY1Low = _mm_setr_pd(g0, g1), fromY1High = _mm_setr_pd(g2, g3);
    const __m128d fromY2Low = _mm_setr_pd(e0, e1), fromY2High = _mm_setr_pd(e2, e3);
    const __m256d a0 = _mm256_set1_pd(c.a0), a1 = _mm256_set1_pd(c.a1), a2 = _mm256_set1_pd(c.a2);
    const __m256d offset = _mm256_set1_pd(static_cast<double>(sectionscalar::DENORMAL_OFFSET));

    // Lanes 2 and 3 of `previous` are x[n-2] and x[n-1]; lanes 0 and 1 of
    // `y` are y[n-2] and y[n-1].
    __m128 previous = _mm_setr_ps(0.0f, 0.0f, xHistory[1], xHistory[0]);
    __m128d y = _mm_setr_pd(yHistory[1], yHistory[0]);
    const int32_t steps = job.count & ~3;
    int32_t i = 0;
    for (; i < steps; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 spread = _mm_shuffle_ps(previous, x, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 xm1 = _mm_shuffle_ps(spread, x, _MM_SHUFFLE(2, 1, 2, 0));
        const __m128 xm2 = _mm_shuffle_ps(previous, x, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256d w = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, _mm256_cvtps_pd(x)), _mm256_mul_pd(a1, _mm256_cvtps_pd(xm1))),
                          _mm256_mul_pd(a2, _mm256_cvtps_pd(xm2))),
            offset);
        const __m128d wLow = _mm256_castpd256_pd128(w);
        const __m128d wHigh = _mm256_extractf128_pd(w, 1);
        const __m128d w0 = _mm_unpacklo_pd(wLow, wLow);
        const __m128d w1 = _mm_unpackhi_pd(wLow, wLow);
        const __m128d w2 = _mm_unpacklo_pd(wHigh, wHigh);
        const __m128d forwardLow = _mm_add_pd(wLow, _mm_mul_pd(w0, step1));
        const __m128d forwardHigh = _mm_add_pd(_mm_add_pd(wHigh, _mm_mul_pd(w2, step1)),
                                               _mm_add_pd(_mm_mul_pd(w0, step2), _mm_mul_pd(w1, step12)));
        const __m128d p1 = _mm_unpackhi_pd(y, y);
        const __m128d p2 = _mm_unpacklo_pd(y, y);
        const __m128d low =
            _mm_add_pd(forwardLow, _mm_add_pd(_mm_mul_pd(p1, fromY1Low), _mm_mul_pd(p2, fromY2Low)));
        y = _mm_add_pd(forwardHigh, _mm_add_pd(_mm_mul_pd(p1, fromY1High), _mm_mul_pd(p2, fromY2High)));
        __m256d result = _mm256_insertf128_pd(_mm256_castpd128_pd256(low), y, 1);
        if (!job.replace)
            result = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + i)), result);
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(result));
        previous = x;
    }
    xHistory[0] = Lane(previous, 3);
    xHistory[1] = Lane(previous, 2);
    yHistory[0] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
    yHistory[1] = static_cast<float>(_mm_cvtsd_f64(y));
    if (i < job.count)
    {
        SectionJob rest = job;
        rest.offset = job.offset + i;
        rest.count = job.count - i;
        RunSectionChannelPlain(SectionArrangement::ONE, rest, channel);
    }
}

} // namespace

const SectionKernel1 sectionOneSectionSingleAvx = &KernelOneSectionSingleAvx;

#else

const SectionKernel1 sectionOneSectionSingleAvx = nullptr;

#endif

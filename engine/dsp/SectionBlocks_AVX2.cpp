// The single-channel kernel of one section in the eight-frame block form
// (SectionBlockForm.h) with AVX2 and fused multiply-adds: the eight outputs
// of a step are two four-lane double vectors, the inputs' part of them
// (sixteen multiply-adds on the lower triangle of the weights, waiting for
// nothing) is formed first, and the two carried outputs, kept in every lane,
// add theirs with two multiply-adds; the step's last two outputs are then
// spread for the next step by one shuffle each. Frames past the last whole
// step run the recursion frame by frame.
#include "engine/dsp/SectionLoops.h"

#include "engine/dsp/SectionBlockForm.h"
#include "engine/dsp/SectionSingleSteps.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace
{

void KernelOneSectionBlockAvx2(const SectionJob& job, int32_t channel) noexcept
{
    using namespace sectionblock;
    const singlesection::Channel ch = singlesection::ChannelOf(job, channel);
    Form form;
    Design(*job.sections[0].coefficients, form);

    // The weights of x[n+m] in y[n..n+3] (none for m >= 4) and y[n+4..n+7].
    __m256d weightLow[4], weightHigh[FRAMES];
    for (int32_t m = 0; m < 4; ++m)
        weightLow[m] = _mm256_loadu_pd(form.response + FRAMES - m);
    for (int32_t m = 0; m < FRAMES; ++m)
        weightHigh[m] = _mm256_loadu_pd(form.response + FRAMES + 4 - m);
    const __m256d fromX1Low = _mm256_load_pd(form.fromX1), fromX1High = _mm256_load_pd(form.fromX1 + 4);
    const __m256d fromX2Low = _mm256_load_pd(form.fromX2), fromX2High = _mm256_load_pd(form.fromX2 + 4);
    const __m256d offsetLow = _mm256_load_pd(form.offset), offsetHigh = _mm256_load_pd(form.offset + 4);
    const __m256d g0 = _mm256_load_pd(form.fromY1), g1 = _mm256_load_pd(form.fromY1 + 4);
    const __m256d e0 = _mm256_load_pd(form.fromY2), e1 = _mm256_load_pd(form.fromY2 + 4);

    __m256d x1 = _mm256_set1_pd(static_cast<double>(ch.xHistory[0]));
    __m256d x2 = _mm256_set1_pd(static_cast<double>(ch.xHistory[1]));
    __m256d y1 = _mm256_set1_pd(static_cast<double>(ch.yHistory[0]));
    __m256d y2 = _mm256_set1_pd(static_cast<double>(ch.yHistory[1]));
    alignas(32) double frames[FRAMES];
    const int32_t steps = job.count & ~(FRAMES - 1);
    int32_t i = 0;
    for (; i < steps; i += FRAMES)
    {
        // All eight inputs are read before the step writes (in place); each
        // is spread over a vector by a load from the step's double copy.
        const float* x = ch.in + i;
        _mm256_store_pd(frames, _mm256_cvtps_pd(_mm_loadu_ps(x)));
        _mm256_store_pd(frames + 4, _mm256_cvtps_pd(_mm_loadu_ps(x + 4)));
        __m256d b[FRAMES];
        for (int32_t m = 0; m < FRAMES; ++m)
            b[m] = _mm256_broadcast_sd(frames + m);

        __m256d low = _mm256_fmadd_pd(fromX2Low, x2, offsetLow);
        low = _mm256_fmadd_pd(fromX1Low, x1, low);
        __m256d lowFar = _mm256_mul_pd(weightLow[2], b[2]);
        low = _mm256_fmadd_pd(weightLow[0], b[0], low);
        lowFar = _mm256_fmadd_pd(weightLow[3], b[3], lowFar);
        low = _mm256_fmadd_pd(weightLow[1], b[1], low);
        __m256d high = _mm256_fmadd_pd(fromX2High, x2, offsetHigh);
        __m256d highFar = _mm256_mul_pd(weightHigh[4], b[4]);
        high = _mm256_fmadd_pd(fromX1High, x1, high);
        highFar = _mm256_fmadd_pd(weightHigh[5], b[5], highFar);
        for (int32_t m = 0; m < 4; ++m)
            high = _mm256_fmadd_pd(weightHigh[m], b[m], high);
        highFar = _mm256_fmadd_pd(weightHigh[6], b[6], highFar);
        highFar = _mm256_fmadd_pd(weightHigh[7], b[7], highFar);
        low = _mm256_add_pd(low, lowFar);
        high = _mm256_add_pd(high, highFar);

        __m256d outLow = _mm256_fmadd_pd(g0, y1, _mm256_fmadd_pd(e0, y2, low));
        __m256d outHigh = _mm256_fmadd_pd(g1, y1, _mm256_fmadd_pd(e1, y2, high));
        y1 = _mm256_permute4x64_pd(outHigh, 0xFF);
        y2 = _mm256_permute4x64_pd(outHigh, 0xAA);
        x1 = b[7];
        x2 = b[6];

        float* o = ch.out + i;
        if (!job.replace)
        {
            outLow = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o)), outLow);
            outHigh = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o + 4)), outHigh);
        }
        _mm256_storeu_ps(o, _mm256_set_m128(_mm256_cvtpd_ps(outHigh), _mm256_cvtpd_ps(outLow)));
    }
    Finish(job, *job.sections[0].coefficients, ch.in, ch.out, ch.xHistory, ch.yHistory, _mm256_cvtsd_f64(x1), _mm256_cvtsd_f64(x2),
           _mm256_cvtsd_f64(y1), _mm256_cvtsd_f64(y2), i);
}

} // namespace

const SectionKernel1 sectionOneSectionBlockAvx2 = &KernelOneSectionBlockAvx2;

#else

const SectionKernel1 sectionOneSectionBlockAvx2 = nullptr;

#endif

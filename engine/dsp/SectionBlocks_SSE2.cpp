// The single-channel kernel of one section in the eight-frame block form
// (SectionBlockForm.h) for processors without AVX2 and fused multiply-adds:
// the AVX2 kernel's step on two-lane double vectors, each multiply-add a
// multiply and an add. The carried outputs sit in both lanes of two
// vectors. Frames past the last whole step run the recursion frame by frame.
#include "engine/dsp/SectionLoops.h"

#include "engine/dsp/SectionBlockForm.h"
#include "engine/dsp/SectionSingleSteps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{

// (c + e y2) + g y1, the AVX2 kernel's order.
inline __m128d Carried(__m128d g, __m128d y1, __m128d e, __m128d y2, __m128d c) noexcept
{
    return _mm_add_pd(_mm_mul_pd(g, y1), _mm_add_pd(_mm_mul_pd(e, y2), c));
}

void KernelOneSectionBlockSse2(const SectionJob& job, int32_t channel) noexcept
{
    using namespace sectionblock;
    constexpr int32_t PAIRS = FRAMES / 2;
    const singlesection::Channel ch = singlesection::ChannelOf(job, channel);
    Form form;
    Design(*job.sections[0].coefficients, form);

    __m128d fromX1[PAIRS], fromX2[PAIRS], offset[PAIRS], g[PAIRS], e[PAIRS];
    for (int32_t p = 0; p < PAIRS; ++p)
    {
        fromX1[p] = _mm_load_pd(form.fromX1 + 2 * p);
        fromX2[p] = _mm_load_pd(form.fromX2 + 2 * p);
        offset[p] = _mm_load_pd(form.offset + 2 * p);
        g[p] = _mm_load_pd(form.fromY1 + 2 * p);
        e[p] = _mm_load_pd(form.fromY2 + 2 * p);
    }

    __m128d x1 = _mm_set1_pd(static_cast<double>(ch.xHistory[0]));
    __m128d x2 = _mm_set1_pd(static_cast<double>(ch.xHistory[1]));
    __m128d y1 = _mm_set1_pd(static_cast<double>(ch.yHistory[0]));
    __m128d y2 = _mm_set1_pd(static_cast<double>(ch.yHistory[1]));
    const int32_t steps = job.count & ~(FRAMES - 1);
    int32_t i = 0;
    for (; i < steps; i += FRAMES)
    {
        // All eight inputs are read before the step writes (in place).
        const float* x = ch.in + i;
        __m128d b[FRAMES];
        for (int32_t m = 0; m < FRAMES; ++m)
            b[m] = _mm_set1_pd(static_cast<double>(x[m]));
        // Frames 2p and 2p + 1 take the inputs up to x[n + 2p + 1]; the
        // weights of x[n+m] in them start at index 8 + 2p - m.
        __m128d out[PAIRS];
        for (int32_t p = 0; p < PAIRS; ++p)
        {
            __m128d sum = _mm_add_pd(_mm_mul_pd(fromX2[p], x2), offset[p]);
            sum = _mm_add_pd(_mm_mul_pd(fromX1[p], x1), sum);
            for (int32_t m = 0; m <= 2 * p + 1; ++m)
                sum = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(form.response + FRAMES + 2 * p - m), b[m]), sum);
            out[p] = Carried(g[p], y1, e[p], y2, sum);
        }
        y1 = _mm_unpackhi_pd(out[PAIRS - 1], out[PAIRS - 1]);
        y2 = _mm_unpacklo_pd(out[PAIRS - 1], out[PAIRS - 1]);
        x1 = b[7];
        x2 = b[6];

        float* o = ch.out + i;
        if (!job.replace)
        {
            const __m128 before[2] = {_mm_loadu_ps(o), _mm_loadu_ps(o + 4)};
            for (int32_t p = 0; p < PAIRS; ++p)
            {
                const __m128 half = (p & 1) != 0 ? _mm_movehl_ps(before[p / 2], before[p / 2]) : before[p / 2];
                out[p] = _mm_add_pd(_mm_cvtps_pd(half), out[p]);
            }
        }
        _mm_storeu_ps(o, _mm_movelh_ps(_mm_cvtpd_ps(out[0]), _mm_cvtpd_ps(out[1])));
        _mm_storeu_ps(o + 4, _mm_movelh_ps(_mm_cvtpd_ps(out[2]), _mm_cvtpd_ps(out[3])));
    }
    const Carry carry = Tail(*job.sections[0].coefficients, ch.in, ch.out, i, job.count, job.replace,
                             _mm_cvtsd_f64(x1), _mm_cvtsd_f64(x2), _mm_cvtsd_f64(y1), _mm_cvtsd_f64(y2));
    ToHistories(carry, ch.xHistory, ch.yHistory);
}

} // namespace

const SectionKernel1 sectionOneSectionBlockSse2 = &KernelOneSectionBlockSse2;

#else

const SectionKernel1 sectionOneSectionBlockSse2 = nullptr;

#endif

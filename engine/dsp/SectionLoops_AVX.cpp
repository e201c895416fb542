// The single-channel kernel of one section with AVX: the SSE2 kernel's
// block form (SectionLoops_SSE2.cpp), four frames per step, with the parts
// that do not wait for the previous step done on all four frames at once:
// the input weights w[n..n+3] and the conversion of the results. Every
// value is computed by the same operations in the same order as in the
// SSE2 kernel, so the two give the same bytes; only the instruction count
// per step falls. The recursion itself (the two previous outputs into the
// next two) stays on two-frame vectors, where its broadcasts cost one
// cycle. No fused multiply-add: this file is built for AVX alone. The
// kernel of two channels of one section (SectionOnePair.h) is built here
// as well: the SSE2 build's operations, without its register copies.
#include "engine/dsp/SectionLoops.h"

#include "engine/dsp/SectionLoopsScalar.h"
#include "engine/dsp/SectionOnePair.h"
#include "engine/dsp/SectionSingleSteps.h"

#if defined(__AVX__)
#include <immintrin.h>

namespace
{

void KernelOneSectionSingleAvx(const SectionJob& job, int32_t channel) noexcept
{
    using namespace singlesection;
    const SectionCoefficients& c = *job.sections[0].coefficients;
    const Channel ch = ChannelOf(job, channel);
    const Responses responses = ResponsesOf(c);
    const __m256d a0 = _mm256_set1_pd(c.a0), a1 = _mm256_set1_pd(c.a1), a2 = _mm256_set1_pd(c.a2);
    const __m256d offset = _mm256_set1_pd(static_cast<double>(sectionscalar::DENORMAL_OFFSET));

    __m128 previous = InputHistory(ch);
    __m128d y = OutputHistory(ch);
    const int32_t steps = job.count & ~3;
    int32_t i = 0;
    for (; i < steps; i += 4)
    {
        const __m128 x = _mm_loadu_ps(ch.in + i);
        __m128 xm1, xm2;
        Delayed(previous, x, xm1, xm2);
        const __m256d w = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, _mm256_cvtps_pd(x)), _mm256_mul_pd(a1, _mm256_cvtps_pd(xm1))),
                          _mm256_mul_pd(a2, _mm256_cvtps_pd(xm2))),
            offset);
        const __m128d low = Step(responses, _mm256_castpd256_pd128(w), _mm256_extractf128_pd(w, 1), y);
        __m256d result = _mm256_insertf128_pd(_mm256_castpd128_pd256(low), y, 1);
        if (!job.replace)
            result = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(ch.out + i)), result);
        _mm_storeu_ps(ch.out + i, _mm256_cvtpd_ps(result));
        previous = x;
    }
    Finish(job, channel, ch, previous, y, i);
}

} // namespace

const SectionKernel1 sectionOneSectionSingleAvx = &KernelOneSectionSingleAvx;
const SectionPairKernel sectionOneSectionPairAvx = &onesectionpair::Kernel;

#else

const SectionKernel1 sectionOneSectionSingleAvx = nullptr;
const SectionPairKernel sectionOneSectionPairAvx = nullptr;

#endif

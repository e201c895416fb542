// The four-lane kernels of the section loops (SSE2, part of every x86-64
// processor): up to four channels at once, one per lane, in single
// precision.
//
// The sums of a section are grouped for speed (the feedback of the previous
// output comes last), so the kernels round differently from the plain path,
// within float precision.
//
// The kernels keep no interleave buffer: they read four frames of each
// channel, transpose the 4 x 4 tile in registers so that each vector holds
// one frame of all lanes, run the recursion frame by frame, transpose back
// and write four frames per channel. Frames past the last whole tile go one
// at a time. Nothing outside the module's own buffers and histories is
// touched, so two render threads can run kernels at once.
//
// A single channel of one section (the usual mono voice through a two-pole
// filter) has no lanes to share, so its kernel computes four frames of the
// one channel per step in the block form of the recursion: with
// w[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] + offset, h the impulse response of
// the feedback (h0 = 1, h1 = b1, hk = b1 h(k-1) + b2 h(k-2)) and g, e the
// responses to a unit y[n-1] and y[n-2],
//   y[n+k] = sum(j <= k) h(k-j) w[n+j] + g(k) y[n-1] + e(k) y[n-2],
// so that only two multiplies and adds per four frames wait for the
// previous frames. It computes in double precision, as the plain path does,
// but keeps the frames inside a step unrounded where the plain path feeds
// back float histories, so the two agree to float rounding.
#include "engine/dsp/SectionLoops.h"

#include "engine/dsp/SectionLoopsScalar.h"
#include "engine/dsp/SectionOnePair.h"
#include "engine/dsp/SectionSingleSteps.h"

#if defined(__SSE2__)
#include "engine/dsp/SectionPairKernel.h"

#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{

using sectionscalar::ArrangementTraits;
using sectionscalar::TraitsOf;

template <SectionArrangement A> struct Kernel4State
{
    static constexpr ArrangementTraits traits = TraitsOf(A);
    static constexpr int32_t N = traits.sections;

    __m128 a0[N], a1[N], a2[N], b1[N], b2[N];
    __m128 x1[N], x2[N], y1[N], y2[N];
    __m128 offset, knee, level, upper, lower;

    // The soft knee: c = v limited to -1..1, c + (v - c) f.
    inline __m128 Knee(__m128 v) const noexcept
    {
        const __m128 c = _mm_min_ps(_mm_max_ps(v, lower), upper);
        return _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(v, c), knee));
    }

    // One frame of all lanes; returns the result before it meets the output.
    inline __m128 Step(__m128 x) noexcept
    {
        __m128 v = x;
        if constexpr (traits.kneeAt == 0)
            v = Knee(v);
        __m128 first = v;
        for (int32_t s = 0; s < N; ++s)
        {
            const __m128 input = traits.parallel ? x : v;
            // The terms that do not wait for the previous frame's output
            // are summed first, so the recursion's own chain is one
            // multiply and one add long.
            const __m128 forward = _mm_add_ps(_mm_mul_ps(a0[s], input), _mm_mul_ps(a1[s], x1[s]));
            const __m128 older = _mm_add_ps(_mm_mul_ps(a2[s], x2[s]), _mm_mul_ps(b2[s], y2[s]));
            const __m128 rest = _mm_add_ps(_mm_add_ps(forward, older), offset);
            __m128 y = _mm_add_ps(rest, _mm_mul_ps(b1[s], y1[s]));
            x2[s] = x1[s];
            x1[s] = input;
            if (traits.kneeAt == s + 1)
                y = Knee(y);
            y2[s] = y1[s];
            y1[s] = y;
            if (s == 0)
                first = y;
            v = y;
        }
        if constexpr (traits.parallel)
            return _mm_add_ps(first, v);
        if constexpr (traits.levelled)
            return _mm_mul_ps(v, level);
        return v;
    }
};

inline float Lane(__m128 v, int32_t lane) noexcept
{
    alignas(16) float values[4];
    _mm_store_ps(values, v);
    return values[lane];
}

template <SectionArrangement A> void Kernel4(const SectionJob& job, int32_t first, int32_t lanes) noexcept
{
    using State = Kernel4State<A>;
    constexpr int32_t N = State::N;
    State st;

    if constexpr (A == SectionArrangement::ONE)
    {
        if (lanes == 2 && PairHasBuffers(job, first))
        {
            onesectionpair::Kernel(job, first);
            return;
        }
    }

    // Channels without buffers are computed on a borrowed input and
    // discarded, like the lanes beyond `lanes`.
    bool present[4] = {false, false, false, false};
    int32_t anyPresent = -1;
    for (int32_t l = 0; l < lanes; ++l)
    {
        const int32_t ch = first + l;
        present[l] = job.inputs[ch] != nullptr && job.outputs[ch] != nullptr;
        if (present[l] && anyPresent < 0)
            anyPresent = l;
    }
    if (anyPresent < 0)
        return;
    const float* in[4];
    float* out[4];
    for (int32_t l = 0; l < 4; ++l)
    {
        const int32_t source = present[l] ? l : anyPresent;
        in[l] = job.inputs[first + source] + job.offset;
        out[l] = present[l] ? job.outputs[first + l] + job.offset : nullptr;
    }

    // Gather: coefficients broadcast, histories one lane per channel.
    for (int32_t s = 0; s < N; ++s)
    {
        const SectionSlot& slot = job.sections[s];
        st.a0[s] = _mm_set1_ps(slot.coefficients->a0);
        st.a1[s] = _mm_set1_ps(slot.coefficients->a1);
        st.a2[s] = _mm_set1_ps(slot.coefficients->a2);
        st.b1[s] = _mm_set1_ps(slot.coefficients->b1);
        st.b2[s] = _mm_set1_ps(slot.coefficients->b2);
        alignas(16) float h[4][4] = {};
        for (int32_t l = 0; l < 4; ++l)
        {
            if (!present[l])
                continue;
            const float* record = slot.history + static_cast<size_t>(first + l) * slot.stride;
            h[0][l] = record[slot.xOffset];
            h[1][l] = record[slot.xOffset + 1];
            h[2][l] = record[slot.yOffset];
            h[3][l] = record[slot.yOffset + 1];
        }
        st.x1[s] = _mm_load_ps(h[0]);
        st.x2[s] = _mm_load_ps(h[1]);
        st.y1[s] = _mm_load_ps(h[2]);
        st.y2[s] = _mm_load_ps(h[3]);
    }
    st.offset = _mm_set1_ps(sectionscalar::DENORMAL_OFFSET);
    st.knee = _mm_set1_ps(job.knee);
    st.level = _mm_set1_ps(job.outputLevel);
    st.upper = _mm_set1_ps(1.0f);
    st.lower = _mm_set1_ps(-1.0f);

    const int32_t tiles = job.count & ~3;
    int32_t i = 0;
    for (; i < tiles; i += 4)
    {
        __m128 r0 = _mm_loadu_ps(in[0] + i);
        __m128 r1 = _mm_loadu_ps(in[1] + i);
        __m128 r2 = _mm_loadu_ps(in[2] + i);
        __m128 r3 = _mm_loadu_ps(in[3] + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        r0 = st.Step(r0);
        r1 = st.Step(r1);
        r2 = st.Step(r2);
        r3 = st.Step(r3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 rows[4] = {r0, r1, r2, r3};
        for (int32_t l = 0; l < 4; ++l)
        {
            if (out[l] == nullptr)
                continue;
            const __m128 value = job.replace ? rows[l] : _mm_add_ps(_mm_loadu_ps(out[l] + i), rows[l]);
            _mm_storeu_ps(out[l] + i, value);
        }
    }
    for (; i < job.count; ++i)
    {
        const __m128 r = st.Step(_mm_setr_ps(in[0][i], in[1][i], in[2][i], in[3][i]));
        for (int32_t l = 0; l < 4; ++l)
            if (out[l] != nullptr)
                out[l][i] = job.replace ? Lane(r, l) : out[l][i] + Lane(r, l);
    }

    // Scatter the histories of the real channels.
    for (int32_t s = 0; s < N; ++s)
    {
        const SectionSlot& slot = job.sections[s];
        alignas(16) float h[4][4];
        _mm_store_ps(h[0], st.x1[s]);
        _mm_store_ps(h[1], st.x2[s]);
        _mm_store_ps(h[2], st.y1[s]);
        _mm_store_ps(h[3], st.y2[s]);
        for (int32_t l = 0; l < 4; ++l)
        {
            if (!present[l])
                continue;
            float* record = slot.history + static_cast<size_t>(first + l) * slot.stride;
            record[slot.xOffset] = h[0][l];
            record[slot.xOffset + 1] = h[1][l];
            record[slot.yOffset] = h[2][l];
            record[slot.yOffset + 1] = h[3][l];
        }
    }
}

// A section's sum on SSE2: each product rounds, then each add.
struct SeparateSum
{
    static __m128d Of(__m128d a0, __m128d v, __m128d a1, __m128d x1, __m128d a2, __m128d x2, __m128d b1,
                      __m128d y1, __m128d b2, __m128d y2) noexcept
    {
        __m128d y = _mm_mul_pd(a0, v);
        y = _mm_add_pd(y, _mm_mul_pd(a1, x1));
        y = _mm_add_pd(y, _mm_mul_pd(a2, x2));
        y = _mm_add_pd(y, _mm_mul_pd(b1, y1));
        return _mm_add_pd(y, _mm_mul_pd(b2, y2));
    }
};

// One channel of one section, four frames per step (the block form above)
// in double precision, two frames per vector. Frames past the last whole
// step go through the plain rule. The input may be the output: each step
// reads its four inputs before it writes.
void KernelOneSectionSingle(const SectionJob& job, int32_t channel) noexcept
{
    using namespace singlesection;
    const SectionCoefficients& c = *job.sections[0].coefficients;
    const Channel ch = ChannelOf(job, channel);
    const Responses responses = ResponsesOf(c);
    const __m128d a0 = _mm_set1_pd(c.a0), a1 = _mm_set1_pd(c.a1), a2 = _mm_set1_pd(c.a2);
    const __m128d offset = _mm_set1_pd(static_cast<double>(sectionscalar::DENORMAL_OFFSET));

    __m128 previous = InputHistory(ch);
    __m128d y = OutputHistory(ch);
    auto weigh = [&](__m128 x, __m128 xm1, __m128 xm2) noexcept
    {
        return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, _mm_cvtps_pd(x)), _mm_mul_pd(a1, _mm_cvtps_pd(xm1))),
                                     _mm_mul_pd(a2, _mm_cvtps_pd(xm2))),
                          offset);
    };
    const int32_t steps = job.count & ~3;
    int32_t i = 0;
    for (; i < steps; i += 4)
    {
        const __m128 x = _mm_loadu_ps(ch.in + i);
        __m128 xm1, xm2;
        Delayed(previous, x, xm1, xm2);
        const __m128d wLow = weigh(x, xm1, xm2);
        const __m128d wHigh = weigh(_mm_movehl_ps(x, x), _mm_movehl_ps(xm1, xm1), _mm_movehl_ps(xm2, xm2));
        const __m128d low = Step(responses, wLow, wHigh, y);
        __m128d resultLow = low, resultHigh = y;
        if (!job.replace)
        {
            const __m128 before = _mm_loadu_ps(ch.out + i);
            resultLow = _mm_add_pd(_mm_cvtps_pd(before), low);
            resultHigh = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(before, before)), y);
        }
        _mm_storeu_ps(ch.out + i, _mm_movelh_ps(_mm_cvtpd_ps(resultLow), _mm_cvtpd_ps(resultHigh)));
        previous = x;
    }
    Finish(job, channel, ch, previous, y, i);
}

} // namespace

// One section serves the two-pole filters and the one-band equaliser alike;
// the three-band equaliser runs its channels in pairs on the plain path's
// arithmetic.
const SectionKernels sectionVectorKernels = {{
    &Kernel4<SectionArrangement::ONE>,          // Kernel4Biquad, Kernel4EqSection
    &Kernel4<SectionArrangement::KNEE_BETWEEN>, // Kernel4SaturateBetween
    &Kernel4<SectionArrangement::KNEE_INPUT>,   // Kernel4SaturateInput
    &Kernel4<SectionArrangement::SERIES>,       // Kernel4Series
    &Kernel4<SectionArrangement::PARALLEL>,     // Kernel4Parallel
    &Kernel4<SectionArrangement::SIX_POLE>,     // Kernel4SixPole
    &Kernel4<SectionArrangement::CHAIN_2>,      // Kernel4TwoEqSections
    &sectionpair::KernelExactPairs<SectionArrangement::CHAIN_3, SeparateSum>,
}, {
    &KernelOneSectionSingle,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
}};

#else

namespace
{
// Without a vector unit the kernel entries run their lanes plain.
template <SectionArrangement A> void PlainLanes(const SectionJob& job, int32_t first, int32_t lanes) noexcept
{
    for (int32_t l = 0; l < lanes; ++l)
        if (job.inputs[first + l] != nullptr && job.outputs[first + l] != nullptr)
            RunSectionChannelPlain(A, job, first + l);
}
} // namespace

const SectionKernels sectionVectorKernels = {{
    &PlainLanes<SectionArrangement::ONE>,
    &PlainLanes<SectionArrangement::KNEE_BETWEEN>,
    &PlainLanes<SectionArrangement::KNEE_INPUT>,
    &PlainLanes<SectionArrangement::SERIES>,
    &PlainLanes<SectionArrangement::PARALLEL>,
    &PlainLanes<SectionArrangement::SIX_POLE>,
    &PlainLanes<SectionArrangement::CHAIN_2>,
    nullptr,
}, {}};

#endif

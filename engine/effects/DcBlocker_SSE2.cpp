// The DC blocker's vector body (SSE2): two channels per register of two
// doubles, the sums in the plain body's order, so both give identical
// results.
#include "engine/effects/DcBlocker.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{

// The blocker's section on a pair of channels: coefficients and the two
// channels' histories, one channel per lane.
struct SectionPair
{
    SectionPair(const DcBlocker& blocker, double* left, double* right) noexcept
        : b0(_mm_set1_pd(blocker.b0)), b1(_mm_set1_pd(blocker.b1)), b2(_mm_set1_pd(blocker.b2)),
          a1(_mm_set1_pd(blocker.a1)), a2(_mm_set1_pd(blocker.a2)), s0(left), s1(right),
          x1(_mm_set_pd(right[0], left[0])), x2(_mm_set_pd(right[1], left[1])),
          y1(_mm_set_pd(right[2], left[2])), y2(_mm_set_pd(right[3], left[3]))
    {
    }

    // One frame: y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 + offset, summed
    // left to right as the plain step does.
    __m128d Step(__m128d x) noexcept
    {
        __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1));
        y = _mm_add_pd(y, _mm_mul_pd(b2, x2));
        y = _mm_add_pd(y, _mm_mul_pd(a1, y1));
        y = _mm_add_pd(y, _mm_mul_pd(a2, y2));
        y = _mm_add_pd(y, floor);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Writes the histories back to the channels' states.
    void Store() const noexcept
    {
        alignas(16) double lanes[2];
        const __m128d* saved[4] = {&x1, &x2, &y1, &y2};
        for (int32_t k = 0; k < 4; ++k)
        {
            _mm_store_pd(lanes, *saved[k]);
            s0[k] = lanes[0];
            s1[k] = lanes[1];
        }
    }

    const __m128d b0, b1, b2, a1, a2;
    const __m128d floor = _mm_set1_pd(DcBlocker::STATE_OFFSET);
    double* s0;
    double* s1;
    __m128d x1, x2, y1, y2;
};

// The two lanes of a step's result, back to single precision.
void StorePair(__m128d y, float* left, float* right) noexcept
{
    const __m128 out = _mm_cvtpd_ps(y);
    *left = _mm_cvtss_f32(out);
    *right = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
}

void VectorDcBlock(DcBlocker& blocker, float* const* buffers, int32_t channels, int32_t offset,
                   int32_t count) noexcept
{
    int32_t c = 0;
    for (; c + 2 <= channels; c += 2)
    {
        SectionPair section(blocker, blocker.state[c], blocker.state[c + 1]);
        float* left = buffers[c] + offset;
        float* right = buffers[c + 1] + offset;
        for (int32_t i = 0; i < count; ++i)
            StorePair(section.Step(_mm_set_pd(right[i], left[i])), left + i, right + i);
        section.Store();
    }
    for (; c < channels; ++c)
    {
        float* x = buffers[c] + offset;
        for (int32_t i = 0; i < count; ++i)
            x[i] = dcblockscalar::Step(blocker, blocker.state[c], x[i]);
    }
}

// One-pole step on lanes 0 and 1 (single precision, the scalar order:
// ((a0 x + a1 x1) + b1 y1) + 1e-28), then the blocker's step on the two
// results widened to double, per frame. Channels beyond the pairs run the
// scalar steps, also frame by frame.
void VectorDcBlockAfterLowpass(DcBlocker& blocker, OnePoleFilter& lowpass, float* const* buffers,
                               int32_t channels, int32_t offset, int32_t count) noexcept
{
    const FirstOrderSection& coefficients = lowpass.coefficients;
    const __m128 la0 = _mm_set1_ps(coefficients.a0);
    const __m128 la1 = _mm_set1_ps(coefficients.a1);
    const __m128 lb1 = _mm_set1_ps(coefficients.b1);
    const __m128 lOffset = _mm_set1_ps(OnePoleFilter::DENORMAL_OFFSET);
    int32_t c = 0;
    for (; c + 2 <= channels; c += 2)
    {
        OnePoleFilter::ChannelState& l0 = lowpass.state[c];
        OnePoleFilter::ChannelState& l1 = lowpass.state[c + 1];
        __m128 lx1 = _mm_setr_ps(l0.x1, l1.x1, 0.0f, 0.0f);
        __m128 ly1 = _mm_setr_ps(l0.y1, l1.y1, 0.0f, 0.0f);
        SectionPair section(blocker, blocker.state[c], blocker.state[c + 1]);
        float* left = buffers[c] + offset;
        float* right = buffers[c + 1] + offset;
        for (int32_t i = 0; i < count; ++i)
        {
            const __m128 in = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
            __m128 low = _mm_add_ps(_mm_mul_ps(la0, in), _mm_mul_ps(la1, lx1));
            low = _mm_add_ps(_mm_add_ps(low, _mm_mul_ps(lb1, ly1)), lOffset);
            lx1 = in;
            ly1 = low;
            StorePair(section.Step(_mm_cvtps_pd(low)), left + i, right + i);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, lx1);
        l0.x1 = lanes[0];
        l1.x1 = lanes[1];
        _mm_store_ps(lanes, ly1);
        l0.y1 = lanes[0];
        l1.y1 = lanes[1];
        section.Store();
    }
    for (; c < channels; ++c)
    {
        OnePoleFilter::ChannelState& l = lowpass.state[c];
        float* x = buffers[c] + offset;
        for (int32_t i = 0; i < count; ++i)
        {
            const float in = x[i];
            const float low = OnePoleFilter::SectionStep(coefficients, in, l.x1, l.y1);
            l.x1 = in;
            l.y1 = low;
            x[i] = dcblockscalar::Step(blocker, blocker.state[c], low);
        }
    }
}

} // namespace

const DcBlockerKernels dcBlockerVectorKernels = {&VectorDcBlock, &VectorDcBlockAfterLowpass};

#else

// Processors without the vector path use the plain body under both names.
const DcBlockerKernels dcBlockerVectorKernels = dcBlockerPlainKernels;

#endif

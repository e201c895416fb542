// The DC blocker's vector body (SSE2): two channels per register of two
// doubles, the sums in the plain body's order, so both give identical
// results.
#include "engine/effects/DcBlocker.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{

void VectorDcBlock(DcBlocker& blocker, float* const* buffers, int32_t channels, int32_t offset,
                   int32_t count) noexcept
{
    const __m128d b0 = _mm_set1_pd(blocker.b0);
    const __m128d b1 = _mm_set1_pd(blocker.b1);
    const __m128d b2 = _mm_set1_pd(blocker.b2);
    const __m128d a1 = _mm_set1_pd(blocker.a1);
    const __m128d a2 = _mm_set1_pd(blocker.a2);
    const __m128d floor = _mm_set1_pd(DcBlocker::STATE_OFFSET);
    int32_t c = 0;
    for (; c + 2 <= channels; c += 2)
    {
        double* s0 = blocker.state[c];
        double* s1 = blocker.state[c + 1];
        __m128d x1 = _mm_set_pd(s1[0], s0[0]);
        __m128d x2 = _mm_set_pd(s1[1], s0[1]);
        __m128d y1 = _mm_set_pd(s1[2], s0[2]);
        __m128d y2 = _mm_set_pd(s1[3], s0[3]);
        float* left = buffers[c] + offset;
        float* right = buffers[c + 1] + offset;
        for (int32_t i = 0; i < count; ++i)
        {
            const __m128d x = _mm_set_pd(right[i], left[i]);
            __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1));
            y = _mm_add_pd(y, _mm_mul_pd(b2, x2));
            y = _mm_add_pd(y, _mm_mul_pd(a1, y1));
            y = _mm_add_pd(y, _mm_mul_pd(a2, y2));
            y = _mm_add_pd(y, floor);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            const __m128 out = _mm_cvtpd_ps(y);
            left[i] = _mm_cvtss_f32(out);
            right[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
        }
        alignas(16) double lanes[2];
        const __m128d* saved[4] = {&x1, &x2, &y1, &y2};
        for (int32_t k = 0; k < 4; ++k)
        {
            _mm_store_pd(lanes, *saved[k]);
            s0[k] = lanes[0];
            s1[k] = lanes[1];
        }
    }
    for (; c < channels; ++c)
    {
        float* x = buffers[c] + offset;
        for (int32_t i = 0; i < count; ++i)
            x[i] = dcblockscalar::Step(blocker, blocker.state[c], x[i]);
    }
}

} // namespace

const DcBlockerKernels dcBlockerVectorKernels = {&VectorDcBlock};

#else

// Processors without the vector path use the plain body under both names.
const DcBlockerKernels dcBlockerVectorKernels = dcBlockerPlainKernels;

#endif

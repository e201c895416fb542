// The four-wide body of AddAndClearSource (SSE2, part of every x86-64
// processor): each sum is the plain path's one addition, so the results equal
// it bit for bit. Unaligned loads and stores: any buffer start will do.
#include "engine/dsp/ProcessingModule.h"

#include <emmintrin.h>

namespace
{

void Sse2AddAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128 a = _mm_add_ps(_mm_loadu_ps(dst + i), _mm_loadu_ps(src + i));
        const __m128 b = _mm_add_ps(_mm_loadu_ps(dst + i + 4), _mm_loadu_ps(src + i + 4));
        _mm_storeu_ps(dst + i, a);
        _mm_storeu_ps(dst + i + 4, b);
        _mm_storeu_ps(src + i, zero);
        _mm_storeu_ps(src + i + 4, zero);
    }
    for (; i < count; ++i)
    {
        dst[i] = dst[i] + src[i];
        src[i] = 0.0f;
    }
}

} // namespace

const ChannelMergeKernels channelMergeSse2Kernels = {&Sse2AddAndClearSource};

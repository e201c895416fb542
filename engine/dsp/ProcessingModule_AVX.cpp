// The eight-wide body of AddAndClearSource (AVX): each sum is the plain
// path's one addition, so the results equal it bit for bit. Unaligned loads
// and stores: any buffer start will do. Built without AVX, the table's
// member stays null and the vector path keeps the SSE2 body.
#include "engine/dsp/ProcessingModule.h"

#if defined(__AVX__)
#include <immintrin.h>

namespace
{

void AvxAddAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256 a = _mm256_add_ps(_mm256_loadu_ps(dst + i), _mm256_loadu_ps(src + i));
        const __m256 b = _mm256_add_ps(_mm256_loadu_ps(dst + i + 8), _mm256_loadu_ps(src + i + 8));
        _mm256_storeu_ps(dst + i, a);
        _mm256_storeu_ps(dst + i + 8, b);
        _mm256_storeu_ps(src + i, zero);
        _mm256_storeu_ps(src + i + 8, zero);
    }
    for (; i < count; ++i)
    {
        dst[i] = dst[i] + src[i];
        src[i] = 0.0f;
    }
}

} // namespace

const ChannelMergeKernels channelMergeAvxKernels = {&AvxAddAndClearSource};
#else
const ChannelMergeKernels channelMergeAvxKernels = {nullptr};
#endif

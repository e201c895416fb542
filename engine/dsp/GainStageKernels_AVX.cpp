// The constant gain stage with AVX: eight frames per step, each frame the
// four-wide kernel's one product (and one sum), so the same bytes in half
// the steps. The ramp stays on the four-wide kernel: its closed form moves
// on four powers of the step per group, and eight would round otherwise.
// No fused multiply-add: this file is built for AVX alone.
#include "engine/dsp/GainStageKernels.h"

#include "engine/dsp/GainStageKernelsScalar.h"

#if defined(__AVX__)
#include <immintrin.h>

namespace
{

void AvxApplyGain(float* dst, const float* src, float gain, int32_t count, bool replace) noexcept
{
    const int32_t groups = count > 0 ? count & ~7 : 0;
    const __m256 g = _mm256_set1_ps(gain);
    int32_t i = 0;
    if (replace)
    {
        for (; i < groups; i += 8)
            _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_loadu_ps(src + i), g));
    }
    else
    {
        for (; i < groups; i += 8)
            _mm256_storeu_ps(dst + i,
                             _mm256_add_ps(_mm256_loadu_ps(dst + i), _mm256_mul_ps(_mm256_loadu_ps(src + i), g)));
    }
    gainscalar::ApplyGain(dst, src, gain, groups, count, replace);
}

} // namespace

const GainStageApplyGain gainStageApplyGainAvx = &AvxApplyGain;

#else

const GainStageApplyGain gainStageApplyGainAvx = nullptr;

#endif

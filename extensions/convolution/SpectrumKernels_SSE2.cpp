// The vector body of the spectrum kernel (SpectrumKernels.h).

#include "extensions/convolution/SpectrumKernels.h"

#include <emmintrin.h>

namespace
{

void MultiplyAccumulateVector(float* accRe, float* accIm, const float* xRe, const float* xIm, const float* hRe,
                              const float* hIm, int32_t bins) noexcept
{
    int32_t k = 0;
    // 513 bins make 128 steps of four and leave one bin for the scalar loop below.
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 xr = _mm_loadu_ps(xRe + k);
        const __m128 xi = _mm_loadu_ps(xIm + k);
        const __m128 hr = _mm_loadu_ps(hRe + k);
        const __m128 hi = _mm_loadu_ps(hIm + k);
        // The products, the difference and the sums are formed in the same order as in
        // MultiplyAccumulateBin. Regrouping them, or adding to the accumulator before the two
        // products are combined, could round differently and break the bit equality.
        const __m128 re = _mm_sub_ps(_mm_mul_ps(xr, hr), _mm_mul_ps(xi, hi));
        const __m128 im = _mm_add_ps(_mm_mul_ps(xr, hi), _mm_mul_ps(xi, hr));
        _mm_storeu_ps(accRe + k, _mm_add_ps(_mm_loadu_ps(accRe + k), re));
        _mm_storeu_ps(accIm + k, _mm_add_ps(_mm_loadu_ps(accIm + k), im));
    }
    for (; k < bins; ++k)
        MultiplyAccumulateBin(accRe[k], accIm[k], xRe[k], xIm[k], hRe[k], hIm[k]);
}

} // namespace

const SpectrumKernels spectrumVectorKernels = {&MultiplyAccumulateVector};

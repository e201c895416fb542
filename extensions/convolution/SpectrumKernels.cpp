/*
 * Wraps the scalar one-bin kernel in a loop and a table, and picks between that table and the
 * vector one.
 */
#include "extensions/convolution/SpectrumKernels.h"

namespace
{

void MultiplyAccumulatePlain(float* accRe, float* accIm, const float* xRe, const float* xIm, const float* hRe,
                             const float* hIm, int32_t bins) noexcept
{
    for (int32_t k = 0; k < bins; ++k)
        MultiplyAccumulateBin(accRe[k], accIm[k], xRe[k], xIm[k], hRe[k], hIm[k]);
}

} // namespace

const SpectrumKernels spectrumPlainKernels = {&MultiplyAccumulatePlain};

const SpectrumKernels& DefaultSpectrumKernels() noexcept
{
    // The processor is asked on the first call; later calls reuse the answer.
    static const bool vector = __builtin_cpu_supports("sse2");
    return vector ? spectrumVectorKernels : spectrumPlainKernels;
}

#pragma once

// The hot loop of the partitioned convolution: a complex multiply-accumulate
// over the bins of one partition, on spectra held as separate real and
// imaginary arrays. Twice: plain and vector (SSE2, four bins per step, any
// alignment); both give the same bits.

#include <cstdint>

struct SpectrumKernels
{
    // acc += x * h, bin by bin: accRe += xRe hRe - xIm hIm, accIm += xRe hIm
    // + xIm hRe.
    void (*multiplyAccumulate)(float* accRe, float* accIm, const float* xRe, const float* xIm, const float* hRe,
                               const float* hIm, int32_t bins) noexcept;
};

extern const SpectrumKernels spectrumPlainKernels;
extern const SpectrumKernels spectrumVectorKernels;

// The vector table when the processor offers SSE2, else the plain one.
// Chosen once per process.
const SpectrumKernels& DefaultSpectrumKernels() noexcept;

// The plain kernel for one bin, which the vector kernel reproduces lane by
// lane.
inline void MultiplyAccumulateBin(float& accRe, float& accIm, float xRe, float xIm, float hRe, float hIm) noexcept
{
    accRe = accRe + (xRe * hRe - xIm * hIm);
    accIm = accIm + (xRe * hIm + xIm * hRe);
}

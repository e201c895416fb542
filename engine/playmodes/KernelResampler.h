#pragma once

// The scalar tabulated-kernel block resamplers, one template per operation
// over the storage-format trait: the reference for the vector bodies and the
// plain path of the resampler table. Contract: engine/playmodes/Resamplers.h.
//
// Kernel choice, per output from its ratio r (the step, or pitch[j] × factor):
// above 1 the `above` table, stretched by r (table step oversampling / r) and
// scaled by 1 / r, so that reading faster than the sample's rate does not
// alias; otherwise the `below` table at its own step with gain 1. Ratios whose
// stretched kernel would need more than KERNEL_MAX_TAPS_PER_SIDE taps a side
// are clamped to the largest that fits.
//
// The per-output readers (modulated, and both reverse readers) keep the
// position as an integer part and a fraction; the forward constant reader
// holds it in double precision and decodes each element once per call through
// a ring in the work buffers.

#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/SincTable.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

// The table, table step per sample and gain of one output.
struct KernelChoice
{
    const SincTable* table;
    float step;        // table entries per input sample
    float gain;        // scale of the weighted sum
    float inverseStep; // 1 / step
};

// The table, table step per sample and gain for an output at `ratio`.
KernelChoice ChooseKernel(const SincTable& above, const SincTable& below, float ratio) noexcept;

template <class F>
void ResampleKernelScalar(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                          KernelWorkBuffers& work, float* out, const float* pitch, float& position,
                          float factor, int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleKernelConstantScalar(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                  KernelWorkBuffers& work, float* out, float& position, float step,
                                  int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleKernelReverseScalar(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                 KernelWorkBuffers& work, float* out, const float* pitch, float& position,
                                 float factor, int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleKernelConstantReverseScalar(const SampleReadSlot& slot, const SincTable& above,
                                         const SincTable& below, KernelWorkBuffers& work, float* out,
                                         float& position, float step, int32_t& remaining,
                                         int32_t limit) noexcept;

#define QUAVERLY_KERNEL_SCALAR_DECLARE(PREFIX, F)                                                            \
    PREFIX template void ResampleKernelScalar<F>(const SampleReadSlot&, const SincTable&, const SincTable&,  \
                                                 KernelWorkBuffers&, float*, const float*, float&, float,    \
                                                 int32_t&, int32_t) noexcept;                                \
    PREFIX template void ResampleKernelConstantScalar<F>(const SampleReadSlot&, const SincTable&,            \
                                                         const SincTable&, KernelWorkBuffers&, float*,       \
                                                         float&, float, int32_t&, int32_t) noexcept;         \
    PREFIX template void ResampleKernelReverseScalar<F>(                                                     \
        const SampleReadSlot&, const SincTable&, const SincTable&, KernelWorkBuffers&, float*, const float*, \
        float&, float, int32_t&, int32_t) noexcept;                                                          \
    PREFIX template void ResampleKernelConstantReverseScalar<F>(                                             \
        const SampleReadSlot&, const SincTable&, const SincTable&, KernelWorkBuffers&, float*, float&,       \
        float, int32_t&, int32_t) noexcept;
QUAVERLY_KERNEL_SCALAR_DECLARE(extern, SampleInt16)
QUAVERLY_KERNEL_SCALAR_DECLARE(extern, SampleInt24)
QUAVERLY_KERNEL_SCALAR_DECLARE(extern, SampleFloat32)

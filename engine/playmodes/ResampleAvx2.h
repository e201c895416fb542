#pragma once

// The vector bodies of the forward readers (AVX2 with FMA), defined in
// Resample_AVX2.cpp. Callable only when VectorResamplers() is not null.
//
// Cubic readers: blocks of fewer than 32 outputs, or a limit below 32, are
// produced by the one-by-one rule. Otherwise the first up to three outputs
// are produced by that rule until `out` is 16-byte aligned, then eight
// outputs per step while every one of them is below the limit, then the
// rule finishes the block. These are the positions the plain readers take
// too, and every output, in a batch or not, is evaluated with the single-
// precision cubic of the lanes (CubicPointSingle, ResampleMath.h), so both
// paths give the same bits. The one-by-one rule's positions are taken one
// by one, each output's window and fraction noted, and eight noted outputs
// evaluated together in the lanes. The loop reader makes exactly the calls
// of the steady reader that reading pass by pass makes.
//
// Kernel readers keep the position exactly as their scalar twins do (so both
// produce the same number of outputs for a limit) and evaluate each output's
// taps eight at a time in single precision.
//
// The run copy converts eight elements per step; its results equal the scalar
// copy's exactly.

#include "engine/playmodes/Resamplers.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

template <class F>
void ResampleCubicConstantAvx2(const SampleReadSlot& slot, float* out, float& position, float step,
                               int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleCubicModulatedAvx2(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                                float factor, int32_t& remaining, int32_t limit) noexcept;

// The modulated reader for a pitch that holds one value for the call: the
// outputs and end position of ResampleCubicModulatedAvx2 when every
// pitch[j] × factor equals step, without reading a pitch array.
template <class F>
void ResampleCubicSteadyAvx2(const SampleReadSlot& slot, float* out, float& position, float step,
                             int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleCubicSteadyLoopAvx2(const SampleReadSlot& slot, float* out, float step,
                                 LoopPasses& passes) noexcept;

template <class F>
void ResampleKernelConstantAvx2(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                KernelWorkBuffers& work, float* out, float& position, float step,
                                int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleKernelModulatedAvx2(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                 KernelWorkBuffers& work, float* out, const float* pitch, float& position,
                                 float factor, int32_t& remaining, int32_t limit) noexcept;

template <class F>
void CopyForwardAvx2(const SampleReadSlot& slot, float* out, int32_t& position, int32_t& count,
                     int32_t limit) noexcept;

// SameBitsFn, eight values per step.
bool SameBitsAvx2(const float* values, int32_t count) noexcept;

#define QUAVERLY_AVX2_DECLARE(PREFIX, F)                                                                     \
    PREFIX template void ResampleCubicConstantAvx2<F>(const SampleReadSlot&, float*, float&, float,          \
                                                      int32_t&, int32_t) noexcept;                           \
    PREFIX template void ResampleCubicModulatedAvx2<F>(const SampleReadSlot&, float*, const float*, float&,  \
                                                       float, int32_t&, int32_t) noexcept;                   \
    PREFIX template void ResampleCubicSteadyAvx2<F>(const SampleReadSlot&, float*, float&, float, int32_t&,  \
                                                    int32_t) noexcept;                                       \
    PREFIX template void ResampleCubicSteadyLoopAvx2<F>(const SampleReadSlot&, float*, float,                \
                                                        LoopPasses&) noexcept;                               \
    PREFIX template void ResampleKernelConstantAvx2<F>(const SampleReadSlot&, const SincTable&,              \
                                                       const SincTable&, KernelWorkBuffers&, float*, float&, \
                                                       float, int32_t&, int32_t) noexcept;                   \
    PREFIX template void ResampleKernelModulatedAvx2<F>(                                                     \
        const SampleReadSlot&, const SincTable&, const SincTable&, KernelWorkBuffers&, float*, const float*, \
        float&, float, int32_t&, int32_t) noexcept;                                                          \
    PREFIX template void CopyForwardAvx2<F>(const SampleReadSlot&, float*, int32_t&, int32_t&,               \
                                            int32_t) noexcept;
QUAVERLY_AVX2_DECLARE(extern, SampleInt16)
QUAVERLY_AVX2_DECLARE(extern, SampleInt24)
QUAVERLY_AVX2_DECLARE(extern, SampleFloat32)

#pragma once

// The scalar cubic block resamplers, one template per operation over the
// storage-format trait. They are the reference for the vector bodies and the
// plain path of the resampler table; callers normally reach them through
// ResampleKernels(). Contract: engine/playmodes/Resamplers.h.
//
// Every output interpolates the four elements i-2 .. i+1 around the read point
// with the Lagrange cubic through nodes -1, 0, 1, 2 evaluated at t, in double
// precision; at t = 0 the output is element i-1 exactly. After each output the
// position advances in single precision and its integer part is taken again.

#include "engine/samples/SampleFormat.h"

#include <cstdint>

template <class F>
void ResampleCubicConstantScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                                 int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleCubicScalar(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                         float factor, int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleCubicConstantReverseScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                                        int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ResampleCubicReverseScalar(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                                float factor, int32_t& remaining, int32_t limit) noexcept;

#define QUAVERLY_CUBIC_SCALAR_EXTERN(F)                                                                      \
    extern template void ResampleCubicConstantScalar<F>(const SampleReadSlot&, float*, float&, float,        \
                                                        int32_t&, int32_t) noexcept;                         \
    extern template void ResampleCubicScalar<F>(const SampleReadSlot&, float*, const float*, float&, float,  \
                                                int32_t&, int32_t) noexcept;                                 \
    extern template void ResampleCubicConstantReverseScalar<F>(const SampleReadSlot&, float*, float&, float, \
                                                               int32_t&, int32_t) noexcept;                  \
    extern template void ResampleCubicReverseScalar<F>(const SampleReadSlot&, float*, const float*, float&,  \
                                                       float, int32_t&, int32_t) noexcept;
QUAVERLY_CUBIC_SCALAR_EXTERN(SampleInt16)
QUAVERLY_CUBIC_SCALAR_EXTERN(SampleInt24)
QUAVERLY_CUBIC_SCALAR_EXTERN(SampleFloat32)
#undef QUAVERLY_CUBIC_SCALAR_EXTERN

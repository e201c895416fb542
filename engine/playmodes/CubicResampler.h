#pragma once

// The scalar cubic block resamplers, one template per operation over the
// storage-format trait. They are the reference for the vector bodies and the
// plain path of the resampler table; callers normally reach them through
// ResampleKernels(). Contract: engine/playmodes/Resamplers.h.
//
// Every output interpolates the four elements i-2 .. i+1 around the read point
// with the Lagrange cubic through nodes -1, 0, 1, 2 evaluated at t, in single
// precision with the operations and order of the vector lanes
// (CubicPointSingle, ResampleMath.h); at t = 0 the output is element i-1
// exactly. The forward readers take their positions as the vector bodies do
// (ResampleAvx2.h: batches of eight lanes between outputs made one by one),
// so both paths give the same bits; the reverse readers, which have no
// vector body, advance the position one output at a time. Positions advance
// in single precision and their integer part is taken again.

#include "engine/playmodes/Resamplers.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

template <class F>
void ResampleCubicConstantScalar(const SampleReadSlot& slot, float* out, float& position, float step,
                                 int32_t& remaining, int32_t limit) noexcept;

// cubicSteady of the plain path.
template <class F>
void ResampleCubicSteadyScalar(const SampleReadSlot& slot, float* out, float& position, float step,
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

// cubicSteadyLoop of the plain path: the constant reader pass by pass.
template <class F>
void ResampleCubicSteadyLoopScalar(const SampleReadSlot& slot, float* out, float step,
                                   LoopPasses& passes) noexcept;

#define QUAVERLY_CUBIC_SCALAR_EXTERN(F)                                                                      \
    extern template void ResampleCubicConstantScalar<F>(const SampleReadSlot&, float*, float&, float,        \
                                                        int32_t&, int32_t) noexcept;                         \
    extern template void ResampleCubicSteadyScalar<F>(const SampleReadSlot&, float*, float&, float,          \
                                                      int32_t&, int32_t) noexcept;                           \
    extern template void ResampleCubicScalar<F>(const SampleReadSlot&, float*, const float*, float&, float,  \
                                                int32_t&, int32_t) noexcept;                                 \
    extern template void ResampleCubicConstantReverseScalar<F>(const SampleReadSlot&, float*, float&, float, \
                                                               int32_t&, int32_t) noexcept;                  \
    extern template void ResampleCubicReverseScalar<F>(const SampleReadSlot&, float*, const float*, float&,  \
                                                       float, int32_t&, int32_t) noexcept;                   \
    extern template void ResampleCubicSteadyLoopScalar<F>(const SampleReadSlot&, float*, float,              \
                                                          LoopPasses&) noexcept;
QUAVERLY_CUBIC_SCALAR_EXTERN(SampleInt16)
QUAVERLY_CUBIC_SCALAR_EXTERN(SampleInt24)
QUAVERLY_CUBIC_SCALAR_EXTERN(SampleFloat32)
#undef QUAVERLY_CUBIC_SCALAR_EXTERN

#pragma once

// Readers of a streamed voice's ring, and the unity-pitch run copy, as scalar
// templates over the storage-format trait. Callers normally reach them through
// ResampleKernels(); contract of the shapes in engine/playmodes/Resamplers.h.
//
// The caller points the share's slot at the ring before the call:
// storageBase = ring start - 16 elements, frameCount = n (the ring size),
// readPointer = ring index 0, ringIndex = w (ring index of the voice's integer
// position, at least -16; at least -15 for the cubic, whose first output
// reads the element before the read point) and noWrap = the voice's no-wrap
// flag. Position p
// counts from 1 at ring index w: the output for p is the signal at ring index
// w + p - 1, and ring index k reads storage index k mod n. limit is counted
// from w without regard to the ring's end (the loop end, the sample's end or
// the head's end).
//
// The contiguous stretch of a read goes to the block readers of `blocks`; only
// outputs whose window lies within a margin of the wrap point are computed one
// by one with every index taken modulo n. With noWrap set nothing is read
// across the wrap point: the reader stops at the ring's end and weighs elements
// outside the ring as zero. The block part moves the slot's readPointer and
// readOffset and puts them back; nothing else of the slot changes. The ring's
// guards (16 elements each side) must be readable.

#include "engine/playmodes/Resamplers.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

template <class F>
void ReadStreamConstant(const FormatResamplers& blocks, SampleReadSlot& slot, const SincTable* above,
                        const SincTable* below, KernelWorkBuffers& work, float* out, float& position,
                        float step, int32_t& remaining, int32_t limit) noexcept;

template <class F>
void ReadStreamModulated(const FormatResamplers& blocks, SampleReadSlot& slot, const SincTable* above,
                         const SincTable* below, KernelWorkBuffers& work, float* out, const float* pitch,
                         float& position, float factor, int32_t& remaining, int32_t limit) noexcept;

// Unity-pitch copy from the ring: position (int32) counts from 1 at ringIndex.
template <class F>
void CopyRingBlock(const FormatResamplers& blocks, SampleReadSlot& slot, float* out, int32_t& position,
                   int32_t& remaining, int32_t limit) noexcept;

// The scalar run copy (RunCopyFn).
template <class F>
void CopyForward(const SampleReadSlot& slot, float* out, int32_t& position, int32_t& count,
                 int32_t limit) noexcept;

#define QUAVERLY_RING_DECLARE(PREFIX, F)                                                                     \
    PREFIX template void ReadStreamConstant<F>(const FormatResamplers&, SampleReadSlot&, const SincTable*,   \
                                               const SincTable*, KernelWorkBuffers&, float*, float&, float,  \
                                               int32_t&, int32_t) noexcept;                                  \
    PREFIX template void ReadStreamModulated<F>(const FormatResamplers&, SampleReadSlot&, const SincTable*,  \
                                                const SincTable*, KernelWorkBuffers&, float*, const float*,  \
                                                float&, float, int32_t&, int32_t) noexcept;                  \
    PREFIX template void CopyRingBlock<F>(const FormatResamplers&, SampleReadSlot&, float*, int32_t&,        \
                                          int32_t&, int32_t) noexcept;                                       \
    PREFIX template void CopyForward<F>(const SampleReadSlot&, float*, int32_t&, int32_t&, int32_t) noexcept;
QUAVERLY_RING_DECLARE(extern, SampleInt16)
QUAVERLY_RING_DECLARE(extern, SampleInt24)
QUAVERLY_RING_DECLARE(extern, SampleFloat32)

#pragma once

// Block resamplers: read one channel of a sample at a fractional position that
// advances by a pitch step, interpolate, and write a block of float outputs.
//
// Design
// - Every reader exists once as a scalar template over the storage-format
//   trait (engine/samples/SampleFormat.h): the reference, and the plain path.
//   Forward cubic and kernel readers and the run copy also have a vector body
//   (AVX2, Resample_AVX2.cpp). The steady cubic reader also reads through a
//   repeating loop pass after pass in one call (LoopPasses). A
//   ResamplerTable holds one FormatResamplers per storage format;
//   ResampleKernels() returns the table that the engine's vector-path switch
//   and the processor select, and tests force the plain table with
//   ScopedPlainPath.
// - Cubic readers interpolate with the 4-point Lagrange cubic, evaluated in
//   single precision with the same operations in the same order on every
//   path (CubicPointSingle, ResampleMath.h), and the plain forward readers
//   take the vector bodies' positions: the two tables give the same bits for
//   every cubic read, however a call splits into batches and single outputs.
//   (The ring readers' outputs near the wrap point, and the memory loop's
//   crossfaded and loop-modulated outputs, keep the double evaluation,
//   CubicPoint.) Kernel readers weigh the surrounding elements with a
//   windowed-sinc SincTable, stretched and scaled down by the ratio when the
//   ratio is above 1. The ring readers read a voice's streaming ring, handing
//   its contiguous stretch to the block readers of their own table and
//   computing outputs near the wrap point one by one.
//
// Call contract shared by every reader
// - The slot is the render share's SampleReadSlot; elements are indexed from
//   its readPointer. Reverse readers read element -k for index k, so that the
//   sample runs backwards in memory while the position still increases.
// - position is a float relative to readPointer, counted from 1: the output
//   for position p is the signal at index p - 1; i = floor(p), t = p - i. The
//   readers require 2^-8 <= p < 2^24 and positions that never decrease.
// - remaining: outputs wanted on entry, outputs not produced on return.
// - limit: an output is produced only while the integer part of its position
//   is below limit; on return position is that of the first output not
//   produced. A return with remaining > 0 is the normal sign that the limit
//   was reached; the caller moves on (next loop segment, crossfade, end of
//   data) and calls again with the rest of the block.
// - Cubic readers check no range: every produced output reads elements i - 2
//   to i + 1, so the caller keeps indices from floor(first position) - 2 up
//   to limit readable (the 16 guard frames cover the ends of the data).
// - Kernel readers weigh only elements of the slot's readable range
//   [-readOffset, frameCount - readOffset) (reverse readers: the same bounds on
//   the index k). Their vector bodies read at most 7 elements past either end
//   of that range, inside the guards, and give them no weight.
// - Nothing allocates, blocks or throws; readers keep no state between calls
//   and touch only their arguments, so both render shares may run them at once
//   on different slots. They run below the voice renderer on the audio thread
//   or the second render thread.

#include "engine/samples/SampleFormat.h"

#include <cstdint>

struct SincTable;

// Most taps a kernel reader evaluates on either side of the read point. Ratios
// that would need more (above about 341 with 25-tap tables, 1024 with 9-tap
// tables) are clamped, which keeps the kernel whole but stops stretching it.
inline constexpr int32_t KERNEL_MAX_TAPS_PER_SIDE = 4096;
inline constexpr int32_t KERNEL_RING_ENTRIES = 8192;

// Work memory of the kernel readers for one render share. The engine keeps one
// per share; contents are not kept between calls.
struct alignas(32) KernelWorkBuffers
{
    float weights[2 * KERNEL_MAX_TAPS_PER_SIDE]; // backward weights below the centre, forward from it
    float ring[KERNEL_RING_ENTRIES];             // decoded elements of the constant-step reader
};

// Cubic, constant step: position advances by step after every output.
using CubicConstantFn = void (*)(const SampleReadSlot& slot, float* out, float& position, float step,
                                 int32_t& remaining, int32_t limit) noexcept;
// Cubic, per-sample pitch: position advances by pitch[j] × factor after output j.
using CubicModulatedFn = void (*)(const SampleReadSlot& slot, float* out, const float* pitch, float& position,
                                  float factor, int32_t& remaining, int32_t limit) noexcept;
// Tabulated kernel, constant step. above and below are the voice's table pair.
using KernelConstantFn = void (*)(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                  KernelWorkBuffers& work, float* out, float& position, float step,
                                  int32_t& remaining, int32_t limit) noexcept;
// Tabulated kernel, per-sample pitch.
using KernelModulatedFn = void (*)(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                                   KernelWorkBuffers& work, float* out, const float* pitch, float& position,
                                   float factor, int32_t& remaining, int32_t limit) noexcept;
// A forward read through a loop that repeats without end and keeps its
// points (no crossfade, no pass count, no moving loop points), as a series
// of passes over the elements of a slot whose readPointer is frame 0. A pass
// is one call of a block reader with its elements indexed from element
// `start` (readPointer moved there), position relative to it, and limit
// loopStart + loopLength - start + 1. A pass that stops at its limit with
// outputs still wanted wraps the loop (WrapLoopPass, ResampleMath.h): the
// frame it stopped before, end = start + floor(position) - 1, moves back by
// as many loop lengths w as bring it below the loop's end (w >= 1), the
// fraction stays, and the next pass starts there. The slot's frames must
// cover every pass (loopStart >= 0, the loop's end at most the slot's
// frames); the reader may read into the 16 guard frames past them.
struct LoopPasses
{
    int32_t start;      // in: the first pass's element; out: the last pass's
    float position;     // in: the first pass's position from start (at least 1);
                        // out: where the last pass stopped, from its start
    int32_t remaining;  // in: outputs wanted; out: outputs not produced
    int32_t wrapsLeft;  // in: most wraps to take; out: wraps not taken
    int32_t loopStart;  // first element of the loop (at least 0)
    int32_t loopLength; // at least 1
};

// Cubic, steady step, pass after pass through a repeating loop: exactly the
// outputs and end state of cubicSteady called pass by pass (see LoopPasses).
// It stops when no output is wanted or a wrap is due with no wraps left.
using CubicLoopFn = void (*)(const SampleReadSlot& slot, float* out, float step, LoopPasses& passes) noexcept;
// Unity-pitch run: with n = max(0, min(count, limit - position)) writes the
// elements at positions position .. position + n - 1 (element p - 1 for
// position p), converted to float; position += n, count -= n.
using RunCopyFn = void (*)(const SampleReadSlot& slot, float* out, int32_t& position, int32_t& count,
                           int32_t limit) noexcept;
// Streaming ring readers; above null selects the cubic (below is then unused).
using RingConstantFn = void (*)(SampleReadSlot& slot, const SincTable* above, const SincTable* below,
                                KernelWorkBuffers& work, float* out, float& position, float step,
                                int32_t& remaining, int32_t limit) noexcept;
using RingModulatedFn = void (*)(SampleReadSlot& slot, const SincTable* above, const SincTable* below,
                                 KernelWorkBuffers& work, float* out, const float* pitch, float& position,
                                 float factor, int32_t& remaining, int32_t limit) noexcept;
// Unity-pitch copy from a streaming ring; position counts from 1 at ringIndex.
using RingCopyFn = void (*)(SampleReadSlot& slot, float* out, int32_t& position, int32_t& remaining,
                            int32_t limit) noexcept;

// The readers of one storage format on one path.
struct FormatResamplers
{
    CubicConstantFn cubicConstant;          // forward
    CubicModulatedFn cubicModulated;        // forward
    // Forward, a per-output pitch that holds one value for the whole call:
    // exactly the outputs and end position of cubicModulated when every
    // pitch[j] × factor equals step (positions accumulate as that reader's
    // do, which differs in the last bits from cubicConstant's).
    CubicConstantFn cubicSteady;
    CubicLoopFn cubicSteadyLoop;            // forward, cubicSteady pass by pass
    CubicConstantFn cubicConstantReverse;   // always scalar
    CubicModulatedFn cubicModulatedReverse; // always scalar
    KernelConstantFn kernelConstant;
    KernelModulatedFn kernelModulated;
    KernelConstantFn kernelConstantReverse;   // always scalar
    KernelModulatedFn kernelModulatedReverse; // always scalar
    RunCopyFn copyForward;
    RingConstantFn readStreamConstant;
    RingModulatedFn readStreamModulated;
    RingCopyFn copyRingBlock;
};

// Whether the first count values (count >= 1) all carry the bit pattern of
// values[0]: the scan that tells a per-output array at rest (one pitch factor
// or pan offset for the whole block) from a moving one. Bit patterns, not
// float comparison, so that +0 and -0 differ and a NaN equals itself.
using SameBitsFn = bool (*)(const float* values, int32_t count) noexcept;

struct ResamplerTable
{
    FormatResamplers formats[SAMPLE_FORMAT_COUNT]; // by FormatSlot()
    SameBitsFn sameBits;
    bool vector; // the vector bodies are in use

    const FormatResamplers& For(SampleFormat format) const noexcept { return formats[FormatSlot(format)]; }
};

// The table to use now: the vector table while the engine's vector-path
// switch is on (VectorPathEnabled(), engine/base/VectorPath.h) and the
// processor has AVX2 and FMA, else the plain one. ScopedPlainPath forces the
// plain table. Fetch it once per block; any thread.
const ResamplerTable& ResampleKernels() noexcept;

// The two tables, for tests and benchmarks; VectorResamplers() is null when
// the processor lacks AVX2 or FMA.
const ResamplerTable& PlainResamplers() noexcept;
const ResamplerTable* VectorResamplers() noexcept;

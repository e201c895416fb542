#pragma once

// The memory-sample reading loop: fills one voice's channel buffers for one
// sub-block from a sample held in memory, and moves the voice through its
// sample at its pitch, forwards or backwards, through the zone's loops with
// their counts, crossfades, alternating turns and tuning, and loop points
// that modulators move while the voice plays. At the sample's playable end
// the voice is marked finished (fade stage 3).
//
// Design note. One template over the storage-format trait serves every
// format. The loop works in segments: a segment is the longest run of outputs
// one reading rule produces; it ends at the block's end, where a loop
// crossfade begins, at the loop's end or at the playable end. For each
// segment the voice's state selects one of the reading cases (unity copy,
// cubic or windowed-sinc interpolation at a constant or per-output step,
// forward or reverse, with or without crossfade or loop-point control ticks);
// runs without crossfade or loop modulation go to the block readers of
// engine/playmodes (their vector bodies when the engine's vector path is on),
// the others are produced output by output here. A loop that repeats without
// end and keeps its points (no crossfade, count, alternation or moving loop
// points) is read pass after pass in one go once loop tuning is active: each
// segment there would find the same case, ratio and loop end and only wrap,
// so the wraps are taken between block-reader calls (the steady cubic read
// hands all passes to the loop reader), with the same outputs and end state
// as segment by segment. Every channel of the sample replays the same
// segment (or passes) from the same state, so all channels stay in step.
// Between segments the loop rules apply. Loop points that a control tick
// moves inside a segment take effect where that segment ends: the loop wraps
// at the end the segment was given and the next pass runs in the moved loop;
// a start moved beyond that end is reached by the next segment in the same
// block (never a gap of silence); a crossfade starts only at its own point
// of the moved loop.
//
// Bounds. Every segment stops at the playable end (the sample's frames, or
// the voice's end offset) as well as at the loop's end, so loop records,
// slices and modulated loop points from a patch never make a reader leave the
// sample's storage; a loop that starts at or beyond the playable end is
// played through as if absent. A voice playing in reverse never starts a loop
// crossfade (the crossfade reads a span before the loop's start, which a
// reverse voice does not have in its direction): it wraps at the loop's end.
//
// Reverse play keeps positions and loop points counted from the sample's end
// as boundaries between frames: reverse position q stands before frame
// frames - 1 - q, so a reverse voice plays exactly the frames a forward
// voice plays over the same range, and an alternating loop plays its turning
// frames twice at both ends.
//
// Threads: runs on the render thread of its share, touches only the voice,
// the share's scratch and local views of the sample's storage; allocates
// nothing, takes no lock.

#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

struct SincTable;
struct Voice;
struct VoiceRenderScratch;

// Reads renderCount outputs of every channel of voice.sample into
// scratch.channels[0 .. channelCount - 1] (exactly renderCount elements each:
// produced samples, then zeros). records are the sample's channel records of
// format F, one per channel; share selects their read slots.
//   pitchModulated      scratch.modulation[0] holds a pitch factor per output
//   loopStartModulated  scratch.modulation[1] holds a loop-start offset (a
//                       fraction of the sample's length) per 32 outputs
//   loopLengthModulated scratch.modulation[2] holds a loop-length offset per
//                       32 outputs
//   pitch               the voice's block pitch ratio from the render head
//   pitchSteady         (with pitchModulated) every output's pitch factor is
//                       scratch.modulation[0][0], the only one written
// Render thread of `share`.
template <class F>
void ReadSamples(VoiceRenderScratch& scratch, int32_t share, Voice& voice, const SampleChannelRecord* records,
                 int32_t renderCount, bool pitchModulated, bool loopStartModulated, bool loopLengthModulated,
                 float pitch, bool pitchSteady = false) noexcept;

// The loop for 32-bit float, packed 24-bit and 16-bit samples.
void ReadSamplesFloat(VoiceRenderScratch& scratch, int32_t share, Voice& voice,
                      const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                      bool loopStartModulated, bool loopLengthModulated, float pitch,
                      bool pitchSteady = false) noexcept;
void ReadSamplesInt24(VoiceRenderScratch& scratch, int32_t share, Voice& voice,
                      const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                      bool loopStartModulated, bool loopLengthModulated, float pitch,
                      bool pitchSteady = false) noexcept;
void ReadSamplesInt16(VoiceRenderScratch& scratch, int32_t share, Voice& voice,
                      const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                      bool loopStartModulated, bool loopLengthModulated, float pitch,
                      bool pitchSteady = false) noexcept;

// Unity-pitch reverse run, the reverse twin of the block readers' run copy
// (contract in engine/playmodes/Resamplers.h): writes element 1 - p for
// p = position .. while remaining > 0 and p < limit; position ends at the
// first p not copied, remaining at the outputs not produced.
template <class F>
void CopyReverse(const SampleReadSlot& slot, float* out, int32_t& position, int32_t& remaining,
                 int32_t limit) noexcept;

// One windowed-sinc output between elements index - 1 and index, at fraction
// (0 <= fraction < 1) of the way from index - 1, read at `ratio`: above 1 the
// `above` table stretched by the ratio and scaled by 1 / ratio, else `below`.
// Only elements of the slot's readable range are weighed. The reverse form
// reads element -k for index k.
template <class F>
float ReadKernelSampleForward(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                              float fraction, float ratio, int32_t index) noexcept;
template <class F>
float ReadKernelSampleReverse(const SampleReadSlot& slot, const SincTable& above, const SincTable& below,
                              float fraction, float ratio, int32_t index) noexcept;

#define QUAVERLY_MEMORY_LOOP_DECLARE(PREFIX, F)                                                              \
    PREFIX template void ReadSamples<F>(VoiceRenderScratch&, int32_t, Voice&, const SampleChannelRecord*,    \
                                        int32_t, bool, bool, bool, float, bool) noexcept;                    \
    PREFIX template void CopyReverse<F>(const SampleReadSlot&, float*, int32_t&, int32_t&,                   \
                                        int32_t) noexcept;                                                   \
    PREFIX template float ReadKernelSampleForward<F>(const SampleReadSlot&, const SincTable&,                \
                                                     const SincTable&, float, float, int32_t) noexcept;      \
    PREFIX template float ReadKernelSampleReverse<F>(const SampleReadSlot&, const SincTable&,                \
                                                     const SincTable&, float, float, int32_t) noexcept;
QUAVERLY_MEMORY_LOOP_DECLARE(extern, SampleInt16)
QUAVERLY_MEMORY_LOOP_DECLARE(extern, SampleInt24)
QUAVERLY_MEMORY_LOOP_DECLARE(extern, SampleFloat32)

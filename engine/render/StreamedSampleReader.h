#pragma once

// The streamed-sample reading path: fills one voice's channel buffers for
// one sub-block from a sample that streams from disk.
//
// Design note. A streamed sample holds only a head of its frames in memory
// (the first frames, from firstResidentFrame on); the rest reaches each of
// its voices through a ring per channel in the engine's streaming memory,
// which the streaming worker refills in halves. The reader plays the head
// until the voice has passed it (less the interpolation margin when the
// pitch shifts), then the ring for the rest of the voice's life, at the
// voice's pitch and through its loop, always forward. One template over the
// storage-format trait serves every format; both phases read through the
// ring readers of engine/playmodes (the head as a ring that never wraps), so
// that a streamed voice plays the very values a voice of the same sample in
// memory plays.
//
// Ring bookkeeping. The ring index of position p is (p + ringOffset) mod
// ringSize (the voice's streamRingPhase and streamRingFrames); half h holds
// the frames the voice's requestedSegment[h] names once the worker has
// loaded them (loadedSegment[h] equal to it). UpdateStreamPosition runs
// before every pass: it asks for the half after the current one (the
// frames after it, or, when the loop ends inside it, the frames up to the
// loop end followed by the frames from the loop start: a loop cut) and for
// the loop crossfade the worker applies while loading, and raises the
// engine's refill request when a half is not current. A half that is not
// current when the voice's position lies in it after a pass is a dropout:
// the block fades out over its whole length and the voice ends.
//
// Rules of our own beyond the bookkeeping above:
//   - The half before the current one is asked for again only once the
//     voice has moved past the frames its interpolation reads back across
//     the half boundary, so that a refill never overwrites frames the voice
//     still reads.
//   - While the voice reads from the ring, the half it reads is never asked
//     for anew (a loop that takes the voice back to positions inside the
//     head keeps the ring as it stands).
//   - A loop counts only while it ends inside the sample's playable range:
//     the ring holds no frames beyond the sample's end.
//   - Reads go through private views of the channel records' read slots; a
//     record without a head block reads as 0 frames over a zero guard area,
//     and the records are never left pointing at a ring.
//
// Threads: render thread of `share`; the streaming worker shares the ring
// and the segment descriptors without a lock (it publishes a loaded
// descriptor only after the frames are in place). Nothing allocates.

#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

class VoiceRenderContext;
struct Voice;

// Reads blockLength outputs of every channel of voice.sample into the
// share's channel buffers (exactly blockLength elements each: produced
// frames, then zeros). records are the sample's channel records of format F.
// hasPitchArray: the share's modulation buffer 0 holds a pitch factor per
// output; pitch is the block's pitch ratio from the render head. Render
// thread of `share`.
template <class F>
void ReadStreamedSamples(VoiceRenderContext& context, int32_t share, Voice& voice, const SampleChannelRecord* records,
                         int32_t blockLength, bool hasPitchArray, float pitch) noexcept;

void ReadStreamedSamplesFloat(VoiceRenderContext& context, int32_t share, Voice& voice,
                              const SampleChannelRecord* records, int32_t blockLength, bool hasPitchArray,
                              float pitch) noexcept;
void ReadStreamedSamplesInt24(VoiceRenderContext& context, int32_t share, Voice& voice,
                              const SampleChannelRecord* records, int32_t blockLength, bool hasPitchArray,
                              float pitch) noexcept;
void ReadStreamedSamplesInt16(VoiceRenderContext& context, int32_t share, Voice& voice,
                              const SampleChannelRecord* records, int32_t blockLength, bool hasPitchArray,
                              float pitch) noexcept;

// Publishes the segments the ring halves must hold next and the crossfade
// request, and asks for a refill when a half is not current. backReach is
// how many frames the voice's reads reach back (the interpolation margin).
// Render thread of the voice.
void UpdateStreamPosition(VoiceRenderContext& context, Voice& voice, int32_t backReach) noexcept;

// The read slot of a channel's head: its block with the resident frames, or
// 0 frames over a static zero guard area when the record has no block.
template <class F> SampleReadSlot HeadSlot(const SampleChannelRecord& record) noexcept;

#define QUAVERLY_STREAMED_READER_DECLARE(PREFIX, F)                                                             \
    PREFIX template void ReadStreamedSamples<F>(VoiceRenderContext&, int32_t, Voice&, const SampleChannelRecord*, \
                                                int32_t, bool, float) noexcept;                                  \
    PREFIX template SampleReadSlot HeadSlot<F>(const SampleChannelRecord&) noexcept;
QUAVERLY_STREAMED_READER_DECLARE(extern, SampleInt16)
QUAVERLY_STREAMED_READER_DECLARE(extern, SampleInt24)
QUAVERLY_STREAMED_READER_DECLARE(extern, SampleFloat32)

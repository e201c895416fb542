#pragma once

// The playback-mode path of the render head: fills a voice's channel
// buffers for one sub-block when its group plays in a grain mode (time
// machine, time machine 2; the tone machine joins with its source).
//
// Per call: the voice's source gets the block's loop region (the voice's
// current loop while it is entered and ends at or after the voice's start),
// its playable end (the sample's frames + the voice's end offset) and the
// modulation arrays of the block; the ratio the drivers read at is the
// voice's pitch ratio (key tracking, the block's pitch, the sample's rate
// ratio, master, group, program and zone tuning, and the loop's tuning while
// it applies). The mode's driver - modulated with a per-output pitch array,
// constant when the ratio differs from 1 by more than 1e-6, else unity -
// then plays every channel of the sample from the state committed before
// channel 0. After the channels: a loop pass of the block counts down the
// voice's loop repeats once (moving the voice to its next loop after the
// last), the voice takes the source's position, and what the drivers left
// unwritten (a source that ended) is zeros. A source that had ended before
// the block finishes the voice (fade stage 3).
//
// One template over the storage-format trait; formats whose drivers are not
// instantiated play their voices through the sampler path.
// Threads: the render thread of `share`; no allocation, no lock.

#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>
#include <type_traits>

class VoiceRenderContext;
class VoiceSource;
struct Voice;

// The formats whose grain drivers exist.
template <class F> inline constexpr bool HAS_PLAYBACK_MODE_PREPASS = std::is_same_v<F, SampleFloat32>;

// The voice's grain-mode source when the voice takes the playback-mode
// path: it has a source of mode 2 or 5 with a segment list that is
// allocated, and it is neither the preview voice nor marked to ignore its
// playback mode. Null otherwise (the voice plays as a sampler voice).
VoiceSource* GrainModeSource(const Voice& voice) noexcept;

// Fills context.Scratch(share).channels[0 .. channelCount - 1] with
// renderCount outputs each from voice's grain source (GrainModeSource).
//   pitchModulated       modulation[0] holds a pitch factor per output
//   modeParamBModulated  modulation[2] holds "grainSpeed" per output
//   modeParamAModulated  modulation[1] holds "grainSize" per output
//   pitch                the voice's block pitch ratio from the head
// records are the sample's channel records of format F. Render thread of
// `share`.
template <class F>
void PlaybackModePrepass(VoiceRenderContext& context, int32_t share, Voice& voice,
                         const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                         bool modeParamBModulated, bool modeParamAModulated, float pitch) noexcept;

extern template void PlaybackModePrepass<SampleFloat32>(VoiceRenderContext&, int32_t, Voice&,
                                                        const SampleChannelRecord*, int32_t, bool, bool, bool,
                                                        float) noexcept;

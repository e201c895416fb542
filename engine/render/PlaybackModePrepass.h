#pragma once

// The playback-mode paths of the render head: fill a voice's channel
// buffers for one sub-block when its group plays in a special playback mode
// - the grain modes (tone machine, time machine, time machine 2) through
// PlaybackModePrepass, the slice machine through RenderSliceMachine.
//
// Grain modes, per call: the voice's source gets the block's loop region
// (the voice's current loop while it is entered and ends at or after the
// voice's start), its playable end (the sample's frames + the voice's end
// offset) and the modulation arrays of the block. The time machines read at
// the voice's pitch ratio (key tracking, the block's pitch, the sample's rate
// ratio, master, group, program and zone tuning, and the loop's tuning while
// it applies). The tone machine instead sets its grain period from that
// ratio without key tracking and the voice's tone frequency (so the key sets
// the heard pitch, whatever the sample's root key) and reads at its formant
// ratio. The mode's driver - modulated with a per-output array (pitch, or
// formant for the tone machine), constant when the ratio differs from 1 by
// more than 1e-6, else unity - then plays every channel of the sample from
// the state committed before channel 0. After the channels: a loop pass of
// the block counts down the voice's loop repeats once (moving the voice to
// its next loop after the last), the tone machine's DC filter runs over the
// block, the voice takes the source's position, and what the drivers left
// unwritten (a source that ended) is zeros. A source that had ended before
// the block finishes the voice (fade stage 3).
//
// Slice machine, per call: the ratio is the voice's key tracking with
// master, group, program, zone and loop tuning (neither the block's pitch
// nor the sample's rate ratio); every channel replays the same slices from
// the state saved before channel 0; the voice's position follows the
// source's timeline; a finished source finishes the voice.
//
// One template per path over the storage-format trait; the formats differ
// only in their drivers. Threads: the render thread of `share`; no
// allocation, no lock.

#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

class PlaybackSource;
class SliceMachineSource;
class VoiceRenderContext;
class VoiceSource;
struct Voice;

// The voice's source when the voice takes a playback-mode path: it has a
// source of mode 1, 2, 4 or 5 of that mode's class with material to read
// (HasBuffer), and it is neither the preview voice nor marked to ignore its
// playback mode. Null otherwise (the voice plays as a sampler voice).
PlaybackSource* PlaybackModeSource(const Voice& voice) noexcept;
// The same, narrowed to the grain modes (1, 2, 5) and to the slice machine.
VoiceSource* GrainModeSource(const Voice& voice) noexcept;
SliceMachineSource* SliceModeSource(const Voice& voice) noexcept;

// Fills context.Scratch(share).channels[0 .. channelCount - 1] with
// renderCount outputs each from voice's grain source (GrainModeSource).
//   pitchModulated       modulation[0] holds a pitch factor per output
//   modeParamBModulated  modulation[2] holds "grainSpeed" per output
//   modeParamAModulated  modulation[1] holds "formantShift" factors (tone
//                        machine) or "grainSize" values (time machine)
//   pitch                the voice's block pitch ratio from the head
// records are the sample's channel records of format F. Render thread of
// `share`.
template <class F>
void PlaybackModePrepass(VoiceRenderContext& context, int32_t share, Voice& voice,
                         const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated,
                         bool modeParamBModulated, bool modeParamAModulated, float pitch) noexcept;

// Fills the share's channel buffers with renderCount outputs each from the
// voice's slice-machine source (SliceModeSource); pitchModulated:
// modulation[0] holds a pitch factor per output. Render thread of `share`.
template <class F>
void RenderSliceMachine(VoiceRenderContext& context, int32_t share, Voice& voice,
                        const SampleChannelRecord* records, int32_t renderCount, bool pitchModulated) noexcept;

#define QUAVERLY_PLAYBACK_MODE_PATHS(PREFIX, F)                                                              \
    PREFIX template void PlaybackModePrepass<F>(VoiceRenderContext&, int32_t, Voice&,                        \
                                                const SampleChannelRecord*, int32_t, bool, bool, bool,       \
                                                float) noexcept;                                             \
    PREFIX template void RenderSliceMachine<F>(VoiceRenderContext&, int32_t, Voice&,                         \
                                               const SampleChannelRecord*, int32_t, bool) noexcept;
QUAVERLY_PLAYBACK_MODE_PATHS(extern, SampleInt16)
QUAVERLY_PLAYBACK_MODE_PATHS(extern, SampleInt24)
QUAVERLY_PLAYBACK_MODE_PATHS(extern, SampleFloat32)

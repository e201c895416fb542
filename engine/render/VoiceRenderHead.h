#pragma once

// The render head: turns one voice into sound for one sub-block.
//
// One template over the storage-format trait. In order it renders the
// voice's modulators into the share's control buffers (pitch and loop points
// before the read; volume and pan after it), lets the sample reader fill the
// voice's channel buffers, runs the first part of the voice's insert chain,
// applies the fade, the volume modulation and the group volume (gliding
// toward a changed target by 1/1800 of the distance per frame), pans and
// routes the result into the channels of the voice's output (the stereo
// balance law and routing matrix for a stereo output, the group's routing
// table for any other layout), runs the rest of the insert chain before the
// mix, and feeds the user interface's read-out and meters.
//
// A head keeps nothing between calls; what lasts is in the voice (position,
// loops, fade, the preview voice's gain), in the context's glide marks (the
// value the group's volume and pan reached, committed to the group once the
// sub-block is rendered) and in the read-out and meters. A head reads the
// group and writes nothing into it, so voices of one group can render on
// both render threads at once.

#include "engine/samples/SampleChannelRecord.h"

#include <cstdint>

class VoiceRenderContext;
struct Voice;

// Renders `voice` for one sub-block of `frames` frames (1 to 1024), adding
// it into outputs[0 .. voice.renderChannels - 1] from offset
// voice.startDelay on, which must be below frames; the delay is 0
// afterwards. records are the sample's channel records of format F. The
// caller (RenderVoice) has checked that the voice has a sample whose data
// of format F are in memory. Render thread of `share`.
template <class F>
void VoiceRender(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                 Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept;

// The heads of 32-bit float, packed 24-bit and 16-bit samples.
void VoiceRenderFloat(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                      Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept;
void VoiceRenderInt24(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                      Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept;
void VoiceRenderInt16(VoiceRenderContext& context, int32_t share, int32_t sampleClock, float* const* outputs,
                      Voice& voice, const SampleChannelRecord* records, int32_t frames) noexcept;

// The gain of a routing code 0 to 6: 0, 1/64, 1/16, 1/4, 1, 2, 4; -1 for
// codes outside that range.
float RoutingGain(int32_t code) noexcept;

// The balance law of a stereo pair for pan position p (-1 left .. +1 right,
// clamped): left = 1 - clamp01(p), right = clamp01(1 + p).
float PanLeftGain(float p) noexcept;
float PanRightGain(float p) noexcept;

// One step of the glide of group volume and pan toward target: the value
// moves by 1/1800 (as a 32-bit float) of the distance, plus 1e-28 to keep it
// off denormals. The running value is kept in double precision within a
// sub-block and stored as float at its end.
double GlideStep(double value, float target) noexcept;

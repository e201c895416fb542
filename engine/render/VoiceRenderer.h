#pragma once

// The voice renderer: the one door through which the engine hands a playing
// voice to be turned into sound, once per voice and sub-block.
//
// Design note. RenderVoice counts the voice's start delay down, marks the
// sample played, finishes voices whose sample has been purged, and hands the
// rest to the render head of the sample's storage format (VoiceRenderHead.h).
// Heads and the memory-sample loop (MemorySampleLoop.h) are templates over
// the storage-format trait of engine/samples; 32-bit float, packed 24-bit
// and 16-bit samples play here, each format through its own instance of
// every reader, which differ only in how an element is fetched, how wide it
// is and how a run of elements is converted. A voice whose sample carries a
// code that is no storage format ends at once, so that it holds no place in
// the voice pool (the engine's sample load tells the user why such a zone
// stays silent). Streamed samples play through the streamed reading
// path (StreamedSampleReader.h): their memory-resident head, then the
// voice's stream ring.
//
// Everything a head needs besides the voice comes from the engine through a
// VoiceRenderContext (VoiceRenderContext.h): each render share's scratch,
// the sample rate and preview gain, the per-share lists of groups whose
// volume or pan glided (committed by the engine after every sub-block with
// rampMarks.Commit()), and the engine services (read-out, routing, meters,
// insert chain, modulator inputs). Modulators are reached through the
// modulation layer's link table (VoiceModulatorLink.h). The vector paths
// come from the engine's kernel tables (MixKernelTable, ResampleKernels),
// which follow the process-wide vector-path switch.
//
// Threads: the audio thread renders share 0 and, when the engine splits a
// sub-block, its second render thread renders share 1 at the same time, on
// other voices. Nothing here allocates, blocks or takes a lock.

#include <cstdint>

class VoiceRenderContext;
struct Voice;

// Renders one voice for a sub-block of `frames` frames (1 to 1024) in render
// share `share` (0 or 1), adding it into the first voice.renderChannels of
// outputChannelBuffers (16 entries, the channels of the voice's output).
// sampleClock is the engine's frame count at the sub-block's start, the
// modulators' time base. Audio thread (or the second render thread for
// share 1).
void RenderVoice(VoiceRenderContext& context, int32_t share, int32_t sampleClock,
                 float* const* outputChannelBuffers, Voice& voice, int32_t frames) noexcept;

// Whether a render head plays samples stored in format `storageFormat` (a
// SampleFormat code). Any thread.
bool HasRenderHead(int32_t storageFormat) noexcept;

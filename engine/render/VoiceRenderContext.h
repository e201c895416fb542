#pragma once

// What the voice renderer needs of the engine that drives it: the scratch
// buffers of the two render shares, the engine values the heads read, the
// per-share lists of groups whose volume or pan glided, and the engine
// services a head calls (read-out, routing, meters, the voice's insert chain
// and the inputs of its modulators).
//
// The engine object sits above the renderer, so it hands itself to the
// renderer through this base: the engine derives from VoiceRenderContext (or
// owns one) and overrides the services it implements. The defaults are those
// of an engine without a user interface, insert effects or modulator inputs,
// which is also what the renderer's tests use.
//
// Threads: the scratch of share s belongs to the thread that renders share s
// during a sub-block; the services are called from both render threads at
// once with their own share number.

#include "engine/playmodes/Resamplers.h"
#include "engine/render/GroupRampMarks.h"

#include <cstdint>
#include <memory>

class PeakMeter;
struct Voice;

// Frames of the longest sub-block, and channels of the widest voice.
inline constexpr int32_t RENDER_MAX_FRAMES = 1024;
inline constexpr int32_t RENDER_MAX_CHANNELS = 16;
inline constexpr int32_t RENDER_SHARES = 2;

// The working memory of one render share (about 144 KiB), 64-byte aligned so
// that every buffer meets the vector kernels' alignment rule.
struct alignas(64) VoiceRenderScratch
{
    // The voice signal, one buffer per channel: the sample reader writes it,
    // the insert chain, gain and pan stages work on it in place, the mixers
    // read it.
    float channels[RENDER_MAX_CHANNELS][RENDER_MAX_FRAMES];
    // Per-frame control signals. Before the sample read: 0 pitch factors,
    // 1 loop-start offsets (one per 32 frames), 2 loop-length offsets (one per
    // 32 frames), 3 modulator input scratch. After it: 0 gains, 1 pan
    // positions, 2 pan-modulator input scratch.
    float modulation[4][RENDER_MAX_FRAMES];
    // The tabulated-kernel readers' work memory.
    KernelWorkBuffers kernel;
};

// Live values of the one group the user interface watches. The renderer
// writes a value and sets its flag; the engine clears the flags when the
// watched group changes. Plain stores, read without a lock.
struct ModReadout
{
    int32_t programIndex = -1;
    int32_t groupIndex = -1;
    float volume = 0.0f;
    float pan = 0.0f; // -1..+1
    float tune = 1.0f;
    float formant = 1.0f;
    float grainLength = 0.0f; // ms
    float speed = 1.0f;
    uint8_t volumeSet = 0;
    uint8_t panSet = 0;
    uint8_t tuneSet = 0;
    uint8_t formantSet = 0;
    uint8_t grainLengthSet = 0;
    uint8_t speedSet = 0;
};

// The meter banks a voice can feed (RENDER_MAX_CHANNELS meters each).
enum class VoiceMeterBank
{
    GROUP,  // the watched group's up/down-mix view: the voice's channels after the amplifier
    EFFECT, // the watched group's surround panner: the voice's output channels
};

class VoiceRenderContext
{
public:
    // Allocates both shares' scratch; std::bad_alloc when it cannot be had.
    // Control thread.
    VoiceRenderContext();
    virtual ~VoiceRenderContext();
    VoiceRenderContext(const VoiceRenderContext&) = delete;
    VoiceRenderContext& operator=(const VoiceRenderContext&) = delete;

    // Share 0 or 1 (any other value is taken as 0).
    VoiceRenderScratch& Scratch(int32_t share) noexcept { return *scratch[share == 1 ? 1 : 0]; }

    // ---- Engine values the heads read (written by the engine between blocks)

    float sampleRate = 44100.0f; // Hz
    float previewGain = 1.0f;    // target gain of the file-preview voice

    // Groups whose volume or pan glided in the current sub-block, per share.
    // The engine sizes them with the voice count and commits them once per
    // sub-block after both shares have rendered.
    GroupRampMarks rampMarks;

    // ---- Engine services; the defaults suit an engine without a user
    // interface. Both render threads call them, each with its own share.

    // The read-out record when the voice belongs to the watched group, else
    // null.
    virtual ModReadout* GetModReadout(const Voice& voice) noexcept;
    // The routing code (0 to 6, larger values are invalid) of the voice's
    // group from source channel `source` to output channel `output`, read
    // from the group's table for the voice's output channel count. The
    // default reads voice.group directly.
    virtual int32_t GetGroupRouting(const Voice& voice, int32_t source, int32_t output) noexcept;
    // The meters the voice feeds in this share, RENDER_MAX_CHANNELS of them,
    // or null when the voice is not metered there. A bank handed to a share
    // is fed only by that share during the sub-block.
    virtual PeakMeter* GetVoiceMeters(const Voice& voice, VoiceMeterBank bank, int32_t share) noexcept;
    // Renders the inputs the voice's other modulators feed into modulator
    // `moduleIndex` (its intensity, frequency and pulse-width targets) into
    // `work` before that modulator renders.
    virtual void ProcessVoiceModule(int32_t share, int32_t sampleClock, Voice& voice, float* work, int32_t frames,
                                    int32_t moduleIndex) noexcept;
    // Runs one part of the voice's insert chain in place on the share's
    // channel buffers (stage 1: the slots before the amplifier split point;
    // stage 0: the rest) and returns the channel count after it.
    virtual int32_t ProcessVoiceChain(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames,
                                      int32_t channels, int32_t stage) noexcept;

private:
    struct ScratchDeleter
    {
        void operator()(VoiceRenderScratch* p) const noexcept;
    };
    std::unique_ptr<VoiceRenderScratch, ScratchDeleter> scratch[RENDER_SHARES];
};

#pragma once

// ChorusEffect (effect type 16): a two-voice chorus on ModulatedDelayEffect.
// Every input channel is read back from its ring by two taps, one at
// `delayA` and one at `delayB` = delayA / 2, each swept by its own LFO by
// `depth` frames and smoothed by a one-pole smoother (coefficient 0.95);
// the sum of both smoothers is the wet signal. The odd channels' LFOs run
// `phaseOffset` cycles ahead of the even channels' (stereo spread), and the
// second voice's LFOs 0.015 cycle ahead of the first voice's. No feedback:
// the ring holds the input only. The hot loop runs through the kernel table
// (SendEffectKernels.h).
//
// At 44.1 kHz the defaults (base delay 20 ms, depth 0.75, speed 0.85 Hz,
// phase 0.85) give delays of 882 and 441 frames, a depth of 56.25 frames,
// a stereo phase of 0.2125 cycle and an LFO coefficient of 0.00012110.

#include "engine/effects/EffectBlocks.h"
#include "engine/effects/ModulatedDelayEffect.h"

#include <cstdint>

class ChorusEffect : public ModulatedDelayEffect
{
public:
    static constexpr float DEPTH_FRAMES = 75.0f;
    // How far the second voice runs ahead of the first, cycles.
    static constexpr double VOICE_OFFSET = 0.015;
    static constexpr float SYNCED_SPEED_LIMIT_HZ = 8.0f;

    ChorusEffect() noexcept = default;

    // The base settings, the stereo phase, both delays and the depth, the
    // LFOs' rate settings, then the LFO phases placed relative to LFO 0
    // (see AlignLfos). Smoothers and ring stay.
    void CopySettings(const DspObject& other) noexcept override;
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // The base's Update and the smoothers cleared.
    void Update() noexcept override;

    // delayA = trunc (rate x baseDelayMs x 0.001) in single precision, at
    // most 4096; depth = depth x 75 frames, or delayA - 1 when its integer
    // part is not below delayA; delayB = delayA / 2; every LFO at speedHz;
    // phaseOffset = phase / 4; then AlignLfos.
    void SetParameters(float baseDelayMs, float depthAmount, float speedHz, float phase) noexcept;
    // SetParameters from the settings block; a synced speed is the note
    // value's rate at the tempo, limited to 0..8 Hz.
    void ApplySettings(const ChorusParams& settings, float tempo) noexcept;
    // LFO 1 = LFO 0 + phaseOffset, LFO 2 = LFO 0 + 0.015, LFO 3 = LFO 2 +
    // phaseOffset (cycles, wrapped into 0..1). LFO 0 runs on where it is.
    void AlignLfos() noexcept;

    float phaseOffset = 0.0f; // cycles
    int32_t delayA = 0;       // frames
    int32_t delayB = 0;       // frames
    // Per input channel c: the first tap's smoother at c, the second's at
    // inputCount + c.
    float smoothers[2 * MAX_CHANNELS] = {};
    double depth = 0.0; // frames
};

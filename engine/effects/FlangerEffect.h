#pragma once

// FlangerEffect (effect type 15): a feedback flanger on ModulatedDelayEffect.
// Every input channel is read back from its ring by one tap at `delay`
// frames ("color" sets it in ms), swept by LFO 0 (even channels) or LFO 1
// (odd channels, `phaseOffset` cycles ahead) by `depth` frames. The tap's
// output y is the wet signal and goes back into the ring inverted: the
// frame just written becomes x - feedback x y, so the tail check sees the
// recirculating signal too. The loop runs frame by frame on both paths (the
// feedback can reach the very next frame).
//
// At 44.1 kHz the defaults (color 1.5 ms, depth 0.5, speed 0.5 Hz, phase
// 0.25, feedback 0.5) give a delay of 66 frames, a depth of 25 frames, a
// feedback of 0.475 and a stereo phase of 0.0625 cycle.

#include "engine/effects/EffectBlocks.h"
#include "engine/effects/ModulatedDelayEffect.h"

#include <cstdint>

class FlangerEffect : public ModulatedDelayEffect
{
public:
    static constexpr float DEPTH_FRAMES = 50.0f;
    static constexpr float FEEDBACK_SCALE = 0.95f;
    static constexpr float SYNCED_SPEED_LIMIT_HZ = 8.0f;

    FlangerEffect() noexcept = default;

    // The base settings, the stereo phase, delay, depth and feedback, the
    // rate settings of LFOs 0 and 1, then LFO 1 placed phaseOffset ahead of
    // LFO 0. The ring stays.
    void CopySettings(const DspObject& other) noexcept override;
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;

    // delay = trunc (rate x color x 0.001) in single precision, at most
    // 4096; depth = depth x 50 frames, or delay - 1 when its integer part is
    // not below the delay; LFOs 0 and 1 at speedHz; feedback = 0.95 x
    // feedback; phaseOffset = phase / 4; LFO 1 = LFO 0 + phaseOffset.
    void SetParameters(float colorMs, float depthAmount, float speedHz, float phase, float feedbackAmount) noexcept;
    // SetParameters from the settings block; a synced speed is the note
    // value's rate at the tempo, limited to 0..8 Hz.
    void ApplySettings(const FlangerParams& settings, float tempo) noexcept;

    float feedback = 0.0f;
    float phaseOffset = 0.0f; // cycles
    int32_t delay = 0;        // frames
    double depth = 0.0;       // frames

private:
    void AlignLfos() noexcept;
};

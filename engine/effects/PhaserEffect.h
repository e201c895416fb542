#pragma once

// PhaserEffect (effect type 14): four first-order all-pass sections per
// channel sharing one break frequency, swept on an exponential scale by a
// sine LFO, with part of the last section's output fed back to the input.
// Even channels follow LFO 0, odd channels LFO 1, which leads by
// `phaseOffset` cycles. The effect produces only the all-pass signal; the
// notches come from the base's dry path (dry level plus output level).
//
// Per frame: s = the LFO's next sine value; x = 3 depth s; e = the Taylor
// series of exp (x) to the sixth power (1 for |x| < 1e-5); w = (e - 1) /
// 18.4125 x 0.3141666 + 0.0191667 (so w reaches 1/3 at x = 3); a = (1 - w) /
// (1 + w); v = input + feedback x the last section's previous output; each
// section y = a (v + its previous output) - its previous input. At depth 1
// and s = 1, a = 0.5. The loop runs frame by frame on both paths (every
// section is a recursion); the base's dry and mix stages have their vector
// path.

#include "engine/dsp/ProcessingModule.h"
#include "engine/dsp/SineLfo.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class PhaserEffect : public ProcessingModule
{
public:
    static constexpr int32_t STAGES = 4;
    static constexpr float FEEDBACK_SCALE = 0.85f;
    // Memories above this magnitude keep the phaser active (2^-16).
    static constexpr float LOUD_LEVEL = 1.52587890625e-05f;
    static constexpr float STATE_OFFSET = 1e-28f;
    static constexpr float SYNCED_SPEED_LIMIT_HZ = 8.0f;

    PhaserEffect() noexcept = default;

    // Stores the rate and runs Update; both LFOs take the rate (back to
    // phase 0, coefficients kept) and every memory is cleared. Control
    // thread.
    void SetSampleRate(float rate) noexcept override;
    // The base settings, depth, phase offset and feedback, the rate
    // settings of both LFOs, then LFO 1 placed phaseOffset ahead of LFO 0.
    // The memories stay.
    void CopySettings(const DspObject& other) noexcept override;
    bool NeedsChannelBuffers() const noexcept override { return true; }
    // `active`, or any memory of an input channel above 2^-16.
    bool IsActive() const noexcept override;
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;

    // depth; both LFOs at speedHz; phaseOffset = phase / 4; feedback = 0.85 x
    // feedback; LFO 1 = LFO 0 + phaseOffset.
    void SetParameters(float depthAmount, float speedHz, float phase, float feedbackAmount) noexcept;
    // SetParameters from the settings block; a synced speed is the note
    // value's rate at the tempo, limited to 0..8 Hz.
    void ApplySettings(const PhaserParams& settings, float tempo) noexcept;
    // The sections' coefficient a for an LFO value s at a depth.
    static float AllpassCoefficient(float depth, float s) noexcept;
    // The phaser holds no ring; present so the send family builds scratch
    // copies alike.
    void DisableDelayStorage() noexcept {}

    // Per channel and section: the previous input and the previous output.
    float inputMemory[MAX_CHANNELS][STAGES] = {};
    float outputMemory[MAX_CHANNELS][STAGES] = {};
    float feedback = 0.0f;
    float depth = 0.0f;
    float phaseOffset = 0.0f; // cycles
    SineLfo lfos[2];
};

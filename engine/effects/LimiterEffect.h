#pragma once

// Design note: the dynamics and character effects (engine/effects).
//
// The insert effects of this library all derive from ProcessingModule and
// present one interface to the slots that own them:
//   - SetSampleRate (rate): recomputes what depends on the rate and clears
//     the running state; some effects also clear settings (each says which),
//     so owners apply the settings after it.
//   - ApplySettings (block): the settings application of the effect type
//     from the slot's settings block (EffectBlocks.h). The slot applies it to
//     a new module directly, and for later changes to a temporary module of
//     the same class that the live one copies from.
//   - CopySettings (other): takes settings and the values derived from them
//     from a configured module of the same class, never running state, so a
//     parameter change under the engine lock never resets the sound. From an
//     object of another class only the base settings are taken.
//   - Reset: clears the per-block modulation (`parametersChanged` and the
//     effect's modulation sums); the group calls it before adding the
//     block's modulation.
//   - Process (set, replace): computes `blockLength` frames of the first
//     `inputCount` inputs into scratch set `set`, then MixToOutputs
//     (EffectChannels.h). Audio thread, one Process of a module at a time.
//   - IsActive: `active`, or a tail that still sounds.
// Hot bodies exist twice, plain and vector, chosen per block through a
// kernel table (DynamicsKernels.h, CurveKernels.h) that ScopedPlainPath can
// force to the plain one; both give the same results.
//
// LimiterEffect (effect type 3): holds the peaks of up to 16 channels at or
// below full scale with a look-ahead of LOOKAHEAD_FRAMES. Each channel is
// delayed by 32 frames while one gain, computed from the loudest channel, is
// prepared for the delayed signal:
//   envelope: instant attack, release by `releaseCoefficient` per frame;
//   hold: the largest envelope value of the current frame and the 32 before;
//   smoothing: a second-order low-pass at rate / 32 (unity gain at DC);
//   gain: g = 1 / (1 + y - k (1 - k / 4)), k = min (y, 2), a soft knee that
//   gives 1 / (1 + y^2 / 4) up to y = 2 and 1 / y above;
//   output: the delayed sample times g, clipped to +-1, times `outputLevel`.
// A steady input A settles at A / (1 + A^2 / 4), and at 1.0 from A = 2 on.
// GetLatency answers 0: the owner does not compensate the delay.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class LimiterEffect : public ProcessingModule
{
public:
    static constexpr int32_t LOOKAHEAD_FRAMES = 32;
    // ln 2: the release coefficient of a release time of one frame.
    static constexpr float LN2 = 0.693147f;
    // Added to the envelope and the smoothing states so they never become
    // denormal.
    static constexpr float STATE_OFFSET = 1e-18f;

    LimiterEffect() noexcept = default;

    // Stores the rate (and runs Update), clears every setting and all state
    // (`inputGain` and `outputLevel` 0: the limiter writes silence until
    // its settings are applied), designs the smoothing low-pass and sets
    // `releaseCoefficient` to ln 2. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The base settings, then `inputGain` and `releaseCoefficient`.
    // `outputLevel`, the smoothing coefficients and all state stay, except
    // on a limiter whose settings SetSampleRate cleared: that one takes
    // `outputLevel` too, so a rate change followed by a settings hand-over
    // does not leave it silent.
    void CopySettings(const DspObject& other) noexcept override;
    // See the design note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;

    // `inputGain` = inGain; `releaseCoefficient` = ln 2 / max (rlsTime ms
    // in frames, 1); `outputLevel` = 1.
    void ApplySettings(const LimiterParams& settings) noexcept;

    // Gain of the last processed frame in decibels (0 or below), for the
    // display: (E + M - 1) * 6.0205 from g = 2^E * M, g floored at 1e-12.
    float reductionDb = 0.0f;
    // Channels of the current block (the input count).
    int32_t channelCount = 0;
    float inputGain = 0.0f; // linear, before detection and delay
    // Per channel, the delay-line position last written (0..31).
    int32_t delayPositions[MAX_CHANNELS] = {};
    float peak = 0.0f; // largest |x| of the last frame
    float envelope = 0.0f;
    float releaseCoefficient = 0.0f;
    // The smoothing low-pass, direct form II: states one and two frames back
    // and the coefficients.
    float smoothW1 = 0.0f;
    float smoothA1 = 0.0f;
    float smoothW2 = 0.0f;
    float smoothA2 = 0.0f;
    float smoothB0 = 0.0f;
    float smoothB1 = 0.0f;
    float smoothB2 = 0.0f;
    float outputLevel = 0.0f;                              // after the clip
    int32_t holdPosition = 0;                              // the hold-ring position last written
    float delayLines[MAX_CHANNELS][LOOKAHEAD_FRAMES] = {}; // scaled input samples
    float holdRing[LOOKAHEAD_FRAMES] = {};                 // the last 32 envelope values
    // Settings were applied since the last SetSampleRate.
    uint8_t settingsApplied = 0;
};

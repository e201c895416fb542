#pragma once

// The versatile filter ("versatile"): three resonant state-variable stages
// in series per channel. Each stage blends its low-pass, band-pass and
// high-pass outputs by a morph control (0 low, 0.5 band, 1 high, linear
// cross-fades between) and mixes the blend with its own input by an amount
// control (0 passes the input unchanged). Stage 1 sits at the cutoff, a
// note from 20 to 131 (26 Hz to 15.8 kHz); stage 2 a shift of up to 80
// semitones above it, stage 3 a further shift above stage 2. Each stage has
// its own resonance, which also limits how high its frequency coefficient
// may go (0.7352 .. 1.392 radians per sample).
//
// Level. An estimate of each stage's resonance peak, weighted by its amount,
// sets a normalisation factor that keeps the overall level roughly constant
// as resonances pile up; the output gain (+-30 dB) follows, smoothed per
// channel with a time constant of 1/20 s. A small positive feedback from
// each stage's band state (0.06 b, shrinking as |b| grows, limited at
// |b| = 4) gives the stages their character.
//
// Settings. Every control is a normalised value folded into 0..1. Setters
// with a `base` flag store the setting (true) or a modulated working value
// (false); modulation starts from the stored settings at every control
// tick.
//
// Modulation. Per block the group calls Reset, adds its amounts to the five
// offsets (cutoff, resonance, shift, type, amount) and sets
// `parametersChanged`; a voice points the five modulation arrays at values
// with one entry per coefficient update of the block (ControlRate.h), or
// leaves them null. Process recomputes at most once per 32-frame tick, and
// only what is modulated. A new cutoff handed over by CopySettings glides at
// 1.5 % of the distance per tick.
//
// The stage kernel runs in double precision with float states, per channel
// or two channels at a time. IsActive answers from the last block's output.

#include "engine/dsp/BlockFilter.h"

#include <cstdint>

class VersatileFilter : public BlockFilter
{
public:
    static constexpr int32_t STAGES = 3;
    // Lowest note of the cutoff and the span of the cutoff setting in notes.
    static constexpr float LOWEST_NOTE = 20.0f;
    static constexpr float NOTE_SPAN = 111.0f;
    // Largest stage shift in semitones.
    static constexpr float MAX_SHIFT = 80.0f;
    // Keeps the low states and the gain ramp out of denormal numbers.
    static constexpr double DENORMAL_OFFSET = 1e-30;
    // The soft feedback of a band state b: s (0.06 - 0.0075 |s|), s = b
    // limited to +-4.
    static constexpr double SOFT_FEEDBACK = 0.06;
    static constexpr double SOFT_FEEDBACK_FALL = 0.0075;
    static constexpr double SOFT_FEEDBACK_LIMIT = 4.0;

    // The states of one stage, one value per channel.
    struct StageState
    {
        float band[MAX_CHANNELS] = {};
        float low[MAX_CHANNELS] = {};
    };

    // Sets the neutral settings (every amount 0, gain 1, no resonance, no
    // shift, low-pass morph) for the default rate.
    VersatileFilter() noexcept;

    // BlockFilter's, then `radiansPerHz` = 6.283 / rate and `gainRampRate`
    // = 20 / rate. The stage frequencies follow at the next setting.
    void SetSampleRate(float rate) noexcept override;
    // ProcessingModule's, then the settings of another versatile filter:
    // shifts, note and frequency limits; the stage frequencies only when
    // they belong to the same cutoff and no cutoff modulation runs here (a
    // larger change glides); the working resonances, amounts and morph
    // weights unless this filter's modulation drives them; the stored
    // settings, the normalisation, the gain and `resonance` always.
    void CopySettings(const DspObject& other) noexcept override;
    // BlockFilter's, and the shift, type and amount offsets.
    void Reset() noexcept override;
    // `active`, or any sample of the last block's output above 2^-20.
    bool IsActive() const noexcept override;
    // Still, gliding or modulated (see above). Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // BlockFilter's; clears the stage states of all 16 channels and starts
    // each channel's gain ramp at its target.
    void Update() noexcept override;
    // |S1 S2 S3| x gain x normalisation on a logarithmic grid from 21.5 Hz
    // to 22050 Hz (count 1: one point at 21.5 Hz), from the linear stages
    // without their soft feedback.
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
    // The stage kernel on every channel, two channels at a time on the
    // vector path (CharacterFilterKernels.h); `set` is not used. Audio
    // thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // The plain path of one channel.
    void ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept;
    // SetCutoff (cutoff), then SetResonance1 (resonance, true).
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;

    // Stage 1 at note 20 + 111 clamp01 (v); the stage frequencies, the
    // display angle and the normalisation follow.
    void SetCutoff(float v) noexcept;
    // Resonance of stage `stage` (0..2): damping 2 - 2q and frequency limit
    // (1.3075 + q) 0.293 q + 0.7352, q = 1.3 r up to r = 0.5, then rising to
    // 0.98 at r = 1.
    void SetStageResonance(int32_t stage, float v, bool base) noexcept;
    // Amount of stage `stage`: 0 passes its input, 1 only its blend.
    void SetStageAmount(int32_t stage, float v, bool base) noexcept;
    // Morph of stage `stage`: 0 low-pass, 0.5 band-pass, 1 high-pass.
    void SetStageType(int32_t stage, float v, bool base) noexcept;
    void SetResonance1(float v, bool base) noexcept { SetStageResonance(0, v, base); }
    void SetResonance2(float v, bool base) noexcept { SetStageResonance(1, v, base); }
    void SetResonance3(float v, bool base) noexcept { SetStageResonance(2, v, base); }
    void SetAmount1(float v, bool base) noexcept { SetStageAmount(0, v, base); }
    void SetAmount2(float v, bool base) noexcept { SetStageAmount(1, v, base); }
    void SetAmount3(float v, bool base) noexcept { SetStageAmount(2, v, base); }
    void SetType1(float v, bool base) noexcept { SetStageType(0, v, base); }
    void SetType2(float v, bool base) noexcept { SetStageType(1, v, base); }
    void SetType3(float v, bool base) noexcept { SetStageType(2, v, base); }
    // Stage 2's shift above stage 1: 80 clamp01 (v) semitones.
    void SetShift2(float v) noexcept;
    // Stage 3's shift above stage 2.
    void SetShift3(float v) noexcept;
    // Output gain 10^(3 (clamp01 (v) - 0.5)): 0.0316 .. 1 .. 31.62.
    void SetFilterGain(float v) noexcept;

    StageState stages[STAGES];
    float gainRamp[MAX_CHANNELS] = {}; // each channel's smoothed output gain
    float omega[STAGES] = {};          // frequency coefficient, radians per sample
    float damping[STAGES] = {};
    float weights[STAGES][3] = {};     // low, band, high
    float amount[STAGES] = {};
    float baseAmount[STAGES] = {};
    float normalisation = 1.0f;
    float filterGain = 1.0f;
    float note = LOWEST_NOTE;
    float shift2 = 0.0f;
    float shift3 = 0.0f;
    float stageResonance[STAGES] = {};
    float baseResonance[STAGES] = {};
    float omegaLimit[STAGES] = {};
    float peakEstimate[STAGES] = {};
    float baseType[STAGES] = {};
    float radiansPerHz = 0.0f;
    float gainRampRate = 0.0f;
    const float* shiftModulation = nullptr;
    const float* typeModulation = nullptr;
    const float* amountModulation = nullptr;
    float shiftOffset = 0.0f;
    float typeOffset = 0.0f;
    float amountOffset = 0.0f;

private:
    // omega of a stage at `stageNote`, within its limit.
    float StageOmega(float stageNote, int32_t stage) const noexcept;
    // omega of all three stages from `note` and the stored shifts, the
    // display angle, then the normalisation.
    void ApplyNote() noexcept;
    void UpdateNormalisation() noexcept;
    // One control tick of the modulated path with entry `entry` of the
    // arrays.
    void ModulateTick(int32_t entry) noexcept;
};

#pragma once

// LoFiEffect (effect type 8): degrades the signal in three stages, each
// working on the previous one's result:
//   1. sample and hold at the target rate max (downSample * rate, 50 Hz):
//      a new input value every `holdStep` frames on average (a whole number
//      with `shIsInteger`); one hold counter runs through all channels in
//      turn;
//   2. bit reduction to max (bits * 16, 1) bits by truncation towards zero;
//   3. added noise: a linear congruential generator (seed * 196314165 +
//      907633515 mod 2^32) whose low 23 bits make a value in -1..1,
//      low-passed per channel by `noiseFilterCoefficient`, scaled by
//      `activeNoiseLevel` * 0.075. One generator serves all channels.
// A stage is off when its parameter is 0.99999 or more (noise: below 0.001);
// with every stage off the input passes unchanged.
//
// Modulation: the group adds to the three modulation sums and sets
// `parametersChanged`; a voice's copy may attach one curve per parameter
// with one value per 32-frame step. While modulated the values in effect
// are recomputed at control rate (EffectChannels.h); a stage that is off
// stays off.
//
// Noise seed: Update draws it from `seedSource` (by default the system's
// millisecond count, so every creation and rate change starts a new
// sequence); tests and renders that must repeat install their own source or
// write `noiseSeed` after Update.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

struct EffectChannels;

class LoFiEffect : public ProcessingModule
{
public:
    using SeedSource = uint32_t (*)() noexcept;
    // The parameter value from which the bit and rate stages are off.
    static constexpr float STAGE_OFF = 0.99999f;
    // The lowest target rate of the sample-and-hold stage, Hz.
    static constexpr float LOWEST_RATE = 50.0f;
    // Noise levels from this up are added.
    static constexpr float AUDIBLE_NOISE = 0.001f;
    static constexpr uint32_t NOISE_MULTIPLIER = 196314165u;
    static constexpr uint32_t NOISE_INCREMENT = 907633515u;

    // The system's millisecond count: the default seed source.
    static uint32_t MillisecondSeed() noexcept;

    LoFiEffect() noexcept = default;

    // The base settings; `bits`, `downSample`, `noiseLevel` and the two stage
    // switches; `scaleUp`, `scaleDown`, `holdStep` and `activeNoiseLevel`
    // unless this module is modulated; always `noiseFilterCoefficient`.
    // `holdPhase`, `shIsInteger` and the running state stay.
    void CopySettings(const DspObject& other) noexcept override;
    // Clears `parametersChanged` and the three modulation sums. Audio thread.
    void Reset() noexcept override;
    // `active`, noise in effect (above 1e-7), or a held sample that still
    // sounds while the rate stage runs.
    bool IsActive() const noexcept override;
    // See the class note; ends with MixToOutputs. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // Restarts the control steps, clears the held samples, the noise states
    // and the hold counter, and draws a new seed from `seedSource`.
    void Update() noexcept override;

    // Stores the flag and the three parameters, makes them the values in
    // effect and derives the stages; with noiseColor >= 0 the noise filter
    // coefficient 1 - 0.9 noiseColor (1: white).
    void SetParameters(float bitsSetting, float downSampleSetting, float noiseLevelSetting, float noiseColor,
                       bool integerSteps) noexcept;
    // SetParameters with the settings block's values.
    void ApplySettings(const LoFiParams& settings) noexcept;
    bool IsModulated() const noexcept
    {
        return bitsCurve != nullptr || downSampleCurve != nullptr || noiseCurve != nullptr ||
               parametersChanged != 0;
    }
    // Derives the stage switches, scales, hold step (resetting the hold
    // counter to it) and noise level from the values in effect.
    void Derive() noexcept;

    float scaleUp = 1.0f;   // 2^bit depth
    float scaleDown = 1.0f; // its reciprocal
    float bits = 1.0f;      // 0..1
    const float* bitsCurve = nullptr;
    float downSample = 1.0f; // fraction of the sample rate
    const float* downSampleCurve = nullptr;
    float noiseLevel = 0.0f;
    const float* noiseCurve = nullptr;
    float bitsModulation = 0.0f;
    float downSampleModulation = 0.0f;
    float noiseModulation = 0.0f;
    float currentBits = 1.0f;
    float currentDownSample = 1.0f;
    float currentNoise = 0.0f;
    uint8_t bitReductionOn = 0;
    uint8_t rateReductionOn = 0;
    float holdStep = 1.0f;  // input frames per held value, at least 1
    float holdPhase = 0.0f; // the running hold counter
    uint8_t shIsInteger = 0;
    float heldSample[MAX_CHANNELS] = {};
    float noiseState[MAX_CHANNELS] = {};
    float noiseFilterCoefficient = 1.0f;
    float activeNoiseLevel = 0.0f;
    uint32_t noiseSeed = 0;
    uint32_t noiseWord = 0; // the last generated value's float bits
    SeedSource seedSource = &MillisecondSeed;

private:
    void ProcessFrames(const EffectChannels& block, int32_t offset, int32_t length) noexcept;
};

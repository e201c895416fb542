#pragma once

// StereoModellerEffect (effect type 9, "Stereo Modeller"): on a two-channel
// output it changes the stereo width or, in pseudo mode, widens the image by
// delaying the right channel, then applies a smoothed balance.
//
// Width w = 0.5 + 0.5 spread (0..1) keeps the mid signal (L + R) and scales
// the side signal (L - R) by 2w below 0.5 (mono at w = 0) and by 4w - 1
// from 0.5 (unchanged at 0.5, three times at 1). Pseudo mode passes the left
// channel and delays the right by w^3 * 10 ms (at most 1023 frames). The
// balance is linear: the side the pan points to stays at unity, the other
// falls to 0 at +-1; `currentPan` moves 1/1800 of the way to `pan` per frame.
//
// With any output count other than 2 (or no input) the inputs pass through
// unchanged; output channels without an input get silence. The width is
// modulated like the shaper's amount (ShaperEffect.h), as width + m limited
// to 0..1.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class StereoModellerEffect : public ProcessingModule
{
public:
    static constexpr int32_t PSEUDO_FRAMES = 1024; // the pseudo-mode ring
    // Fraction of the distance to `pan` the balance moves per frame.
    static constexpr float PAN_GLIDE = 0.000555556f;

    StereoModellerEffect() noexcept = default;

    // The base settings, then `width`, `pan` and `pseudo`; `effectiveWidth`
    // unless this module is modulated. `currentPan` is never copied: a new
    // pan is reached by the smoother.
    void CopySettings(const DspObject& other) noexcept override;
    // Clears `parametersChanged` and `modulationOffset`. Audio thread.
    void Reset() noexcept override;
    // See the class note; ends with MixToOutputs. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // Restarts the control steps and empties the pseudo ring (`currentPan`
    // keeps its value).
    void Update() noexcept override;

    // `width` = `effectiveWidth` = 0.5 + 0.5 spread; `pan`; `pseudo`.
    void ApplySettings(const StereoParams& settings) noexcept;
    bool IsModulated() const noexcept { return modulationBuffer != nullptr || parametersChanged != 0; }
    // The balance gains of the two outputs at a smoothed balance p: the
    // left falls from 1 to 0 as p goes from 0 to 1, the right as p goes
    // from 0 to -1 (NaN and infinities by their sign).
    static float BalanceLeft(float p) noexcept;
    static float BalanceRight(float p) noexcept;
    // The pseudo-mode delay in frames for a width: w^3 * 0.01 * rate in
    // single precision, truncated, limited to 0..1023.
    int32_t PseudoDelayFrames(float w) const noexcept;

    float effectiveWidth = 0.5f; // the width the block uses, 0..1
    float width = 0.5f;          // the setting
    const float* modulationBuffer = nullptr;
    float modulationOffset = 0.0f;
    float pan = 0.0f; // balance target, -1..1
    uint8_t pseudo = 0;
    float currentPan = 0.0f; // the smoothed balance
    float pseudoDelay[PSEUDO_FRAMES] = {};
    int32_t pseudoPosition = 0; // read position, 0..1023

private:
    void ProcessFrames(const float* left, const float* right, float* out0, float* out1,
                       int32_t count) noexcept;
};

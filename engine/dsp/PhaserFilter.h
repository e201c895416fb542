#pragma once

// The phasing filter ("phaser"): four first-order all-pass stages in series
// per channel, the last stage's output fed back into the first, and the
// all-pass output mixed half and half with the input, which cuts a comb of
// notches where the stages turn the phase by an odd multiple of pi.
//
// The cutoff setting moves the notches (the all-pass coefficient a runs
// from 0.98/1.02 to 0.65/1.35 on an exponential curve), the resonance sets
// the feedback (0 .. 0.85). Neither the sample rate nor the rate factor
// enters: the notches sit at fixed fractions of the rate. The filter has no
// sweep of its own; modulating its cutoff through the BlockFilter driver
// moves it.
//
// The recursion runs in double precision with float histories, per channel
// or two channels at a time; each stored history gets 1e-28 added to stay
// out of denormal numbers.

#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/FilterCurves.h"

#include <cstdint>

class PhaserFilter : public BlockFilter
{
public:
    static constexpr int32_t STAGES = 4;
    static constexpr float MAX_FEEDBACK = 0.85f;

    // Added to every stored history against denormal numbers.
    static constexpr double DENORMAL_OFFSET = static_cast<double>(1e-28f);

    PhaserFilter() noexcept = default;

    // BlockFilter's (which restarts the control steps).
    void SetSampleRate(float rate) noexcept override;
    // ProcessingModule's; `allpassCoefficient` and `feedback` of another
    // phaser when CanTakeCoefficientsFrom allows; always `targetCutoff` and
    // `resonance`.
    void CopySettings(const DspObject& other) noexcept override;
    // `active`, or any history of a channel below `inputCount` above 2^-20.
    bool IsActive() const noexcept override;
    // BlockFilter's, and clears the histories of all 16 channels.
    void Update() noexcept override;
    // A display curve rather than a computed response: a sine over the
    // points whose phase follows `currentCutoff` and whose depth follows
    // `resonance`, around 2. Nothing for points < 1.
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
    // The stages on every channel, two channels at a time on the vector
    // path (CharacterFilterKernels.h). Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // The plain path of one channel.
    void ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept;
    // a = (1 - f) / (1 + f), f = 0.02 + 0.33 (e(3c) - 1) / (e(3) - 1) with e
    // the series of `expTerms` to x^6/6!; feedback = 0.85 clamp01 (r).
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;

    // Per channel: the previous inputs of stages 1..4, then their previous
    // outputs.
    float state[MAX_CHANNELS][2 * STAGES] = {};
    float allpassCoefficient = 0.0f;
    float feedback = 0.0f;
    // The series terms of the cutoff curve.
    FastExp expTerms = FAST_EXP;
};

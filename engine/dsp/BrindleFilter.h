#pragma once

// The brindle filter model ("brindle"): a resonant 24 dB-per-octave low-pass
// of two state-variable stages in series per channel; the second stage's
// low-pass output, bent by a soft clipping curve, is fed back negatively
// into the first stage.
//
// The cutoff setting is a pitch: notes 20 to 120 of the equal-tempered scale
// (25.96 Hz to 8372 Hz, note 69 at 440 Hz), read from the shared gain table
// (NoteCutoffHz, which the ladder filter shares). The resonance narrows both
// stages (less damping) and raises the limit of their tuning coefficients
// from 0.7352 to 1.4113. The cutoff glides a little faster than the other
// filters' (2 % of the way per control step).
//
// The recursion runs in single precision, per channel or four channels at
// a time.
// IsActive answers from the last block's output (OutputActivity.h).

#include "engine/dsp/BlockFilter.h"

#include <cstdint>

// The cutoff frequency in Hz of the pitch-mapped filters for a cutoff
// setting (clamped to 0..1): 440 * 2^((note - 69) / 12), note = 20 + 100 c,
// interpolated in the shared gain table.
float NoteCutoffHz(float cutoff) noexcept;

class BrindleFilter : public BlockFilter
{
public:
    // The per-channel record.
    struct ChannelState
    {
        float low1 = 0.0f;
        float low2 = 0.0f;
        float mid1 = 0.0f;
        float mid2 = 0.0f;
        float clipFeedback = 0.0f; // the clipped stage-2 output of the previous frame
    };

    // Added to the first stage's low-pass state every frame against
    // denormal numbers. It is small enough that the constant it leaves at
    // the output of a silent filter (it grows as the tuning falls, by up to
    // about 3000 times at 192 kHz) stays far below the activity threshold.
    static constexpr float DENORMAL_OFFSET = 1e-12f;

    BrindleFilter() noexcept;

    // BlockFilter's, then `radiansPerHz` = 6.283 / rate.
    void SetSampleRate(float rate) noexcept override;
    // ProcessingModule's; the stage coefficients of another brindle filter
    // when CanTakeCoefficientsFrom allows; always `targetCutoff` and
    // `resonance`.
    void CopySettings(const DspObject& other) noexcept override;
    // `active`, or any sample of the last block's output above 2^-20.
    bool IsActive() const noexcept override;
    // BlockFilter's, and clears the records of all 16 channels.
    void Update() noexcept override;
    // The power response (|H|^2) of the two linear stages on a logarithmic
    // grid from 10 Hz to 20 kHz; points above Nyquist get the largest float.
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
    // The two stages on every channel, four channels at a time on the
    // vector path (CharacterFilterKernels.h). Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // The plain path of one channel.
    void ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept;
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;

    // The soft clipping curve of the feedback: 0.13335 y - 0.01666875 y |y|
    // inside +-4, +-0.2667 beyond.
    static float Clip(float y) noexcept;

    ChannelState state[MAX_CHANNELS];
    float tune1 = 0.0f;
    float tune2 = 0.0f;
    float damping1 = 2.0f;
    float damping2 = 2.0f;
    float cutoffHz = 0.0f;
    float tuneLimit1 = 0.0f;
    float tuneLimit2 = 0.0f;
    float radiansPerHz = 0.0f;
};

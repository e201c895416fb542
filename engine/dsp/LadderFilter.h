#pragma once

// The ladder filter ("ladder"): a resonant 24 dB-per-octave low-pass of four
// one-pole stages in series per channel, each followed by a soft saturation,
// the saturated fourth-stage output fed back negatively into the first.
// Every frame is computed twice (twice oversampled): the first pass on the
// mean of the previous and the current input, the second on the input.
//
// The cutoff setting is the pitch mapping of the brindle filter (notes 20 to
// 120, NoteCutoffHz); the resonance sets the feedback gain k = 0 .. 4. At DC
// a stage passes its input unchanged and the output is the fourth stage's
// state, so a constant x settles at x (1 - p / 1.3) / (1 + k).
//
// The recursion runs in single precision, per channel or four channels at
// a time.
// IsActive answers from the last block's output (OutputActivity.h).

#include "engine/dsp/BlockFilter.h"

#include <cstdint>

class LadderFilter : public BlockFilter
{
public:
    static constexpr int32_t STAGES = 4;

    // The per-channel record.
    struct ChannelState
    {
        float previousInput = 0.0f;
        float stage[STAGES] = {}; // stage 4's state is the output
        float ladderFeedback = 0.0f; // k times the saturated stage-4 output of the previous frame
    };

    // Keeps the stages and the feedback out of denormal numbers.
    static constexpr float DENORMAL_OFFSET = 1e-12f;
    // 1 / 1.3: a stage's input term is p / 1.3 of its input.
    static constexpr float INPUT_SHARE = 0.769230783f;

    LadderFilter() noexcept;

    // BlockFilter's, then `radiansPerHz` = 6.283 / rate.
    void SetSampleRate(float rate) noexcept override;
    // ProcessingModule's; `pole`, `feedbackGain` and `radiansPerHz` of
    // another ladder when CanTakeCoefficientsFrom allows; always
    // `targetCutoff` and `resonance`.
    void CopySettings(const DspObject& other) noexcept override;
    // `active`, or any sample of the last block's output above 2^-20.
    bool IsActive() const noexcept override;
    // BlockFilter's, and clears the records of all 16 channels.
    void Update() noexcept override;
    // The power response 1 / |(1 + jw)^4 + k|^2 of an ideal four-pole ladder
    // on a logarithmic grid from 10 Hz to 20 kHz (w the frequency over the
    // stage corner); far points get the largest float.
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
    // The ladder on every channel, four channels at a time on the vector
    // path (CharacterFilterKernels.h). Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // The plain path of one channel.
    void ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept;
    // pole = 0.5 min (6.283 f / rate, 1.57); feedbackGain = 4 clamp01 (r).
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;

    // The stage saturation: y (1 - 0.01 |y|) inside +-50, +-25 beyond.
    static float Saturate(float y) noexcept;

    ChannelState state[MAX_CHANNELS];
    float pole = 0.0f;
    float feedbackGain = 0.0f;
    float radiansPerHz = 0.0f;
};

#pragma once

// The two-pole low-high pair (filter subtype 4, "bp2pole"): a one-pole
// low-pass followed by a one-pole high-pass at the same cutoff, which passes
// the frequencies around the cutoff. Both stages are first-order sections
// of the one-pole design (OnePoleFilter.h), in single precision; the high
// stage's warp value is scaled by 0.99. No resonance.

#include "engine/dsp/OnePoleFilter.h"

#include <cstdint>

class OnePolePairFilter : public OnePoleFilterBase
{
public:
    OnePolePairFilter() noexcept = default;

    // ProcessingModule's; then both stages' coefficients when
    // CanTakeCoefficientsFrom allows, and always `targetCutoff`.
    void CopySettings(const DspObject& other) noexcept override;
    // `active`, or any history of the first `inputCount` channels above 2^-20.
    bool IsActive() const noexcept override;
    // BlockFilter's, and clears the histories of all 16 channels.
    void Update() noexcept override;

    struct ChannelState
    {
        float xL1 = 0.0f; // low stage input history
        float xH1 = 0.0f; // high stage input history
        float yL1 = 0.0f; // low stage output history
        float yH1 = 0.0f; // high stage output history
    };
    ChannelState state[MAX_CHANNELS];
    FirstOrderSection low;
    FirstOrderSection high;
};

class LowHighPairFilter : public OnePolePairFilter
{
public:
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
    // Both stages per channel. Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // Order 2: the product of the two stages.
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
};

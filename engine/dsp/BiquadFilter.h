#pragma once

// The resonant two-pole filters: low-pass (filter subtype 6, "lp2pole") and
// high-pass (7, "hp2pole").
//
// One second-order section per channel, designed from the Butterworth
// prototype (ChebyshevPolePair, pair 0 of 2) moved to the cutoff by a
// frequency warp. Resonance enlarges the prototype's second feedback term
// (by up to 3.687 times) and lowers the target gain from 1 to 0.45, which
// the section reaches at DC (low-pass) or Nyquist (high-pass). Coefficients
// are computed in single precision; the section runs through
// ProcessOneSectionChannels (four-lane kernel or plain double path), a
// modulated low-pass's block through ProcessOneSectionStretches.

#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/SectionCoefficients.h"

#include <cstdint>

class BiquadFilter : public BlockFilter
{
public:
    BiquadFilter() noexcept;

    // BlockFilter's, then the Butterworth prototype.
    void SetSampleRate(float rate) noexcept override;
    // ProcessingModule's; then the working section when
    // CanTakeCoefficientsFrom allows, and always `targetCutoff` and
    // `resonance`.
    void CopySettings(const DspObject& other) noexcept override;
    // `active`, or any history of the first `inputCount` channels above 2^-20.
    bool IsActive() const noexcept override;
    // BlockFilter's, and clears the histories of all 16 channels.
    void Update() noexcept override;
    // The section on every channel. Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // Order 2: (a0, a1, a2) over (1, b1, b2).
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;

    // The section for warp value alpha and resonance setting r, normalised
    // to the resonance's target gain at DC (low-pass) or Nyquist (high-pass).
    SectionCoefficients DesignSection(float alpha, float resonanceSetting, bool highpass) const noexcept;

    // Per channel x1, x2, y1, y2.
    float state[MAX_CHANNELS][4] = {};
    SectionCoefficients coefficients;
    SectionCoefficients prototype;
};

class TwoPoleLowpass : public BiquadFilter
{
public:
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;

protected:
    // Designs the block's sections together (BiquadDesign.h), then filters.
    void ProcessPlanned(const PlannedChunk* chunks, int32_t count, int32_t set, bool replace) noexcept override;
};

class TwoPoleHighpass : public BiquadFilter
{
public:
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};

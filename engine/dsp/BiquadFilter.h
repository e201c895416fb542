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
    // BiquadFilter's, and the switching guard starts afresh.
    void Update() noexcept override;
    // Also records the settings the working section was designed for.
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;

    // The switching guard of the modulated path (BiquadDesign.h): the budget
    // (1 while the switches have raised nothing beyond what the sections
    // lost), the frames the working section has run since it was designed
    // there, and the cutoff and resonance it was designed for.
    double switchBudget = 1.0;
    // Off, every switch goes where it was asked (for measuring the guard).
    bool guardSwitches = true;
    int32_t workingFrames = 0;
    float designedCutoff = 0.0f;
    float designedResonance = 0.0f;

protected:
    // Designs the block's sections together (BiquadDesign.h; a run of
    // updates with the same settings once), or takes those of the block of
    // several designs run just before on this thread when they were made
    // from the same inputs bit for bit, lets the switching guard shorten
    // a step that would pass its limit, then filters, stretches that keep
    // the same section as one (a resting modulation runs as a steady filter).
    void ProcessPlanned(const PlannedBlock& plan, int32_t set, bool replace) noexcept override;

private:
    // Everything a low-pass design is made from (DesignTwoPoleLowpass), in
    // one record without padding, so that two are told equal by their bytes.
    struct DesignInputs
    {
        SectionCoefficients prototype;
        float rateFactor;
        float cutoff;
        float resonance;
    };
    static_assert(sizeof(DesignInputs) == 8 * sizeof(float), "no padding");
    // The last block of one design (a resting modulation): its inputs and
    // the section and angle designed from them. A later such block with the
    // same inputs takes them in place of designing again.
    struct RestingDesign
    {
        DesignInputs inputs{};
        SectionCoefficients section;
        float angle = 0.0f;
        bool known = false;
    };
    RestingDesign restingDesign;

    // What a switch from `from` to `to` raises the modal energy of the
    // outputs held now by (summed over the channels); 1 while they are
    // silent.
    double SwitchRaise(const SectionCoefficients& from, const SectionCoefficients& to) const noexcept;
    // The section one switch may go to from `from` (designed for the
    // recorded cutoff and resonance, run for `workingFrames`): `to` as
    // designed while the budget allows it, else the design for the largest
    // part of the step from the recorded settings to (cutoff, resonance)
    // that stays within the limit. Answers the budget after the switch;
    // `cutoff`, `resonanceSetting`, `to` and `angle` become what the switch
    // goes to.
    double GuardSwitch(const SectionCoefficients& from, double budget, float& cutoff, float& resonanceSetting,
                       SectionCoefficients& to, float& angle) const noexcept;
};

class TwoPoleHighpass : public BiquadFilter
{
public:
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};

#pragma once

// The one-pole low-pass and high-pass filters (filter subtypes 2 "lp1pole"
// and 3 "hp1pole"), and the first-order machinery they share with the
// low-high pair (LowHighPairFilter.h).
//
// Each is a first-order section per channel, y = a0 x + a1 x1 + b1 y1
// (+ 1e-28), designed from a fixed bilinear prototype (SetOnePolePrototype)
// moved to the cutoff by a frequency warp, and normalised to gain 1 at DC
// (low-pass) or at Nyquist (high-pass). Coefficient arithmetic and the
// recursion run in single precision. No resonance.
//
// Set-up: SetSampleRate (prototype and rate factor), then
// SetCutoffAndResonance, before the first Process.

#include "engine/dsp/BlockFilter.h"

#include <cstdint>

// The coefficients of one first-order section.
struct FirstOrderSection
{
    float a0 = 0.0f;
    float a1 = 0.0f;
    float b1 = 0.0f;
};

class OnePoleFilterBase : public BlockFilter
{
public:
    OnePoleFilterBase() noexcept;

    // BlockFilter's, then the prototype.
    void SetSampleRate(float rate) noexcept override;

    // A first-order section for warp value alpha from the prototype,
    // normalised to gain 1 at DC (low-pass) or at Nyquist (high-pass).
    FirstOrderSection DesignSection(float alpha, bool highpass) const noexcept;

    // pa0, pa1, pb1.
    float prototype[3] = {};
};

class OnePoleFilter : public OnePoleFilterBase
{
public:
    OnePoleFilter() noexcept = default;

    // ProcessingModule's; then the working coefficients when
    // CanTakeCoefficientsFrom allows, and always `targetCutoff`.
    void CopySettings(const DspObject& other) noexcept override;
    // `active`, or any history of the first `inputCount` channels above 2^-20.
    bool IsActive() const noexcept override;
    // BlockFilter's, and clears the histories of all 16 channels.
    void Update() noexcept override;
    // The first-order recursion per channel. Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // Order 1: (a0, a1) over (1, b1).
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;

    // Added to every output, so that the histories stay out of denormals.
    static constexpr float DENORMAL_OFFSET = 1e-28f;
    // One frame of the section: ((a0 x + a1 x1) + b1 y1) + DENORMAL_OFFSET,
    // in this order on every path.
    static float SectionStep(const FirstOrderSection& c, float x, float x1, float y1) noexcept
    {
        return c.a0 * x + c.a1 * x1 + c.b1 * y1 + DENORMAL_OFFSET;
    }

    struct ChannelState
    {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };
    ChannelState state[MAX_CHANNELS];
    FirstOrderSection coefficients;
};

class OnePoleLowpass : public OnePoleFilter
{
public:
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};

class OnePoleHighpass : public OnePoleFilter
{
public:
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};

#pragma once

// The coefficient design of the two-pole low-pass (TwoPoleLowpass) for many
// cutoffs at once.
//
// A cutoff-modulated filter designs a new section at every control step,
// 32 times in a 1024-frame block, and each design is a chain of dependent
// series evaluations and divisions. The driver plans a block's updates
// first (BlockFilter::ProcessPlanned), so the low-pass designs them all in
// one call before it filters: the plain body one after the other with the
// scalar routine below, the vector body four at a time. Both give the
// scalar routine's values bit for bit (the vector body repeats its single-
// precision operations in the same order; no fused operations).

#include "engine/dsp/SectionCoefficients.h"

#include <cstdint>

// Resonance weight of the prototype's second feedback term.
inline constexpr float RESONANCE_WEIGHT = 2.687f;
// Target gain at full resonance, and its rise towards no resonance.
inline constexpr float RESONANT_GAIN = 0.44999998807907104f;
inline constexpr float RESONANCE_GAIN_SPAN = 0.550000011920929f;

// Working inputs of a design: the Butterworth prototype section and the
// filter's rate factor (BlockFilter::rateFactor).
struct LowpassDesignBasis
{
    SectionCoefficients prototype;
    float rateFactor = 0.0f;
};

// The section of the resonant two-pole low-pass or high-pass for warp value
// alpha and resonance setting r (BiquadFilter::DesignSection).
SectionCoefficients DesignTwoPoleSection(const SectionCoefficients& prototype, float alpha,
                                         float resonanceSetting, bool highpass) noexcept;

// The low-pass section for a cutoff and resonance setting, and the cutoff
// angle the filter shows (TwoPoleLowpass::UpdateCoefficients).
SectionCoefficients DesignTwoPoleLowpass(const LowpassDesignBasis& basis, float cutoff, float resonanceSetting,
                                         float& angle) noexcept;

struct LowpassDesignKernels
{
    // sections[k] and angles[k] for cutoffs[k], resonances[k], k < count.
    void (*design)(const LowpassDesignBasis& basis, const float* cutoffs, const float* resonances,
                   int32_t count, SectionCoefficients* sections, float* angles) noexcept;
};

extern const LowpassDesignKernels lowpassDesignPlainKernels;
extern const LowpassDesignKernels lowpassDesignVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const LowpassDesignKernels& LowpassDesignTable() noexcept;

#pragma once

// The coefficient design of the two-pole low-pass (TwoPoleLowpass) for many
// cutoffs at once.
//
// A cutoff-modulated filter designs a new section at every control step,
// 32 times in a 1024-frame block, and each design is a chain of dependent
// series evaluations and divisions. The driver plans a block's updates
// first (BlockFilter::ProcessPlanned), so the low-pass designs them all in
// one call before it filters: the plain body one after the other with the
// scalar routine below, the vector bodies four (SSE2) or eight (AVX2) at a
// time. All give the scalar routine's values bit for bit (the vector bodies
// repeat its single-precision operations in the same order; no fused
// operations).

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
SectionCoefficients DesignTwoPoleLowpass(const LowpassDesignBasis& basis, float cutoff,
                                         float resonanceSetting, float& angle) noexcept;

// Switching guard of a modulated section.
//
// Each designed section is stable on its own, but the recursion keeps its
// state as the last two outputs, and a new section reads that state as a
// ringing of its own pole frequency. When the cutoff jumps, the ringing's
// size as the new section sees it (its modal energy: the squared size of the
// complex mode the two outputs describe) changes with the ringing's phase,
// by more the further the pole frequency moves (near the lowest cutoffs a
// jump moves it by several times). A weakly damped section (full resonance
// at a low cutoff loses less than 1 % of its energy in a control step) that
// keeps jumping can gain more at the switches than it loses between them,
// the ringing locking to the jumps, and its output then grows without
// bound. The guard keeps a budget: the product of what each switch raised
// the energy by (measured on the outputs at the switch) and the section's
// decay over half the frames it ran, never below 1 (half, so that a filter
// held at the limit still loses energy, at half its own rate, and the
// input's energy cannot pile up). While the budget stays under
// SWITCH_ENERGY_LIMIT nothing changes; a switch that would pass it moves the
// cutoff and resonance only part of the way. A block whose switches cannot
// raise the energy at all (the worst case over every state within the
// decay) runs as before without measuring.
inline constexpr double SWITCH_ENERGY_LIMIT = 1000.0;

// 4 r^2 sin^2 w of the poles r e^(+-jw): positive exactly for complex poles.
inline double ModeSpread(const SectionCoefficients& s) noexcept
{
    const double b1 = s.b1;
    return -4.0 * static_cast<double>(s.b2) - b1 * b1;
}

// The modal energy a section sees in its last two outputs y1, y2; 0 when its
// poles are real (no ringing mode).
double ModalEnergy(const SectionCoefficients& section, double y1, double y2) noexcept;

// Whether decay times the largest raise of a switch from `from` to `to` over
// all states is at most 1, without a root or a division; true for decays
// up to 1 when either section has real poles. Inline: the guard asks it at
// every control step.
inline bool SwitchCannotRaise(const SectionCoefficients& from, const SectionCoefficients& to,
                              double decay) noexcept
{
    // The energy of each section is a quadratic form y' M y / D,
    // M = [1, -b1/2; -b1/2, -b2]. The largest ratio of the two forms is the
    // larger root of det(M_to / D_to - lambda M_from / D_from) = 0:
    // 2 (t + sqrt(t^2 - D_from D_to / 4)) / D_to, with
    // t = -b2_from - b2_to - b1_from b1_to / 2. decay times it is at most 1
    // when w = D_to - 2 decay t >= 0 and 4 decay^2 (t^2 - D_from D_to / 4)
    // <= w^2. All in double precision: D is a small difference of numbers
    // near 4 at the lowest cutoffs, and t is near D / 2.
    const double dFrom = ModeSpread(from);
    const double dTo = ModeSpread(to);
    if (!(dFrom > 0.0) || !(dTo > 0.0))
        return decay <= 1.0;
    const double t = -static_cast<double>(from.b2) - static_cast<double>(to.b2) -
                     0.5 * static_cast<double>(from.b1) * static_cast<double>(to.b1);
    const double w = dTo - 2.0 * decay * t;
    const double spread = t * t - 0.25 * dFrom * dTo;
    return w >= 0.0 && 4.0 * decay * decay * (spread > 0.0 ? spread : 0.0) <= w * w;
}

// The factor by which a section's modal energy falls without input over
// `frames` frames: (pole radius)^(2 frames) = (-b2)^frames; 1 for real
// poles. A control step's 16 (half of one) take four squarings.
inline double StretchEnergyDecay(const SectionCoefficients& section, int32_t frames) noexcept
{
    if (!(ModeSpread(section) > 0.0))
        return 1.0;
    double x = -static_cast<double>(section.b2);
    if (frames == 16)
    {
        x *= x;
        x *= x;
        x *= x;
        return x * x;
    }
    double decay = 1.0;
    for (uint32_t n = static_cast<uint32_t>(frames > 0 ? frames : 0); n != 0; n >>= 1)
    {
        if ((n & 1u) != 0)
            decay *= x;
        x *= x;
    }
    return decay;
}

// A control step's frames over 2: the frames whose decay the guard credits
// for a section that ran one whole control step.
inline constexpr int32_t CONTROL_STEP_HALF = 16;

// SwitchCannotRaise for every switch k < count of a block at once, from
// (fromB1[k], fromB2[k]) to (toB1[k], toB2[k]) with decay decays[k]; a
// negative decay stands for StretchEnergyDecay over CONTROL_STEP_HALF
// frames of the section switched from. Without branches, so that the loop
// runs in vector lanes.
bool SwitchesCannotRaise(const double* fromB1, const double* fromB2, const double* toB1, const double* toB2,
                         const double* decays, int32_t count) noexcept;

struct LowpassDesignKernels
{
    // sections[k] and angles[k] for cutoffs[k], resonances[k], k < count.
    void (*design)(const LowpassDesignBasis& basis, const float* cutoffs, const float* resonances,
                   int32_t count, SectionCoefficients* sections, float* angles) noexcept;
    // SwitchesCannotRaise's answer, from the same operations on every lane
    // (the AVX2 table's four switches at a time).
    bool (*switchesCannotRaise)(const double* fromB1, const double* fromB2, const double* toB1,
                                const double* toB2, const double* decays, int32_t count) noexcept;
};

extern const LowpassDesignKernels lowpassDesignPlainKernels;
extern const LowpassDesignKernels lowpassDesignVectorKernels;
// Eight at a time with AVX2, also the last partial group (null entries in a
// build without it).
extern const LowpassDesignKernels lowpassDesignAvx2Kernels;

// The table the vector-path switch selects (engine/base/VectorPath.h): on
// the vector path the AVX2 body where the processor offers it (chosen once),
// else the SSE2 one.
const LowpassDesignKernels& LowpassDesignTable() noexcept;

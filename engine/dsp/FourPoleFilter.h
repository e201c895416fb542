#pragma once

// The four-pole filter family: two resonant sections per channel from the
// four-pole Butterworth prototype (MultiPoleFilter.h).
//
// | type key  | class              | sections | wiring                         |
// |-----------|--------------------|----------|--------------------------------|
// | "lp4pole" | FourPoleLowpass    | LP, LP   | knee 0.6 between, x level      |
// | "hp4pole" | FourPoleHighpass   | HP, HP   | knee 0.6 on the input, x level |
// | "bp4pole" | FourPoleBandpass   | LP, HP   | knee 0.6 between, x level      |
// | "br4pole" | FourPoleBandReject | LP, HP   | parallel (sum)                 |
// | "vowelA"  | VowelFilterA       | LP, HP   | parallel (sum)                 |
// | "vowelB"  | VowelFilterB       | LP, HP   | parallel (sum)                 |
//
// A cutoff setting maps through the shared cutoff curve to W = f pi/2 (f the
// fraction of Nyquist); each type places its sections at half angles derived
// from W (HalfAngles), and a section's corner lies at (warp scale x half
// angle) / pi x rate. The band types put a low-pass and a high-pass section
// at the same angle: in series they pass a band around it, in parallel they
// leave a notch. The vowel types place the two sections like the first two
// formants of a vowel and move them with the cutoff.
//
// The knee passes -1..1 unchanged and has slope 0.6 beyond; while
// `linearKernel` is set, the low-pass and high-pass run their sections in
// plain series without it (the surround panner's crossover writes its own
// sections and sets it).

#include "engine/dsp/MultiPoleFilter.h"

#include <cstdint>

class FourPoleFilter : public MultiPoleFilter<2>
{
public:
    // Slope of the soft knee beyond +-1.
    static constexpr float KNEE = 0.6f;

    // The half angles (radians, before the warp scale) at which a type puts
    // its low-pass and high-pass section for a cutoff setting.
    struct HalfAngles
    {
        float lowpass = 0.0f;
        float highpass = 0.0f;
    };

    FourPoleFilter() noexcept;

    virtual HalfAngles SectionAngles(float cutoff) const noexcept = 0;
    // Order 4: the sections in series times `outputLevel` (the parallel
    // types: their sum).
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;

    // When set, the low-pass and high-pass run their sections without the
    // knee. Cleared by every UpdateCoefficients of the low-pass, high-pass,
    // band-pass and band-reject types.
    uint8_t linearKernel = 0;

protected:
    // W = f pi / 2 for a cutoff setting.
    float QuarterAngle(float cutoff) const noexcept;
    // Both sections low-pass (or high-pass) at half angle w with resonance
    // q, normalised together at DC (Nyquist) to the series level; sets the
    // series output level and the display angle, and clears `linearKernel`.
    void DesignMatchedPair(float w, float q, bool highpass) noexcept;
    // Section 1 a low-pass at half angle `lowpass`, section 2 a high-pass at
    // `highpass`, with resonance amounts r1 and r2, each normalised on its
    // own to `level` (DC for the low-pass, Nyquist for the high-pass).
    void DesignLowHighPair(HalfAngles angles, float r1, float r2, float level) noexcept;
    // |H| of the two sections in parallel on the display grid.
    void ParallelResponse(double* out, int32_t points) const noexcept;
};

class FourPoleLowpass : public FourPoleFilter
{
public:
    HalfAngles SectionAngles(float cutoff) const noexcept override;
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
};

class FourPoleHighpass : public FourPoleFilter
{
public:
    HalfAngles SectionAngles(float cutoff) const noexcept override;
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
};

class FourPoleBandpass : public FourPoleFilter
{
public:
    HalfAngles SectionAngles(float cutoff) const noexcept override;
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
};

// The parallel types: the two sections' outputs summed, no output level.
class ParallelFourPoleFilter : public FourPoleFilter
{
public:
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
};

class FourPoleBandReject : public ParallelFourPoleFilter
{
public:
    HalfAngles SectionAngles(float cutoff) const noexcept override;
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};

// First formant falling from 499 Hz to 250 Hz, second rising from 1000 Hz to
// 2492 Hz over the cutoff range (at 44.1 kHz).
class VowelFilterA : public ParallelFourPoleFilter
{
public:
    HalfAngles SectionAngles(float cutoff) const noexcept override;
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};

// First formant rising from 258 Hz to 480 Hz, second from 731 Hz to 2553 Hz.
class VowelFilterB : public ParallelFourPoleFilter
{
public:
    HalfAngles SectionAngles(float cutoff) const noexcept override;
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};

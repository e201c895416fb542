/*
 * Designs and runs filters made of two second-order sections each. UpdateCoefficients maps the
 * resonance setting to an amount, asks SectionAngles where the sections belong, and hands both to
 * one of two shared design helpers, which fill sections. ProcessRange and GetMagnitudeResponse
 * work from those same sections, so the displayed curve follows the latest design, and
 * coefficients have to be computed before a range is filtered. The series types also apply
 * outputLevel, while the parallel types sum their sections and bring their own processing and
 * response.
 */
#include "engine/dsp/FourPoleFilter.h"

#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/SectionLoops.h"

namespace
{
// Resonance weights of the section built from the first and from the second
// prototype pole pair.
constexpr ResonanceWeights FIRST_WEIGHTS = {0.647f, 6.294f};
constexpr ResonanceWeights SECOND_WEIGHTS = {0.3f, 0.796f};

// Half-angle scales of the low-pass and of the other types.
constexpr float LOWPASS_ANGLE_SCALE = 0.99f;
// For f = 1 the angle is 0.82 x 1.5708 = 1.288, against 1.555 for the low-pass.
constexpr float BAND_ANGLE_SCALE = 0.82f;

// Output level and normalisation level of the series types: both 1 without
// resonance, 0.75 and 0.65 at full resonance.
float SeriesOutputLevel(float q) noexcept
{
    // The square keeps the drop small at first: q = 0.5 still gives 0.9375.
    return 0.25f * (1.0f - q * q) + 0.75f;
}
float SeriesNormalisation(float q) noexcept
{
    // At q = 0.5 this is 0.9125. The low-pass and high-pass types multiply both levels, so at q =
    // 1 a signal the knee leaves alone passes the reference frequency at 0.65 x 0.75 = 0.4875.
    return 0.35f * (1.0f - q * q) + 0.65f;
}

// Normalisation level of a vowel type from its second section's amount.
float VowelNormalisation(float secondAmount) noexcept
{
    // An amount of 0.2 gives 0.864 and 0.7 gives 0.524. The result goes to both sections, so a
    // stronger second section lowers the first as well.
    return (1.0f - secondAmount) * 0.68f + 0.32f;
}
} // namespace

FourPoleFilter::FourPoleFilter() noexcept
{
    linearKernel = 0;
}

float FourPoleFilter::QuarterAngle(float cutoff) const noexcept
{
    return CutoffFraction(cutoff) * HALF_PI;
}

void FourPoleFilter::DesignLowHighPair(HalfAngles angles, float r1, float r2, float level) noexcept
{
    // Each section gets its own warp, prototype pole pair and weights, so the two can sit at
    // different angles.
    sections[0] = DesignResonantSection(prototypes[0], LowpassWarp(LOWPASS_WARP_SCALE * angles.lowpass), r1,
                                        FIRST_WEIGHTS, false);
    sections[1] = DesignResonantSection(prototypes[1], HighpassWarp(HIGHPASS_WARP_SCALE * angles.highpass), r2,
                                        SECOND_WEIGHTS, true);
    // Each section is measured alone at the end of the spectrum it passes. One shared reference
    // would not serve both, as a high-pass blocks DC and a low-pass blocks Nyquist.
    NormaliseAtDc(&sections[0], 1, level);
    NormaliseAtNyquist(&sections[1], 1, level);
}

void FourPoleFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    SeriesResponse(out, points);
}

void FourPoleFilter::DesignMatchedPair(float w, float q, bool highpass) noexcept
{
    // One warped corner serves both sections; they differ only in pole pair and weights.
    const float k = highpass ? HighpassWarp(HIGHPASS_WARP_SCALE * w) : LowpassWarp(LOWPASS_WARP_SCALE * w);
    sections[0] = DesignResonantSection(prototypes[0], k, q, FIRST_WEIGHTS, highpass);
    sections[1] = DesignResonantSection(prototypes[1], k, q, SECOND_WEIGHTS, highpass);
    // A count of 2 normalises the chain as a whole, so the level applies once, unlike in
    // DesignLowHighPair, where it applies to each section.
    if (highpass)
        NormaliseAtNyquist(sections, 2, SeriesNormalisation(q));
    else
        NormaliseAtDc(sections, 2, SeriesNormalisation(q));
    outputLevel = SeriesOutputLevel(q);
    cutoffAngle = w;
    // A caller that wants the plain series has to set the flag again after each design.
    linearKernel = 0;
}

void FourPoleFilter::ParallelResponse(double* out, int32_t points) const noexcept
{
    // Two second-order sections over a common denominator give degree 4, hence five coefficients
    // each. That degree is within the response's limit, so its answer needs no test.
    double b[5], a[5];
    ParallelSectionsToPolynomials(sections, b, a);
    ComputeMagnitudeResponse(b, a, 4, out, points, 1.0f, true);
}

// ---- low-pass ----

FourPoleFilter::HalfAngles FourPoleLowpass::SectionAngles(float cutoff) const noexcept
{
    const float w = QuarterAngle(cutoff) * LOWPASS_ANGLE_SCALE;
    // Both sections are low-passes here, so both fields carry the same angle and either may be
    // read.
    return {w, w};
}

void FourPoleLowpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    DesignMatchedPair(SectionAngles(cutoff).lowpass, MultiPoleResonance(resonanceSetting), false);
}

void FourPoleLowpass::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    // The flag is read once per call, so a change takes effect from the next range.
    if (linearKernel != 0)
        ProcessFilterChannelsAlternate(*this, sections, &state[0][0], outputLevel, offset, count, replace);
    else
        ProcessFilterChannels(*this, sections, &state[0][0], outputLevel, offset, count, replace, KNEE);
}

// ---- high-pass ----

FourPoleFilter::HalfAngles FourPoleHighpass::SectionAngles(float cutoff) const noexcept
{
    const float w = QuarterAngle(cutoff) * BAND_ANGLE_SCALE;
    return {w, w};
}

void FourPoleHighpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    DesignMatchedPair(SectionAngles(cutoff).highpass, MultiPoleResonance(resonanceSetting), true);
}

void FourPoleHighpass::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    if (linearKernel != 0)
        ProcessFilterChannelsAlternate(*this, sections, &state[0][0], outputLevel, offset, count, replace);
    else
        ProcessFilterChannelsSaturatedInput(*this, sections, &state[0][0], outputLevel, offset, count, replace,
                                            KNEE);
}

// ---- band-pass ----

FourPoleFilter::HalfAngles FourPoleBandpass::SectionAngles(float cutoff) const noexcept
{
    const float w = QuarterAngle(cutoff) * BAND_ANGLE_SCALE;
    return {w, w};
}

void FourPoleBandpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float q = MultiPoleResonance(resonanceSetting);
    const HalfAngles angles = SectionAngles(cutoff);
    // The level goes to both sections and so enters the series product twice: at q = 1 it
    // contributes 0.65 x 0.65 = 0.4225, before outputLevel takes a further 0.75.
    DesignLowHighPair(angles, q, q, SeriesNormalisation(q));
    outputLevel = SeriesOutputLevel(q);
    cutoffAngle = angles.lowpass;
    linearKernel = 0;
}

void FourPoleBandpass::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    // linearKernel is not consulted here; the knee stays in the path.
    ProcessFilterChannels(*this, sections, &state[0][0], outputLevel, offset, count, replace, KNEE);
}

// ---- parallel types ----

void ParallelFourPoleFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    ProcessParallelSectionChannels(*this, sections, &state[0][0], offset, count, replace);
}

void ParallelFourPoleFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    // Replaces the series response, since a product of the sections would not describe their sum.
    ParallelResponse(out, points);
}

FourPoleFilter::HalfAngles FourPoleBandReject::SectionAngles(float cutoff) const noexcept
{
    const float w = QuarterAngle(cutoff) * BAND_ANGLE_SCALE;
    return {w, w};
}

void FourPoleBandReject::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float q = MultiPoleResonance(resonanceSetting);
    const HalfAngles angles = SectionAngles(cutoff);
    // Falls linearly from 1 at q = 0 to 0.8 at q = 1. DC comes through the low-pass and Nyquist
    // through the high-pass, so this is the gain at both ends of the spectrum.
    DesignLowHighPair(angles, q, q, 0.2f * (1.0f - q) + 0.8f);
    outputLevel = 1.0f;
    cutoffAngle = angles.lowpass;
    linearKernel = 0;
}

FourPoleFilter::HalfAngles VowelFilterA::SectionAngles(float cutoff) const noexcept
{
    const float w = QuarterAngle(cutoff);
    // As W goes from 0 to pi/2 the low-pass angle falls from 0.0356 to 0.0178 and the high-pass
    // angle rises from 0.0712 to 0.178, so the two move apart.
    return {0.03562f - 0.01133f * w, 0.068f * w + 0.07124f};
}

void VowelFilterA::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float q = MultiPoleResonance(resonanceSetting);
    const HalfAngles angles = SectionAngles(cutoff);
    // For q from 0 to 1, r2 runs from 0.2 to 0.7 but the first section's amount only from 0.85 to
    // 1.03, so the resonance setting mostly shapes the second formant.
    const float r2 = 0.5f * q + 0.2f;
    DesignLowHighPair(angles, 0.18f * q + 0.85f, r2, VowelNormalisation(r2));
    // The display angle follows the upper section; the band types store the low-pass angle, which
    // equals the high-pass one there.
    cutoffAngle = angles.highpass;
}

FourPoleFilter::HalfAngles VowelFilterB::SectionAngles(float cutoff) const noexcept
{
    const float w = QuarterAngle(cutoff);
    // Both angles rise with W, from 0.0184 to 0.0342 and from 0.052 to 0.182, and the second stays
    // above the first throughout.
    return {0.0101f * w + 0.01837f, 0.083f * w + 0.052f};
}

void VowelFilterB::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float q = MultiPoleResonance(resonanceSetting);
    const HalfAngles angles = SectionAngles(cutoff);
    // r2 spans 0.2 to 0.6 for q from 0 to 1, so the level given to both sections goes from 0.864
    // down to 0.592.
    const float r2 = 0.4f * q + 0.2f;
    DesignLowHighPair(angles, 0.22f * q + 0.85f, r2, VowelNormalisation(r2));
    cutoffAngle = angles.highpass;
}

#include "engine/dsp/BiquadDesign.h"

#include "engine/base/Clamp01.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/FilterCurves.h"

SectionCoefficients DesignTwoPoleSection(const SectionCoefficients& prototype, float alpha, float resonanceSetting,
                                         bool highpass) noexcept
{
    const float open = 1.0f - resonanceSetting;
    const float q = Clamp01(1.0f - open * open);
    const float x0 = prototype.a0, x1 = prototype.a1, x2 = prototype.a2;
    const float y1 = prototype.b1;
    const float y2 = prototype.b2 * (1.0f + RESONANCE_WEIGHT * q);
    const float alpha2 = alpha * alpha;
    const float d = 1.0f + y1 * alpha - y2 * alpha2;
    SectionCoefficients s;
    s.a0 = (x0 - x1 * alpha + x2 * alpha2) / d;
    s.a1 = (x1 - 2.0f * x0 * alpha + x1 * alpha2 - 2.0f * x2 * alpha) / d;
    s.a2 = (x0 * alpha2 - x1 * alpha + x2) / d;
    s.b1 = (2.0f * alpha + y1 + y1 * alpha2 - 2.0f * y2 * alpha) / d;
    s.b2 = (y2 - y1 * alpha - alpha2) / d;
    const float target = RESONANT_GAIN + RESONANCE_GAIN_SPAN * (1.0f - q);
    float g;
    if (highpass)
    {
        s.a1 = -s.a1;
        s.b1 = -s.b1;
        g = target * (1.0f + s.b1 - s.b2) / (s.a0 - s.a1 + s.a2);
    }
    else
    {
        g = target * (1.0f - s.b1 - s.b2) / (s.a0 + s.a1 + s.a2);
    }
    s.a0 *= g;
    s.a1 *= g;
    s.a2 *= g;
    return s;
}

SectionCoefficients DesignTwoPoleLowpass(const LowpassDesignBasis& basis, float cutoff, float resonanceSetting,
                                         float& angle) noexcept
{
    const float theta = CutoffToFraction(cutoff, basis.rateFactor) * HALF_PI;
    const float alpha = LowpassWarp(0.99f * LOWPASS_WARP_SCALE * theta);
    angle = theta * 0.99f;
    return DesignTwoPoleSection(basis.prototype, alpha, resonanceSetting, false);
}

namespace
{
void PlainDesign(const LowpassDesignBasis& basis, const float* cutoffs, const float* resonances, int32_t count,
                 SectionCoefficients* sections, float* angles) noexcept
{
    for (int32_t k = 0; k < count; ++k)
        sections[k] = DesignTwoPoleLowpass(basis, cutoffs[k], resonances[k], angles[k]);
}
} // namespace

const LowpassDesignKernels lowpassDesignPlainKernels = {&PlainDesign};

const LowpassDesignKernels& LowpassDesignTable() noexcept
{
    return VectorPathEnabled() ? lowpassDesignVectorKernels : lowpassDesignPlainKernels;
}

/*
 * Designs two-pole filter sections from a prototype and tests whether switching between sections
 * could raise the energy of the filter's ringing. DesignTwoPoleLowpass turns a cutoff into a warp
 * amount, and DesignTwoPoleSection uses it to shift the prototype's response, add resonance and
 * set the gain. LowpassDesignTable hands out the plain loops or a vector version.
 */
#include "engine/dsp/BiquadDesign.h"

#include "engine/base/Clamp01.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/FilterCurves.h"

#include <algorithm>
#include <cmath>

SectionCoefficients DesignTwoPoleSection(const SectionCoefficients& prototype, float alpha,
                                         float resonanceSetting, bool highpass) noexcept
{
    const float open = 1.0f - resonanceSetting;
    // Resonance acts fastest at low settings: 0.5 already gives q = 0.75.
    const float q = Clamp01(1.0f - open * open);
    const float x0 = prototype.a0, x1 = prototype.a1, x2 = prototype.a2;
    const float y1 = prototype.b1;
    const float y2 = prototype.b2 * (1.0f + RESONANCE_WEIGHT * q);
    const float alpha2 = alpha * alpha;
    // The formulas below replace each delay z^-1 of the prototype by the all-pass (z^-1 - alpha) /
    // (1 - alpha z^-1), and d scales the leading denominator term back to 1. An alpha of 0 leaves
    // the section as it was.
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
        // Negating the odd coefficients mirrors the response, so 0 Hz moves to half the sample
        // rate. The gain is therefore measured there, with alternating signs.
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

SectionCoefficients DesignTwoPoleLowpass(const LowpassDesignBasis& basis, float cutoff,
                                         float resonanceSetting, float& angle) noexcept
{
    const float theta = CutoffToFraction(cutoff, basis.rateFactor) * HALF_PI;
    const float alpha = LowpassWarp(0.99f * LOWPASS_WARP_SCALE * theta);
    angle = theta * 0.99f;
    return DesignTwoPoleSection(basis.prototype, alpha, resonanceSetting, false);
}

double ModalEnergy(const SectionCoefficients& section, double y1, double y2) noexcept
{
    // y1 = 2 Re(c p), y2 = 2 Re(c) for the mode c of poles p, conj(p), so
    // |c|^2 = |y1 - conj(p) y2|^2 / |p - conj(p)|^2.
    const double d = ModeSpread(section);
    // Without a complex pole pair there is no such mode; the negated test also catches a NaN.
    if (!(d > 0.0))
        return 0.0;
    return (y1 * y1 - static_cast<double>(section.b1) * y1 * y2 - static_cast<double>(section.b2) * y2 * y2) /
           d;
}

bool SwitchesCannotRaise(const double* fromB1, const double* fromB2, const double* toB1, const double* toB2,
                         const double* decays, int32_t count) noexcept
{
    // SwitchCannotRaise's arithmetic, each switch's answer selected rather
    // than branched to; the decay of a whole control step is the pole
    // radius squared to the 16th, four squarings.
    static_assert(CONTROL_STEP_HALF == 16, "four squarings");
    int32_t raises = 0;
    for (int32_t k = 0; k < count; ++k)
    {
        // For a complex pole pair -b2 is the squared pole radius; 0.9 decays to about 0.185 over a
        // control step.
        const double x = -fromB2[k];
        const double x2 = x * x;
        const double x4 = x2 * x2;
        const double x8 = x4 * x4;
        const double stepDecay = x8 * x8;
        // A negative entry asks for the decay of a whole control step.
        const double decay = decays[k] < 0.0 ? stepDecay : decays[k];
        // Positive exactly when the poles are complex: b1 = 1, b2 = -0.5 gives 2 - 1 = 1.
        const double dFrom = -4.0 * fromB2[k] - fromB1[k] * fromB1[k];
        const double dTo = -4.0 * toB2[k] - toB1[k] * toB1[k];
        const double t = -fromB2[k] - toB2[k] - 0.5 * fromB1[k] * toB1[k];
        const double w = dTo - 2.0 * decay * t;
        const double spread = std::max(0.0, t * t - 0.25 * dFrom * dTo);
        const int32_t complex = static_cast<int32_t>(dFrom > 0.0) & static_cast<int32_t>(dTo > 0.0);
        // Compares squares to avoid a root, so w needs its own sign test. With both sections at b1
        // = 1, b2 = -0.5, t is 0.5, spread 0 and w = 1 - decay, so the switch passes up to a decay
        // of 1.
        const int32_t holdsComplex =
            static_cast<int32_t>(w >= 0.0) & static_cast<int32_t>(4.0 * decay * decay * spread <= w * w);
        const int32_t holdsReal = static_cast<int32_t>(decay <= 1.0);
        raises |= (complex & (holdsComplex ^ 1)) | ((complex ^ 1) & (holdsReal ^ 1));
    }
    // One failing switch makes the whole answer false; a count of 0 gives true.
    return raises == 0;
}

namespace
{
void PlainDesign(const LowpassDesignBasis& basis, const float* cutoffs, const float* resonances,
                 int32_t count, SectionCoefficients* sections, float* angles) noexcept
{
    for (int32_t k = 0; k < count; ++k)
        sections[k] = DesignTwoPoleLowpass(basis, cutoffs[k], resonances[k], angles[k]);
}
} // namespace

const LowpassDesignKernels lowpassDesignPlainKernels = {&PlainDesign, &SwitchesCannotRaise};

namespace
{
const LowpassDesignKernels& ChooseVectorDesign() noexcept
{
    return lowpassDesignAvx2Kernels.design != nullptr && CpuOffersAvx2Fma() ? lowpassDesignAvx2Kernels
                                                                            : lowpassDesignVectorKernels;
}

// Chosen once at start-up, while LowpassDesignTable asks for the plain path at each call.
const LowpassDesignKernels& vectorDesign = ChooseVectorDesign();
} // namespace

const LowpassDesignKernels& LowpassDesignTable() noexcept
{
    return VectorPathEnabled() ? vectorDesign : lowpassDesignPlainKernels;
}

/*
 * Designs three resonant sections from one cutoff and resonance pair, then runs them in series on
 * each channel; the design step fills the sections and the output level that rendering reads.
 */
#include "engine/dsp/SixPoleFilter.h"

#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/SectionLoops.h"

namespace
{
// Resonance weights of the sections built from pole pairs 0, 1 and 2.
constexpr ResonanceWeights WEIGHTS[3] = {{0.771f, 7.786f}, {0.572f, 2.388f}, {0.149f, 0.473f}};
} // namespace

void SixPoleFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    ProcessThreeSectionChannels(*this, sections, &state[0][0], outputLevel, offset, count, replace);
}

void SixPoleFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    SeriesResponse(out, points);
}

void SixPoleLowpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float q = MultiPoleResonance(resonanceSetting);
    const float w = CutoffFraction(cutoff) * HALF_PI * 0.99f;
    cutoffAngle = w;
    // Quadratic in q, so moderate resonance costs little level: q = 0.5 gives 0.75 here, an output
    // level of 0.9375 and a DC level of 0.8625.
    const float openness = 1.0f - q * q;
    outputLevel = 0.25f * openness + 0.75f;
    const float k = LowpassWarp(LOWPASS_WARP_SCALE * w);
    for (int32_t s = 0; s < SECTIONS; ++s)
        sections[s] = DesignResonantSection(prototypes[s], k, q, WEIGHTS[s], false);
    NormaliseAtDc(sections, SECTIONS, 0.55f * openness + 0.45f);
}

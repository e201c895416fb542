/*
 * Turns low-pass prototypes into the working second-order sections of the multi-pole filters, and
 * looks after their histories and settings. DesignResonantSection makes one section at a time; a
 * normalising routine then rescales all numerators by a common factor, so it has to run after the
 * design. The template members hold what both section counts share: prototypes filled at
 * construction, sections taken over from another filter, and histories that are cleared by Update
 * and tested for ringing by IsActive.
 */
#include "engine/dsp/MultiPoleFilter.h"

#include "engine/base/Clamp01.h"
#include "engine/dsp/FilterDesign.h"

#include <algorithm>
#include <cstring>

float MultiPoleResonance(float resonanceSetting) noexcept
{
    const float open = 1.0f - resonanceSetting;
    return Clamp01(1.0f - open * open);
}

SectionCoefficients DesignResonantSection(const SectionCoefficients& prototype, float warp, float amount,
                                          ResonanceWeights weights, bool highpass) noexcept
{
    // Replaces z^-1 in the prototype by (z^-1 - k) / (1 - k z^-1) and collects the powers of z^-1.
    // Dividing by d brings the leading denominator coefficient back to 1, which the recursion
    // assumes.
    const float k = warp;
    const float k2 = k * k;
    const float a0 = prototype.a0, a1 = prototype.a1, a2 = prototype.a2;
    const float b1 = prototype.b1 * (1.0f + weights.first * amount);
    const float b2 = prototype.b2 * (1.0f + weights.second * amount);
    const float d = 1.0f + b1 * k - b2 * k2;
    SectionCoefficients s;
    s.a0 = (a0 - a1 * k + a2 * k2) / d;
    s.a1 = (a1 - 2.0f * a0 * k + a1 * k2 - 2.0f * a2 * k) / d;
    s.a2 = (a0 * k2 - a1 * k + a2) / d;
    s.b1 = (2.0f * k + b1 + b1 * k2 - 2.0f * b2 * k) / d;
    s.b2 = (b2 - k2 - b1 * k) / d;
    if (highpass)
    {
        // Negating the odd coefficients replaces z by -z, which mirrors the response: the gain at
        // DC moves to Nyquist.
        s.a1 = -s.a1;
        s.b1 = -s.b1;
    }
    return s;
}

namespace
{
void ScaleNumerators(SectionCoefficients* sections, int32_t count, float g) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        sections[i].a0 *= g;
        sections[i].a1 *= g;
        sections[i].a2 *= g;
    }
}
} // namespace

void NormaliseAtDc(SectionCoefficients* sections, int32_t count, float level) noexcept
{
    float feedback = 0.0f, numerator = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        feedback += sections[i].b1 + sections[i].b2;
        numerator += sections[i].a0 + sections[i].a1 + sections[i].a2;
    }
    // One section with b1 = 0.5, b2 = 0 and numerators summing to 0.25 gets the factor 0.5 / 0.25
    // = 2 at level 1.
    ScaleNumerators(sections, count, level * (static_cast<float>(count) - feedback) / numerator);
}

void NormaliseAtNyquist(SectionCoefficients* sections, int32_t count, float level) noexcept
{
    float denominator = 0.0f, numerator = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        // At Nyquist z^-1 is -1, so the odd coefficients enter with the opposite sign to the sums
        // at DC.
        denominator += 1.0f + sections[i].b1 - sections[i].b2;
        numerator += sections[i].a0 - sections[i].a1 + sections[i].a2;
    }
    ScaleNumerators(sections, count, level * denominator / numerator);
}

template <int32_t N> MultiPoleFilter<N>::MultiPoleFilter() noexcept
{
    for (int32_t p = 0; p < N; ++p)
        ChebyshevPolePair(p, 2 * N, 0.0f, prototypes[p]);
}

template <int32_t N> void MultiPoleFilter<N>::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    for (int32_t p = 0; p < N; ++p)
        ChebyshevPolePair(p, 2 * N, 0.0f, prototypes[p]);
}

template <int32_t N> void MultiPoleFilter<N>::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const MultiPoleFilter*>(&other);
    // TakeCutoffSettings stands first so that it runs even when the other object is of a different
    // type.
    if (TakeCutoffSettings(other) && filter != nullptr)
    {
        std::copy(filter->sections, filter->sections + N, sections);
        outputLevel = filter->outputLevel;
    }
    if (filter != nullptr)
        resonance = filter->resonance;
}

template <int32_t N> bool MultiPoleFilter<N>::IsActive() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    return active != 0 || HistorySounds(&state[0][0], channels * STATE_VALUES);
}

template <int32_t N> void MultiPoleFilter<N>::Update() noexcept
{
    BlockFilter::Update();
    std::memset(state, 0, sizeof(state));
}

template <int32_t N> void MultiPoleFilter<N>::SeriesResponse(double* out, int32_t points) const noexcept
{
    double b[2 * N + 1], a[2 * N + 1];
    CascadeToPolynomials(sections, 2 * N, b, a);
    ComputeMagnitudeResponse(b, a, 2 * N, out, points, outputLevel, true);
}

// The member definitions live in this source, so another N needs its own line here and in the
// header.
template class MultiPoleFilter<2>;
template class MultiPoleFilter<3>;

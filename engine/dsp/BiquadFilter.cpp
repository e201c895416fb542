#include "engine/dsp/BiquadFilter.h"

#include "engine/base/Clamp01.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/SectionLoops.h"

#include <algorithm>
#include <cstring>

namespace
{
// Resonance weight of the prototype's second feedback term.
constexpr float RESONANCE_WEIGHT = 2.687f;
constexpr float RESONANT_GAIN = 0.44999998807907104f; // target gain at full resonance
constexpr float RESONANCE_GAIN_SPAN = 0.550000011920929f;
} // namespace

BiquadFilter::BiquadFilter() noexcept
{
    ChebyshevPolePair(0, 2, 0.0f, prototype);
}

void BiquadFilter::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    ChebyshevPolePair(0, 2, 0.0f, prototype);
}

void BiquadFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const BiquadFilter*>(&other);
    if (TakeCutoffSettings(other) && filter != nullptr)
        coefficients = filter->coefficients;
    if (filter != nullptr)
        resonance = filter->resonance;
}

bool BiquadFilter::IsActive() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    return active != 0 || HistorySounds(&state[0][0], channels * 4);
}

void BiquadFilter::Update() noexcept
{
    BlockFilter::Update();
    std::memset(state, 0, sizeof(state));
}

void BiquadFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    ProcessOneSectionChannels(*this, coefficients, &state[0][0], offset, count, replace);
}

void BiquadFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    const double b[3] = {coefficients.a0, coefficients.a1, coefficients.a2};
    const double a[3] = {1.0, coefficients.b1, coefficients.b2};
    ComputeMagnitudeResponse(b, a, 2, out, points, 1.0f, true);
}

SectionCoefficients BiquadFilter::DesignSection(float alpha, float resonanceSetting,
                                                bool highpass) const noexcept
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

void TwoPoleLowpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float theta = CutoffFraction(cutoff) * HALF_PI;
    const float alpha = LowpassWarp(0.99f * LOWPASS_WARP_SCALE * theta);
    coefficients = DesignSection(alpha, resonanceSetting, false);
    cutoffAngle = theta * 0.99f;
}

void TwoPoleHighpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.92f;
    const float alpha = HighpassWarp(HIGHPASS_WARP_SCALE * theta);
    coefficients = DesignSection(alpha, resonanceSetting, true);
    cutoffAngle = theta * 0.92f;
}

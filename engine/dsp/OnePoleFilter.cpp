#include "engine/dsp/OnePoleFilter.h"

#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"

#include <algorithm>

namespace
{
constexpr float DENORMAL_OFFSET = 1e-28f;
} // namespace

OnePoleFilterBase::OnePoleFilterBase() noexcept
{
    SetOnePolePrototype(prototype);
}

void OnePoleFilterBase::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    SetOnePolePrototype(prototype);
}

FirstOrderSection OnePoleFilterBase::DesignSection(float alpha, bool highpass) const noexcept
{
    const float pa0 = prototype[0];
    const float pa1 = prototype[1];
    const float pb1 = prototype[2];
    const float d = 1.0f + pb1 * alpha;
    FirstOrderSection s;
    s.a0 = (pa0 - pa1 * alpha) / d;
    float g;
    if (highpass)
    {
        s.a1 = -(pa1 - pa0 * alpha) / d;
        s.b1 = -(alpha + pb1) / d;
        g = (1.0f + s.b1) / (s.a0 - s.a1);
    }
    else
    {
        s.a1 = (pa1 - pa0 * alpha) / d;
        s.b1 = (alpha + pb1) / d;
        g = (1.0f - s.b1) / (s.a0 + s.a1);
    }
    s.a0 *= g;
    s.a1 *= g;
    return s;
}

void OnePoleFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const OnePoleFilter*>(&other);
    if (TakeCutoffSettings(other) && filter != nullptr)
        coefficients = filter->coefficients;
}

bool OnePoleFilter::IsActive() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    return active != 0 || HistorySounds(&state[0].x1, channels * 2);
}

void OnePoleFilter::Update() noexcept
{
    BlockFilter::Update();
    std::fill(std::begin(state), std::end(state), ChannelState{});
}

void OnePoleFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    const FirstOrderSection c = coefficients;
    for (int32_t ch = 0; ch < channels; ++ch)
    {
        if (inputs[ch] == nullptr || outputs[ch] == nullptr)
            continue;
        const float* in = inputs[ch] + offset;
        float* out = outputs[ch] + offset;
        float x1 = state[ch].x1;
        float y1 = state[ch].y1;
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = in[i];
            const float y = c.a0 * x + c.a1 * x1 + c.b1 * y1 + DENORMAL_OFFSET;
            x1 = x;
            y1 = y;
            out[i] = replace ? y : out[i] + y;
        }
        state[ch].x1 = x1;
        state[ch].y1 = y1;
    }
}

void OnePoleFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    const double b[2] = {coefficients.a0, coefficients.a1};
    const double a[2] = {1.0, coefficients.b1};
    ComputeMagnitudeResponse(b, a, 1, out, points, 1.0f, true);
}

void OnePoleLowpass::UpdateCoefficients(float cutoff, float) noexcept
{
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.99f;
    coefficients = DesignSection(LowpassWarp(LOWPASS_WARP_SCALE * theta), false);
    cutoffAngle = theta;
}

void OnePoleHighpass::UpdateCoefficients(float cutoff, float) noexcept
{
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.82f;
    coefficients = DesignSection(HighpassWarp(HIGHPASS_WARP_SCALE * theta), true);
    cutoffAngle = theta;
}

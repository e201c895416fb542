/*
 * Runs a first-order low section into a first-order high section for each channel and writes the
 * result over the output or adds it. UpdateCoefficients derives both sections from one cutoff
 * angle, ProcessRange applies them to the per-channel histories, and GetMagnitudeResponse
 * multiplies the same sections into one second-order response. Histories carry over between blocks
 * until Update clears them.
 */
#include "engine/dsp/LowHighPairFilter.h"

#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"

#include <algorithm>

namespace
{
constexpr float DENORMAL_OFFSET = 1e-28f;
} // namespace

void OnePolePairFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const OnePolePairFilter*>(&other);
    // TakeCutoffSettings stands first so that it runs even when the other object is of a different
    // type.
    if (TakeCutoffSettings(other) && filter != nullptr)
    {
        low = filter->low;
        high = filter->high;
    }
}

bool OnePolePairFilter::IsActive() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    // Reads the histories as one flat run of floats, four per channel (2 channels: 8 values), so
    // ChannelState must hold exactly four floats.
    return active != 0 || HistorySounds(&state[0].xL1, channels * 4);
}

void OnePolePairFilter::Update() noexcept
{
    BlockFilter::Update();
    std::fill(std::begin(state), std::end(state), ChannelState{});
}

void LowHighPairFilter::UpdateCoefficients(float cutoff, float) noexcept
{
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.82f;
    low = DesignSection(LowpassWarp(LOWPASS_WARP_SCALE * theta), false);
    high = DesignSection(HighpassWarp(HIGHPASS_WARP_SCALE * theta) * 0.99f, true);
    cutoffAngle = theta;
}

void LowHighPairFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    const FirstOrderSection l = low;
    const FirstOrderSection h = high;
    for (int32_t ch = 0; ch < channels; ++ch)
    {
        if (inputs[ch] == nullptr || outputs[ch] == nullptr)
            continue;
        const float* in = inputs[ch] + offset;
        float* out = outputs[ch] + offset;
        ChannelState s = state[ch];
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = in[i];
            const float yL = l.a0 * x + l.a1 * s.xL1 + l.b1 * s.yL1 + DENORMAL_OFFSET;
            s.xL1 = x;
            s.yL1 = yL;
            const float y = h.a0 * yL + h.a1 * s.xH1 + h.b1 * s.yH1 + DENORMAL_OFFSET;
            // The high stage's input is the low stage's output, so its history takes yL, not x.
            s.xH1 = yL;
            s.yH1 = y;
            out[i] = replace ? y : out[i] + y;
        }
        state[ch] = s;
    }
}

void LowHighPairFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    const double b[3] = {double(low.a0) * high.a0, double(low.a1) * high.a0 + double(low.a0) * high.a1,
                         double(low.a1) * high.a1};
    // Feedback terms keep the sign they are added with: b1 values of 0.5 and 0.25 give 0.75 and
    // -0.125.
    const double a[3] = {1.0, double(low.b1) + high.b1, -double(low.b1) * high.b1};
    ComputeMagnitudeResponse(b, a, 2, out, points, 1.0f, true);
}

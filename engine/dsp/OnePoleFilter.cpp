/*
 * Designs first-order sections and runs them over the channels, replacing the outputs or adding to
 * them. UpdateCoefficients turns a cutoff into an angle, DesignSection turns its warp value into
 * normalised coefficients, and ProcessRange applies them with one pair of history values per
 * channel. Those histories carry over from one range to the next, keep IsActive true while they
 * are loud enough, and are cleared by Update.
 */
#include "engine/dsp/OnePoleFilter.h"

#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"

#include <algorithm>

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
    // The prototype's z^-1 becomes (z^-1 - alpha) / (1 - alpha z^-1); d is the constant term of
    // the new denominator, divided out because the recursion assumes 1 there.
    const float d = 1.0f + pb1 * alpha;
    FirstOrderSection s;
    s.a0 = (pa0 - pa1 * alpha) / d;
    float g;
    if (highpass)
    {
        s.a1 = -(pa1 - pa0 * alpha) / d;
        s.b1 = -(alpha + pb1) / d;
        // The inverse of the gain at Nyquist, taken after a1 and b1 have been negated.
        g = (1.0f + s.b1) / (s.a0 - s.a1);
    }
    else
    {
        s.a1 = (pa1 - pa0 * alpha) / d;
        s.b1 = (alpha + pb1) / d;
        // The inverse of the gain at DC: a0 = a1 = 0.5 with b1 = 0.5 has gain 1 / 0.5 = 2, so g is
        // 0.5.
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
    // Reads the records as one run of floats, so ChannelState has to stay exactly two floats.
    return active != 0 || HistorySounds(&state[0].x1, channels * 2);
}

void OnePoleFilter::Update() noexcept
{
    BlockFilter::Update();
    std::fill(std::begin(state), std::end(state), ChannelState{});
}

namespace
{
bool Overlap(const float* a, const float* b, int32_t count) noexcept
{
    // The ranges are half open: with count 4, b = a + 4 only touches a and gives false, b = a + 3
    // gives true.
    return a < b + count && b < a + count;
}
} // namespace

void OnePoleFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    const FirstOrderSection c = coefficients;
    // The channels with buffers, taken two at a time: each frame's two
    // recursions are independent, so the processor overlaps them, where
    // one channel after the other waits for every frame's result. Channels
    // that share memory go one after the other, as each must see what the
    // one before it wrote.
    int32_t live[MAX_CHANNELS];
    int32_t liveCount = 0;
    for (int32_t ch = 0; ch < channels; ++ch)
        if (inputs[ch] != nullptr && outputs[ch] != nullptr)
            live[liveCount++] = ch;
    int32_t k = 0;
    for (; k + 2 <= liveCount; k += 2)
    {
        // Two inputs may share memory, as both are only read, and a channel may work in place. The
        // break leaves k where it is, so this pair and every later channel go through the single
        // loop below.
        if (Overlap(outputs[live[k]] + offset, inputs[live[k + 1]] + offset, count) ||
            Overlap(outputs[live[k]] + offset, outputs[live[k + 1]] + offset, count) ||
            Overlap(inputs[live[k]] + offset, outputs[live[k + 1]] + offset, count))
            break;
        ChannelState& s0 = state[live[k]];
        ChannelState& s1 = state[live[k + 1]];
        const float* in0 = inputs[live[k]] + offset;
        const float* in1 = inputs[live[k + 1]] + offset;
        float* out0 = outputs[live[k]] + offset;
        float* out1 = outputs[live[k + 1]] + offset;
        float x10 = s0.x1, y10 = s0.y1;
        float x11 = s1.x1, y11 = s1.y1;
        for (int32_t i = 0; i < count; ++i)
        {
            // Both inputs are read before either output is written, which keeps in-place
            // processing correct.
            const float x0 = in0[i];
            const float x1 = in1[i];
            const float y0 = SectionStep(c, x0, x10, y10);
            const float y1 = SectionStep(c, x1, x11, y11);
            x10 = x0;
            y10 = y0;
            x11 = x1;
            y11 = y1;
            out0[i] = replace ? y0 : out0[i] + y0;
            out1[i] = replace ? y1 : out1[i] + y1;
        }
        s0 = {x10, y10};
        s1 = {x11, y11};
    }
    // Also takes the odd channel: five live channels leave one after two pairs.
    for (; k < liveCount; ++k)
    {
        ChannelState& st = state[live[k]];
        const float* in = inputs[live[k]] + offset;
        float* out = outputs[live[k]] + offset;
        float x1 = st.x1;
        float y1 = st.y1;
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = in[i];
            const float y = SectionStep(c, x, x1, y1);
            x1 = x;
            y1 = y;
            out[i] = replace ? y : out[i] + y;
        }
        st = {x1, y1};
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
    // The 0.99 keeps theta below a quarter turn: a fraction of 1 gives about 1.555 rather than
    // 1.571. The resonance is ignored, and cutoffAngle keeps the angle without the warp scale.
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.99f;
    coefficients = DesignSection(LowpassWarp(LOWPASS_WARP_SCALE * theta), false);
    cutoffAngle = theta;
}

void OnePoleHighpass::UpdateCoefficients(float cutoff, float) noexcept
{
    // Ends lower than the low-pass: a fraction of 1 gives about 1.288.
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.82f;
    coefficients = DesignSection(HighpassWarp(HIGHPASS_WARP_SCALE * theta), true);
    cutoffAngle = theta;
}

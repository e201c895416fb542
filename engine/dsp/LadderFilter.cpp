/*
 * Runs a four-stage saturating low-pass with negative feedback, twice per frame.
 * UpdateCoefficients turns cutoff and resonance into pole and feedbackGain, which the audio loop
 * and the magnitude response both read. Each channel's history lives in its own state record and
 * carries over from block to block until Update clears it.
 */
#include "engine/dsp/LadderFilter.h"

#include "engine/base/Clamp01.h"
#include "engine/dsp/BrindleFilter.h"
#include "engine/dsp/CharacterFilterKernels.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/OutputActivity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr float RADIANS_PER_CYCLE = 6.283f;
constexpr float GLIDE = 0.02f;
constexpr float MAX_ANGLE = 1.57f;
constexpr float MAX_FEEDBACK_GAIN = 4.0f;
// log2(2000), the octaves from 10 Hz to 20 kHz.
constexpr double GRID_OCTAVES = 10.9657841;
constexpr double FAR_LIMIT = 1000000.0;
} // namespace

LadderFilter::LadderFilter() noexcept
{
    cutoffGlide = GLIDE;
    radiansPerHz = 1.0f / sampleRate * RADIANS_PER_CYCLE;
}

void LadderFilter::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    radiansPerHz = 1.0f / rate * RADIANS_PER_CYCLE;
    framesSinceUpdate = 0;
}

void LadderFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const LadderFilter*>(&other);
    // TakeCutoffSettings stands first so that it runs even when the other object is no ladder; the
    // coefficients follow only if it agrees, the resonance in either case.
    if (TakeCutoffSettings(other) && filter != nullptr)
    {
        pole = filter->pole;
        feedbackGain = filter->feedbackGain;
        radiansPerHz = filter->radiansPerHz;
    }
    if (filter != nullptr)
        resonance = filter->resonance;
}

bool LadderFilter::IsActive() const noexcept
{
    return active != 0 || LastBlockSounds(*this);
}

void LadderFilter::Update() noexcept
{
    BlockFilter::Update();
    std::fill(state, state + MAX_CHANNELS, ChannelState{});
}

// Both pieces meet at 50, where 50 (1 - 0.5) = 25 and the slope has fallen to 0, so the limit sets
// in without a corner. An input of 10 gives 9.
float LadderFilter::Saturate(float y) noexcept
{
    if (y > 50.0f)
        return 25.0f;
    if (y < -50.0f)
        return -25.0f;
    return y * (1.0f - 0.01f * std::fabs(y));
}

void LadderFilter::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float f = NoteCutoffHz(cutoff);
    cutoffAngle = (2.0f / sampleRate) * HALF_PI * f;
    // The upper limit keeps pole at or below 0.785, so the factor 1 - p in the stages stays
    // positive. At 48 kHz a cutoff of 1000 Hz gives g = 0.1309 and pole = 0.0654.
    const float g = std::clamp(radiansPerHz * f, 0.0f, MAX_ANGLE);
    pole = 0.5f * g;
    feedbackGain = MAX_FEEDBACK_GAIN * Clamp01(resonanceSetting);
}

namespace
{
// The four stages on input v; answers the saturated output of stage 4.
inline float RunStages(float* stage, float v, float p, float inputShare) noexcept
{
    for (int32_t k = 0; k < LadderFilter::STAGES; ++k)
    {
        const float t = inputShare * v;
        const float y = stage[k] + t;
        // The 0.3 t belongs to the 1 / 1.3 in the input share: at rest the state is v - t, so y =
        // v and the stage has unity gain before saturation.
        stage[k] = (1.0f - p) * y + 0.3f * t + LadderFilter::DENORMAL_OFFSET;
        v = LadderFilter::Saturate(y);
    }
    return v;
}
} // namespace

void LadderFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    RunChannelGroups(*this, characterVectorKernels.ladder, FLOAT_LANES, offset, count, replace,
                     [&](int32_t c) noexcept { ProcessChannel(c, offset, count, replace); });
}

void LadderFilter::ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept
{
    const float p = pole, k = feedbackGain, share = INPUT_SHARE * pole;
    const float* in = inputs[channel] + offset;
    float* out = outputs[channel] + offset;
    ChannelState s = state[channel];
    for (int32_t i = 0; i < count; ++i)
    {
        // Read before out[i] is written, so input and output may be the same buffer.
        const float x = in[i];
        const float first = RunStages(s.stage, (s.previousInput + x) * 0.5f - s.ladderFeedback, p, share);
        const float second = RunStages(s.stage, x - DENORMAL_OFFSET - k * first, p, share);
        s.ladderFeedback = k * second + DENORMAL_OFFSET;
        s.previousInput = x;
        // The output is the state of stage 4, not the saturated value that RunStages answers; that
        // one only drives the feedback.
        out[i] = replace ? s.stage[STAGES - 1] : out[i] + s.stage[STAGES - 1];
    }
    state[channel] = s;
}

void LadderFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    const double base = 10.0 * radiansPerHz;
    // A pole of 0, as before the first UpdateCoefficients, would divide by zero.
    const double inverse = pole <= 1e-12f ? 1e12 : 1.0 / pole;
    const double k = feedbackGain;
    for (int32_t i = 0; i < points; ++i)
    {
        const double w = inverse * std::exp2(GRID_OCTAVES * i / points) * base;
        if (w > FAR_LIMIT)
        {
            out[i] = FLT_MAX;
            continue;
        }
        // b + ja is (1 + jw)^2; squaring it again gives the fourth power, and k adds to the real
        // part. With w = 1 and k = 0 the result is 1/16.
        const double a = 2.0 * w, b = 1.0 - w * w;
        const double im = 2.0 * a * b, re = b * b + k - a * a;
        out[i] = 1.0 / (im * im + re * re);
    }
}

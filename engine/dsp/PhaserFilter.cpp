/*
 * Runs a chain of all-pass stages with feedback over each channel and mixes the result with the
 * input. UpdateCoefficients derives the two numbers the audio loop needs, the all-pass coefficient
 * and the feedback, and ProcessRange hands the channels to a vector kernel or to ProcessChannel.
 * Both work on the histories in `state`, which IsActive tests and Update clears. The display curve
 * is drawn from the settings alone and does not use the coefficients.
 */
#include "engine/dsp/PhaserFilter.h"

#include "engine/base/Clamp01.h"
#include "engine/dsp/CharacterFilterKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double PI = 3.141592653589793;
// 1 / (e(3) - 1), e the series to x^6/6!: normalises the curve to 0..1.
constexpr double CURVE_NORM = 0.05431093007467753;
constexpr float LOWEST_STEP = 0.02f;
constexpr float CURVE_ZERO_BAND = 0.00001f;
} // namespace

void PhaserFilter::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    framesSinceUpdate = 0;
}

void PhaserFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const PhaserFilter*>(&other);
    if (TakeCutoffSettings(other) && filter != nullptr)
    {
        allpassCoefficient = filter->allpassCoefficient;
        feedback = filter->feedback;
    }
    if (filter != nullptr)
        resonance = filter->resonance;
}

bool PhaserFilter::IsActive() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    return active != 0 || HistorySounds(&state[0][0], channels * 2 * STAGES);
}

void PhaserFilter::Update() noexcept
{
    BlockFilter::Update();
    std::memset(state, 0, sizeof(state));
}

void PhaserFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    if (points < 1)
        return;
    const double c = currentCutoff;
    // Resonance 0 lets the curve swing between 1.5 and 2.5, resonance 1 between -0.5 and 4.5.
    const double depth = 2.0 * resonance + 0.5;
    for (int32_t i = 0; i < points; ++i)
    {
        const double t = static_cast<double>(i) / points;
        out[i] = 2.0 + std::sin(PI * t * (5.0 * c + 2.0) + (1.0 - c) * PI * 1.6) * depth;
    }
}

void PhaserFilter::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float x = 3.0f * Clamp01(cutoff);
    float e = 1.0f;
    // Close to zero e stays exactly 1, so f is LOWEST_STEP and the coefficient 0.98 / 1.02.
    if (!(x > -CURVE_ZERO_BAND && x < CURVE_ZERO_BAND))
    {
        const float* terms = expTerms.values; // 1/2! .. 1/6!
        float sum = terms[4];
        // Horner's scheme, from the x^6 term down. Cutoff 0.5 gives x = 1.5, e = 4.478, f = 0.082
        // and a coefficient of about 0.848.
        for (int32_t k = 3; k >= 0; --k)
            sum = terms[k] + x * sum;
        e = 1.0f + x * (1.0f + x * sum);
    }
    const float f = static_cast<float>((e - 1.0f) * CURVE_NORM * PHASER_SWEEP_SPAN) + LOWEST_STEP;
    allpassCoefficient = (1.0f - f) / (1.0f + f);
    feedback = Clamp01(resonanceSetting) * MAX_FEEDBACK;
}

void PhaserFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    RunChannelGroups(*this, characterVectorKernels.phaser, DOUBLE_LANES, offset, count, replace,
                     [&](int32_t c) noexcept { ProcessChannel(c, offset, count, replace); });
}

void PhaserFilter::ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept
{
    const double a = allpassCoefficient;
    const double fb = feedback;
    // Neither pointer is tested here, so the channel must have both buffers.
    const float* in = inputs[channel] + offset;
    float* out = outputs[channel] + offset;
    float previousIn[STAGES], previousOut[STAGES];
    std::copy(state[channel], state[channel] + STAGES, previousIn);
    std::copy(state[channel] + STAGES, state[channel] + 2 * STAGES, previousOut);
    for (int32_t i = 0; i < count; ++i)
    {
        const double x = in[i];
        // The fed-back output is that of the frame before, so the loop can be computed stage by
        // stage.
        double v = x + fb * previousOut[STAGES - 1];
        for (int32_t k = 0; k < STAGES; ++k)
        {
            // Each stage has gain 1 at every frequency and turns only the phase. The next stage
            // gets y itself, in double precision and without the offset.
            const double y = a * (v + previousOut[k]) - previousIn[k];
            previousIn[k] = static_cast<float>(v + DENORMAL_OFFSET);
            previousOut[k] = static_cast<float>(y + DENORMAL_OFFSET);
            v = y;
        }
        // Where the stages return -x the two halves cancel, which makes a notch.
        const double result = 0.5 * v + 0.5 * x;
        out[i] = static_cast<float>(replace ? result : out[i] + result);
    }
    std::copy(previousIn, previousIn + STAGES, state[channel]);
    std::copy(previousOut, previousOut + STAGES, state[channel] + STAGES);
}

/*
 * Turns a pitch-like cutoff and a resonance into tunings and dampings, then runs two cascaded
 * stages with them. UpdateCoefficients writes those values, ProcessRange filters a whole stretch
 * with them unchanged, and GetMagnitudeResponse derives its curve from the same fields. `state`
 * carries each channel's histories from one stretch to the next, so stretches must run in time
 * order.
 */
#include "engine/dsp/BrindleFilter.h"

#include "dsp/src/GainTable.h"
#include "engine/base/Clamp01.h"
#include "engine/dsp/CharacterFilterKernels.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/OutputActivity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>

namespace
{
// Position of note 0 in the gain table (5 entries per semitone): note 69
// lands on 440 Hz.
constexpr float NOTE_TABLE_ORIGIN = 1381.88159f;
constexpr float TABLE_STEPS_PER_NOTE = 5.0f;
constexpr float LOWEST_NOTE = 20.0f;
constexpr float NOTE_SPAN = 100.0f;
// 2 pi as the pitch-mapped filters round it.
constexpr float RADIANS_PER_CYCLE = 6.283f;
constexpr float GLIDE = 0.02f;
constexpr float CLIP_LIMIT = 0.2667f;
// log2 (20 kHz / 10 Hz): the display grid's span in octaves.
constexpr double GRID_OCTAVES = 10.9657841;
} // namespace

float NoteCutoffHz(float cutoff) noexcept
{
    const float note = NOTE_SPAN * Clamp01(cutoff) + LOWEST_NOTE;
    // Setting 0.49 gives note 69 and position 1726.88: entry 1726 plus 0.88 of its step.
    const float position = TABLE_STEPS_PER_NOTE * note + NOTE_TABLE_ORIGIN;
    const GainTable& table = GainTable::Get();
    const int32_t i = static_cast<int32_t>(position);
    if (i >= GainTable::LAST_INDEX)
        return table.Value(GainTable::LAST_INDEX);
    if (i < 0)
        return 0.0f;
    return table.Value(i) + (position - static_cast<float>(i)) * table.Step(i);
}

BrindleFilter::BrindleFilter() noexcept
{
    cutoffGlide = GLIDE;
    radiansPerHz = 1.0f / sampleRate * RADIANS_PER_CYCLE;
}

void BrindleFilter::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    radiansPerHz = 1.0f / rate * RADIANS_PER_CYCLE;
    framesSinceUpdate = 0;
}

void BrindleFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const BrindleFilter*>(&other);
    // TakeCutoffSettings stands first because it must run for any source; behind the null test, a
    // filter of another class would no longer hand over its target cutoff.
    if (TakeCutoffSettings(other) && filter != nullptr)
    {
        tune1 = filter->tune1;
        tune2 = filter->tune2;
        damping1 = filter->damping1;
        damping2 = filter->damping2;
        cutoffHz = filter->cutoffHz;
        tuneLimit1 = filter->tuneLimit1;
        tuneLimit2 = filter->tuneLimit2;
        radiansPerHz = filter->radiansPerHz;
    }
    if (filter != nullptr)
        resonance = filter->resonance;
}

bool BrindleFilter::IsActive() const noexcept
{
    return active != 0 || LastBlockSounds(*this);
}

void BrindleFilter::Update() noexcept
{
    BlockFilter::Update();
    std::fill(state, state + MAX_CHANNELS, ChannelState{});
}

float BrindleFilter::Clip(float y) noexcept
{
    // The curve peaks at 4 (0.5334 - 0.2667 = 0.2667) with slope 0, so the limit joins it without
    // a kink. Further out the parabola would fall again and change sign at 8.
    if (y >= 4.0f)
        return CLIP_LIMIT;
    if (y <= -4.0f)
        return -CLIP_LIMIT;
    return 0.13335f * y - 0.01666875f * y * std::fabs(y);
}

void BrindleFilter::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    cutoffHz = NoteCutoffHz(cutoff);
    cutoffAngle = (2.0f / sampleRate) * cutoffHz * HALF_PI;
    const float r = Clamp01(resonanceSetting);
    // Both lines give 0.7 at r = 0.5. From r = 0 to 1 the result runs from 0.12 to 0.94, which
    // takes damping1 from 1.76 to 0.12 and damping2 from 1.808 to 0.496.
    const float narrowing = r >= 0.5f ? 0.48f * r + 0.46f : 1.16f * r + 0.12f;
    damping1 = 2.0f - 2.0f * narrowing;
    damping2 = 2.0f - 1.6f * narrowing;
    tuneLimit1 = tuneLimit2 = 0.293f * r * (1.3075f + r) + 0.7352f;
    const float g = cutoffHz * radiansPerHz;
    if (g < 0.0f)
    {
        tune1 = tune2 = 0.0f;
        return;
    }
    // At 48 kHz the top cutoff, 8372 Hz, gives g = 1.096: resonance 0.5 caps it at 1.0, while
    // resonance 1 lets it pass under 1.4113.
    tune1 = std::min(g, tuneLimit1);
    tune2 = std::min(g, tuneLimit2);
}

void BrindleFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    RunChannelGroups(*this, characterVectorKernels.brindle, FLOAT_LANES, offset, count, replace,
                     [&](int32_t c) noexcept { ProcessChannel(c, offset, count, replace); });
}

void BrindleFilter::ProcessChannel(int32_t channel, int32_t offset, int32_t count, bool replace) noexcept
{
    const float t1 = tune1, t2 = tune2, d1 = damping1, d2 = damping2;
    const float* in = inputs[channel] + offset;
    float* out = outputs[channel] + offset;
    ChannelState s = state[channel];
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = in[i];
        // Takes the previous frame's low1 and feedback, while the next line adds the new mid1; the
        // denominators in GetMagnitudeResponse rest on this order.
        s.mid1 += t1 * (x - s.clipFeedback - d1 * s.mid1 - s.low1);
        s.low1 += t1 * s.mid1 + DENORMAL_OFFSET;
        // d2 scales the input from stage 1 as well as the damping, so a steady low1 settles at d2
        // * low1.
        s.mid2 += t2 * (d2 * (s.low1 - s.mid2) - s.low2);
        s.low2 += t2 * s.mid2;
        s.clipFeedback = Clip(s.low2);
        out[i] = replace ? s.low2 : out[i] + s.low2;
    }
    state[channel] = s;
}

void BrindleFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    const double base = 10.0 * radiansPerHz;
    double t1 = tune1, t2 = tune2;
    // The floor keeps the numerator, and so the response, above 0.
    if (tune1 < 1e-12f)
        t1 = t2 = 1e-12;
    const double d1 = damping1, d2 = damping2;
    // Towards w = 0 the denominators' norms approach t1^4 and t2^4, leaving d2 squared: 3.27 at
    // resonance 0.
    const double numerator = std::pow(t1, 4.0) * std::pow(t2, 4.0) * d2 * d2;
    for (int32_t i = 0; i < points; ++i)
    {
        // Point 0 is 10 Hz; 20 kHz would be point `points`, one past the last.
        const double w = std::exp2(GRID_OCTAVES * i / points) * base;
        if (w > 3.14)
        {
            out[i] = FLT_MAX;
            continue;
        }
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        const std::complex<double> den1 = 1.0 + (t1 * t1 - 2.0 + d1 * t1) * z1 + (1.0 - d1 * t1) * z2;
        const std::complex<double> den2 = 1.0 + (t2 * t2 - 2.0 + d2 * t2) * z1 + (1.0 - d2 * t2) * z2;
        out[i] = numerator / (std::norm(den1) * std::norm(den2));
    }
}

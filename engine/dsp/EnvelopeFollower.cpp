/*
 * Turns input samples into a smoothed level. ApplySettings converts times into per-sample factors
 * at the current rate, and Render applies them, carrying peak and output from one call to the
 * next. Trigger clears that carried level for a new start.
 */
#include "engine/dsp/EnvelopeFollower.h"

#include "engine/dsp/ModulatorCurves.h"

#include <algorithm>
#include <cmath>

namespace
{

// adaption^(1 / n), n the samples of `ms` (at least 1).
float Coefficient(float adaption, float ms, float sampleRate) noexcept
{
    const uint32_t n = std::max<uint32_t>(SamplesOfMs(ms, sampleRate), 1u);
    // Multiplying by the result n times gives the adaption factor: with 0.5 and n = 4 it is about
    // 0.841, and four steps halve the level.
    return static_cast<float>(std::pow(static_cast<double>(adaption), 1.0 / static_cast<double>(n)));
}

} // namespace

EnvelopeFollowerBase::EnvelopeFollowerBase(MemoryPool* pool) noexcept : DspModuleBase(pool)
{
    modulatorClass = ModulatorClass::FOLLOWER;
    depthModulationStyle = 2;
}

EnvelopeFollower::EnvelopeFollower(MemoryPool* pool) noexcept : EnvelopeFollowerBase(pool)
{
    ApplySettings(0.5f, 25.0f, 750.0f, 1.0f);
}

DspModuleBase* EnvelopeFollower::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t EnvelopeFollower::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(EnvelopeFollower));
}

void EnvelopeFollower::ApplySettings(float adaption, float attackMs, float decayMs, float gainValue) noexcept
{
    adaptLevel = adaption;
    attackCoefficient = Coefficient(adaption, attackMs, sampleRate);
    decayCoefficient = Coefficient(adaption, decayMs, sampleRate);
    gain = gainValue;
}

void EnvelopeFollower::SetSampleRate(float newRate) noexcept
{
    EnvelopeFollowerBase::SetSampleRate(newRate);
    // The base call comes first because the coefficients are computed from the stored rate; the
    // gain does not depend on it and is kept.
    const float gainValue = gain;
    ApplySettings(0.5f, 25.0f, 750.0f, gainValue);
}

void EnvelopeFollower::CopySettings(const DspObject& other) noexcept
{
    EnvelopeFollowerBase::CopySettings(other);
    const auto* follower = dynamic_cast<const EnvelopeFollower*>(&other);
    if (follower == nullptr)
        return;
    attackCoefficient = follower->attackCoefficient;
    decayCoefficient = follower->decayCoefficient;
    gain = follower->gain;
}

void EnvelopeFollower::Render(float* buffer, int32_t count) noexcept
{
    const float* x = input;
    for (int32_t i = 0; i < count; ++i)
    {
        const float sample = x != nullptr ? x[i] : 0.0f;
        // Limits the magnitude to 1: sample 0.8 with gain 2 gives 3.2, clamped to 2, halved to 1.
        const float a = std::fabs(0.5f * std::clamp(2.0f * sample * gain, -2.0f, 2.0f));
        peak = a >= peak ? a : std::max(a, peak * decayCoefficient);
        if (output < peak)
            output = std::min(1.0f - attackCoefficient * (1.0f - output), peak);
        else
            output = peak;
        buffer[i] = output;
    }
    // The next call continues after the samples just read, so the source must hold enough for
    // every call until it is set again.
    if (x != nullptr)
        input = x + count;
}

void EnvelopeFollower::SetPosition(const ModulatorPosition&) noexcept {}

void EnvelopeFollower::GetPosition(ModulatorPosition& p) const noexcept
{
    p = ModulatorPosition{};
}

void EnvelopeFollower::Trigger() noexcept
{
    EnvelopeFollowerBase::Trigger();
    peak = 0.0f;
    output = 0.0f;
}

void EnvelopeFollower::Release(int32_t) noexcept {}

void EnvelopeFollower::CopyState(const DspModuleBase& other) noexcept
{
    // The cast is unchecked, so the caller must pass another EnvelopeFollower.
    const auto& follower = static_cast<const EnvelopeFollower&>(other);
    peak = follower.peak;
    output = follower.output;
}

void EnvelopeFollower::SetSourceSignal(const float* samples) noexcept
{
    input = samples;
}

float EnvelopeFollower::GetReferenceValue() const noexcept
{
    return 1.0f;
}

/*
 * Supplies what the LFO classes share: the fade-in, moving the phase, the pulse width rule and the
 * random generator. SetFadeIn derives a step and a factor from the current sample rate, and
 * NextFade and NextFades apply them to one shared value and counter, which Trigger rewinds. The
 * oscillator belongs to the derived classes and is reached through RestartOscillator, GetPosition
 * and SetPosition.
 */
#include "engine/dsp/LfoBase.h"

#include "platform/kernel/PF_Clock.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// The fade value's total rise: 0.3 x this = 1.3, a multiplier of 1.
constexpr float FADE_RATIO = 1.3f * (10.0f / 3.0f);
} // namespace

LfoBase::LfoBase(MemoryPool* pool) noexcept : DspModuleBase(pool)
{
    SetFreeRunningClass(ModulatorClass::LFO, 0.05f);
    form = ModulatorForm::LFO;
}

bool LfoBase::IsConstant() const noexcept
{
    return false;
}

bool LfoBase::RenderResting(float&) noexcept
{
    return false;
}

void LfoBase::SetSourceSignal(const float*) noexcept {}

void LfoBase::SetSampleRate(float newRate) noexcept
{
    DspModuleBase::SetSampleRate(newRate);
    RestartOscillator();
}

void LfoBase::CopySettings(const DspObject& other) noexcept
{
    CatchUpSkippedFrames(); // under the settings the skipped samples had
    DspModuleBase::CopySettings(other);
    if (const auto* lfo = dynamic_cast<const LfoBase*>(&other))
        normalizedRate = lfo->normalizedRate;
}

void LfoBase::SetSmoothing(float coefficient) noexcept
{
    smoothing = coefficient;
}

void LfoBase::Advance(uint32_t samples) noexcept
{
    // The negated comparisons also turn away NaN.
    if (!(effectiveFrequency > 0.0f) || !(sampleRate > 0.0f))
        return;
    ModulatorPosition p;
    // Read first so that whatever else the position carries, such as a generator word, goes back
    // unchanged.
    GetPosition(p);
    // 4800 samples of 5 Hz at 48 kHz are 0.5 cycles; from phase 0.75 that makes 1.25, stored as
    // 0.25.
    const double cycles = static_cast<double>(samples) * effectiveFrequency / sampleRate + p.position;
    p.position = cycles - std::floor(cycles);
    SetPosition(p);
}

void LfoBase::Trigger() noexcept
{
    DspModuleBase::Trigger();
    fadeValue = 0.3f;
    fadeCounter = 0;
    RestartOscillator();
}

void LfoBase::Release(int32_t) noexcept {}

float LfoBase::GetReferenceValue() const noexcept
{
    return 1.0f;
}

void LfoBase::SetFadeIn(float ms) noexcept
{
    const float samples = (ms > 0.0f ? ms : 0.0f) * 0.001f * sampleRate;
    const uint32_t n = SamplesOfMs(ms, sampleRate);
    if (n == 0)
    {
        // One step sets bit 31 and one product takes 0.3 to 1.3, so the very first sample has full
        // level.
        fadeStep = SEGMENT_PHASE_END;
        fadeFactor = FADE_RATIO;
        return;
    }
    // At least 1, since a step of 0 would leave the counter short of its end for good.
    fadeStep = std::max<uint32_t>(static_cast<uint32_t>(2147483648.0 / static_cast<double>(samples)), 1u);
    // The n-th root spreads the rise over n products: n = 2 gives a factor of about 2.082, and the
    // value goes 0.3, 0.624, 1.3.
    fadeFactor = static_cast<float>(std::pow(static_cast<double>(FADE_RATIO), 1.0 / static_cast<double>(n)));
}

void LfoBase::NextFades(float* out, int32_t count) noexcept
{
    if (fadeStep == 0 || fadeStep > SEGMENT_PHASE_END)
    {
        // Steps no fade time gives (a counter that never ends, or one
        // that may wrap past 2^32): sample by sample.
        for (int32_t i = 0; i < count; ++i)
            out[i] = NextFade();
        return;
    }
    int32_t rising = 0;
    if ((fadeCounter & SEGMENT_PHASE_END) == 0)
    {
        // While bit 31 is clear the counter is below 2^31 and a step is at
        // most 2^31, so no sum wraps: the counter ends after
        // ceil((2^31 - counter) / step) steps.
        const uint64_t step = fadeStep;
        // With the counter at 0 and a step of 2^30, two steps are left.
        const uint64_t left = (static_cast<uint64_t>(SEGMENT_PHASE_END - fadeCounter) + step - 1) / step;
        rising = count < 0 ? 0 : static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(count), left));
        float v = fadeValue;
        const float f = fadeFactor;
        for (int32_t i = 0; i < rising; ++i)
        {
            // Multiplied one by one as in NextFade; a power of f would round differently.
            v *= f;
            out[i] = v - 0.3f;
        }
        fadeValue = v;
        fadeCounter = static_cast<uint32_t>(fadeCounter + static_cast<uint64_t>(rising) * step);
    }
    const float held = fadeValue - 0.3f;
    for (int32_t i = rising; i < count; ++i)
        out[i] = held;
}

void LfoBase::SetPulseWidth(float) noexcept {}

// Without modulation the width comes back as set. The clamp keeps the result within about 0.024 to
// 0.976, so the pulse never vanishes; width 0.5 with control 0.4 gives x = 0.84 and a width of
// 0.7.
float LfoBase::ModulatedPulseWidth(float control) const noexcept
{
    const float x = 2.1f * (2.0f * (pulseWidth - 0.5f) + shapeModulation + control);
    return 0.5f + 0.5f * std::clamp(x, -2.0f, 2.0f) / 2.1f;
}

uint32_t LfoBase::TickSeed() noexcept
{
    const int64_t frequency = platform::CounterFrequency();
    const int64_t ticks = platform::QueryCounter();
    // The inner test keeps the divisor at 1 or more for counters slower than 1000 Hz. Calls that
    // reach the same quotient get the same seed.
    const int64_t ms = frequency > 0 ? ticks / (frequency / 1000 > 0 ? frequency / 1000 : 1) : ticks;
    return LfoRandom::Next(static_cast<uint32_t>(ms));
}

// Low bits of 0 give -1, 0x400000 gives 0, and all 23 bits set give just under 1.
float LfoRandom::Value(uint32_t state) noexcept
{
    // 2.0f with its mantissa replaced: 2 up to 4, then moved to -1 up to 1.
    return std::bit_cast<float>(0x40000000u | (state & 0x007FFFFFu)) - 3.0f;
}

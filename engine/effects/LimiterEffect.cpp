/*
 * Prepares the limiter's coefficients and state, then hands each block to the kernel from
 * DynamicsKernelTable, which is given this object itself to work on. SetSampleRate has to come
 * before ApplySettings: it clears the gains that ApplySettings sets, and the release time is
 * converted with the stored rate.
 */
#include "engine/effects/LimiterEffect.h"

#include "engine/effects/DynamicsKernels.h"
#include "engine/effects/EffectChannels.h"

#include <cmath>
#include <cstring>

void LimiterEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    reductionDb = 0.0f;
    channelCount = 0;
    inputGain = 0.0f;
    std::memset(delayPositions, 0, sizeof(delayPositions));
    peak = 0.0f;
    outputLevel = 0.0f;
    holdPosition = 0;
    std::memset(delayLines, 0, sizeof(delayLines));
    std::memset(holdRing, 0, sizeof(holdRing));
    settingsApplied = 0;

    // Corner at rate / 32, the same angle at every rate.
    const double omega = 2.0 * 3.141592653589793 / LOOKAHEAD_FRAMES;
    const double alpha = 0.91 * std::sin(omega);
    const double a0 = 1.0 + alpha;
    const double cosine = std::cos(omega);
    // Both feedback terms carry the sign that lets them be added. A1 is about 1.666 and A2 about
    // -0.698, so 1 - A1 - A2 is 0.0326, equal to B0 + B1 + B2: that equality gives the unity gain
    // at DC.
    smoothA1 = static_cast<float>(2.0 * cosine / a0);
    smoothA2 = static_cast<float>(-(1.0 - alpha) / a0);
    smoothB0 = static_cast<float>((1.0 - cosine) / (2.0 * a0));
    smoothB1 = static_cast<float>((1.0 - cosine) / a0);
    smoothB2 = smoothB0;

    releaseCoefficient = LN2;
    // One detector step on silence.
    envelope = STATE_OFFSET;
    smoothW1 = STATE_OFFSET;
    smoothW2 = STATE_OFFSET;
}

void LimiterEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* limiter = dynamic_cast<const LimiterEffect*>(&other);
    if (limiter == nullptr)
        return;
    releaseCoefficient = limiter->releaseCoefficient;
    inputGain = limiter->inputGain;
    if (!settingsApplied && limiter->settingsApplied)
    {
        outputLevel = limiter->outputLevel;
        settingsApplied = 1;
    }
}

void LimiterEffect::ApplySettings(const LimiterParams& settings) noexcept
{
    inputGain = settings.inGain;
    const float frames = settings.rlsTime * 0.001f * sampleRate;
    // A release of 100 ms at 44.1 kHz is 4410 frames and gives about 0.000157; the floor of one
    // frame prevents a division by zero.
    releaseCoefficient = LN2 / (frames > 1.0f ? frames : 1.0f);
    outputLevel = 1.0f;
    settingsApplied = 1;
}

void LimiterEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    DynamicsKernelTable().limiter(*this, block);
    FinishEffectBlock(*this, set, block.count, replace);
}

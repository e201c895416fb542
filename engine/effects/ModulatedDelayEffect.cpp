#include "engine/effects/ModulatedDelayEffect.h"

#include <cmath>

void ModulatedDelayEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    for (SineLfo& lfo : lfos)
        lfo.SetSampleRate(rate);
    SetChannelCount(inputCount);
}

void ModulatedDelayEffect::SetSampleRateNoUpdate(float rate) noexcept
{
    sampleRate = rate;
    for (SineLfo& lfo : lfos)
        lfo.SetSampleRateNoUpdate(rate);
}

void ModulatedDelayEffect::SetActive(bool isActive) noexcept
{
    ProcessingModule::SetActive(isActive);
    if (isActive && line.Holds(inputCount))
        tail.Arm(inputCount, (line.writePosition - 1) & line.mask);
}

bool ModulatedDelayEffect::IsActive() const noexcept
{
    return tail.Count() > 0 && line.Holds(inputCount);
}

void ModulatedDelayEffect::SetChannelCount(int32_t count) noexcept
{
    ProcessingModule::SetChannelCount(count);
    line.Size(inputCount, RING_FRAMES);
}

void ModulatedDelayEffect::Update() noexcept
{
    ProcessingModule::Update();
    line.Clear();
    tail.Reset();
}

void ModulatedDelayEffect::LfoSnapshot::Take(const SineLfo* from) noexcept
{
    for (int32_t k = 0; k < LFOS; ++k)
    {
        sine[k] = from[k].sine;
        cosine[k] = from[k].cosine;
    }
}

void ModulatedDelayEffect::LfoSnapshot::Restore(SineLfo& lfo, int32_t index) const noexcept
{
    lfo.sine = sine[index];
    lfo.cosine = cosine[index];
}

int32_t ModulatedDelayEffect::DelayFramesOf(float ms) const noexcept
{
    const float frames = sampleRate * ms * 0.001f;
    if (!(frames > 0.0f))
        return 0;
    return frames >= static_cast<float>(RING_FRAMES) ? RING_FRAMES : static_cast<int32_t>(frames);
}

bool ModulatedDelayEffect::BeginBlock(int32_t set, bool replace, EffectChannels& block) noexcept
{
    block = EffectChannels::Of(*this, set);
    MixDryToBuffer(set, block.frames, replace, false);
    if (block.count > 0 && line.Holds(block.count))
        return true;
    FinishEffectBlock(*this, set, 0, replace);
    return false;
}

float ModulatedDelayEffect::TapBase(int32_t delay) const noexcept
{
    return static_cast<float>(RING_FRAMES + ((RING_FRAMES + line.writePosition - delay) & (RING_FRAMES - 1)));
}

void ModulatedDelayEffect::ScanTail(int32_t channel, int32_t from, int32_t frames) noexcept
{
    constexpr int32_t mask = RING_FRAMES - 1;
    const float* ring = line.channelData[channel];
    auto loudAt = [&](int32_t i) noexcept { return std::fabs(ring[(from + i) & mask]) > LOUD_LEVEL; };
    // Frame by frame (DelayTail::Scan::Step) each loud frame moves the mark
    // to its own position, and the mark counts the channel silent when the
    // block reaches it before a loud frame has moved it. The block's
    // positions all differ, so its first and its last loud frame decide.
    DelayTail::Scan scan = tail.Begin(channel);
    int32_t firstLoud = 0;
    while (firstLoud < frames && !loudAt(firstLoud))
        ++firstLoud;
    if (scan.mark != DelayTail::NONE)
    {
        const int32_t markFrame = (scan.mark - from) & mask;
        if (markFrame < frames && markFrame <= firstLoud)
        {
            ++scan.reached;
            scan.mark = DelayTail::NONE;
        }
    }
    if (firstLoud < frames)
    {
        int32_t lastLoud = frames - 1;
        while (!loudAt(lastLoud))
            --lastLoud;
        scan.mark = (from + lastLoud) & mask;
    }
    tail.Finish(channel, scan);
}

void ModulatedDelayEffect::EndBlock(int32_t set, bool replace, const EffectChannels& block) noexcept
{
    line.writePosition = (line.writePosition + block.frames) & (RING_FRAMES - 1);
    FinishEffectBlock(*this, set, block.count, replace);
}

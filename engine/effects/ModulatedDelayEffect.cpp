#include "engine/effects/ModulatedDelayEffect.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The first and the last position of run[0 .. count) whose magnitude is
// above `level` (a NaN is not), or -1. Four positions a step where the
// processor has SSE2: the same comparison on each lane; the first one
// passes over quiet stretches sixteen positions a step.
int32_t FirstAbove(const float* run, int32_t count, float level) noexcept
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 limit = _mm_set1_ps(level);
    auto above = [&](int32_t at) noexcept
    { return _mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(run + at), magnitude), limit); };
    for (; i + 16 <= count; i += 16)
    {
        const __m128 any = _mm_or_ps(_mm_or_ps(above(i), above(i + 4)), _mm_or_ps(above(i + 8), above(i + 12)));
        if (_mm_movemask_ps(any) != 0)
            break;
    }
    for (; i + 4 <= count; i += 4)
    {
        const int bits = _mm_movemask_ps(_mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(run + i), magnitude), limit));
        if (bits != 0)
            return i + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    for (; i < count; ++i)
        if (std::fabs(run[i]) > level)
            return i;
    return -1;
}

int32_t LastAbove(const float* run, int32_t count, float level) noexcept
{
    int32_t i = count;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 limit = _mm_set1_ps(level);
    for (; i >= 4; i -= 4)
    {
        const int bits = _mm_movemask_ps(_mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(run + i - 4), magnitude), limit));
        if (bits != 0)
            return i - 4 + 31 - __builtin_clz(static_cast<unsigned>(bits));
    }
#endif
    while (--i >= 0)
        if (std::fabs(run[i]) > level)
            return i;
    return -1;
}
} // namespace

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
    // The block's positions as at most two runs of the ring: from `from` to
    // the ring's end, then from its start.
    const int32_t firstRun = std::min(frames, RING_FRAMES - from);
    const int32_t secondRun = frames - firstRun;
    // Frame by frame (DelayTail::Scan::Step) each loud frame moves the mark
    // to its own position, and the mark counts the channel silent when the
    // block reaches it before a loud frame has moved it. The block's
    // positions all differ, so its first and its last loud frame decide.
    DelayTail::Scan scan = tail.Begin(channel);
    int32_t firstLoud = FirstAbove(ring + from, firstRun, LOUD_LEVEL);
    if (firstLoud < 0)
    {
        const int32_t later = FirstAbove(ring, secondRun, LOUD_LEVEL);
        firstLoud = later < 0 ? frames : firstRun + later;
    }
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
        const int32_t later = LastAbove(ring, secondRun, LOUD_LEVEL);
        const int32_t lastLoud = later >= 0 ? firstRun + later : LastAbove(ring + from, firstRun, LOUD_LEVEL);
        scan.mark = (from + lastLoud) & mask;
    }
    tail.Finish(channel, scan);
}

void ModulatedDelayEffect::EndBlock(int32_t set, bool replace, const EffectChannels& block) noexcept
{
    line.writePosition = (line.writePosition + block.frames) & (RING_FRAMES - 1);
    FinishEffectBlock(*this, set, block.count, replace);
}

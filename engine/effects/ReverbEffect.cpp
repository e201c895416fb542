#include "engine/effects/ReverbEffect.h"

#include "engine/effects/EffectChannels.h"
#include "engine/effects/SendEffectKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void ReverbEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    toneFilter.SetSampleRate(rate);
    SetChannelCount(inputCount);
}

void ReverbEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const ReverbEffect*>(&other);
    if (source == nullptr)
        return;
    combFeedback = source->combFeedback;
    combDamping = source->combDamping;
    width = source->width;
    predelayLine.writePosition = (source->PreDelayFrames() + position) & RING_MASK;
    toneFilter.CopySettings(source->toneFilter);
}

void ReverbEffect::SetBufferBase(float* base) noexcept
{
    ProcessingModule::SetBufferBase(base);
    toneFilter.SetBufferBase(base);
}

void ReverbEffect::SetActive(bool isActive) noexcept
{
    ProcessingModule::SetActive(isActive);
    if (isActive && RingsHold(inputCount))
        tail.Arm(inputCount, (position - 1) & RING_MASK);
}

bool ReverbEffect::IsActive() const noexcept
{
    return tail.Count() > 0 && RingsHold(inputCount);
}

void ReverbEffect::SetChannelCount(int32_t count) noexcept
{
    ProcessingModule::SetChannelCount(count);
    for (EffectDelayLine& line : allpassLines)
        line.Size(inputCount, RING_FRAMES);
    for (EffectDelayLine& line : combLines)
        line.Size(inputCount, RING_FRAMES);
    predelayLine.Size(inputCount, RING_FRAMES);
}

void ReverbEffect::Update() noexcept
{
    ProcessingModule::Update();
    toneFilter.Update();
    tail.Reset();
    const int32_t preDelay = PreDelayFrames();
    position = 0;
    for (int32_t k = 0; k < ALLPASSES; ++k)
    {
        for (int32_t c = 0; c < MAX_CHANNELS; ++c)
            allpassTaps[k].writePositions[c] = (position + TapDistance(ALLPASS_MS[k], c, sampleRate)) & RING_MASK;
    }
    for (int32_t k = 0; k < COMBS; ++k)
    {
        for (int32_t c = 0; c < MAX_CHANNELS; ++c)
            combTaps[k].writePositions[c] = (position + TapDistance(COMB_MS[k], c, sampleRate)) & RING_MASK;
    }
    std::memset(combStates, 0, sizeof(combStates));
    predelayLine.writePosition = (position + preDelay) & RING_MASK;
    predelayLine.Clear();
}

void ReverbEffect::SetGain(float g) noexcept
{
    gain = g * OUTPUT_GAIN_SCALE;
}

void ReverbEffect::SetParameters(float preDelayMs, float roomsize, float color, float stereo, float filter) noexcept
{
    combFeedback = roomsize * 0.3f + 0.65f;
    allpassFeedback = ALLPASS_GAIN;
    combDamping = (1.0f - color) * -0.35f + 1.0f;
    width = stereo * 0.5f + 0.5f;
    const float frames = sampleRate * preDelayMs * 0.001f;
    int32_t preDelay = 0;
    if (frames >= static_cast<float>(RING_MASK))
        preDelay = RING_MASK;
    else if (frames > 0.0f)
        preDelay = static_cast<int32_t>(frames);
    predelayLine.writePosition = (position + preDelay) & RING_MASK;
    toneFilter.SetCutoffAndResonance(0.25f + 0.75f * (1.0f - filter), 0.0f);
    toneFilter.currentCutoff = toneFilter.targetCutoff;
}

void ReverbEffect::ApplySettings(const ReverbParams& settings) noexcept
{
    SetParameters(settings.preDelay, settings.roomsize, settings.color, settings.stereo, settings.filter);
}

void ReverbEffect::DisableDelayStorage() noexcept
{
    for (EffectDelayLine& line : allpassLines)
        line.noStorage = 1;
    for (EffectDelayLine& line : combLines)
        line.noStorage = 1;
    predelayLine.noStorage = 1;
}

int32_t ReverbEffect::TapDistance(double ms, int32_t channel, float rate) noexcept
{
    // Extended precision, so that at 44.1 kHz every distance is the channel-0
    // count plus exactly 23 frames per channel.
    const long double scale = static_cast<long double>(rate) * static_cast<long double>(0.001);
    const long double time = static_cast<long double>(channel) * static_cast<long double>(CHANNEL_SPREAD_MS) +
                             static_cast<long double>(ms);
    const auto frames = static_cast<double>(time * scale);
    if (!(frames > 0.0))
        return 0;
    return frames >= RING_MASK ? RING_MASK : static_cast<int32_t>(frames);
}

bool ReverbEffect::RingsHold(int32_t channels) const noexcept
{
    for (const EffectDelayLine& line : allpassLines)
        if (!line.Holds(channels))
            return false;
    for (const EffectDelayLine& line : combLines)
        if (!line.Holds(channels))
            return false;
    return predelayLine.Holds(channels);
}

void ReverbEffect::MixWidth(float* const* channels, int32_t count, int32_t frames) noexcept
{
    if (count <= 1)
        return;
    const float share = 1.0f / static_cast<float>(count);
    const float w = (1.0f / (static_cast<float>(count - 1) * share)) * (1.0f - width);
    if (!(w > 1e-12f))
        return;
    const float keep = 1.0f - w;
    float mean[BLOCK_FRAMES];
    for (int32_t i = 0; i < frames; ++i)
    {
        float sum = 0.0f;
        for (int32_t c = 0; c < count; ++c)
            sum += channels[c][i] * share;
        mean[i] = sum;
    }
    for (int32_t c = 0; c < count; ++c)
        for (int32_t i = 0; i < frames; ++i)
            channels[c][i] = mean[i] * w + channels[c][i] * keep;
}

void ReverbEffect::Attenuate(float* const* channels, int32_t count, int32_t frames) noexcept
{
    for (int32_t c = 0; c < count; ++c)
        for (int32_t i = 0; i < frames; ++i)
            channels[c][i] *= INPUT_ATTENUATION;
}

void ReverbEffect::FilterInputs(float* const* channels, int32_t count, int32_t frames, int32_t set) noexcept
{
    for (int32_t c = 0; c < count; ++c)
    {
        toneFilter.SetInput(channels[c], c);
        toneFilter.SetOutput(channels[c], c);
    }
    toneFilter.SetBlockLength(frames);
    toneFilter.SetChannelCount(count);
    toneFilter.Process(set, true);
}

void ReverbEffect::RunNetwork(int32_t channel, const float* input, float* output, int32_t frames) noexcept
{
    const SendEffectKernels& kernels = SendEffectKernelTable();
    float delayed[BLOCK_FRAMES];
    float level[BLOCK_FRAMES];

    float* pre = predelayLine.channelData[channel];
    const int32_t writeStart = predelayLine.writePosition;
    for (int32_t i = 0; i < frames; ++i)
    {
        pre[(writeStart + i) & RING_MASK] = input[i];
        delayed[i] = pre[(position + i) & RING_MASK];
    }

    ReverbCombPass combs;
    combs.input = delayed;
    combs.sum = output;
    combs.level = level;
    for (int32_t j = 0; j < COMBS; ++j)
    {
        combs.rings[j] = combLines[j].channelData[channel];
        combs.writePositions[j] = combTaps[j].writePositions[channel];
    }
    combs.readPosition = position;
    combs.states = combStates[channel];
    combs.feedback = combFeedback;
    combs.weight = combDamping;
    combs.frames = frames;
    kernels.reverbCombs(combs);
    for (int32_t j = 0; j < COMBS; ++j)
        combTaps[j].writePositions[channel] = combs.writePositions[j];

    for (int32_t k = 0; k < ALLPASSES; ++k)
    {
        Tap& tap = allpassTaps[k];
        ReverbAllpassPass stage;
        stage.signal = output;
        stage.level = level;
        stage.ring = allpassLines[k].channelData[channel];
        stage.writePosition = tap.writePositions[channel];
        stage.readPosition = position;
        stage.gain = allpassFeedback;
        stage.frames = frames;
        kernels.reverbAllpass(stage);
        tap.writePositions[channel] = stage.writePosition;
    }

    DelayTail::Scan scan = tail.Begin(channel);
    float sum = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
    {
        sum += level[i];
        scan.Step((position + i) & RING_MASK, sum > TAIL_LEVEL);
    }
    tail.Finish(channel, scan);
}

void ReverbEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    MixDryToBuffer(set, block.frames, replace, false);
    if (block.count == 0 || !RingsHold(block.count))
    {
        FinishEffectBlock(*this, set, 0, replace);
        return;
    }
    MixWidth(inputs, block.count, block.frames);
    Attenuate(inputs, block.count, block.frames);
    FilterInputs(inputs, block.count, block.frames, set);
    for (int32_t ch = 0; ch < block.count; ++ch)
        RunNetwork(ch, inputs[ch], block.outputs[ch], block.frames);
    // The channels not processed keep their distances for when they join.
    for (int32_t ch = block.count; ch < MAX_CHANNELS; ++ch)
    {
        for (Tap& tap : allpassTaps)
            tap.writePositions[ch] = (tap.writePositions[ch] + block.frames) & RING_MASK;
        for (Tap& tap : combTaps)
            tap.writePositions[ch] = (tap.writePositions[ch] + block.frames) & RING_MASK;
    }
    predelayLine.writePosition = (predelayLine.writePosition + block.frames) & RING_MASK;
    position = (position + block.frames) & RING_MASK;
    FinishEffectBlock(*this, set, block.count, replace);
}

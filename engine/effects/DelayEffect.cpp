/*
 * Produces echoes from one ring buffer per channel, whose content passes a one-pole low-pass
 * before it is heard and fed back. SetChannelCount sizes the ring, and SetParameters places the
 * writer ahead of the reader by the delay. Process moves both along by the block length, so the
 * positions, the ring and the low-pass states carry the echo into the next block. Two channels can
 * feed each other; other counts keep the channels apart.
 */
#include "engine/effects/DelayEffect.h"

#include "engine/effects/EffectChannels.h"

#include <cmath>

void DelayEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    SetChannelCount(inputCount);
}

void DelayEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const DelayEffect*>(&other);
    if (source == nullptr)
        return;
    lowpassCoefficient = source->lowpassCoefficient;
    feedback = source->feedback;
    crossFeed = source->crossFeed;
    // Only the distance is taken over, applied to this ring's own read position. A wrapped writer
    // gives a negative difference: in a ring of 1024, write 10 and read 1000 give -990 + 1024 =
    // 34.
    int32_t distance = source->line.writePosition - source->line.readPosition;
    if (distance < 0)
        distance += source->line.length;
    line.writePosition = (distance + line.readPosition) & line.mask;
}

void DelayEffect::SetActive(bool isActive) noexcept
{
    ProcessingModule::SetActive(isActive);
    // The slot just behind the reader is the one it reaches last, a full turn later.
    if (isActive && line.Holds(inputCount))
        tail.Arm(inputCount, (line.readPosition - 1) & line.mask);
}

bool DelayEffect::IsActive() const noexcept
{
    return tail.Count() > 0 && line.Holds(inputCount);
}

void DelayEffect::SetChannelCount(int32_t count) noexcept
{
    ProcessingModule::SetChannelCount(count);
    line.Size(inputCount, RING_FRAMES);
}

void DelayEffect::Update() noexcept
{
    ProcessingModule::Update();
    // The ring and the filter states are cleared together, since either one alone would feed old
    // sound back.
    line.Clear();
    tail.Reset();
    for (float& state : lowpassStates)
        state = 0.0f;
}

void DelayEffect::SetParameters(float timeMs, float damping, float feedbackAmount, float panning) noexcept
{
    // Fractions of a frame are cut: 2.5 ms at 44100 Hz is 110.25, so 110. The range is tested in
    // double because converting a value beyond int32_t is undefined. A new sample rate needs
    // another call to keep the time.
    const double frames = static_cast<double>(sampleRate) * static_cast<double>(timeMs) * 0.001;
    int32_t distance = 0;
    if (frames >= RING_FRAMES)
        distance = RING_FRAMES;
    else if (frames > 0.0)
        distance = static_cast<int32_t>(frames);
    line.writePosition = (line.readPosition + distance) & line.mask;
    lowpassCoefficient = 1.0f - DAMPING_SCALE * damping;
    // This is also the gain of the input into the ring, so 0 leaves no echo at all.
    feedback = FEEDBACK_SCALE * feedbackAmount;
    crossFeed = panning;
}

void DelayEffect::ApplySettings(const DelayParams& settings, float tempo) noexcept
{
    // The tempo is not kept, so a synced time follows a tempo change only through another call.
    const float time = settings.timeNote.ToTime(settings.time, tempo, 0.0f, SYNCED_TIME_LIMIT_MS);
    SetParameters(time, settings.damping, settings.feedback, settings.panning);
}

void DelayEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    MixDryToBuffer(set, block.frames, replace, false);
    int32_t written = 0;
    if (block.count > 0 && line.Holds(block.count))
    {
        if (block.count == 2)
            ProcessStereo(block.outputs, block.inputs, block.frames);
        else
            ProcessChannels(block.outputs, block.inputs, block.count, block.frames);
        written = block.count;
    }
    FinishEffectBlock(*this, set, written, replace);
}

void DelayEffect::ProcessStereo(float* const* out, const float* const* in, int32_t frames) noexcept
{
    const float g = feedback;
    const float c = lowpassCoefficient;
    // a + b = g, so panning splits the feedback without changing its sum. With crossFeed 1, a is
    // 0: the right input is dropped and the left one echoes left, right, left in turn.
    const float a = (1.0f - crossFeed) * g;
    const float b = crossFeed * g;
    float* left = line.channelData[0];
    float* right = line.channelData[1];
    float s0 = lowpassStates[0];
    float s1 = lowpassStates[1];
    int32_t w = line.writePosition;
    int32_t r = line.readPosition;
    const int32_t mask = line.mask;
    DelayTail::Scan scan0 = tail.Begin(0);
    DelayTail::Scan scan1 = tail.Begin(1);
    for (int32_t i = 0; i < frames; ++i)
    {
        left[w] = g * in[0][i];
        right[w] = a * in[1][i];
        out[0][i] = s0;
        out[1][i] = s1;
        left[w] += a * s0;
        right[w] += a * s1;
        left[w] += b * s1;
        right[w] += b * s0;
        // Read after the write, so at distance 0 the reader gets this frame's own value. The
        // output is the state left by the previous frame, so distance D is heard D + 1 frames
        // later.
        const float y0 = left[r];
        const float y1 = right[r];
        s0 = s0 + c * (y0 - s0) + STATE_OFFSET;
        s1 = s1 + c * (y1 - s1) + STATE_OFFSET;
        scan0.Step(r, std::fabs(y0) > LOUD_LEVEL);
        scan1.Step(r, std::fabs(y1) > LOUD_LEVEL);
        w = (w + 1) & mask;
        r = (r + 1) & mask;
    }
    lowpassStates[0] = s0;
    lowpassStates[1] = s1;
    line.writePosition = w;
    line.readPosition = r;
    tail.Finish(0, scan0);
    tail.Finish(1, scan1);
}

void DelayEffect::ProcessChannels(float* const* out, const float* const* in, int32_t channels,
                                  int32_t frames) noexcept
{
    const float g = feedback;
    const float c = lowpassCoefficient;
    const int32_t mask = line.mask;
    for (int32_t ch = 0; ch < channels; ++ch)
    {
        float* ring = line.channelData[ch];
        float s = lowpassStates[ch];
        int32_t w = line.writePosition;
        int32_t r = line.readPosition;
        DelayTail::Scan scan = tail.Begin(ch);
        for (int32_t i = 0; i < frames; ++i)
        {
            ring[w] = g * in[ch][i];
            out[ch][i] = s;
            ring[w] += g * s;
            const float y = ring[r];
            s = s + c * (y - s) + STATE_OFFSET;
            scan.Step(r, std::fabs(y) > LOUD_LEVEL);
            w = (w + 1) & mask;
            r = (r + 1) & mask;
        }
        lowpassStates[ch] = s;
        tail.Finish(ch, scan);
    }
    // Every channel starts from the same positions, so they advance once, after the last channel;
    // moving them inside the loop would shift the later channels' echoes.
    line.writePosition = (line.writePosition + frames) & mask;
    line.readPosition = (line.readPosition + frames) & mask;
}

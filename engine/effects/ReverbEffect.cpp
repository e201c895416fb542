#include "engine/effects/ReverbEffect.h"

#include "engine/effects/EffectChannels.h"
#include "engine/effects/SendEffectKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace
{
// The frames of MixWidthAndAttenuate four at a time, as many as fit in
// `frames`; returns how many it did. `FIXED` channels when above 0 (the
// channel loops then unroll), else `given`.
template <int32_t FIXED>
int32_t MixWidthLanes(float* const* channels, int32_t given, int32_t frames, float share, float w, float keep) noexcept
{
    int32_t i = 0;
#if defined(__SSE2__)
    const int32_t count = FIXED > 0 ? FIXED : given;
    float* rows[ProcessingModule::MAX_CHANNELS];
    for (int32_t c = 0; c < count; ++c)
        rows[c] = channels[c];
    const __m128 shareLanes = _mm_set1_ps(share);
    const __m128 wLanes = _mm_set1_ps(w);
    const __m128 keepLanes = _mm_set1_ps(keep);
    const __m128 attenuation = _mm_set1_ps(ReverbEffect::INPUT_ATTENUATION);
    for (; i + 4 <= frames; i += 4)
    {
        __m128 mean = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_loadu_ps(rows[0] + i), shareLanes));
        for (int32_t c = 1; c < count; ++c)
            mean = _mm_add_ps(mean, _mm_mul_ps(_mm_loadu_ps(rows[c] + i), shareLanes));
        const __m128 weighted = _mm_mul_ps(mean, wLanes);
        for (int32_t c = 0; c < count; ++c)
        {
            const __m128 mixed = _mm_add_ps(weighted, _mm_mul_ps(_mm_loadu_ps(rows[c] + i), keepLanes));
            _mm_storeu_ps(rows[c] + i, _mm_mul_ps(mixed, attenuation));
        }
    }
#else
    (void)channels;
    (void)given;
    (void)frames;
    (void)share;
    (void)w;
    (void)keep;
#endif
    return i;
}
} // namespace

void ReverbEffect::MixWidthAndAttenuate(float* const* channels, int32_t count, int32_t frames) noexcept
{
    const float share = 1.0f / static_cast<float>(count);
    const float w = count > 1 ? (1.0f / (static_cast<float>(count - 1) * share)) * (1.0f - width) : 0.0f;
    if (!(w > 1e-12f))
    {
        for (int32_t c = 0; c < count; ++c)
            for (int32_t i = 0; i < frames; ++i)
                channels[c][i] *= INPUT_ATTENUATION;
        return;
    }
    const float keep = 1.0f - w;
    // Frame by frame the mean over the channels, starting from 0 as a sum
    // does (0 + -0 is +0), then each channel mixed, stored as a float and
    // attenuated: the two steps of the class note in one pass, four frames
    // at a time where the processor has SSE2. A channel that shares another's
    // buffer reads it as mixed by the channels before it, as channel by
    // channel over the block.
    int32_t i = count == 2 ? MixWidthLanes<2>(channels, count, frames, share, w, keep)
                           : MixWidthLanes<0>(channels, count, frames, share, w, keep);
    for (; i < frames; ++i)
    {
        float mean = 0.0f + channels[0][i] * share;
        for (int32_t c = 1; c < count; ++c)
            mean += channels[c][i] * share;
        for (int32_t c = 0; c < count; ++c)
        {
            const float mixed = mean * w + channels[c][i] * keep;
            channels[c][i] = mixed * INPUT_ATTENUATION;
        }
    }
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

namespace
{
// Copies frames floats between a ring of RING_FRAMES and a block, from or to
// ring position `at` on, wrapping round the ring's end.
void CopyIntoRing(float* ring, int32_t at, const float* from, int32_t frames) noexcept
{
    const int32_t first = std::min(frames, ReverbEffect::RING_FRAMES - at);
    std::memcpy(ring + at, from, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(ring, from + first, static_cast<size_t>(frames - first) * sizeof(float));
}

void CopyFromRing(const float* ring, int32_t at, float* to, int32_t frames) noexcept
{
    const int32_t first = std::min(frames, ReverbEffect::RING_FRAMES - at);
    std::memcpy(to, ring + at, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(to + first, ring, static_cast<size_t>(frames - first) * sizeof(float));
}
} // namespace

void ReverbEffect::PreDelay(int32_t channel, const float* input, float* delayed, int32_t frames) noexcept
{
    // Frame by frame, each input frame goes into the ring before the frame
    // reads it. A distance below the block's length reads frames the block
    // writes itself, so the block goes in first; a longer one reads only
    // what earlier blocks wrote, and the read comes first, before the block
    // overwrites any of it (at distances near the ring's length it does).
    float* pre = predelayLine.channelData[channel];
    const int32_t writeStart = predelayLine.writePosition;
    if (PreDelayFrames() < frames)
    {
        CopyIntoRing(pre, writeStart, input, frames);
        CopyFromRing(pre, position, delayed, frames);
    }
    else
    {
        CopyFromRing(pre, position, delayed, frames);
        CopyIntoRing(pre, writeStart, input, frames);
    }
}

void ReverbEffect::RunNetwork(int32_t channel, const float* input, float* output, int32_t frames) noexcept
{
    float delayed[BLOCK_FRAMES];
    float level[BLOCK_FRAMES];
    PreDelay(channel, input, delayed, frames);

    ReverbNetworkPass pass;
    pass.input = delayed;
    pass.output = output;
    pass.level = level;
    for (int32_t j = 0; j < COMBS; ++j)
    {
        pass.combRings[j] = combLines[j].channelData[channel];
        pass.combWrites[j] = combTaps[j].writePositions[channel];
    }
    for (int32_t k = 0; k < ALLPASSES; ++k)
    {
        pass.allpassRings[k] = allpassLines[k].channelData[channel];
        pass.allpassWrites[k] = allpassTaps[k].writePositions[channel];
    }
    pass.readPosition = position;
    pass.states = combStates[channel];
    pass.feedback = combFeedback;
    pass.weight = combDamping;
    pass.allpassGain = allpassFeedback;
    pass.frames = frames;
    SendEffectKernelTable().reverbNetwork(pass);
    for (int32_t j = 0; j < COMBS; ++j)
        combTaps[j].writePositions[channel] = pass.combWrites[j];
    for (int32_t k = 0; k < ALLPASSES; ++k)
        allpassTaps[k].writePositions[channel] = pass.allpassWrites[k];

    ScanTail(channel, level, frames);
}

namespace
{
// Whether level[from .. frames) holds a NaN; sixteen at a time where the
// processor has SSE2 (a comparison of two vectors is unordered in a lane
// where either holds a NaN), then four at a time.
bool HoldsNan(const float* level, int32_t from, int32_t frames) noexcept
{
    int32_t k = from;
    bool nan = false;
#if defined(__SSE2__)
    __m128 any = _mm_setzero_ps();
    for (; k + 16 <= frames; k += 16)
    {
        const __m128 low = _mm_cmpunord_ps(_mm_loadu_ps(level + k), _mm_loadu_ps(level + k + 4));
        const __m128 high = _mm_cmpunord_ps(_mm_loadu_ps(level + k + 8), _mm_loadu_ps(level + k + 12));
        any = _mm_or_ps(any, _mm_or_ps(low, high));
    }
    for (; k + 4 <= frames; k += 4)
    {
        const __m128 v = _mm_loadu_ps(level + k);
        any = _mm_or_ps(any, _mm_cmpunord_ps(v, v));
    }
    nan = _mm_movemask_ps(any) != 0;
#endif
    for (; k < frames; ++k)
        nan |= level[k] != level[k];
    return nan;
}
} // namespace

void ReverbEffect::ScanTail(int32_t channel, const float* level, int32_t frames) noexcept
{
    DelayTail::Scan scan = tail.Begin(channel);
    float sum = 0.0f;
    int32_t i = 0;
    while (i < frames)
    {
        sum += level[i];
        const bool loud = sum > TAIL_LEVEL;
        scan.Step((position + i) & RING_MASK, loud);
        ++i;
        if (loud)
            break;
    }
    // The levels are magnitudes and their sums, so the running sum never
    // falls (a rounded sum of a larger value is no smaller) until a NaN
    // makes it NaN: without a NaN ahead, every later frame is loud, and
    // each moves the mark to its own position, which no earlier frame of
    // the block had.
    const bool nanAhead = HoldsNan(level, i, frames);
    if (i < frames && !nanAhead)
    {
        scan.mark = (position + frames - 1) & RING_MASK;
        i = frames;
    }
    for (; i < frames; ++i)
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
    MixWidthAndAttenuate(inputs, block.count, block.frames);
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

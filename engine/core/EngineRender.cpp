// One sub-block of the engine: pending requests, deferred note-offs, the
// voices, their retirement and the copy into the host's channels.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t PITCH_BEND_MESSAGE = 128;
constexpr int32_t MODULATION_MESSAGE = 129;
constexpr int32_t PROGRAM_MESSAGE = 130;
} // namespace

void Engine::DrainInjectedMidi() noexcept
{
    for (InjectedMidiMessage& entry : injectedMidi)
    {
        const int32_t message = entry.message.load(std::memory_order_acquire);
        if (message < 0)
            continue;
        if (MidiEventRecord* r = NewMidiEvent())
        {
            r->id = NewEventId();
            r->time = 0;
            r->channel = static_cast<int16_t>(entry.channel);
            r->targetProgram = static_cast<int16_t>(entry.targetProgram);
            r->sendToMidiOut = 1;
            const int32_t value = entry.value;
            if (message <= 127)
            {
                r->status = value >= 1 ? 0x90 : 0x80;
                r->data1 = static_cast<int16_t>(message);
                r->data2 = static_cast<int16_t>(value >= 1 ? value : 100);
            }
            else if (message == PITCH_BEND_MESSAGE)
            {
                r->status = 0xE0;
                r->data1 = static_cast<int16_t>((value + 8192) & 0x7F);
                r->data2 = static_cast<int16_t>(((value + 8192) >> 7) & 0x7F);
            }
            else if (message == MODULATION_MESSAGE)
            {
                r->status = 0xB0;
                r->data1 = 1;
                r->data2 = static_cast<int16_t>(value);
            }
            else if (message == PROGRAM_MESSAGE)
            {
                r->status = 0xC0;
                r->data1 = static_cast<int16_t>(value);
                r->data2 = 0;
            }
        }
        entry.message.store(-1, std::memory_order_release);
    }
}

void Engine::ReleaseSlotVoicesOnMute() noexcept
{
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        const int32_t slot = SlotOfProgram(v->programIndex);
        const Container* container = rack.GetContainer(slot);
        if (container != nullptr && container->IsUsed() && IsSlotMuted(slot))
            v->FadeOut(0, Voice::FORCED_FADE_MS, true);
    }
}

void Engine::RenderVoice(int32_t share, int32_t blockStamp, float* const* channels, int32_t channelCount,
                         Voice& voice, int32_t frames) noexcept
{
    Sample* sample = voice.sample;
    if (sample == nullptr)
    {
        voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
        voice.finished = 1;
        return;
    }
    if (voice.fade.fadeStage == VoiceFade::STAGE_FINISHED)
    {
        voice.finished = 1;
        return;
    }
    if (sample->purged)
        MarkSlot(SlotOfProgram(voice.programIndex));
    voice.renderChannels = static_cast<int16_t>(std::clamp(channelCount, 0, MAX_BUS_CHANNELS));
    voiceRenderer.Render(share, blockStamp, channels, voice, frames);
    ++voice.blocksRendered;
    if (voice.fade.fadeStage == VoiceFade::STAGE_FINISHED)
        voice.finished = 1;
}

void Engine::RenderVoices(int32_t frames) noexcept
{
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        int32_t output = v->outputIndex;
        if (output < 0)
        {
            const Container* container = rack.GetContainer(SlotOfProgram(v->programIndex));
            output = container != nullptr ? container->outputIndex : 0;
        }
        float* channels[MAX_BUS_CHANNELS] = {};
        const int32_t count = rack.GetOutputChannelBuffers(output, channels);
        if (count > 0)
            rack.MarkOutputActive(output);
        RenderVoice(0, sampleTime, channels, count, *v, frames);
    }
}

void Engine::RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t) noexcept
{
    platform::RealtimeScope realtime;
    if (outputs == nullptr || frames <= 0)
        return;
    frames = std::min(frames, MAX_BLOCK_FRAMES);
    start = std::max(start, 0);
    if (!audioThreadKnown.load(std::memory_order_acquire) && !renderingPrivately)
    {
        audioThread.AttachCurrentThread();
        audioThreadKnown.store(true, std::memory_order_release);
    }
    if (GP_Event* waiting = pendingBlockSignal.exchange(nullptr))
        waiting->Set();
    subBlockFrames = frames;
    if (IsDenormalFlushRequested())
        EnableDenormalFlush();

    float* host[HOST_OUTPUTS] = {};
    for (int32_t h = 0; h < HOST_OUTPUTS; ++h)
        host[h] = outputs[h] != nullptr ? outputs[h] + start : nullptr;
    bool written[HOST_OUTPUTS] = {};
    auto silenceUnwritten = [&]()
    {
        for (int32_t h = 0; h < HOST_OUTPUTS; ++h)
            if (host[h] != nullptr && !written[h])
                std::memset(host[h], 0, sizeof(float) * static_cast<size_t>(frames));
    };
    if (streamingMemoryMissing.load() || suspended.load() || !HasScratch())
    {
        silenceUnwritten();
        return;
    }
    offline = offlineRequested.load(std::memory_order_relaxed) ? 1 : 0;
    if (muteChanged.exchange(false))
        ReleaseSlotVoicesOnMute();
    DrainInjectedMidi();
    ThrottleVoices();
    rack.ClearActiveOutputs();

    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (!v->releasePending)
            continue;
        if (v->releaseFrame < frames)
        {
            ReleaseVoice(*v);
            v->releasePending = 0;
        }
        else
            v->releaseFrame -= frames;
    }

    RenderVoices(frames);
    CommitGroupMarks();
    AdvanceMeterRings();
    const float ms = sampleRate > 0.0f ? static_cast<float>(frames) * 1000.0f / sampleRate : 0.0f;
    for (int32_t k = 0; k < 128; ++k)
    {
        keyNoteFrames[k] += frames;
        keyNoteMs[k] += ms;
    }
    for (Voice* v = voices.first; v != nullptr;)
    {
        Voice* following = v->next;
        if (v->finished)
            FreeVoice(*v);
        v = following;
    }

    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
    {
        const Output* output = rack.GetOutput(o);
        if (output == nullptr || !output->IsUsed())
            break;
        for (int32_t k = 0; k < output->placedChannels; ++k)
        {
            const int32_t channel = output->firstChannel + k;
            const int32_t h = rack.physOutMapping[channel];
            if (h < 0 || h >= HOST_OUTPUTS || host[h] == nullptr)
                continue;
            rack.WriteChannelToHost(channel, host[h], frames, !written[h]);
            written[h] = true;
        }
    }
    silenceUnwritten();
    rack.AdvanceDelayRing(frames);
    ServeStreamingAfterBlock();
    sampleTime += frames;
}

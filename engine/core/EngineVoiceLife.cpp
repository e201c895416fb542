// The voice life cycle: activation with stream slots, the deferred note-off,
// forced endings (throttle, release of all voices) and the end of a voice.

#include "engine/core/Engine.h"

#include "engine/dsp/DspModuleBase.h"
#include "engine/render/VoiceModRouteFinder.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/base/MemoryPool.h"
#include "engine/content/Settings.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"
#include "gp/src/Common/GP_HiResClock.h"

#include <algorithm>

namespace
{
constexpr int32_t STREAM_GUARD_FRAMES = 32;

void CountDown(int32_t& counter) noexcept
{
    if (counter > 0)
        --counter;
}

void CountDown(int16_t& counter) noexcept
{
    if (counter > 0)
        --counter;
}

int32_t BytesPerFrame(int32_t format) noexcept
{
    switch (static_cast<SampleFormat>(format))
    {
    case SampleFormat::INT16:
        return 2;
    case SampleFormat::INT24:
        return 3;
    default:
        return 4;
    }
}

// The record a throttle steal scores against: kill any (highest priority
// above 0), prefer released voices, the shortest fade.
VoiceGroup MakeThrottleRecord() noexcept
{
    VoiceGroup record;
    record.maxNumVoices = 0;
    record.mode = static_cast<uint16_t>(KillMode::ANY);
    record.activeCount = 0;
    record.preferReleased = 1;
    record.msFadeTime = 0;
    record.exclusionGroup = -1;
    return record;
}
} // namespace

bool Engine::IsLiveNoteEvent(const EventRecord* event, uint32_t id) const noexcept
{
    return event != nullptr && !event->free && event->id == id;
}

// ---------------------------------------------------------------------------
// Activation.

bool Engine::AllocateStreamSlots(Voice& voice) noexcept
{
    Sample* sample = voice.sample;
    if (sample == nullptr || sample->frameCount <= 0)
        return false;
    if (sample->purged)
        return true;
    const int32_t channels = std::clamp(sample->channelCount, 1, Voice::MAX_CHANNELS);
    const int32_t total = std::min(streamSlotTotal, STREAM_SLOT_LIMIT);
    if (total <= 0)
        return false;
    auto taken = [this](int32_t slot) { return (streamSlotMap[slot >> 5] & (1u << (slot & 31))) != 0; };
    for (int32_t ch = 0; ch < channels; ++ch)
    {
        const int32_t from = nextStreamSlot < total ? nextStreamSlot : 0;
        int32_t found = -1;
        for (int32_t i = 0; i < total && found < 0; ++i)
        {
            const int32_t slot = (from + i) % total;
            if (!taken(slot))
                found = slot;
        }
        if (found < 0)
        {
            for (int32_t back = 0; back < ch; ++back)
                streamSlotMap[voice.streamSlots[back] >> 5] &= ~(1u << (voice.streamSlots[back] & 31));
            voice.streamSlotCount = 0;
            streamSlotsExhausted = true;
            return false;
        }
        streamSlotMap[found >> 5] |= 1u << (found & 31);
        nextStreamSlot = static_cast<int16_t>((from + 1) % total);
        voice.streamSlots[ch] = static_cast<int16_t>(found);
        voice.streamSlotBuffers[ch] = StreamSlotData(found);
    }
    voice.streamSlotCount = static_cast<uint8_t>(channels);
    voice.ResetStream();
    GP_HiResClock clock;
    voice.TakeLoadStamp(static_cast<double>(clock.Start()));

    const int32_t bytes = BytesPerFrame(sample->storageFormat);
    voice.streamRingFrames = streamSlotBytes / bytes;
    int32_t usable = 0;
    if (IsValidSampleFormat(sample->storageFormat))
    {
        const SampleDataArray* array = sample->DataArray(sample->storageFormat);
        if (array != nullptr && array->GetCount() > 0 && array->At(0)->block.IsAllocated())
            usable = std::max(
                static_cast<int32_t>(array->At(0)->block.GetSize()) / bytes - STREAM_GUARD_FRAMES, 0);
    }
    if (voice.streamRingFrames > 0)
    {
        int64_t phase = (static_cast<int64_t>(voice.streamRingFrames) - usable - sample->firstResidentFrame) %
                        voice.streamRingFrames;
        if (phase < 0)
            phase += voice.streamRingFrames;
        voice.streamRingPhase = static_cast<int32_t>(phase);
    }
    return true;
}

bool Engine::ActivateVoice(Voice& voice, bool streamed) noexcept
{
    // A voice past the room of the module pool does not start, as one past
    // the voice records does not: it would play without its modules. The
    // block taken here is the one its copies go into.
    uint8_t* moduleBlock = nullptr;
    if (!voice.isPreview && voice.group != nullptr && !TakeModuleBlock(*voice.group, moduleBlock))
        return false;
    // Routes kept in the record belong to the voice it held before, whose
    // module block this one may reuse.
    ForgetVoiceRoutes(voice);
    if (streamed)
    {
        if (!AllocateStreamSlots(voice))
        {
            if (moduleBlock != nullptr)
                moduleMemoryPool->Free(moduleBlock);
            return false;
        }
    }
    else
        voice.streamRingFrames = 0;

    if (!voice.isPreview)
    {
        const int32_t slot = SlotOfProgram(voice.programIndex);
        Container* container = rack.GetContainer(slot);
        Program* program = voice.program;
        if (container != nullptr)
        {
            if (container->bus.voiceCount < 1)
                container->bus.fadeDoneEvent.Reset();
            ++container->bus.voiceCount;
        }
        ++activeVoiceCount;
        if (IsValidSlot(slot))
            ++slotActiveVoices[slot];
        if (IsValidGlobalProgram(voice.programIndex))
            ++programActiveVoices[voice.programIndex];
        if (Group* group = voice.group)
        {
            if (group->voiceCount <= 0)
            {
                group->volumeStart = group->volume;
                group->panStart = group->pan;
            }
            group->AddVoice();
            // The voice's copies of the group's modules (a sounding voice is
            // what the group's refreshes reach).
            voice.sounding = 1;
            SyncVoiceModules(*group, voice, moduleBlock);
        }
        if (program != nullptr)
        {
            if (voice.voiceGroupIndex >= 0 && voice.voiceGroupIndex < PROGRAM_VOICE_GROUPS)
                ++program->voiceGroups[voice.voiceGroupIndex].activeCount;
            ++program->voiceCount;
            voice.inProgramBus = 0;
            if (voice.outputIndex < 0 && container != nullptr && container->UsesProgramBus(*program))
            {
                ++program->bus.voiceCount;
                program->bus.written = 1;
                voice.inProgramBus = 1;
            }
        }
    }
    if (voices.first == &voice && voice.next == nullptr)
        fadeDoneEvent.Reset();
    SamplePool::AddPlayingVoice(voice.sample);
    voice.fade.fadeStage = VoiceFade::STAGE_NONE;
    voice.sounding = 1;
    voice.keyHeld = 1;
    voice.sourceEnded = 0;
    // Last: the streaming worker may claim the voice from here on and sees
    // all that its activation wrote.
    if (streamed)
        OpenVoiceToStreamWorker(voice);
    return true;
}

// ---------------------------------------------------------------------------
// The note-off at its frame.

void Engine::ReleaseVoice(Voice& voice) noexcept
{
    const int32_t frame = std::max(voice.releaseFrame - voice.startDelay, 0);
    if (Group* group = voice.group)
    {
        bool releaseModulation = false;
        for (ExtModEntry& route : group->extModEntries)
        {
            if (static_cast<ModSource>(route.source) != ModSource::RELEASE_VELOCITY)
                continue;
            const int32_t velocity = std::clamp<int32_t>(voice.releaseVelocity, 0, 127);
            route.value = route.curve != nullptr ? route.curve[velocity]
                                                 : static_cast<float>(voice.releaseVelocity) / 127.0f;
            releaseModulation = true;
        }
        if (releaseModulation)
            ProcessGroupModulation(*group, true, &voice);
    }
    voice.OnKeyRelease();

    // Every modulator takes the release; a volume envelope among them ends
    // the voice itself, else the loops decide.
    for (int32_t m = 0; m < voice.modulatorCount; ++m)
        if (voice.OwnsModule(voice.modulators[m]))
            voice.modulators[m]->Release(frame);
    if (FindVolumeEnvelope(voice) != nullptr)
        return;
    if (voice.loops != nullptr)
        for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        {
            const ZoneLoop& loop = voice.loops[i];
            if (loop.mode == static_cast<uint8_t>(LoopMode::ONESHOT))
                return; // plays on
            const bool endless = loop.mode > 2 &&
                                 loop.mode != static_cast<uint8_t>(LoopMode::UNTIL_RELEASE) &&
                                 loop.loopCount == 0;
            if (endless)
                break;
        }
    voice.FadeOut(frame, Voice::FORCED_FADE_MS, true);
}

// ---------------------------------------------------------------------------
// Forced endings.

void Engine::ThrottleVoices() noexcept
{
    if (offline)
        return;
    const float load = static_cast<float>(GetCpuLoadPercent());
    smoothedLoad += (load - smoothedLoad) * 0.5f;
    if (!(smoothedLoad > static_cast<float>(Settings::Values().cpuThrottleThreshold)))
        return;
    static const VoiceGroup throttleRecord = MakeThrottleRecord();
    StealVoice(nullptr, throttleRecord, false, true);
    smoothedLoad = static_cast<float>(GetCpuLoadPercent()) * 0.95f;
}

namespace
{
// Fades the listed voices pick(voice) chooses over the forced-fade time; with
// skipFading, voices already fading out or finished keep their own fade.
template <typename Pick>
void FadeVoicesWhere(RecordList<Voice>& voices, bool skipFading, Pick pick) noexcept
{
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (!pick(*v))
            continue;
        if (skipFading && (v->fade.fadeStage == VoiceFade::STAGE_FADING_OUT ||
                           v->fade.fadeStage == VoiceFade::STAGE_FINISHED))
            continue;
        v->FadeOut(0, Voice::FORCED_FADE_MS, true);
    }
}
} // namespace

void Engine::FadeAllVoices(bool skipFading) noexcept
{
    FadeVoicesWhere(voices, skipFading, [](const Voice&) { return true; });
}

void Engine::FadeChannelVoices(uint64_t channels) noexcept
{
    FadeVoicesWhere(voices, true,
                    [channels](const Voice& v)
                    { return v.channel >= 0 && v.channel < ENGINE_CHANNELS && ((channels >> v.channel) & 1u) != 0; });
}

void Engine::ReleaseVoicesForThrottle() noexcept
{
    platform::RealtimeScope realtime;
    if (offlineRequested.load(std::memory_order_relaxed) || Settings::Values().cpuThrottleThreshold < 90)
        return;
    // The host interface calls this outside the block's engine lock, while an
    // editor may rebuild the voice pool: the voice list is walked under the
    // lock, which the block is about to take anyway.
    GP_Lock lock(engineLock);
    if (offline)
        return;
    FadeAllVoices(true);
}

void Engine::ReleaseAllVoices() noexcept
{
    FadeAllVoices(true);
}

// ---------------------------------------------------------------------------
// The end of a voice.

void Engine::FreeNoteEventRecord(EventRecord& event) noexcept
{
    // A release still pointing here must not meet a later owner of the record.
    ReleaseRecord* release = event.releaseRecord;
    if (release != nullptr && !release->free && release->noteEvent == &event)
        release->noteEvent = nullptr;
    ReleaseRecord* queued = event.queuedRelease;
    if (queued != nullptr && !queued->free && queued->noteEvent == &event)
        queued->noteEvent = nullptr;
    noteEvents.Release(&event);
}

void Engine::FreeNoteEventIfDone(EventRecord& event, bool force) noexcept
{
    if (event.free || event.holdCount >= 1 || event.voiceCount >= 1)
        return;
    const bool freeIt = force ? (event.flags & EVENT_ENDING) != 0 : (event.flags & EVENT_HELD) == 0;
    if (freeIt)
        FreeNoteEventRecord(event);
}

void Engine::FreeVoice(Voice& v) noexcept
{
    if (v.free)
        return;
    if (!ClaimStreamedVoiceForRelease(v))
    {
        refillRequested.store(true, std::memory_order_relaxed);
        return;
    }
    const int32_t slot = SlotOfProgram(v.programIndex);
    Program* program = v.program;
    if (!v.isPreview && v.programIndex >= 0)
    {
        CountDown(activeVoiceCount);
        if (IsValidSlot(slot))
            CountDown(slotActiveVoices[slot]);
        if (IsValidGlobalProgram(v.programIndex))
            CountDown(programActiveVoices[v.programIndex]);
        if (v.group != nullptr && v.group->voiceCount > 0)
            v.group->RemoveVoice();
        if (Container* container = rack.GetContainer(slot))
        {
            CountDown(container->bus.voiceCount);
            if (container->bus.voiceCount <= 0)
                container->bus.fadeDoneEvent.Set();
        }
        if (v.inProgramBus && program != nullptr)
            CountDown(program->bus.voiceCount);
    }

    // The note event counts the voice down whether or not the note is still
    // held: a one-shot that ends while its key is down would otherwise keep
    // the record forever.
    if (IsLiveNoteEvent(v.event, v.eventId))
    {
        EventRecord& event = *v.event;
        CountDown(event.voiceCount);
        FreeNoteEventIfDone(event, (event.flags & EVENT_ENDING) != 0);
    }
    v.event = nullptr;

    ReleaseVoiceModules(v);

    if (v.sample != nullptr && !v.sample->purged)
        for (int32_t ch = 0; ch < v.streamSlotCount; ++ch)
        {
            const int32_t s = v.streamSlots[ch];
            if (s < 0 || s >= STREAM_SLOT_LIMIT)
                continue;
            streamSlotMap[s >> 5] &= ~(1u << (s & 31));
            nextStreamSlot = static_cast<int16_t>(s);
        }
    v.streamSlotCount = 0;

    v.fade.fadeStage = VoiceFade::STAGE_NONE;
    v.sounding = 0;
    v.loopTuningActive = 0;
    v.keyHeld = 1;
    if (v.sample != nullptr)
        SamplePool::RemovePlayingVoice(v.sample);

    if (!v.isPreview && program != nullptr)
    {
        if (v.voiceGroupIndex >= 0 && v.voiceGroupIndex < PROGRAM_VOICE_GROUPS)
            CountDown(program->voiceGroups[v.voiceGroupIndex].activeCount);
        CountDown(program->voiceCount);
    }
    if (v.isPreview)
        previewState.store(PREVIEW_LOADED, std::memory_order_release); // the file stays loaded
    voices.Release(&v);
    if (voices.first == nullptr)
    {
        fadeDoneEvent.Set();
        streamSlotsExhausted = false;
    }
}

// The suspend protocol of the engine and of its slots, the private render
// thread that renders a fade no host block will render, and the removal of
// pending events.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/dsp/ProcessingModule.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace
{
// Sub-blocks the private render gives the fades at most: a 10 ms fade needs
// one or two at any rate the engine runs at. Voices still listed after them
// (a render that cannot run, a voice the streaming worker holds) are retired
// directly.
constexpr int32_t PRIVATE_BLOCK_LIMIT = 64;
constexpr int32_t PRIVATE_SCRATCH_FRAMES = 1084;

// The slot of a program index; indexes below 0 belong to no slot.
int32_t SlotOfRecord(int32_t programIndex) noexcept
{
    return programIndex >= 0 ? SlotOfProgram(programIndex) : -1;
}
} // namespace

int32_t SuspendRenderJob::Run()
{
    engine.RunRenderJob(slot);
    return 0;
}

void Engine::RecordAudioThread() noexcept
{
    const std::thread::id self = std::this_thread::get_id();
    if (audioThread.load(std::memory_order_relaxed) != self)
        audioThread.store(self, std::memory_order_release);
}

bool Engine::IsAudioThread() const noexcept
{
    return audioThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool Engine::FadeVoicesForSuspend(int32_t slot) noexcept
{
    bool any = false;
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (slot >= 0 && SlotOfRecord(v->programIndex) != slot)
            continue;
        v->FadeOut(0, Voice::FORCED_FADE_MS, true);
        any = true;
    }
    return any;
}

void Engine::AwaitFade(GP_Event& done, int32_t slot, bool onAudioThread)
{
    // Each wait watches the host's block count on its own: a window of
    // 250 ms without a block means the host does not process (any more).
    uint32_t seen = hostBlockCount.load(std::memory_order_acquire);
    for (bool first = true;; first = false)
    {
        if (done.WaitTimeout(first ? 0 : HOST_BLOCK_WAIT_MS))
            return;
        // Inside a block no other block can come, nor while the host waits
        // for this engine's jobs; an engine that cannot render (no streaming
        // memory, no scratch) plays no fade in the host's blocks either.
        if (onAudioThread || hostWaitsForJobs.load(std::memory_order_acquire) || streamingMemoryMissing.load() ||
            !HasScratch())
            break;
        const uint32_t now = hostBlockCount.load(std::memory_order_acquire);
        if (!first && now == seen)
            break;
        seen = now;
    }
    RenderFadePrivately(slot);
}

void Engine::RenderFadePrivately(int32_t slot)
{
    // The engine lock keeps host blocks out while the private thread renders
    // without it; on the audio thread the lock is already held for the block.
    GP_Lock lock(engineLock);
    privateRenderActive.store(true, std::memory_order_release);
    suspendJob.slot = slot;
    bool started = false;
    {
        // Starting a thread allocates; a suspend made inside a block has left
        // the steady audio path.
        platform::RealtimeExemption exemption;
        started = suspendJob.StartThread(0);
    }
    if (started)
        suspendJob.JoinThread();
    else
        RunRenderJob(slot);
    privateRenderActive.store(false, std::memory_order_release);
}

void Engine::RenderSlotFade(int32_t slot, float* scratch, int32_t frames, int32_t clock) noexcept
{
    if (IsDenormalFlushRequested())
        EnableDenormalFlush();
    subBlockFrames = frames; // what the voices' sends are written up to
    // Every channel of a voice plays into the one scratch buffer: the fade
    // is heard by no one.
    std::fill(scratch, scratch + frames, 0.0f);
    float* channels[MAX_BUS_CHANNELS];
    std::fill(std::begin(channels), std::end(channels), scratch);
    voiceRenderer.BeginSubBlock(rack.editedProgram);
    int32_t position = 0;
    for (Voice* v = voices.first; v != nullptr; v = v->next, ++position)
    {
        if (v->finished || SlotOfRecord(v->programIndex) != slot)
            continue;
        float* targets[MAX_BUS_CHANNELS] = {};
        int32_t programOutputs = -1;
        const int32_t count = VoiceChannels(*v, 0, targets, programOutputs);
        RenderVoice(0, clock, channels, count, *v, frames, position, programOutputs);
        if (VolumeEnvelopeEnded(*v))
            v->fade.fadeStage = VoiceFade::STAGE_FINISHED;
        if (v->fade.fadeStage == VoiceFade::STAGE_FINISHED)
            v->finished = 1;
    }
    voiceRenderer.CommitReadouts();
    CommitGroupMarks();
    for (Voice* v = voices.first; v != nullptr;)
    {
        Voice* following = v->next;
        if (v->finished && SlotOfRecord(v->programIndex) == slot)
            FreeVoice(*v);
        v = following;
    }
    ServeStreamingAfterBlock();
}

void Engine::RunRenderJob(int32_t slot) noexcept
{
    platform::RealtimeScope realtime;
    alignas(16) float scratch[PRIVATE_SCRATCH_FRAMES];
    float* table[HOST_OUTPUTS];
    std::fill(std::begin(table), std::end(table), static_cast<float*>(scratch));
    const Container* container = slot >= 0 ? rack.GetContainer(slot) : nullptr;
    if (slot >= 0 && container == nullptr)
        return;
    auto sounding = [&]()
    { return container != nullptr ? container->bus.voiceCount > 0 : voices.first != nullptr; };
    const bool renders = !streamingMemoryMissing.load() && HasScratch();
    int32_t clock = sampleTime; // a slot's voices keep their own time; the engine's stands still
    for (int32_t block = 0; renders && block < PRIVATE_BLOCK_LIMIT && sounding(); ++block)
    {
        if (container != nullptr)
            RenderSlotFade(slot, scratch, MAX_BLOCK_FRAMES, clock);
        else
            RenderSubBlock(table, MAX_BLOCK_FRAMES, true);
        clock += MAX_BLOCK_FRAMES;
    }
    for (Voice* v = voices.first; v != nullptr;)
    {
        Voice* following = v->next;
        if (slot < 0 || SlotOfRecord(v->programIndex) == slot)
            FreeVoice(*v);
        v = following;
    }
}

// ---------------------------------------------------------------------------
// The engine.

void Engine::Suspend(bool waitForHostBlock)
{
    // The destructor's suspend is never made inside a block, whichever
    // thread rendered last.
    const bool onAudioThread = !waitForHostBlock && IsAudioThread();
    bool nested = false;
    bool anyVoice = false;
    {
        GP_Lock lock(engineLock);
        nested = suspendCount.fetch_add(1) > 0;
        if (!nested)
        {
            suspendEstablishedEvent.Reset();
            anyVoice = FadeVoicesForSuspend(-1);
            RemoveSlotEvents(-1);
        }
    }
    if (nested)
    {
        // Inside a block the first suspend may be waiting for this very
        // thread's blocks: there a nested suspend only counts.
        if (!onAudioThread)
            suspendEstablishedEvent.Wait();
        return;
    }
    if (anyVoice)
        AwaitFade(fadeDoneEvent, -1, onAudioThread);
    {
        GP_Lock lock(engineLock);
        if (suspendCount.load() > 0) // an unmatched resume may have ended it already
            suspended.store(true);
    }
    ResetSlotEffects(-1);
    suspendEstablishedEvent.Set();
}

void Engine::Resume()
{
    GP_Lock lock(engineLock);
    const int32_t count = suspendCount.load();
    if (count <= 0)
        return;
    suspendCount.store(count - 1);
    if (count == 1)
        suspended.store(false);
}

// ---------------------------------------------------------------------------
// One slot.

void Engine::SuspendSlot(int32_t slot)
{
    Container* container = IsValidSlot(slot) ? rack.GetContainer(slot) : nullptr;
    if (container == nullptr)
        return;
    const bool onAudioThread = IsAudioThread();
    GP_Event& established = slotSuspendEstablished[slot];
    bool nested = false;
    bool anyVoice = false;
    {
        GP_Lock lock(engineLock);
        nested = container->bus.suspendCount++ > 0;
        if (!nested)
        {
            established.Reset();
            anyVoice = FadeVoicesForSuspend(slot);
            RemoveSlotEvents(slot);
        }
    }
    if (nested)
    {
        // As for the engine: the first suspend may wait for this very
        // thread's blocks, so inside a block a nested suspend only counts.
        if (!onAudioThread)
            established.Wait();
        return;
    }
    if (anyVoice)
        AwaitFade(container->bus.fadeDoneEvent, slot, onAudioThread);
    {
        GP_Lock lock(engineLock);
        container->bus.idle = 1;
    }
    ResetSlotEffects(slot);
    established.Set();
}

void Engine::ResumeSlot(int32_t slot)
{
    Container* container = IsValidSlot(slot) ? rack.GetContainer(slot) : nullptr;
    if (container == nullptr)
        return;
    GP_Lock lock(engineLock);
    if (container->bus.suspendCount > 0)
        --container->bus.suspendCount;
}

// ---------------------------------------------------------------------------
// Effects and events.

void Engine::ResetProgramEffects(Program& program) noexcept
{
    // Under the engine lock: a rebuild makes modules visible and invisible
    // only while holding it.
    GP_Lock lock(engineLock);
    for (ModuleSlot& slot : program.insertSlots)
        if (slot.IsValid())
            static_cast<ProcessingModule*>(slot.object)->Update();
    for (ModuleSlot& slot : program.sendSlots)
    {
        if (!slot.IsValid())
            continue;
        auto* send = static_cast<ProcessingModule*>(slot.object);
        send->Update();
        send->ClearChannelBuffers();
        send->SetActive(false);
    }
}

void Engine::ResetSlotEffects(int32_t slot) noexcept
{
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
    {
        if (slot >= 0 && s != slot)
            continue;
        Container* container = rack.GetContainer(s);
        if (container == nullptr)
            continue;
        for (int16_t number : container->GetProgramNumbers())
            if (Program* program = container->GetProgram(number))
                ResetProgramEffects(*program);
    }
}

namespace
{
// Frees the records of a list that drop(record) picks.
template <typename Record, typename Drop>
void ReleaseRecordsWhere(RecordList<Record>& list, Drop drop) noexcept
{
    for (Record* r = list.first; r != nullptr;)
    {
        Record* following = r->next;
        if (drop(*r))
            list.Release(r);
        r = following;
    }
}
} // namespace

void Engine::RemoveSlotEvents(int32_t slot) noexcept
{
    if (slot < 0)
    {
        resumeRecords.ReleaseAll();
        noteEvents.ReleaseAll();
        releaseRecords.ReleaseAll();
        controllerRecords.ReleaseAll();
        uiControlRecords.ReleaseAll();
        midiEvents.ReleaseAll();
        return;
    }
    auto inSlot = [slot](const auto& r) { return SlotOfRecord(r.programIndex) == slot; };
    ReleaseRecordsWhere(releaseRecords, [&](const ReleaseRecord& r)
                        { return r.noteEvent != nullptr && inSlot(*r.noteEvent); });
    ReleaseRecordsWhere(noteEvents, inSlot);
    ReleaseRecordsWhere(controllerRecords, inSlot);
    ReleaseRecordsWhere(uiControlRecords, inSlot);
    ReleaseRecordsWhere(resumeRecords, inSlot);
}

void Engine::ReleaseChannels(uint64_t channels) noexcept
{
    auto asked = [channels](int32_t channel)
    { return channel >= 0 && channel < ENGINE_CHANNELS && ((channels >> channel) & 1u) != 0; };
    auto onAskedChannel = [&](const EventHeader& r) { return asked(r.channel); };

    FadeChannelVoices(channels);

    // The keys the channels' notes showed; a key another channel still holds
    // stays shown.
    uint64_t keys[2] = {};
    for (const EventRecord* e = noteEvents.first; e != nullptr; e = e->next)
        if (e->note >= 0 && e->note <= 127 && asked(e->channel))
            keys[e->note >> 6] |= uint64_t{1} << (e->note & 63);
    for (const EventRecord* e = noteEvents.first; e != nullptr; e = e->next)
        if (e->note >= 0 && e->note <= 127 && !asked(e->channel) && (e->flags & EVENT_HELD) != 0)
            keys[e->note >> 6] &= ~(uint64_t{1} << (e->note & 63));
    for (int32_t key = 0; key < 128; ++key)
        if (((keys[key >> 6] >> (key & 63)) & 1u) != 0)
            noteOnDisplay[key] = releaseDisplay[key] = KeyDisplayEntry{};

    // A release goes with its note; one without a note goes by its own
    // channel. A waiting script run goes with the record it works on.
    ReleaseRecordsWhere(releaseRecords,
                        [&](const ReleaseRecord& r)
                        { return r.noteEvent != nullptr ? asked(r.noteEvent->channel) : asked(r.channel); });
    ReleaseRecordsWhere(resumeRecords,
                        [&](const ResumeRecord& r) { return r.event != nullptr && asked(r.event->channel); });
    for (EventRecord* e = noteEvents.first; e != nullptr;)
    {
        EventRecord* following = e->next;
        if (asked(e->channel))
            FreeNoteEventRecord(*e); // no release left behind points at it
        e = following;
    }
    ReleaseRecordsWhere(controllerRecords, onAskedChannel);
    ReleaseRecordsWhere(uiControlRecords, onAskedChannel);
    ReleaseRecordsWhere(midiEvents, onAskedChannel);
}

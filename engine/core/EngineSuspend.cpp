// The engine-wide suspend and the removal of pending events.

#include "engine/core/Engine.h"

#include "engine/model/Program.h"

namespace
{
constexpr int32_t HOST_BLOCK_WAIT_MS = 250;
// Blocks the private render gives the fades at most; a 10 ms fade needs one
// or two at any rate the engine runs at.
constexpr int32_t PRIVATE_BLOCK_LIMIT = 4096;
constexpr int32_t PRIVATE_SCRATCH_FRAMES = 1084;

// The slot of a program index; indexes below 0 belong to no slot.
int32_t SlotOfRecord(int32_t programIndex) noexcept
{
    return programIndex >= 0 ? SlotOfProgram(programIndex) : -1;
}
} // namespace

void Engine::Suspend(bool waitForHostBlock)
{
    bool anyVoice = false;
    {
        GP_Lock lock(engineLock);
        if (suspendCount.load() > 0)
        {
            suspendCount.fetch_add(1);
            return;
        }
        suspendCount.fetch_add(1);
        anyVoice = voices.first != nullptr;
        FadeAllVoices(false);
        RemoveSlotEvents(-1);
    }
    bool renderHere = false;
    if (anyVoice)
    {
        if (waitForHostBlock)
        {
            blockSeenEvent.Reset();
            pendingBlockSignal.store(&blockSeenEvent);
            const bool seen = blockSeenEvent.WaitTimeout(HOST_BLOCK_WAIT_MS);
            pendingBlockSignal.store(nullptr);
            renderHere = !seen;
        }
        else
        {
            GP_ThreadHandle caller;
            caller.AttachCurrentThread();
            renderHere = audioThreadKnown.load() && caller.Equals(audioThread);
        }
    }
    if (renderHere)
        RenderPrivately(); // the fades are rendered when it returns
    else
        fadeDoneEvent.Wait();
    GP_Lock lock(engineLock);
    suspended.store(true);
}

void Engine::Resume()
{
    GP_Lock lock(engineLock);
    if (suspendCount.load() > 0 && suspendCount.fetch_sub(1) == 1)
        suspended.store(false);
}

void Engine::RenderPrivately() noexcept
{
    // Renders whole sub-blocks into scratch on the calling thread until the
    // fades are done; the host's buffers are not touched.
    float scratch[PRIVATE_SCRATCH_FRAMES];
    float* table[HOST_OUTPUTS];
    for (float*& entry : table)
        entry = scratch;
    renderingPrivately = true;
    for (int32_t block = 0; block < PRIVATE_BLOCK_LIMIT && voices.first != nullptr; ++block)
        RenderBlock(table, 0, MAX_BLOCK_FRAMES, 1);
    renderingPrivately = false;
}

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
    for (ReleaseRecord* r = releaseRecords.first; r != nullptr;)
    {
        ReleaseRecord* following = r->next;
        if (r->noteEvent != nullptr && SlotOfRecord(r->noteEvent->programIndex) == slot)
            releaseRecords.Release(r);
        r = following;
    }
    for (EventRecord* r = noteEvents.first; r != nullptr;)
    {
        EventRecord* following = r->next;
        if (SlotOfRecord(r->programIndex) == slot)
            noteEvents.Release(r);
        r = following;
    }
    for (ControllerRecord* r = controllerRecords.first; r != nullptr;)
    {
        ControllerRecord* following = r->next;
        if (SlotOfRecord(r->programIndex) == slot)
            controllerRecords.Release(r);
        r = following;
    }
    for (UiControlRecord* r = uiControlRecords.first; r != nullptr;)
    {
        UiControlRecord* following = r->next;
        if (SlotOfRecord(r->programIndex) == slot)
            uiControlRecords.Release(r);
        r = following;
    }
    for (ResumeRecord* r = resumeRecords.first; r != nullptr;)
    {
        ResumeRecord* following = r->next;
        if (SlotOfRecord(r->programIndex) == slot)
            resumeRecords.Release(r);
        r = following;
    }
}

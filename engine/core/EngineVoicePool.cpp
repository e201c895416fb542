// The voice pool: the voice count rule and the pool rebuild.

#include "engine/core/Engine.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"

#include <algorithm>

void Engine::UpdateVoiceCount()
{
    int64_t sum = 0;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Container* container = rack.GetContainer(slot);
        if (container == nullptr)
            continue;
        switch (static_cast<SlotState>(container->state))
        {
        case SlotState::SINGLE:
            if (const Program* program = container->GetListeningProgram())
                sum += std::max(program->voiceGroups[0].maxNumVoices, 0);
            break;
        case SlotState::BANK:
            sum += std::max(container->polyphony.maxNumVoices, 0);
            break;
        default:
            break;
        }
    }
    // Polyphony limits come from patches: the pool never grows past what a
    // pool chunk can address.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(sum, 16) + 16, MAX_VOICES));
    if (n == voiceCount)
        return;
    // The worker's idle lock before the engine lock, in the order every
    // change of what the worker walks takes them (AllocateStreamingMemory).
    StreamingWorker::HoldIdle idle;
    GP_Lock lock(engineLock);
    voiceCount = n;
    AllocateVoices();
}

void Engine::SetVoiceLimit(int32_t limit)
{
    {
        GP_Lock lock(engineLock);
        rack.KeepVoiceLimit(limit);
    }
    ReallocateModuleMemory();
}

void Engine::AllocateVoices()
{
    // The streaming worker walks the pool's records.
    StreamingWorker::HoldIdle idle;
    EngineBase::AllocateVoices();
    const int32_t n = voiceCount;
    if (n < voices.capacity)
    {
        // Voices living in records beyond the new count end now; their
        // records (and a chunk holding any that cannot end yet) are released
        // only after that.
        for (Voice* v = voices.first; v != nullptr;)
        {
            Voice* following = v->next;
            if (v->index >= n)
                FreeVoice(*v);
            v = following;
        }
    }
    voices.Resize(n);
    ReallocateModuleMemory();
}

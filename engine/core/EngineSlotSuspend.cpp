// The slot suspend.
//
// Placeholder for the suspend protocol's slot suspend, which fades the
// slot's voices in 10 ms, waits until the render has played the fade and
// resets the slot's effects. Here the first suspend of a slot removes its
// pending events and retires its voices at once, under the engine lock, so
// that no block renders the slot while its structure changes.

#include "engine/core/Engine.h"

#include "engine/model/Container.h"

void Engine::SuspendSlot(int32_t slot)
{
    Container* container = rack.GetContainer(slot);
    if (container == nullptr)
        return;
    GP_Lock lock(engineLock);
    if (container->bus.suspendCount++ > 0)
        return;
    RemoveSlotEvents(slot);
    for (Voice* v = voices.first; v != nullptr;)
    {
        Voice* following = v->next;
        if (!v->isPreview && v->programIndex >= 0 && SlotOfProgram(v->programIndex) == slot)
            FreeVoice(*v);
        v = following;
    }
}

void Engine::ResumeSlot(int32_t slot)
{
    Container* container = rack.GetContainer(slot);
    if (container == nullptr)
        return;
    GP_Lock lock(engineLock);
    if (container->bus.suspendCount > 0)
        --container->bus.suspendCount;
}

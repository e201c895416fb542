// The engine as the script language's engine: the lists of groups and
// slots that the callbacks' %GROUPS_AFFECTED and %SLOTS_AFFECTED show.

#include "engine/core/Engine.h"

#include "engine/model/Group.h"
#include "engine/model/KeyZoneIndex.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"

#include <algorithm>

namespace
{
// Appends value unless the list holds it already or is full.
void AppendOnce(int16_t value, int16_t& count, int16_t* buffer, int32_t capacity) noexcept
{
    if (std::find(buffer, buffer + count, value) == buffer + count && count < capacity)
        buffer[count++] = value;
}
} // namespace

void Engine::FillNoteCallbackEvent(int32_t programIndex, int32_t channel, int32_t note, int32_t velocity,
                                   int16_t& count, int16_t* buffer, int32_t capacity) noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    if (program == nullptr || program->GetKeyZoneIndex().IsEmpty())
        return;
    count = 0;
    if (buffer == nullptr || capacity <= 0)
        return;
    const KeyZoneIndex& index = program->GetKeyZoneIndex();
    const int32_t key = note < 0 ? index.LowestKey() : note;
    const int32_t head = index.Head(key);
    if (head < 0)
        return;
    const int32_t slot = programIndex / 128;
    const int32_t* entries = index.Data();
    for (int32_t i = head; i < index.Length() && entries[i] >= 0; ++i)
    {
        const Zone* zone = program->GetZone(entries[i]);
        if (zone == nullptr)
            continue;
        if (velocity >= 0 && (velocity < zone->lowVelocity || velocity > zone->highVelocity))
            continue;
        const Group* group = program->GetGroup(zone->groupIdx);
        if (group == nullptr || !GroupListens(*group, slot, channel))
            continue;
        AppendOnce(static_cast<int16_t>(zone->groupIdx), count, buffer, capacity);
    }
}

void Engine::FillMidiCallbackEvent(int32_t channel, int16_t& count, int16_t* buffer,
                                   int32_t capacity) noexcept
{
    count = 0;
    if (buffer == nullptr)
        return;
    for (int32_t slot = 0; slot < SLOT_COUNT && count < capacity; ++slot)
    {
        const Program* program = ListeningProgram(slot);
        if (program != nullptr && ProgramListensOn(slot, *program, channel, rack.GetSlotMidiChannel(slot)))
            buffer[count++] = static_cast<int16_t>(slot);
    }
}

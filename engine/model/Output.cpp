/*
 * Returns one output to its unused state, settings and render fields alike, without taking
 * effectRebuildLock, so no slot rebuild may run meanwhile.
 */
#include "engine/model/Output.h"

void Output::Reset()
{
    channelCount = 0;
    auxIdx = -1;
    name = String();
    volume = 1.0f;
    for (auto& record : effects)
    {
        record.SetDefaults();
    }
    version = VERSION;
    for (auto& slot : effectSlots)
        slot.Clear();
    gainTarget = 1.0f;
    gainCurrent = 1.0f;
    latency = 0;
    for (auto& flag : activity)
        flag = 0;
    firstChannel = 0;
    placedChannels = 0;
}

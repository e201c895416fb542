/*
 * Creates, sizes and resets the buses and render state of an instrument slot.
 */
#include "engine/model/SlotBus.h"

SlotBus::SlotBus()
{
    // The event starts set because a new slot has no fading voice.
    if (fadeDoneEvent.Create(true))
        fadeDoneEvent.Set();
}

bool SlotBus::Allocate(int32_t channels, bool twoShares)
{
    if (channels < 0 || channels > MAX_BUS_CHANNELS)
        return false;
    if (!shares[0].Allocate(channels))
        return false;
    if (!shares[1].Allocate(twoShares ? channels : 0))
        return false;
    written = 0;
    deferredMerge = 0;
    return true;
}

void SlotBus::Free() noexcept
{
    shares[0].Free();
    shares[1].Free();
    written = 0;
    deferredMerge = 0;
}

void SlotBus::ResetState() noexcept
{
    // voiceCount, suspendCount and the fade event are left as they are: a reset does not end a
    // suspension.
    written = 0;
    deferredMerge = 0;
    idle = 1;
    programSendsRouted = 0;
    volumeRampRestart = 1;
    appliedVolume = 1.0f;
    for (auto& meter : meters)
        meter = PeakMeter{};
    for (auto& level : levels)
        level = 0.0f;
}

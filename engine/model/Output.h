#pragma once

// One of the rack's 64 output records: a set of channels of the rack's
// output buffers with its own insert-effect chain, gain and latency, copied
// into host channels through the rack's latency delay ring.
//
// The settings part (channel count, aux index, name, volume, the four effect
// records held in place, version) is what patch files and output
// configurations store; the render part (gain, latency, activity flags,
// channel placement) belongs to the audio thread. Outputs are
// packed: the first output with fewer than one channel ends the list in use.

#include "engine/content/String.h"
#include "engine/dsp/ModuleSlot.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/model/ModelConstants.h"

#include <cstdint>
#include <mutex>

class Output
{
public:
    static constexpr uint16_t VERSION = 0x60;
    Output() = default;

    // The record of an unused output: no channels, aux index -1, no name,
    // volume 1.0, gain 1.0, effect records at their defaults, no latency.
    // The live modules must be gone (the rack releases them first).
    void Reset();

    // The id by which groups (routing 64 + id) and aux sends find the output.
    int32_t GetOutputId() const noexcept { return auxIdx; }
    bool IsUsed() const noexcept { return channelCount >= 1; }

    // Settings.
    int16_t channelCount = 0; // < 1: unused, ends the list
    int16_t auxIdx = -1;      // output id: aux send k plays into the first output whose id is k
    String name;
    float volume = 1.0f;
    EffectSlotParams effects[OUTPUT_INSERT_SLOTS];
    uint16_t version = VERSION;

    // Render state.
    ModuleSlot effectSlots[OUTPUT_INSERT_SLOTS];
    // Held by a rebuild of the effect slots for its whole run; never the
    // engine lock.
    std::mutex effectRebuildLock;
    float gainTarget = 1.0f;
    float gainCurrent = 1.0f;
    int32_t latency = 0;      // frames: sum over the insert chain
    uint8_t activity[3] = {}; // written this block, to clear next block, effects still sounding
    int32_t firstChannel = 0;   // first channel in the rack's output buffers
    int32_t placedChannels = 0; // channels that found room in the buffers
};

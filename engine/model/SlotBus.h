#pragma once

// The audio-thread side of an instrument slot: its two slot buses (one per
// render share) into which its programs and voices mix, the per-block flags
// of its render, its slot suspend counter and fade event, and the 16 peak
// meters with their displayed levels (one per output channel).
//
// The container owns one; the control thread sizes the buses
// (Container::SetOutput) while the slot is suspended.

#include "engine/base/PeakMeter.h"
#include "engine/model/ChannelBus.h"
#include "engine/model/ModelConstants.h"
#include "gp/src/Common/GP_Event.h"

#include <cstdint>

class SlotBus
{
public:
    // The fade event is created manual-reset and set (nothing is fading).
    SlotBus();
    SlotBus(const SlotBus&) = delete;
    SlotBus& operator=(const SlotBus&) = delete;

    bool Allocate(int32_t channels, bool twoShares);
    void Free() noexcept;
    // Back to a fresh slot's render state (buses kept).
    void ResetState() noexcept;

    ChannelBus shares[2];
    uint8_t written = 0;           // a stage wrote the slot bus in this sub-block
    int32_t deferredMerge = 0;     // share-1 frames still to add into share 0 (Container::DeferShareMerge)
    uint8_t idle = 1;              // nothing rendered into the slot lately
    int32_t voiceCount = 0;
    GP_Event fadeDoneEvent;        // set while none of the slot's voices is fading
    int32_t suspendCount = 0;
    uint8_t programSendsRouted = 0;
    uint8_t volumeRampRestart = 1; // the next slot volume starts at its target
    float appliedVolume = 1.0f;    // slot volume reached at the end of the last sub-block
    PeakMeter meters[MAX_BUS_CHANNELS];
    float levels[MAX_BUS_CHANNELS] = {};
};

#pragma once

// What the sequencer asks of the engine host: its processing rate, the host's
// MIDI events of the current block and a way to send MIDI back to the host.
// The engine host belongs to the audio base, which depends on this module, so
// the sequencer sees it only through this interface; the audio base
// implements it.

#include "seq/src/SeqMessage.h"

#include <cstdint>

class SeqHost
{
public:
    virtual ~SeqHost() = default;

    // The rate the processor runs at, in Hz. Any thread.
    virtual uint32_t GetProcessingRate() const noexcept = 0;

    // The host's events of the current block, in order of sample offset.
    // When the next one lies at sampleIndex it is copied into message, the
    // cursor moves on and the answer is true; otherwise the answer is false
    // and nextOffset is the next event's offset (−1 when there is none).
    // kindFilter 0 takes any kind. Audio thread.
    virtual bool GetNextMidiEvent(int32_t sampleIndex, SeqMessage& message, int32_t kindFilter,
                                  int32_t& nextOffset) noexcept = 0;
    // Moves the cursor back to the block's first event. Audio thread.
    virtual void RewindMidiEvents() noexcept = 0;
    // Sends status and both data bytes to the host as one MIDI event. Audio
    // thread.
    virtual void SendMidiEvent(const SeqMessage& message) noexcept = 0;
};

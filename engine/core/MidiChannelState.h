#pragma once

// Per engine channel (input group x 16 + MIDI channel, 0..63) state of the
// engine's MIDI handling.
//
// MidiInputChannel is the input side: what HandleMidiInput collects during
// a block and QueueControllerEvents turns into one record per controller,
// pitch bend and RPN/NRPN data entry. Only the MIDI input and the queueing
// touch it, except that event processing sets paramNumber back to -1 on an
// RPN null. ChannelControlState is the processing side that the controller
// handling writes and scripts and modulation read.
//
// Threads: audio thread (the MIDI-file player feeds the input side on the
// audio thread just before the engine's block).

#include "engine/content/String.h"

#include <cstdint>

struct MidiInputChannel
{
    uint8_t inputCcValue[128] = {};
    uint32_t inputCcTouched[4] = {}; // controllers received since the last queueing
    int32_t inputCcOffset[128] = {};
    int16_t inputPitchBend = 0; // value - 8192
    uint8_t inputPitchBendChanged = 0;
    int32_t inputPitchBendOffset = 0;
    int16_t paramNumber = -1; // RPN/NRPN parameter (MSB x 128 + LSB), -1 none
    uint8_t paramIsNrpn = 0;
    uint8_t paramChanged = 0; // changed since the last data entry that made a record
    int16_t dataValue = 0;    // data entry (CC 6 x 128 + CC 38)
    uint8_t dataChanged = 0;
    int32_t dataOffset = 0;
    // The values of the registered parameters 0 (bend range: semitones x
    // 128 + cents), 1 (fine tuning, 8192 = none) and 2 (coarse tuning:
    // semitones + 64, x 128), as data entry and increments left them.
    int16_t registeredValue[3] = {2 << 7, 8192, 64 << 7};

    void Reset() noexcept { *this = MidiInputChannel{}; }
    bool AnyControllerTouched() const noexcept
    {
        return (inputCcTouched[0] | inputCcTouched[1] | inputCcTouched[2] | inputCcTouched[3]) != 0;
    }
};

struct ChannelControlState
{
    static constexpr float DEFAULT_BEND_RANGE_CENTS = 200.0f;

    uint32_t ccTouched[4] = {}; // controllers changed in the current sub-block
    int16_t pitchBend = 0;      // value - 8192
    uint8_t pitchBendChanged = 0;
    // The channel's bend range and tuning (registered parameters 0, 1 and
    // 2): a pitch-bend source value counts in units of the default range of
    // two semitones, so these scale and shift it.
    float bendRangeCents = DEFAULT_BEND_RANGE_CENTS;
    float tuningCents = 0.0f; // fine + coarse
    float fineTuningCents = 0.0f;
    float coarseTuningCents = 0.0f;

    // The pitch-bend source value of a bend (value - 8192) on this channel.
    float BendSourceValue(int32_t bend) const noexcept
    {
        const float v = static_cast<float>(bend) * (1.0f / 8192.0f);
        if (bendRangeCents == DEFAULT_BEND_RANGE_CENTS && tuningCents == 0.0f)
            return v;
        return static_cast<float>((static_cast<double>(v) * bendRangeCents + tuningCents) /
                                  DEFAULT_BEND_RANGE_CENTS);
    }

    void Reset() noexcept { *this = ChannelControlState{}; }
};

// One of the engine's 32 MIDI input ports.
struct MidiInputPort
{
    String name;
    int32_t assignedGroup = -1; // input group 0..3 the port feeds, -1 none
};

#pragma once

// The short MIDI message of the sequencer. Node listeners receive it, the
// player hands it to the engine's MIDI input, and the engine host keeps the
// host's MIDI events of a block in this form. It is a plain record: copy it
// freely, on any thread.

#include <cstdint>

// What a message carries. The values are stored in event records and must
// not change.
enum class SeqMessageKind : int32_t
{
    NONE = 0,
    MIDI = 1,  // a MIDI short message: status and up to two data bytes
    TEMPO = 3, // a tempo change: tempo in beats per minute
    PARAMETER = 4, // a host parameter change: port = parameter index, parameterValue = value
};

struct SeqMessage
{
    // The record size and value count that every filled message states.
    static constexpr uint32_t RECORD_SIZE = 40;
    static constexpr uint32_t VALUE_COUNT = 4;

    uint32_t size = RECORD_SIZE;
    uint32_t valueCount = VALUE_COUNT;
    uint8_t status = 0;
    uint8_t data1 = 0; // key, controller or program
    uint8_t data2 = 0; // velocity or value
    // MIDI input port handed to the engine (0 to 31); 0 for events from files.
    uint32_t port = 0;
    SeqMessageKind kind = SeqMessageKind::MIDI;
    // Position of the message within the current block, in samples; set when
    // a track queues the event or the host delivers it.
    uint32_t sampleOffset = 0;
    // Beats per minute, for TEMPO messages.
    float tempo = 0.0f;
    // The new value (normally 0 to 1), for PARAMETER messages.
    float parameterValue = 0.0f;

    // An empty MIDI message: size, value count and kind set, everything else 0.
    void Clear() { *this = SeqMessage{}; }

    // Status with the channel bits cleared (0x80 to 0xF0).
    uint8_t Type() const { return static_cast<uint8_t>(status & 0xF0); }
    uint8_t Channel() const { return static_cast<uint8_t>(status & 0x0F); }
};

// A MIDI message with the given bytes; port and offset as given, the rest as
// for an empty message.
inline SeqMessage MakeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2, uint32_t port = 0,
                                  uint32_t sampleOffset = 0)
{
    SeqMessage message;
    message.status = status;
    message.data1 = data1;
    message.data2 = data2;
    message.port = port;
    message.sampleOffset = sampleOffset;
    return message;
}

// The General MIDI System On message (the universal non-real-time sysex
// F0 7E 7F 09 01 F7) travels as a short message of its own: status 0xF0
// with the data bytes 0x7E and 0x09. The MIDI-file reader and the host
// interface make it; the engine's MIDI input answers it.
inline constexpr uint8_t GM_SYSTEM_ON_STATUS = 0xF0;
inline constexpr uint8_t GM_SYSTEM_ON_DATA1 = 0x7E;
inline constexpr uint8_t GM_SYSTEM_ON_DATA2 = 0x09;

inline SeqMessage MakeGeneralMidiSystemOn(uint32_t port = 0, uint32_t sampleOffset = 0)
{
    return MakeMidiMessage(GM_SYSTEM_ON_STATUS, GM_SYSTEM_ON_DATA1, GM_SYSTEM_ON_DATA2, port, sampleOffset);
}

// Whether sysex bytes (F0 through F7) are the General MIDI System On message.
inline bool IsGeneralMidiSystemOn(const uint8_t* bytes, uint32_t count)
{
    // Any device id (byte 2) is accepted.
    return count == 6 && bytes[0] == 0xF0 && bytes[1] == 0x7E && bytes[3] == 0x09 && bytes[4] == 0x01 &&
           bytes[5] == 0xF7;
}

// Fills a note message: status 0x90 + channel for a note-on, 0x80 + channel
// for a note-off (channel 0 to 15), data 1 the key, data 2 the velocity;
// port, offset and tempo 0.
inline void MakeNoteMessage(SeqMessage& message, bool noteOn, uint8_t key, uint8_t velocity, uint8_t channel)
{
    message = MakeMidiMessage(static_cast<uint8_t>((noteOn ? 0x90 : 0x80) | (channel & 0x0F)), key, velocity);
}

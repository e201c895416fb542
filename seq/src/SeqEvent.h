#pragma once

// A timed sequencer event: a SeqMessage with its time in MIDI clocks (24 per
// quarter note, from the start of the song), the output port a track emits it
// on, a selection mark and, for a note-on, an optional link to its note-off.
// Events offer their contents as four numbered values, which the object
// types and the persistence formats use:
//   0  the message type, (status & 0x70) / 16: 0 for 0x80 up to 6 for 0xE0
//   1  data 1
//   2  data 2 scaled to 0..1 (the byte times the float nearest to 1/127)
//   3  a free fourth value
// Only MIDI events have values; for any other kind they read as 0 and
// writing them changes nothing.
//
// Tracks keep their events in list nodes from a shared pool
// (seq/src/SeqEventList.h). An event is a plain record, used by one thread
// at a time.

#include "seq/src/SeqMessage.h"

class GP_DataStream;

#include <cstdint>

class SeqEvent
{
public:
    static constexpr int32_t VALUE_COUNT = 4;
    // Version of the event record in data streams.
    static constexpr int32_t STREAM_VERSION = 3;

    float GetValue(int32_t index) const;
    // Value 0 sets the status from the type with channel 0 (bit 7 always
    // set); 1 sets data 1, limited to 0..127; 2 sets data 2 from a 0..1
    // value, rounded to the nearest byte so that a byte read with GetValue
    // comes back unchanged (the low byte of the result, not limited); 3
    // stores the fourth value. Other indices are ignored.
    void SetValue(int32_t index, float value);
    // SetValue at the running value index, then advances the index.
    void AppendValue(float value);
    static constexpr int32_t GetValueCount() { return VALUE_COUNT; }

    double GetTime() const { return time; }
    // Moves a linked note-off by the same difference, then sets the time.
    void SetTime(double clocks);

    // MIDI, type 0x90 with a velocity above 0.
    bool IsNoteOn() const;
    // MIDI, type 0x80, or type 0x90 with velocity 0.
    bool IsNoteOff() const;
    // MIDI, type 0x80 or 0x90.
    bool IsNote() const;

    // Note-offs never carry a selection mark: the call is ignored for them.
    void SetSelected(bool on);
    bool IsSelected() const { return selected; }

    // The output port number the track emits this event on.
    int32_t OutputPort() const;

    // The event record (version 3) in a data stream: version, kind, and for
    // any kind but NONE the time, the value count and values, the selection
    // and the port. A tempo event keeps its tempo as value 0. Reading fails
    // (false) for another version, an unknown kind, a time that is not
    // finite, more than four values or a stream that ends early. Control
    // thread.
    bool WriteStream(GP_DataStream& stream) const;
    bool ReadStream(GP_DataStream& stream);

    SeqMessage message;
    // The value SetValue writes next through AppendValue.
    int32_t valueIndex = 0;
    // Output port number, truncated toward zero when used.
    float portId = 0.0f;
    double fourthValue = 0.0;
    // MIDI clocks from the start of the song.
    double time = 0.0;
    bool selected = false;
    // For a note-on: its note-off, not owned.
    SeqEvent* noteOff = nullptr;
};

#pragma once

#include "seq/src/SeqObject.h"

// Sends what arrives on its input to the host as MIDI (type 12), through the
// graph's engine host. Type, channel and port are stored with the object;
// the message goes out as it arrived.
class SeqMidiOut : public SeqObject
{
public:
    // XML: "MIDI_TYPE", "MIDI_CHANNEL", "MIDI_PORT"; the data stream carries
    // the object record only.
    void WriteXml(SeqXmlCursor& cursor) const override;
    void ReadXml(SeqXmlCursor& cursor) override;

    int32_t midiType = 0;
    int32_t midiChannel = 1;
    int32_t midiPort = -1;
};

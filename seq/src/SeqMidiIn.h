#pragma once

#include "seq/src/SeqObject.h"

// The entry of the host's MIDI into a graph (type 15): the graph's block step
// hands it every MIDI message the host delivers in the block, and it emits
// each on its output 0. Port and flags are stored with the object; they do
// not filter what it receives.
class SeqMidiIn : public SeqObject
{
public:
    // Copies the message into the send buffer and emits it on output 0.
    // Audio thread.
    void Receive(const SeqMessage& message) noexcept;
    const SeqEvent& SendBuffer() const { return sendBuffer; }

    // XML: "MIDIIN_PORT". Data stream: port, second flag, first flag.
    void WriteXml(SeqXmlCursor& cursor) const override;
    void ReadXml(SeqXmlCursor& cursor) override;
    bool WriteStream(GP_DataStream& stream) const override;
    bool ReadStream(GP_DataStream& stream, int32_t depth = 0) override;

    bool firstFlag = true;
    int32_t midiPort = -1;
    bool secondFlag = true;

private:
    SeqEvent sendBuffer;
};

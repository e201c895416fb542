#pragma once

#include "seq/src/SeqObject.h"

// Drops notes outside a key and velocity range (type 16); every other event
// passes. Bounds are inclusive. A note-off is judged by its own velocity.
class SeqMidiFilter : public SeqObject
{
public:
    // True when the event passes.
    bool Passes(const SeqEvent& event) const noexcept;

    // The data stream carries the four bounds after the object record; XML
    // carries none of them.
    bool WriteStream(GP_DataStream& stream) const override;
    bool ReadStream(GP_DataStream& stream, int32_t depth = 0) override;

    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 127;
};

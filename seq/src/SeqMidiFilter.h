#pragma once

#include "seq/src/SeqObject.h"

// Drops notes outside a key and velocity range (type 16); every other event
// passes. Bounds are inclusive. A note-off is judged by its own velocity.
class SeqMidiFilter : public SeqObject
{
public:
    // True when the event passes.
    bool Passes(const SeqEvent& event) const noexcept;

    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 127;
};

#pragma once

#include "seq/src/SeqEventList.h"

// A part of a track: one list of events (one track chunk of a MIDI file) and
// the read cursor from which the next block's queueing continues. The part
// owns its list and, through it, its events.
class SeqPart
{
public:
    SeqEventList& List() { return events; }
    const SeqEventList& List() const { return events; }

    // The first node the next block looks at; null to start from the head.
    SeqEventNode* Cursor() const { return cursor; }
    void SetCursor(SeqEventNode* node) { cursor = node; }

private:
    SeqEventList events;
    SeqEventNode* cursor = nullptr;
};

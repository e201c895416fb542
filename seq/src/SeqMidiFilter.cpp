/*
 * Tests a note's two data bytes against four inclusive bounds; inverted bounds match no note.
 */
#include "seq/src/SeqMidiFilter.h"

bool SeqMidiFilter::Passes(const SeqEvent& event) const noexcept
{
    if (!event.IsNote())
        return true;
    const int32_t key = event.message.data1;
    const int32_t velocity = event.message.data2;
    return key >= lowKey && key <= highKey && velocity >= lowVelocity && velocity <= highVelocity;
}

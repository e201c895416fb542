/*
 * Wraps each host message in one reused event before emitting it.
 */
#include "seq/src/SeqMidiIn.h"

void SeqMidiIn::Receive(const SeqMessage& message) noexcept
{
    sendBuffer.message = message;
    Emit(0, sendBuffer);
}

/*
 * Relays heard messages through one member buffer, which each new event overwrites.
 */
#include "seq/src/SeqReceiver.h"

void SeqReceiver::OnEvent(const SeqMessage& message) noexcept
{
    sendBuffer.message = message;
    Emit(0, sendBuffer);
}

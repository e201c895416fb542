#pragma once

#include "seq/src/SeqListener.h"
#include "seq/src/SeqObject.h"

// An object that listens to another node (type 2) and emits what it hears on
// its output 0. Runs on whatever thread emits into the node it listens to.
class SeqReceiver : public SeqObject, public SeqListener
{
public:
    // Copies the message into the send buffer and emits the buffer on output 0.
    void OnEvent(const SeqMessage& message) noexcept override;
    const SeqEvent& SendBuffer() const { return sendBuffer; }

private:
    SeqEvent sendBuffer;
};

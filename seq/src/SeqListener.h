#pragma once

#include "seq/src/SeqMessage.h"

#include <cstdint>

// Receives what a sequencer node sends: every event it emits and every change
// of its notification code. Registered with SeqNode::AddListener; the node
// does not own it.
class SeqListener
{
public:
    // Codes a track notifies.
    static constexpr int32_t NOTIFY_PLAYING = 0;
    static constexpr int32_t NOTIFY_PASSED_END = 3; // the block starts beyond the track's length

    virtual ~SeqListener() = default;
    // An event the node emits. Audio thread while the graph plays.
    virtual void OnEvent(const SeqMessage& message) noexcept = 0;
    // A new notification code. Audio thread while the graph plays.
    virtual void OnNotify(int32_t /*code*/) noexcept {}
};

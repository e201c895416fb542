#pragma once

// The audio-thread side of a program: its two bus buffers (one per render
// share, into which its voices mix), the per-block flags and counters of its
// render, and the latency delay ring that holds its dry signal back by the
// largest latency of its send effects.
//
// The program owns one; the control thread sizes it (Allocate, ResizeDelay)
// while the program's slot is suspended or under the engine lock, and the
// audio threads use it inside the render. The delay ring has a small lock of
// its own because its size follows effect edits made while audio runs: the
// writer marks the ring busy while it reallocates, and the render skips a
// busy ring.

#include "engine/model/ChannelBus.h"

#include <atomic>
#include <cstdint>

class ProgramBus
{
public:
    ProgramBus() = default;
    ProgramBus(const ProgramBus&) = delete;
    ProgramBus& operator=(const ProgramBus&) = delete;

    // Both share buffers for channels channels (share 1 only with two
    // shares); false when storage is missing (the old buffers stay).
    bool Allocate(int32_t channels, bool twoShares);
    void Free() noexcept;

    // The ring for a delay of delayFrames (0 frees it): channels x
    // (delayFrames + 1024) frames, zero-filled, positions cleared. False when
    // the storage cannot be had (the ring is then empty).
    bool ResizeDelay(int32_t channels, int32_t delayFrames);
    int32_t DelayLength() const noexcept { return delayLength; }
    bool HasDelay() const noexcept { return delayLength > 0 && ring.IsAllocated(); }
    // Adds frames of the share-0 bus into the ring delayLength frames ahead
    // of the read position. Audio thread.
    void WriteDelay(int32_t frames) noexcept;
    // Adds frames of the delayed signal into dst (dstCount channels) with one
    // gain per destination channel (the channel counts are matched as far as
    // both have channels), zeroes what it read and moves the read position
    // on. Audio thread.
    void MixDelayed(float* const* dst, int32_t dstCount, const float* gains, int32_t frames) noexcept;

    ChannelBus shares[2];
    uint8_t written = 0;          // a stage wrote the bus in this sub-block
    int32_t activeFrames = 0;     // frames for which the bus still carries sound
    int32_t voiceCount = 0;       // voices mixed into the bus in this block
    uint8_t sendsRouted = 0;      // a send of the program played into another output
    uint8_t sendsProcessed = 0;   // bit i: send slot i was processed in this block
    uint8_t renderedThisBlock = 0; // voices were mixed into the program in this block

private:
    class RingGuard;

    ChannelBus ring;
    int32_t delayLength = 0;
    int32_t readPosition = 0;
    bool ringBusy = false;
    std::atomic<bool> ringLock{false};
};

#pragma once

// A block of float channel buffers of one sub-block each (1024 frames per
// channel, 16-byte aligned): the program buses, the slot buses, the outputs'
// channels and the latency rings are made of them. The channels lie apart
// within the page as StaggeredLayout.h sets out.
//
// Storage comes from the object memory pool when it exists, else from the
// system. Allocate and Free run on the control thread while the audio thread
// does not use the bus (slot suspended or engine lock held); the channel
// accessors and Clear are audio-thread safe.

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/model/ModelConstants.h"

#include <cstddef>
#include <cstdint>

class ChannelBus
{
public:
    ChannelBus() = default;
    ChannelBus(const ChannelBus&) = delete;
    ChannelBus& operator=(const ChannelBus&) = delete;

    // channels (0..64) buffers of framesPerChannel floats each, zero-filled.
    // 0 channels frees the storage. False (nothing changes) when the storage
    // cannot be had or the arguments are out of range.
    bool Allocate(int32_t channels, int32_t framesPerChannel = BUS_FRAMES);
    void Free() noexcept;
    // Frees this bus and takes other's storage (other is left empty).
    void TakeOver(ChannelBus& other) noexcept;

    bool IsAllocated() const noexcept { return channelCount > 0; }
    int32_t ChannelCount() const noexcept { return channelCount; }
    int32_t FramesPerChannel() const noexcept { return frames; }
    // Channel c, null outside 0..count - 1. Inline: the voices ask for their
    // bus channels every sub-block.
    float* Channel(int32_t c) const noexcept
    {
        if (c < 0 || c >= channelCount)
            return nullptr;
        return base + static_cast<std::size_t>(c) * static_cast<std::size_t>(stride);
    }
    // Zeroes the first frames of every channel (all of it for frames < 0).
    // Audio thread.
    void Clear(int32_t frames) noexcept;
    // Writers that leave the rest of the bus alone mark how many leading
    // frames of a sub-block they may write; ClearMarked then zeroes only
    // those (past them the bus is zero), or every frame while trimmed clears
    // are off (SetTrimmedChannelClearsEnabled). Audio thread.
    void MarkFrames(int32_t count) noexcept
    {
        if (count > markedFrames)
            markedFrames = count;
    }
    void ClearMarked() noexcept;
    // The leading frames writers marked since the last clear.
    int32_t MarkedFrames() const noexcept { return markedFrames; }
    // Adds the first frames of every channel of other (the channels both
    // have). Audio thread.
    void AddFrom(const ChannelBus& other, int32_t frames) noexcept;
    // AddFrom, and the first frames of every channel of other are left zero
    // (other's mark drops once they cover it): the merge of a share bus that
    // nothing reads afterwards, whose next clear then has nothing to do.
    // Only AddFrom while trimmed clears are off. Audio thread.
    void TakeFrom(ChannelBus& other, int32_t frames) noexcept;
    // Adds the first frames of channel c into targets[c] for every channel
    // (none of the targets null, none in this bus), answers the channel's
    // peak magnitude in peaks[c] (as PeakMagnitude) and leaves those frames
    // zero (the mark drops once they cover it): the bus's last read in its
    // sub-block. The caller takes the metered mix kernel instead while
    // trimmed clears are off. Audio thread.
    void MixOutAndClear(float* const* targets, float* peaks, int32_t frames) noexcept;
    // TakeFrom(other, otherFrames) and then MixOutAndClear(targets, peaks,
    // frames), the frames both cover in one pass over the three buffers
    // (AddPairPeakAndClearSources): the same sums, peaks, zeros and marks.
    // Only while trimmed clears are on. Audio thread.
    void MixOutWithAndClear(ChannelBus& other, int32_t otherFrames, float* const* targets, float* peaks,
                            int32_t frames) noexcept;

private:
    AlignedMemoryBlock block;
    float* base = nullptr; // channel 0 within the block while allocated (past its lead)
    int32_t channelCount = 0;
    int32_t frames = 0;
    int32_t stride = 0; // floats from one channel's start to the next
    int32_t markedFrames = 0; // leading frames that may hold signal (MarkFrames)
};

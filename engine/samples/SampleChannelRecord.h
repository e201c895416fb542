#pragma once

// One channel of a sample in one storage format: the channel's storage block
// and the two read slots (one per render share) through which the readers
// of the renderer see it.
//
// The block holds the resident frames with SAMPLE_GUARD_FRAMES zero elements
// before frame 0 and after the last frame: frames x bytes + 32 x bytes bytes
// (frames x 2 + 64 for 16-bit data). At rest both slots describe the block
// (AttachSlot); a reader moves only its own share's slot and puts it back,
// so two voices of one sample can read at once on the two render threads.
// Callers pass record.slots[share] to the resamplers.
//
// Records are elements of a SampleDataArray (a MemoryBlockArray, which moves
// elements by byte copies: nothing here points into the record itself).

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/base/MemoryBlockArray.h"
#include "engine/samples/SampleFormat.h"

#include <cstddef>
#include <cstdint>

inline constexpr int32_t SAMPLE_RENDER_SHARES = 2;

struct SampleChannelRecord
{
    AlignedMemoryBlock block;
    SampleReadSlot slots[SAMPLE_RENDER_SHARES];

    // Frames the block holds, guards excluded; 0 without a block.
    int32_t ResidentFrames(SampleFormat format) const noexcept
    {
        return block.IsAllocated() ? ::ResidentFrames(format, block.GetSize()) : 0;
    }

    // Address of frame 0 (the first element after the leading guards); null
    // without a block.
    std::byte* FrameZero(SampleFormat format) const noexcept
    {
        return block.IsAllocated()
                   ? reinterpret_cast<std::byte*>(block.GetData()) + SAMPLE_GUARD_FRAMES * BytesPerElement(format)
                   : nullptr;
    }

    // Points both slots at the block (or clears them without one).
    void AttachSlots(SampleFormat format) noexcept
    {
        for (SampleReadSlot& slot : slots)
        {
            slot = SampleReadSlot{};
            if (!block.IsAllocated())
                continue;
            const auto* start = reinterpret_cast<const std::byte*>(block.GetData());
            int32_t frames = ResidentFrames(format);
            switch (format)
            {
            case SampleFormat::INT16:
                AttachSlot<SampleInt16>(slot, start, frames);
                break;
            case SampleFormat::INT24:
                AttachSlot<SampleInt24>(slot, start, frames);
                break;
            case SampleFormat::FLOAT32:
                AttachSlot<SampleFloat32>(slot, start, frames);
                break;
            }
        }
    }
};

using SampleDataArray = MemoryBlockArray<SampleChannelRecord>;

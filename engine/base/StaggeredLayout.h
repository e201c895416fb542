#pragma once

// Where the engine's audio buffers start within a 4096-byte page.
//
// A voice's gain pass reads its signal and gain curve and adds into its bus
// pair and its sends' input pairs, eight streams per frame. Buffers of 1024
// floats laid end to end all start at the same offset within a page, and a
// load from one stream then waits on the store just made to another at the
// same page offset (the processor matches only the address bits below 4096)
// and they contend for the same cache sets. So the buses and the channel
// blocks start at their own offsets and space their channels 448 bytes
// apart within the page (a stride of 1024 + 112 floats), clear of the voice
// scratch and the modulator slots at offset 0:
//   bus channels                0: 512, 1: 960, ...
//   channel blocks (send inputs, dry captures) at one of three leads picked
//   from the block's page, so that a program's sends mostly fall apart:
//   1472 / 1920, 2400 / 2848, 3328 / 3776.
// The layout decides where samples lie, never their values.

#include <cstddef>
#include <cstdint>

// Floats between the end of one channel of 1024 and the start of the next.
inline constexpr int32_t STAGGER_GAP_FLOATS = 112;

// Room a staggered block keeps before its first channel: any lead fits.
inline constexpr uint32_t STAGGER_LEAD_BYTES = 4096;

enum class StaggerKind
{
    BUS,
    CHANNEL_BLOCK,
};

// The bytes from data to the first channel of a block of the kind; a
// multiple of 16, so 16-byte aligned data stays aligned.
inline size_t StaggeredLead(const void* data, StaggerKind kind) noexcept
{
    const auto address = reinterpret_cast<uintptr_t>(data);
    uint32_t target = 512;
    if (kind == StaggerKind::CHANNEL_BLOCK)
    {
        const auto page = static_cast<uint32_t>(address >> 12);
        target = 1472 + 928 * ((page * 2654435761u >> 16) % 3);
    }
    return (target - (address & 4095)) & 4095 & ~size_t{15};
}

// A block's first channel: data past its lead, or null for no data.
inline uint8_t* StaggeredStart(uint8_t* data, StaggerKind kind) noexcept
{
    return data == nullptr ? nullptr : data + StaggeredLead(data, kind);
}

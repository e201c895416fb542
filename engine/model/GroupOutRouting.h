#pragma once

// One output-routing table of a group. A group holds 16, one for each
// channel count n = 1..16 of its destination (patch keys "outRouting_1" to
// "outRouting_16"); table n is used when the program has n output channels.
// It has n rows, one per destination channel, and each row holds sixteen
// 4-bit levels, one per channel of the group's samples: source channel j
// sits in byte j / 2 of the row's 8 bytes, in the low nibble for even j and
// the high nibble for odd j. Level 0 means not routed; level 4 is unity gain
// (the renderer's level table gives the others).
//
// A plain record; the renderer reads levels on the audio thread while the
// control thread may write them (single bytes, no lock).

#include <cstdint>

class GroupOutRouting
{
public:
    static constexpr int32_t MAX_ROWS = 16;
    static constexpr int32_t SOURCES = 16;
    static constexpr int32_t ROW_BYTES = 8;
    static constexpr uint8_t UNITY_LEVEL = 4;

    // A table of rowCount rows (clamped to 1..16), all levels 0.
    explicit GroupOutRouting(int32_t rowCount = 1) noexcept;

    int32_t RowCount() const noexcept { return rowCount; }
    // All levels 0.
    void Clear() noexcept;
    // Stores the low 4 bits of level; a source outside 0..15 or an output
    // outside 0..rows - 1 changes nothing.
    void Set(int32_t source, int32_t output, int32_t level) noexcept;
    // The level, 0 for addresses outside the table. Inline: the renderer
    // reads a voice's levels every sub-block.
    int32_t Get(int32_t source, int32_t output) const noexcept
    {
        if (source < 0 || source >= SOURCES || output < 0 || output >= rowCount)
            return 0;
        const uint8_t byte = rows[output][source / 2];
        return source % 2 == 0 ? (byte & 0xF) : (byte >> 4);
    }

    // A whole row as 8 bytes (byte j / 2 at bit 8 x (j / 2)); 0 outside the table.
    uint64_t GetRow(int32_t output) const noexcept;
    void SetRow(int32_t output, uint64_t value) noexcept;
    const uint8_t* RowBytes(int32_t output) const noexcept;

    // The default routing for m source channels: destination row r takes
    // source r mod m at unity level, everything else 0; m = 0 clears.
    void SetDefault(int32_t sourceChannels) noexcept;

    bool operator==(const GroupOutRouting& other) const noexcept;

private:
    int32_t rowCount;
    uint8_t rows[MAX_ROWS][ROW_BYTES];
};

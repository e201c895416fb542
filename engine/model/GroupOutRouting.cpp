/*
 * Packs source-to-output levels into 4-bit fields, two sources to a byte and eight bytes to a row.
 * Set changes one level, GetRow and SetRow move a whole row as an integer, and SetDefault rebuilds
 * the table through Clear and Set. Rows at or beyond rowCount are refused by the accessors.
 */
#include "engine/model/GroupOutRouting.h"

#include <algorithm>
#include <cstring>

GroupOutRouting::GroupOutRouting(int32_t rows_) noexcept : rowCount(std::clamp(rows_, 1, MAX_ROWS))
{
    Clear();
}

void GroupOutRouting::Clear() noexcept
{
    std::memset(rows, 0, sizeof(rows));
}

void GroupOutRouting::Set(int32_t source, int32_t output, int32_t level) noexcept
{
    if (source < 0 || source >= SOURCES || output < 0 || output >= rowCount)
        return;
    // The other nibble of the byte is kept: source 5 at level 4 sets the high half of byte 2 to
    // 0x40.
    uint8_t& byte = rows[output][source / 2];
    uint8_t nibble = static_cast<uint8_t>(level & 0xF);
    if (source % 2 == 0)
        byte = static_cast<uint8_t>((byte & 0xF0) | nibble);
    else
        byte = static_cast<uint8_t>((byte & 0x0F) | (nibble << 4));
}

uint64_t GroupOutRouting::GetRow(int32_t output) const noexcept
{
    if (output < 0 || output >= rowCount)
        return 0;
    uint64_t value = 0;
    // Shifting byte by byte keeps the value independent of the machine's byte order.
    for (int32_t b = 0; b < ROW_BYTES; ++b)
        value |= uint64_t(rows[output][b]) << (8 * b);
    return value;
}

void GroupOutRouting::SetRow(int32_t output, uint64_t value) noexcept
{
    if (output < 0 || output >= rowCount)
        return;
    for (int32_t b = 0; b < ROW_BYTES; ++b)
        rows[output][b] = static_cast<uint8_t>(value >> (8 * b));
}

const uint8_t* GroupOutRouting::RowBytes(int32_t output) const noexcept
{
    return output >= 0 && output < rowCount ? rows[output] : nullptr;
}

void GroupOutRouting::SetDefault(int32_t sourceChannels) noexcept
{
    // Clearing first means a count of 0 or less leaves an empty table.
    Clear();
    if (sourceChannels <= 0)
        return;
    int32_t m = std::min(sourceChannels, SOURCES);
    for (int32_t r = 0; r < rowCount; ++r)
        Set(r % m, r, UNITY_LEVEL);
}

bool GroupOutRouting::operator==(const GroupOutRouting& other) const noexcept
{
    if (rowCount != other.rowCount)
        return false;
    return std::memcmp(rows, other.rows, static_cast<size_t>(rowCount) * ROW_BYTES) == 0;
}

#pragma once

// Mark lists: the analysis results a sample carries (its spectral marks and
// its transient marks) and the segment lists the grain playback modes read.
//
// Layout of a list in its memory block (little-endian, as side files store
// it):
//
//   0   int32  end    frames of the material the list covers
//   4   int32  count  entries that follow
//   8          count entries {start (int32, a frame, ascending),
//                             value (float32)}
//              one spare zero entry
//
// count x 8 + 16 bytes in all. Segment k runs from entry k's start to entry
// k + 1's start. The value's meaning depends on the list: the spectral list
// holds the level (root mean square) of each segment and ends with a mark at
// `end` whose value is 0.0; the transient list holds the strength (0 to 1)
// of the onset at each mark.
//
// Readers go through MarkListView, which trusts nothing of the block: the
// count is cut to the entries the block really holds, and reads by index
// clamp the index to 0 .. count - 1 (a list without entries reads 0
// everywhere).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class AlignedMemoryBlock;
class MemoryBlock;

inline constexpr int32_t MARK_LIST_HEADER_BYTES = 8;
inline constexpr int32_t MARK_ENTRY_BYTES = 8;

// Bytes of the block of a list of count entries (spare entry included).
constexpr size_t MarkListBytes(int32_t count) noexcept
{
    return static_cast<size_t>(count < 0 ? 0 : count) * MARK_ENTRY_BYTES + MARK_LIST_HEADER_BYTES +
           MARK_ENTRY_BYTES;
}

struct MarkEntry
{
    int32_t start = 0; // frame
    float value = 0.0f;

    bool operator==(const MarkEntry&) const = default;
};

// A read-only view of a list. Any thread; the block must not change while
// the view is used.
struct MarkListView
{
    const uint8_t* entries = nullptr; // entry 0
    int32_t count = 0;                // entries the view reads
    int32_t end = 0;

    // Entry k's start and value, the index clamped to 0 .. count - 1; 0
    // without entries.
    int32_t Start(int32_t k) const noexcept
    {
        int32_t v = 0;
        if (count > 0)
            std::memcpy(&v, entries + static_cast<size_t>(Clamp(k)) * MARK_ENTRY_BYTES, sizeof v);
        return v;
    }
    float Value(int32_t k) const noexcept
    {
        float v = 0.0f;
        if (count > 0)
            std::memcpy(&v, entries + static_cast<size_t>(Clamp(k)) * MARK_ENTRY_BYTES + 4, sizeof v);
        return v;
    }

private:
    int32_t Clamp(int32_t k) const noexcept { return k < 0 ? 0 : k >= count ? count - 1 : k; }
};

// The view of a list block: all zeros (no entries, end 0) for a null or
// unallocated block or one too small for its header; a negative count reads
// as none, a count larger than the block holds as the entries it holds.
MarkListView ViewMarkList(const MemoryBlock* block) noexcept;

// A list as built by the analysis, before it goes into a block.
struct MarkList
{
    int32_t end = 0;
    std::vector<MarkEntry> entries;
};

// Writes list into block (freed first, then taken from the sample memory
// pool, or from the system without one); false when no storage could be had
// (the block is then empty). Control thread.
bool StoreMarkList(AlignedMemoryBlock& block, const MarkList& list);

// The list a block holds, for tests and tools.
MarkList ReadMarkList(const MemoryBlock* block);

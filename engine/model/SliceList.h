#pragma once

// The slice list of a zone (and of a sample): the boundaries at which a
// sample is cut into slices, in ascending frame order.
//
// Storage layout, as the slice machine reads it: a head value (int32), the
// count c (int32), then c entries {position (int32, frame), flags (int32)},
// then one spare zero entry, so that boundary c reads as position 0. The
// storage holds c x 8 + 16 bytes and is zero-filled; an empty list holds no
// storage at all. Slice k spans the frames from boundary k to boundary k + 1.
//
// Storage comes from the object memory pool (ModelMemory.h). Copies copy the
// entries. Control thread builds and changes a list; the audio thread only
// reads it (Data, Count, Position, FindSlice) while no one changes it.

#include "engine/model/ZoneLoop.h"

#include <cstdint>
#include <vector>

class SliceList
{
public:
    enum class Search : int32_t
    {
        NEAREST = 0,  // the boundary nearest to the position (the lower one on a tie)
        NEXT = 1,     // the first boundary at or after the position
        PREVIOUS = 2, // the last boundary at or before the position
    };

    struct Entry
    {
        int32_t position;
        int32_t flags;
    };

    SliceList() = default;
    ~SliceList();
    SliceList(const SliceList& other);
    SliceList& operator=(const SliceList& other);
    SliceList(SliceList&& other) noexcept;
    SliceList& operator=(SliceList&& other) noexcept;

    // Replaces the list. Positions are sorted and made unique; false (the
    // list empty) when the storage cannot be had or there are more than
    // 1 << 20 entries.
    bool Assign(const std::vector<Entry>& entries);
    void Clear() noexcept;

    bool HasData() const noexcept { return storage != nullptr && Count() > 0; }
    int32_t Count() const noexcept { return storage != nullptr ? storage[1] : 0; }
    int32_t Head() const noexcept { return storage != nullptr ? storage[0] : 0; }
    void SetHead(int32_t value) noexcept;
    // Boundary i; index c gives the spare entry (0); others give 0 too.
    int32_t Position(int32_t index) const noexcept;
    int32_t Flags(int32_t index) const noexcept;
    // The block in the layout above; null for an empty list.
    const int32_t* Data() const noexcept { return storage; }
    int32_t StorageBytes() const noexcept { return storage != nullptr ? Count() * 8 + 16 : 0; }

    // The boundary chosen by mode, searching from hint (clamped to
    // 0..c - 1) downwards or upwards. A boundary exactly at the position is
    // found in every mode. NEXT past the last boundary gives the last one,
    // PREVIOUS before the first gives the first. -1 for an empty list.
    // No allocation: audio thread safe.
    int32_t FindSlice(int32_t position, int32_t hint, Search mode) const noexcept;
    // FindSlice from the start of the list (modes NEAREST and NEXT).
    int32_t FindSliceNear(int32_t position, Search mode) const noexcept;

    // Keeps every boundary inside a sample of frames frames (0..frames),
    // merging boundaries that become equal; frames below 0 changes nothing.
    void ClampToFrames(int32_t frames);

    // The eight slice ranges of a zone from its eight loops: each range is
    // reset (a loop record that is off, tuning 1.0, version 0x60); for each
    // loop of mode 1, 3 or 4 the range takes the mode and loopCount, its
    // first slice is the first boundary at or after loopStart, and its slice
    // count the index of the first boundary at or after loopStart +
    // loopLength minus the first slice. A range whose loop no boundary
    // reaches holds no slices and stays off: a range without slices cannot
    // be played and would jump back to itself.
    void InitSliceSettings(const ZoneLoop* loops, ZoneLoop* ranges) const noexcept;

    bool operator==(const SliceList& other) const noexcept;

private:
    // First boundary at or after position; Count() when none.
    int32_t LowerBound(int32_t position) const noexcept;

    int32_t* storage = nullptr;
};

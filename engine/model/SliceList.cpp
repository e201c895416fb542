/*
 * Keeps slice boundaries in one block of int32 values and searches them. Assign sorts, thins and
 * packs the entries; copying duplicates the block, moving hands over its pointer. The searches
 * rely on the strictly ascending order that Assign leaves, and a null block stands for the empty
 * list throughout.
 */
#include "engine/model/SliceList.h"

#include "engine/model/ModelMemory.h"

#include <algorithm>
#include <cstring>

namespace
{
// At this limit a block takes 1048576 x 8 + 16 = 8388624 bytes, so StorageBytes stays well within
// int32.
constexpr int32_t MAX_SLICES = 1 << 20;
}

SliceList::~SliceList()
{
    Clear();
}

SliceList::SliceList(const SliceList& other)
{
    *this = other;
}

SliceList& SliceList::operator=(const SliceList& other)
{
    if (this == &other)
        return *this;
    Clear();
    if (other.storage == nullptr)
        return *this;
    int32_t bytes = other.StorageBytes();
    auto* copy = static_cast<int32_t*>(AllocateModelStorage(static_cast<size_t>(bytes)));
    // The old block is already freed, so a failed copy leaves this list empty, not unchanged.
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, other.storage, static_cast<size_t>(bytes));
    storage = copy;
    return *this;
}

SliceList::SliceList(SliceList&& other) noexcept : storage(other.storage)
{
    // Without this both destructors would free the same block.
    other.storage = nullptr;
}

SliceList& SliceList::operator=(SliceList&& other) noexcept
{
    if (this != &other)
    {
        Clear();
        storage = other.storage;
        other.storage = nullptr;
    }
    return *this;
}

bool SliceList::Assign(const std::vector<Entry>& entries)
{
    // Clearing first means that each failing return below leaves an empty list.
    Clear();
    if (entries.empty())
        return true;
    if (entries.size() > static_cast<size_t>(MAX_SLICES))
        return false;
    std::vector<Entry> sorted(entries);
    // The sort is stable so that, of several entries at one position, the first one given
    // survives: {100, 1}, {50, 0}, {100, 2} becomes {50, 0}, {100, 1}.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry& a, const Entry& b) { return a.position < b.position; });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Entry& a, const Entry& b) { return a.position == b.position; }),
                 sorted.end());
    int32_t count = static_cast<int32_t>(sorted.size());
    size_t bytes = static_cast<size_t>(count) * 8 + 16;
    auto* block = static_cast<int32_t*>(AllocateModelStorage(bytes));
    if (block == nullptr)
        return false;
    // Gives head and spare entry their zeros; operator== compares raw bytes, so none may stay
    // undefined.
    std::memset(block, 0, bytes);
    block[1] = count;
    for (int32_t i = 0; i < count; ++i)
    {
        block[2 + 2 * i] = sorted[static_cast<size_t>(i)].position;
        block[3 + 2 * i] = sorted[static_cast<size_t>(i)].flags;
    }
    storage = block;
    return true;
}

void SliceList::Clear() noexcept
{
    FreeModelStorage(storage);
    storage = nullptr;
}

void SliceList::SetHead(int32_t value) noexcept
{
    if (storage != nullptr)
        storage[0] = value;
}

int32_t SliceList::Position(int32_t index) const noexcept
{
    return storage != nullptr && index >= 0 && index < Count() ? storage[2 + 2 * index] : 0;
}

int32_t SliceList::Flags(int32_t index) const noexcept
{
    return storage != nullptr && index >= 0 && index < Count() ? storage[3 + 2 * index] : 0;
}

int32_t SliceList::LowerBound(int32_t position) const noexcept
{
    int32_t low = 0;
    int32_t high = Count();
    // Boundaries below low lie before the position, those from high on at or after it. For 0, 100,
    // 200 and position 150, middle is 1, then 2, and the result is 2.
    while (low < high)
    {
        int32_t middle = low + (high - low) / 2;
        if (Position(middle) < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int32_t SliceList::FindSlice(int32_t position, int32_t hint, Search mode) const noexcept
{
    int32_t count = Count();
    if (count <= 0)
        return -1;
    // A hint near the answer keeps the walk short; a poor one only costs steps, as the loops can
    // cross the whole list.
    int32_t i = std::clamp(hint, 0, count - 1);
    // Walk from the hint to the pair of boundaries around the position:
    // afterwards Position(i) <= position < Position(i + 1), or i is at an end.
    while (i > 0 && Position(i) > position)
        --i;
    while (i + 1 < count && Position(i + 1) <= position)
        ++i;
    int32_t at = Position(i);
    if (at == position)
        return i;
    switch (mode)
    {
    case Search::NEXT:
        if (at > position)
            return i; // before the first boundary
        // Here at < position, so boundary i + 1 is the first one after it.
        return std::min(i + 1, count - 1);
    case Search::PREVIOUS:
        return i; // the first boundary when the position lies before it
    case Search::NEAREST:
    default:
        if (at > position || i + 1 >= count)
            return i;
        // Distances in 64 bits: positions may lie far apart.
        int64_t below = int64_t(position) - at;
        // Between 100 and 200, position 150 gives 50 and 50 and stays on the lower boundary; 151
        // gives 51 and 49 and takes the upper.
        int64_t above = int64_t(Position(i + 1)) - position;
        return above < below ? i + 1 : i;
    }
}

int32_t SliceList::FindSliceNear(int32_t position, Search mode) const noexcept
{
    return FindSlice(position, 0, mode);
}

void SliceList::ClampToFrames(int32_t frames)
{
    if (frames < 0 || storage == nullptr)
        return;
    int32_t count = Count();
    bool inside = true;
    // Looks for a boundary outside first, so that a list that already fits is not reallocated.
    for (int32_t i = 0; i < count && inside; ++i)
        inside = Position(i) >= 0 && Position(i) <= frames;
    if (inside)
        return;
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(count));
    // With 1000 frames, positions 990, 1010, 1200 become 990, 1000, 1000; Assign then keeps the
    // flags of the former 1010.
    for (int32_t i = 0; i < count; ++i)
        entries.push_back({std::clamp(Position(i), 0, frames), Flags(i)});
    // Assign builds a block with head 0, so the old value is saved here and put back.
    int32_t head = Head();
    if (Assign(entries))
        SetHead(head);
}

void SliceList::InitSliceSettings(const ZoneLoop* loops, ZoneLoop* ranges) const noexcept
{
    int32_t count = Count();
    for (int32_t k = 0; k < 8; ++k)
    {
        ZoneLoop& range = ranges[k];
        range.Reset();
        const ZoneLoop& loop = loops[k];
        if (!loop.IsInUse() || count <= 0)
            continue;
        int32_t first = LowerBound(loop.loopStart);
        int64_t end = int64_t(loop.loopStart) + loop.loopLength;
        // An end above INT32_MAX lies past every possible position; last = count then leaves the
        // range off through the test below.
        int32_t last = end > INT32_MAX ? count : LowerBound(static_cast<int32_t>(end));
        if (first >= count || last >= count || last <= first)
            continue;
        range.mode = loop.mode;
        range.loopCount = loop.loopCount;
        // The range counts in slices, not frames: boundaries 0, 100, 200, 300 with a loop from 100
        // of length 200 give first 1, last 3 and length 2.
        range.loopStart = first;
        range.loopLength = last - first;
    }
}

bool SliceList::operator==(const SliceList& other) const noexcept
{
    int32_t bytes = StorageBytes();
    if (bytes != other.StorageBytes())
        return false;
    // Two empty lists are equal and must not reach memcmp with null pointers. The head value is
    // compared as well.
    return bytes == 0 || std::memcmp(storage, other.storage, static_cast<size_t>(bytes)) == 0;
}

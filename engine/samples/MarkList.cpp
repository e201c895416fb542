/*
 * Converts mark lists between their vector form and the packed block: StoreMarkList writes the
 * bytes, ViewMarkList checks them and reads in place, and ReadMarkList copies them out through
 * that view.
 */
#include "engine/samples/MarkList.h"

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/base/MemoryPool.h"

#include <algorithm>

MarkListView ViewMarkList(const MemoryBlock* block) noexcept
{
    MarkListView view;
    if (block == nullptr || !block->IsAllocated())
        return view;
    const uint32_t size = block->GetSize();
    const uint8_t* data = block->GetData();
    if (data == nullptr || size < static_cast<uint32_t>(MARK_LIST_HEADER_BYTES))
        return view;
    int32_t end = 0;
    int32_t count = 0;
    std::memcpy(&end, data, sizeof end);
    std::memcpy(&count, data + 4, sizeof count);
    // The room left after the header, in whole entries: a block of 40 bytes holds (40 - 8) / 8 =
    // 4, so a stored count of 100 is cut to 4.
    const auto held = static_cast<int64_t>((size - MARK_LIST_HEADER_BYTES) / MARK_ENTRY_BYTES);
    view.entries = data + MARK_LIST_HEADER_BYTES;
    view.count = static_cast<int32_t>(std::clamp<int64_t>(count, 0, held));
    view.end = end;
    return view;
}

bool StoreMarkList(AlignedMemoryBlock& block, const MarkList& list)
{
    block.Free();
    // Keeps count x 8 + 16 within int32, the type Allocate takes. The block is already freed, so a
    // refusal leaves it empty.
    if (list.entries.size() > static_cast<size_t>((INT32_MAX - 16) / MARK_ENTRY_BYTES))
        return false;
    const auto count = static_cast<int32_t>(list.entries.size());
    block.SetPool(sampleMemoryPool);
    // The loop below never writes the spare entry, so its zeros must come from this allocation.
    if (block.Allocate(static_cast<int32_t>(MarkListBytes(count)), true) != MemoryBlock::DONE)
        return false;
    uint8_t* data = block.GetData();
    std::memcpy(data, &list.end, 4);
    std::memcpy(data + 4, &count, 4);
    for (int32_t k = 0; k < count; ++k)
    {
        const MarkEntry& e = list.entries[static_cast<size_t>(k)];
        // Entry 2 starts at byte 8 + 2 x 8 = 24.
        uint8_t* at = data + MARK_LIST_HEADER_BYTES + static_cast<size_t>(k) * MARK_ENTRY_BYTES;
        std::memcpy(at, &e.start, 4);
        std::memcpy(at + 4, &e.value, 4);
    }
    return true;
}

MarkList ReadMarkList(const MemoryBlock* block)
{
    const MarkListView view = ViewMarkList(block);
    MarkList list;
    list.end = view.end;
    list.entries.reserve(static_cast<size_t>(view.count));
    for (int32_t k = 0; k < view.count; ++k)
        list.entries.push_back(MarkEntry{view.Start(k), view.Value(k)});
    return list;
}

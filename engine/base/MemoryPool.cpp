/*
 * Serves allocations from a list of chunks whose free space one heap manages. The public calls
 * take the Guard and then work through the unlocked bodies, which must not take it again because
 * the mutex is not recursive. An allocation adds a chunk if needed, lets the heap pick a block,
 * then finds the chunk by address to fault in its pages and count the block. Free looks up the
 * chunk the same way, lowers the count and may give the chunk back. Once the heap reports damage,
 * allocations answer null and frees do nothing.
 */
#include "engine/base/MemoryPool.h"

#include "engine/base/MemoryAlerts.h"
#include "platform/memory/PF_VirtualMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

MemoryPool* objectMemoryPool = nullptr;
MemoryPool* sampleMemoryPool = nullptr;

// Holds the pool's lock when the pool is shared.
class MemoryPool::Guard
{
public:
    explicit Guard(const MemoryPool& pool) : pool(pool)
    {
        // The flag is read again in the destructor, so it must not change while a Guard lives, or
        // the lock and unlock would not pair up.
        if (pool.isShared)
            pool.lock.lock();
    }
    ~Guard()
    {
        if (pool.isShared)
            pool.lock.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    const MemoryPool& pool;
};

void PoolChunk::TrackPages()
{
    // A chunk committed present keeps an empty record, which makes Prefault return at once.
    if (!untouched || GetRawData() == nullptr)
        return;
    // Granules are counted from address zero, not from the storage's start, so storage that begins
    // inside one can touch an extra granule: 1 MB starting at 0x11000 spans granules 1 to 17,
    // which is 17 bits in one word.
    const uintptr_t first = reinterpret_cast<uintptr_t>(GetRawData()) / GRANULE_BYTES;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(GetRawData()) + GetRawSize() - 1) / GRANULE_BYTES;
    faulted.assign((last - first + 1 + 63) / 64, 0);
}

void PoolChunk::Prefault(const uint8_t* p, size_t bytes) noexcept
{
    if (faulted.empty() || bytes == 0)
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(GetRawData());
    const uintptr_t end = begin + GetRawSize();
    const uintptr_t origin = begin / GRANULE_BYTES;
    const uintptr_t first = reinterpret_cast<uintptr_t>(p) / GRANULE_BYTES - origin;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes - 1) / GRANULE_BYTES - origin;
    auto isFaulted = [this](uintptr_t g) { return (faulted[g / 64] >> (g % 64) & 1u) != 0; };
    // Each run of granules not yet faulted in goes to the system in one call.
    for (uintptr_t g = first; g <= last;)
    {
        if (isFaulted(g))
        {
            ++g;
            continue;
        }
        const uintptr_t start = g;
        // Marks the run while measuring it. For granules 2 to 5 with 3 already marked, the system
        // gets two calls, one for 2 and one for 4 and 5.
        while (g <= last && !isFaulted(g))
        {
            faulted[g / 64] |= uint64_t{1} << (g % 64);
            ++g;
        }
        // The first and last granules may reach beyond the storage, so the range is clipped to it.
        const uintptr_t from = std::max(begin, (origin + start) * GRANULE_BYTES);
        const uintptr_t to = std::min(end, (origin + g) * GRANULE_BYTES);
        platform::CurrentMemory().Prefault(reinterpret_cast<void*>(from), to - from);
    }
}

uint8_t* PoolChunk::CommitStorage(size_t bytes) noexcept
{
    platform::MemorySystem& memory = platform::CurrentMemory();
    return static_cast<uint8_t*>(untouched ? memory.CommitUntouched(bytes) : memory.Commit(bytes));
}

MemoryPool::~MemoryPool()
{
    Release();
}

uint8_t* MemoryPool::Allocate(int32_t bytes) noexcept
{
    if (bytes <= 0)
        return nullptr;
    Guard guard(*this);
    size_t dirtyBytes = 0;
    return AllocateUnlocked(bytes, dirtyBytes);
}

uint8_t* MemoryPool::AllocateZeroed(int32_t bytes) noexcept
{
    if (bytes <= 0)
        return nullptr;
    size_t dirtyBytes = 0;
    uint8_t* p = nullptr;
    {
        Guard guard(*this);
        p = AllocateUnlocked(bytes, dirtyBytes);
    }
    // Runs after the lock is released, since the block already belongs to this caller and a long
    // clear need not hold up other threads. dirtyBytes never exceeds the request, so the size word
    // behind it survives.
    if (p != nullptr)
        std::memset(p, 0, dirtyBytes);
    return p;
}

uint8_t* MemoryPool::AllocateUnlocked(int32_t bytes, size_t& dirtyBytes) noexcept
{
    dirtyBytes = static_cast<size_t>(bytes);
    if (heap.IsDamaged())
        return nullptr;

    // Four bytes are added for the size word, in 64 bits so that a request near INT32_MAX cannot
    // overflow.
    int64_t need = int64_t(bytes) + 4;
    // With 1 MB chunks, 1048540 bytes is the largest ordinary request. One byte more takes 65535
    // payload units and a dedicated chunk of 1048592 bytes, or 65537 units.
    if (need > int64_t(chunkSize) - 32)
    {
        // Larger than a chunk: a dedicated chunk of exactly one block of
        // u + 1 units and the region's end marker.
        int64_t chunkBytes = (int64_t(bytes) + 36 + 15) & ~int64_t(15);
        if (fixed || chunkBytes > INT32_MAX)
            return nullptr;
        AddChunkUnlocked(static_cast<int32_t>(chunkBytes));
    }
    else if (need > 16 * int64_t(heap.GetLargestFree()) - 32)
    {
        if (fixed)
            return nullptr;
        AddChunkUnlocked(0);
    }

    uint32_t units = static_cast<uint32_t>((need + 15) / 16);
    auto* p = static_cast<uint8_t*>(heap.Allocate(units));
    if (!p)
        return nullptr;
    if (PoolChunk* chunk = ChunkContaining(p, false))
    {
        chunk->Prefault(p, size_t(units) * 16);
        ++chunk->allocationCount;
        // The heap writes the next block's header and free links in the 32
        // bytes after this one, and kept its links in this block's first 16.
        const size_t below = p < chunk->handedEnd ? static_cast<size_t>(chunk->handedEnd - p) : 0;
        // Must read handedEnd before the next line moves it. A block of 4000 bytes starting 1000
        // below the mark has 1000 dirty bytes; one starting at or past the mark has 16.
        dirtyBytes = std::min(static_cast<size_t>(bytes), std::max<size_t>(below, BoundaryTagHeap::UNIT_BYTES));
        chunk->handedEnd = std::max<const uint8_t*>(chunk->handedEnd, p + size_t(units) * 16 + 32);
    }
    // For 100 bytes the payload is 7 units, 112 bytes, and the size lies at offset 108, clear of
    // the caller's bytes.
    std::memcpy(p + size_t(units) * 16 - 4, &bytes, 4);
    return p;
}

void MemoryPool::Free(void* p) noexcept
{
    if (!p)
        return;
    Guard guard(*this);
    if (heap.IsDamaged())
        return;
    // Only pointers of this pool reach the heap, which would otherwise read
    // boundary tags out of foreign memory.
    PoolChunk* chunk = ChunkContaining(p, true);
    if (!chunk)
    {
        ReportMemoryCorruption();
        return;
    }
    heap.Free(p);
    if (heap.IsDamaged())
        return;
    --chunk->allocationCount;

    uint32_t units = chunk->GetSize() / 16;
    if (chunk->allocationCount == 0 && !fixed && chunks.size() >= 2 && heap.LastRunUnits() == units)
    {
        // The heap must drop the region before the chunk is erased, or it would keep links into
        // released storage. If it cannot, the chunk stays.
        if (!heap.RemoveRegion(units))
            return;
        for (auto it = chunks.begin(); it != chunks.end(); ++it)
            if (it->get() == chunk)
            {
                chunks.erase(it); // returns the storage to the system
                break;
            }
    }
}

void MemoryPool::AddChunk(int32_t bytes) noexcept
{
    Guard guard(*this);
    AddChunkUnlocked(bytes);
}

void MemoryPool::AddChunkUnlocked(int32_t bytes) noexcept
{
    if (bytes <= 0)
        bytes = chunkSize;
    try
    {
        // Room is made first so that the push_back at the end cannot throw; by then the heap
        // already links into the chunk, which a throw would destroy.
        chunks.reserve(chunks.size() + 1);
        auto chunk = std::make_unique<PoolChunk>(untouchedChunks);
        if (chunk->Allocate(bytes, true) != MemoryBlock::DONE)
        {
            ShowChunkFailure();
            return;
        }
        // Needs the storage's address, so it follows Allocate. It may throw, so it precedes
        // AddRegion, while the chunk can still be dropped without a trace in the heap.
        chunk->TrackPages();
        chunk->handedEnd = chunk->GetData();
        chunk->LockPages(); // a failure only warns
        heap.AddRegion(chunk->GetData(), chunk->GetSize() / 16);
        chunks.push_back(std::move(chunk));
    }
    catch (const std::bad_alloc&)
    {
        ShowChunkFailure();
    }
}

PoolChunk* MemoryPool::ChunkContaining(const void* p, bool newestFirst) const noexcept
{
    auto contains = [p](const PoolChunk& chunk)
    {
        auto* b = static_cast<const uint8_t*>(p);
        return b >= chunk.GetData() && b < chunk.GetData() + chunk.GetSize();
    };
    if (newestFirst)
    {
        for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
            if (contains(**it))
                return it->get();
    }
    else
    {
        for (const auto& chunk : chunks)
            if (contains(*chunk))
                return chunk.get();
    }
    return nullptr;
}

uint64_t MemoryPool::GetTotalSize() const noexcept
{
    Guard guard(*this);
    uint64_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk->GetSize();
    return total;
}

size_t MemoryPool::GetChunkCount() const noexcept
{
    Guard guard(*this);
    return chunks.size();
}

void MemoryPool::Release() noexcept
{
    Guard guard(*this);
    // Both steps happen under one Guard, so no other user of a shared pool meets the heap while
    // its links point into released chunks.
    chunks.clear();
    heap.Reset(); // no links into released storage stay behind
}

std::string MemoryPool::Verify() const
{
    Guard guard(*this);
    std::vector<BoundaryTagHeap::Region> regions;
    // The regions must be measured as AddChunkUnlocked measured them for AddRegion, in whole
    // 16-byte units of the usable size.
    for (const auto& chunk : chunks)
        regions.push_back({chunk->GetData(), chunk->GetSize() / 16});
    return heap.Verify(regions);
}

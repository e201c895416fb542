#include "engine/base/MemoryPool.h"

#include "engine/base/MemoryAlerts.h"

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

MemoryPool::~MemoryPool()
{
    Release();
}

uint8_t* MemoryPool::Allocate(int32_t bytes) noexcept
{
    if (bytes <= 0)
        return nullptr;
    Guard guard(*this);
    bool dedicated = false;
    return AllocateUnlocked(bytes, dedicated);
}

uint8_t* MemoryPool::AllocateZeroed(int32_t bytes) noexcept
{
    if (bytes <= 0)
        return nullptr;
    bool dedicated = false;
    uint8_t* p = nullptr;
    {
        Guard guard(*this);
        p = AllocateUnlocked(bytes, dedicated);
    }
    // A dedicated chunk is fresh system memory, zero-filled already but for
    // the free-block links the heap kept in the payload's first unit (the
    // size word sits past the payload).
    if (p != nullptr)
        std::memset(p, 0, dedicated ? std::min<size_t>(bytes, BoundaryTagHeap::UNIT_BYTES) : static_cast<size_t>(bytes));
    return p;
}

uint8_t* MemoryPool::AllocateUnlocked(int32_t bytes, bool& dedicated) noexcept
{
    dedicated = false;
    if (heap.IsDamaged())
        return nullptr;
    bool added = false; // a dedicated chunk was added for this request

    int64_t need = int64_t(bytes) + 4;
    if (need > int64_t(chunkSize) - 32)
    {
        // Larger than a chunk: a dedicated chunk of exactly one block of
        // u + 1 units and the region's end marker.
        int64_t chunkBytes = (int64_t(bytes) + 36 + 15) & ~int64_t(15);
        if (fixed || chunkBytes > INT32_MAX)
            return nullptr;
        const size_t before = chunks.size();
        AddChunkUnlocked(static_cast<int32_t>(chunkBytes));
        added = chunks.size() > before;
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
    std::memcpy(p + size_t(units) * 16 - 4, &bytes, 4);
    if (PoolChunk* chunk = ChunkContaining(p, false))
    {
        ++chunk->allocationCount;
        dedicated = added && chunk == chunks.back().get();
    }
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
        chunks.reserve(chunks.size() + 1);
        auto chunk = std::make_unique<PoolChunk>();
        if (chunk->Allocate(bytes, true) != MemoryBlock::DONE)
        {
            ShowChunkFailure();
            return;
        }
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
    chunks.clear();
    heap.Reset(); // no links into released storage stay behind
}

std::string MemoryPool::Verify() const
{
    Guard guard(*this);
    std::vector<BoundaryTagHeap::Region> regions;
    for (const auto& chunk : chunks)
        regions.push_back({chunk->GetData(), chunk->GetSize() / 16});
    return heap.Verify(regions);
}

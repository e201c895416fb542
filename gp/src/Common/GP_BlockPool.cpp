/*
 * Hands out blocks of one size, cut from larger chunks that are linked from first to last. The
 * word at the start of a block links to the next free block while it is free and points to its
 * chunk while it is in use, so Free finds the owner without searching. Chunks with a block to
 * spare also stand in a second list; Alloc takes from its front and calls Grow when it is empty.
 * Init has to run before the first Alloc, since it sets the block layout.
 */
#include "gp/src/Common/GP_BlockPool.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr int32_t ALIGNMENT = 32;

int32_t RoundUp(int32_t value, int32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

bool GP_BlockPoolBase::Init(int32_t blockBytes_, int32_t firstCount, int32_t limitBytes, uint32_t flags_)
{
    if (initialised)
        return true;
    flags = flags_;
    blockBytes = blockBytes_;
    const int32_t word = static_cast<int32_t>(sizeof(void*));
    const bool aligned = (flags & ALIGN_32) != 0;
    headerBytes = aligned ? RoundUp(static_cast<int32_t>(sizeof(ChunkHeader)), ALIGNMENT)
                          : static_cast<int32_t>(sizeof(ChunkHeader));
    prefixBytes = aligned ? ALIGNMENT : word;
    int32_t unit = std::max(blockBytes + prefixBytes, word);
    // With 8-byte pointers and blocks of 20 bytes, 28 is rounded up to 32; with ALIGN_32 it is 20
    // + 32 = 52, rounded up to 64.
    stride = RoundUp(unit, aligned ? ALIGNMENT : word);
    int32_t limit = limitBytes >= 1 ? limitBytes : 0x10000000;
    chunkBlockLimit = std::max(limit / unit, 1);
    nextChunkBlocks = largestChunkBlocks = std::max(firstCount, 1);
    // A failure here is not reported: the free list stays empty and the next Alloc tries to grow
    // again.
    Grow();
    initialised = true;
    return true;
}

GP_BlockPoolBase::ChunkHeader* GP_BlockPoolBase::Grow() noexcept
{
    if ((flags & SINGLE_CHUNK) != 0 && first != nullptr)
        return nullptr;
    const int32_t n = nextChunkBlocks;
    const bool aligned = (flags & ALIGN_32) != 0;
    // Memory from AllocChunk is aligned like operator new's; the extra bytes
    // make room to move the first block to the next 32-byte boundary.
    size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(n) + static_cast<size_t>(headerBytes);
    if (aligned)
        bytes += ALIGNMENT - std::min<size_t>(alignof(std::max_align_t), ALIGNMENT);
    void* memory = nullptr;
    try
    {
        memory = AllocChunk(bytes);
    }
    catch (...)
    {
        memory = nullptr;
    }
    if (memory == nullptr)
        return nullptr;

    ChunkHeader* chunk = new (memory) ChunkHeader{};
    chunk->freeBlock = nullptr;
    chunk->used = 0;
    chunk->count = n;
    chunk->prev = last;
    chunk->next = nullptr;
    if (last != nullptr)
        last->next = chunk;
    else
        first = chunk;
    last = chunk;
    AppendFree(chunk);

    uintptr_t firstBlock = reinterpret_cast<uintptr_t>(memory) + static_cast<uintptr_t>(headerBytes);
    if (aligned)
        firstBlock = (firstBlock + ALIGNMENT - 1) & ~static_cast<uintptr_t>(ALIGNMENT - 1);
    // The last block is handed out first: block i links to block i − 1.
    void* previous = nullptr;
    for (int32_t i = 0; i < n; ++i)
    {
        char* block = reinterpret_cast<char*>(firstBlock) + static_cast<size_t>(i) * static_cast<size_t>(stride);
        *reinterpret_cast<void**>(block) = previous;
        previous = block;
    }
    chunk->freeBlock = previous;

    largestChunkBlocks = std::max(largestChunkBlocks, n);
    // Chunks double up to chunkBlockLimit: after 8 blocks come 16, then 32. The product is formed
    // in 64 bits so that it cannot overflow.
    if (nextChunkBlocks >= largestChunkBlocks)
        nextChunkBlocks = static_cast<int32_t>(
            std::min<int64_t>(2 * static_cast<int64_t>(nextChunkBlocks), chunkBlockLimit));
    return chunk;
}

void* GP_BlockPoolBase::Alloc(size_t)
{
    if (freeFirst == nullptr && Grow() == nullptr)
        throw GP_BadAllocation();
    ChunkHeader* chunk = freeFirst;
    char* block = static_cast<char*>(chunk->freeBlock);
    chunk->freeBlock = *reinterpret_cast<void**>(block);
    *reinterpret_cast<void**>(block) = chunk;
    // A full chunk leaves the free list, so Alloc finds a free block in whichever chunk is at the
    // front.
    if (++chunk->used >= chunk->count)
        UnlinkFree(chunk);
    return block + prefixBytes;
}

void GP_BlockPoolBase::Free(void* payload) noexcept
{
    if (payload == nullptr)
        return;
    char* block = static_cast<char*>(payload) - prefixBytes;
    // The owner has to be read before the next line overwrites it with the free link.
    ChunkHeader* chunk = *reinterpret_cast<ChunkHeader**>(block);
    *reinterpret_cast<void**>(block) = chunk->freeBlock;
    chunk->freeBlock = block;
    // This is tested before the count drops: a full chunk is off the free list and has to go back
    // on it.
    if (chunk->used >= chunk->count)
        AppendFree(chunk);
    if (--chunk->used > 0)
        return;
    // The first chunk stays even when it is empty, so an idle pool can serve the next Alloc
    // without growing.
    if (chunk == first)
        return;
    // If a chunk of 16 had raised the next size to 32, releasing it brings the next size back to
    // 16, so a load that swings around the boundary does not lead to ever larger chunks.
    if (largestChunkBlocks <= chunk->count)
        nextChunkBlocks = largestChunkBlocks;
    UnlinkFree(chunk);
    UnlinkChunk(chunk);
    FreeChunk(chunk);
}

void GP_BlockPoolBase::ReleaseAll() noexcept
{
    if (!initialised)
        return;
    ChunkHeader* chunk = first;
    while (chunk != nullptr)
    {
        // The link lies in the memory that is about to be freed.
        ChunkHeader* next = chunk->next;
        FreeChunk(chunk);
        chunk = next;
    }
    first = last = freeFirst = freeLast = nullptr;
    initialised = false;
}

void GP_BlockPoolBase::UnlinkFree(ChunkHeader* chunk) noexcept
{
    if (chunk->freePrev != nullptr)
        chunk->freePrev->freeNext = chunk->freeNext;
    else if (freeFirst == chunk)
        freeFirst = chunk->freeNext;
    if (chunk->freeNext != nullptr)
        chunk->freeNext->freePrev = chunk->freePrev;
    else if (freeLast == chunk)
        freeLast = chunk->freePrev;
    chunk->freePrev = chunk->freeNext = nullptr;
}

void GP_BlockPoolBase::AppendFree(ChunkHeader* chunk) noexcept
{
    chunk->freePrev = freeLast;
    chunk->freeNext = nullptr;
    if (freeLast != nullptr)
        freeLast->freeNext = chunk;
    else
        freeFirst = chunk;
    freeLast = chunk;
}

void GP_BlockPoolBase::UnlinkChunk(ChunkHeader* chunk) noexcept
{
    if (chunk->prev != nullptr)
        chunk->prev->next = chunk->next;
    else
        first = chunk->next;
    if (chunk->next != nullptr)
        chunk->next->prev = chunk->prev;
    else
        last = chunk->prev;
}

void* GP_BlockPool::AllocChunk(size_t bytes)
{
    return ::operator new(bytes, std::nothrow);
}

void GP_BlockPool::FreeChunk(void* chunk) noexcept
{
    ::operator delete(chunk);
}

bool GP_LockedBlockPool::Init(int32_t blockBytes, int32_t firstCount, int32_t limitBytes, uint32_t flags)
{
    if (!lock.initialised)
        lock.Init();
    if (!GP_BlockPoolBase::Init(blockBytes, firstCount, limitBytes, flags))
    {
        lock.Delete();
        return false;
    }
    return true;
}

// No lock is taken around the release, so other threads must be done with the pool. Blocks still
// handed out become invalid.
void GP_LockedBlockPool::Destroy() noexcept
{
    ReleaseAll();
    lock.Delete();
}

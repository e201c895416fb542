#pragma once

// The engine's allocator. A pool takes storage from the system in large
// chunks (1 MB by default), lays every chunk out as one region of its
// BoundaryTagHeap, and serves allocations by best fit across all chunks. It
// adds a standard chunk when no free block is comfortably large enough, gives
// a request larger than a chunk a dedicated chunk of its own, and returns a
// chunk to the system as soon as it is wholly free, keeping at least one. A
// fixed pool never adds chunks and answers null for whatever does not fit.
//
// Each allocation of b bytes takes ceil((b + 4) / 16) payload units; the last
// four bytes of them hold b. Payloads are 16-byte aligned.
//
// Threads: a pool is unlocked by default and its owner serialises access. A
// shared pool (SetShared) takes its own lock in Allocate, Free and AddChunk;
// the two process-wide pools are shared, because every engine instance and the
// background threads allocate from them. The audio thread takes nothing from
// them in steady state.

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/base/BoundaryTagHeap.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One chunk of a pool: system storage without a pool, 16-byte aligned, freed
// with the chunk. An untouched chunk is committed without its pages; the pool
// faults them in as its allocations come to cover them.
class PoolChunk : public AlignedMemoryBlock
{
public:
    // Pages are faulted in by granules of this many bytes (clipped to the
    // storage), so that runs of small allocations cost few system calls.
    static constexpr size_t GRANULE_BYTES = 65536;

    explicit PoolChunk(bool untouched = false) noexcept : AlignedMemoryBlock(true), untouched(untouched) {}

    // Makes the record of faulted pages for the storage taken; after
    // Allocate, before the first Prefault. Throws std::bad_alloc.
    void TrackPages();

    // Faults in the granules of [p, p + bytes) that are not yet (untouched
    // chunks; nothing to do for present ones). Calling thread.
    void Prefault(const uint8_t* p, size_t bytes) noexcept;

    int32_t allocationCount = 0; // allocations served from this chunk
    // Storage from here on has never been handed out nor held the heap's
    // words, but for those in a block's first 16 bytes: it is zero there.
    const uint8_t* handedEnd = nullptr;

protected:
    uint8_t* CommitStorage(size_t bytes) noexcept override;

private:
    bool untouched;
    std::vector<uint64_t> faulted; // one bit per granule, from the one holding the storage's start
};

class MemoryPool
{
public:
    static constexpr int32_t DEFAULT_CHUNK_SIZE = 1048576;

    MemoryPool() noexcept = default;
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // bytes of 16-byte aligned storage, or null (0 or fewer bytes; a fixed
    // pool without room; no chunk could be had, which shows the chunk alert).
    uint8_t* Allocate(int32_t bytes) noexcept;

    // As Allocate, with the bytes zero-filled. Storage of a chunk that the
    // pool has never handed out still holds the system's zero fill but for
    // the heap's own words, which lie in a block's first 16 bytes or within
    // 32 bytes after a block handed out; so only the part of a block below
    // that mark, or its first 16 bytes, is cleared here.
    uint8_t* AllocateZeroed(int32_t bytes) noexcept;

    // Returns an allocation; null is ignored. A pointer that no chunk of this
    // pool contains is reported as memory corruption and left alone.
    void Free(void* p) noexcept;

    // Adds a chunk of bytes (0 or fewer: chunkSize), locked into memory when
    // page locking is on. Shows "PANIC: ..." and changes nothing when the
    // storage cannot be had.
    void AddChunk(int32_t bytes) noexcept;

    // Sum of the usable sizes of all chunks.
    uint64_t GetTotalSize() const noexcept;
    size_t GetChunkCount() const noexcept;

    // Returns every chunk to the system. The pool is empty afterwards (and
    // usable again); everything allocated from it is gone.
    void Release() noexcept;

    // Takes the pool's own lock in Allocate, Free and AddChunk from now on.
    // Set before the pool is shared between threads.
    void SetShared(bool shared) noexcept { isShared = shared; }

    // Heap consistency over all chunks (see BoundaryTagHeap::Verify).
    std::string Verify() const;

    // Public settings: an owner sets the chunk size (and untouchedChunks)
    // before the first chunk and sets fixed after adding the chunks it wants.
    // untouchedChunks: chunks are committed without their pages, and each
    // allocation faults in the pages its block covers on the allocating
    // thread, so that storage a chunk never hands out costs no memory. For
    // pools that never allocate on the audio thread; the others commit their
    // chunks present, so that an allocation there touches no new page.
    bool fixed = false;
    bool untouchedChunks = false;
    int32_t chunkSize = DEFAULT_CHUNK_SIZE;

private:
    class Guard;

    // Allocate's body; dirtyBytes: how many of the block's leading bytes may
    // hold old contents (the rest are zero).
    uint8_t* AllocateUnlocked(int32_t bytes, size_t& dirtyBytes) noexcept;
    void AddChunkUnlocked(int32_t bytes) noexcept;
    PoolChunk* ChunkContaining(const void* p, bool newestFirst) const noexcept;

    std::vector<std::unique_ptr<PoolChunk>> chunks; // oldest first
    BoundaryTagHeap heap;
    mutable std::mutex lock;
    bool isShared = false;
};

// Settings the memory check reads (the settings store supplies them at module
// start; the defaults are the settings' own defaults).
struct MemoryCheckSettings
{
    bool disableMemoryPaging = true; // lock engine memory into physical memory
    const char* productName = "Quaverly";
};

// The process-wide pools, created by CheckSystemMemory and destroyed by
// ReleaseGlobalMemoryPools: objects and records (1 MB chunks), and sample data
// with the sample pool's tables (2 MB chunks). Null outside that span.
extern MemoryPool* objectMemoryPool;
extern MemoryPool* sampleMemoryPool;

// Module start: arms the low-memory warning, asks whether to go on when the
// machine has less than 384 MB of RAM (0 go on, 8 the user chose to quit),
// enables page locking as the settings and the system allow, and creates the
// two process-wide pools with one chunk each.
int32_t CheckSystemMemory(const MemoryCheckSettings& settings = {});

// Creates whichever of the two process-wide pools is missing, each with one
// chunk (locked when page locking is on), without the memory check's
// questions. True when both pools exist afterwards. Control thread, before
// any engine is made.
bool CreateGlobalMemoryPools();

// Module end: releases and destroys the process-wide pools.
void ReleaseGlobalMemoryPools();

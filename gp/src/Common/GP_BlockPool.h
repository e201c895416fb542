#pragma once

// Fixed-size block pools: many small records of one size served from large
// chunks. Allocation and release take constant time. Chunks are requested
// from AllocChunk; the first holds the Init count of blocks, and each new
// chunk doubles the count up to the chunk limit. A chunk goes back to
// FreeChunk as soon as its last block is freed, except the first chunk,
// which stays while the pool is initialised; releasing the largest chunk
// makes the next chunk that size again instead of twice it.
//
// Layout. A chunk is a header (ChunkHeader, padded to 32 bytes with
// ALIGN_32) followed by its blocks. A block is a pointer-sized prefix
// (32 bytes with ALIGN_32) and the payload. While a block is free its
// prefix links the chunk's free chain; while it is handed out it names the
// owning chunk, so Free finds the chunk at once. On x86_64 the stride is
// max(payload + 8, 8) rounded up to 8: 16 for a 1-byte payload, 8 for an
// empty one; with ALIGN_32, max(payload + 32, 8) rounded up to 32.
//
// The base pool is not thread-safe. GP_LockedBlockPool carries a lock that
// its users take around every Alloc and Free.

#include "gp/src/Common/GP_LockBlock.h"

#include <cstddef>
#include <cstdint>
#include <new>

// The exception of a pool that cannot grow.
class GP_BadAllocation : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

class GP_BlockPoolBase
{
public:
    // Flags.
    static constexpr uint32_t SINGLE_CHUNK = 1; // never grow beyond the first chunk
    static constexpr uint32_t ALIGN_32 = 4;     // 32-byte-aligned payloads

    virtual ~GP_BlockPoolBase() = default;

    // blockBytes: payload size; firstCount: blocks in the first chunk;
    // limitBytes: most bytes of blocks per chunk (below 1: 0x10000000).
    // True, also when already initialised. A pool that got no first chunk
    // tries again at its first Alloc.
    bool Init(int32_t blockBytes, int32_t firstCount, int32_t limitBytes, uint32_t flags);
    // A payload of the pool's block size (the argument is not used). Throws
    // GP_BadAllocation when no chunk can be had.
    void* Alloc(size_t requested = 0);
    // Null is ignored; a foreign pointer or a double free is not detected.
    void Free(void* payload) noexcept;
    // Frees every chunk; handed-out blocks become invalid. Not initialised
    // afterwards.
    void ReleaseAll() noexcept;

    bool IsInitialised() const { return initialised; }
    int32_t BlockBytes() const { return blockBytes; }
    int32_t Stride() const { return stride; }
    int32_t NextChunkBlocks() const { return nextChunkBlocks; }
    int32_t LargestChunkBlocks() const { return largestChunkBlocks; }
    int32_t ChunkBlockLimit() const { return chunkBlockLimit; }
    int32_t ChunkHeaderBytes() const { return headerBytes; }
    int32_t PrefixBytes() const { return prefixBytes; }

protected:
    // Memory for one chunk, or null (an exception counts as null).
    virtual void* AllocChunk(size_t bytes) = 0;
    virtual void FreeChunk(void* chunk) noexcept = 0;

private:
    struct ChunkHeader
    {
        ChunkHeader* prev;
        ChunkHeader* next;
        ChunkHeader* freePrev;
        ChunkHeader* freeNext;
        void* freeBlock;
        int32_t used;
        int32_t count;
    };

    ChunkHeader* Grow() noexcept;
    void UnlinkFree(ChunkHeader* chunk) noexcept;
    void AppendFree(ChunkHeader* chunk) noexcept;
    void UnlinkChunk(ChunkHeader* chunk) noexcept;

    int32_t blockBytes = 0;
    int32_t stride = 0;
    int32_t nextChunkBlocks = 0;
    int32_t largestChunkBlocks = 0;
    int32_t chunkBlockLimit = 0;
    int32_t headerBytes = 0;
    int32_t prefixBytes = 0;
    uint32_t flags = 0;
    bool initialised = false;
    ChunkHeader* first = nullptr;
    ChunkHeader* last = nullptr;
    ChunkHeader* freeFirst = nullptr;
    ChunkHeader* freeLast = nullptr;
};

// Chunks from the ordinary allocator.
class GP_BlockPool : public GP_BlockPoolBase
{
protected:
    void* AllocChunk(size_t bytes) override;
    void FreeChunk(void* chunk) noexcept override;
};

// A pool with a lock of its own, which its users enter around Alloc and Free.
class GP_LockedBlockPool : public GP_BlockPool
{
public:
    // True when the lock was made and the pool initialised.
    bool Init(int32_t blockBytes, int32_t firstCount, int32_t limitBytes, uint32_t flags);
    // Frees every chunk and deletes the lock.
    void Destroy() noexcept;

    GP_LockBlock lock;
};

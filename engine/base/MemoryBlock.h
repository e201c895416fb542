#pragma once

// The engine's owning buffer: one contiguous piece of storage taken from a
// MemoryPool or, without a pool, straight from the operating system's
// virtual memory (fresh, zero-filled, page-aligned), optionally locked into
// physical memory so that rendering never waits for a paged-out page.
//
// Result codes of Allocate and Reallocate: DONE, FAILED (no storage could be
// had; the block is as it was), ALREADY_ALLOCATED (Allocate on a block that
// holds storage) and NOT_ALLOCATED (Reallocate on an empty block). Failures
// show nothing; the pool reports its own chunk failures.
//
// A block has no lock; its owner serialises access. Blocks are not copyable:
// storage changes hands only through TakeOver.

#include <cstddef>
#include <cstdint>

class MemoryPool;

class MemoryBlock
{
public:
    static constexpr int32_t DONE = 0;
    static constexpr int32_t FAILED = 1;
    static constexpr int32_t ALREADY_ALLOCATED = 2;
    static constexpr int32_t NOT_ALLOCATED = 3;

    // An empty block without a pool. releaseOnDestroy: the destructor frees
    // the storage (every owner passes true).
    explicit MemoryBlock(bool releaseOnDestroy = true) noexcept;
    virtual ~MemoryBlock();
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // Forgets the storage without releasing it (the caller has handed it on).
    virtual void Detach() noexcept;
    virtual bool IsAllocated() const noexcept;
    // Sets the source of later allocations; owners call it before the first.
    virtual void SetPool(MemoryPool* source) noexcept;
    virtual uint8_t* GetData() const noexcept;
    virtual uint8_t* GetRawData() const noexcept;
    virtual uint32_t GetSize() const noexcept;
    virtual uint32_t GetRawSize() const noexcept;

    // Takes bytes of storage (from the pool, or committed fresh from the
    // system), zero-filled on request. 0 bytes or fewer fail. Never locks.
    virtual int32_t Allocate(int32_t bytes, bool zeroFill) noexcept;
    // Moves the contents into storage of the new size: the first
    // min(old, new) bytes are kept, growth is zero-filled on request, 0 bytes
    // frees the block. On failure the old storage, its contents and its page
    // lock stay. Storage without a pool is unlocked for the move and locked
    // again afterwards when it was locked before.
    virtual int32_t Reallocate(uint32_t bytes, bool zeroFill) noexcept;
    virtual void Free() noexcept;
    // Frees this block's storage and takes other's. Both blocks must draw on
    // the same source (the same pool, or both none).
    virtual void TakeOver(MemoryBlock& other) noexcept;
    // Copies min(own size, other's size) bytes from other when both hold storage.
    virtual void CopyFrom(const MemoryBlock& other) noexcept;

    // Locks the block's byte range into physical memory when page locking is
    // enabled for the process. True when locked, when there is nothing to
    // lock, and when locking is off (disabled, or beyond the process's lock
    // limit). False when the system refused: the block stays usable, and the
    // low-memory warning is shown once until it is armed again.
    bool LockPages() noexcept;
    void UnlockPages() noexcept;

    MemoryPool* GetPool() const noexcept { return pool; }
    bool IsLocked() const noexcept { return locked; }

protected:
    // Fresh system storage for Allocate without a pool: committed present.
    virtual uint8_t* CommitStorage(size_t bytes) noexcept;

    MemoryPool* pool = nullptr;
    bool locked = false;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool releaseOnDestroy;
};

// Process-wide switches of page locking, set by CheckSystemMemory at module
// start. Page locking is off until then.
void SetPageLockingEnabled(bool enabled) noexcept;
bool IsPageLockingEnabled() noexcept;

// Arms the low-memory warning of a failed page lock: it shows at most once per
// arming. CheckSystemMemory arms it, and so does every patch-file load.
void ArmLowMemoryWarning() noexcept;
bool IsLowMemoryWarningArmed() noexcept;

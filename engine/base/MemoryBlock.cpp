/*
 * Every storage path here branches on the pool pointer: with a pool, storage is taken from it and
 * freed to it, and without one it is committed by and released to the system. The same pointer
 * decides how storage is given back, so it must not change while the block holds any. Reallocate
 * obtains the new storage before it lets the old go, which is what lets a failure leave the
 * contents intact. Page locking follows one process-wide switch, and the warning flag is shared by
 * all blocks.
 */
#include "engine/base/MemoryBlock.h"

#include "engine/base/MemoryAlerts.h"
#include "engine/base/MemoryPool.h"
#include "platform/memory/PF_VirtualMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
std::atomic<bool> pageLockingEnabled{false};
std::atomic<bool> lowMemoryWarningArmed{false};

// Copies the kept part of the old contents into fresh storage and clears the
// added part when asked.
void MoveContents(uint8_t* fresh, uint32_t freshSize, const uint8_t* old, uint32_t oldSize, bool zeroFill)
{
    // Growing from 100 to 160 bytes copies 100 and clears 60; shrinking from 160 to 100 copies 100
    // and clears none.
    uint32_t kept = std::min(freshSize, oldSize);
    std::memcpy(fresh, old, kept);
    if (zeroFill && freshSize > kept)
        std::memset(fresh + kept, 0, freshSize - kept);
}
} // namespace

void SetPageLockingEnabled(bool enabled) noexcept
{
    pageLockingEnabled.store(enabled);
}

bool IsPageLockingEnabled() noexcept
{
    return pageLockingEnabled.load();
}

void ArmLowMemoryWarning() noexcept
{
    lowMemoryWarningArmed.store(true);
}

bool IsLowMemoryWarningArmed() noexcept
{
    return lowMemoryWarningArmed.load();
}

MemoryBlock::MemoryBlock(bool releaseOnDestroy) noexcept : releaseOnDestroy(releaseOnDestroy) {}

MemoryBlock::~MemoryBlock()
{
    if (releaseOnDestroy)
        MemoryBlock::Free();
}

void MemoryBlock::Detach() noexcept
{
    data = nullptr;
    size = 0;
    locked = false;
}

bool MemoryBlock::IsAllocated() const noexcept
{
    return data != nullptr;
}

void MemoryBlock::SetPool(MemoryPool* source) noexcept
{
    pool = source;
}

uint8_t* MemoryBlock::GetData() const noexcept
{
    return data;
}

uint8_t* MemoryBlock::GetRawData() const noexcept
{
    return data;
}

uint32_t MemoryBlock::GetSize() const noexcept
{
    return size;
}

uint32_t MemoryBlock::GetRawSize() const noexcept
{
    return size;
}

int32_t MemoryBlock::Allocate(int32_t bytes, bool zeroFill) noexcept
{
    if (data)
        return ALREADY_ALLOCATED;
    // Tested before the cast to size_t below, which would turn a negative count into a huge one.
    if (bytes <= 0)
        return FAILED;
    // Committed memory comes zero-filled and present; the pool clears what
    // it reuses.
    uint8_t* storage = pool ? (zeroFill ? pool->AllocateZeroed(bytes) : pool->Allocate(bytes))
                            : CommitStorage(static_cast<size_t>(bytes));
    if (!storage)
        return FAILED;
    data = storage;
    size = static_cast<uint32_t>(bytes);
    return DONE;
}

uint8_t* MemoryBlock::CommitStorage(size_t bytes) noexcept
{
    return static_cast<uint8_t*>(platform::CurrentMemory().Commit(bytes));
}

int32_t MemoryBlock::Reallocate(uint32_t bytes, bool zeroFill) noexcept
{
    if (!data)
        return NOT_ALLOCATED;
    if (bytes == 0)
    {
        Free();
        return DONE;
    }

    if (pool)
    {
        // The pool counts in int32_t, so a size of 2 GB or more turns negative in the cast and is
        // refused here.
        if (static_cast<int32_t>(bytes) <= 0)
            return FAILED;
        // Old and new storage exist side by side until the copy is done: growing from 1 MB to 2 MB
        // needs 2 MB free in the pool besides the 1 MB held.
        uint8_t* fresh = pool->Allocate(static_cast<int32_t>(bytes));
        if (!fresh)
            return FAILED;
        MoveContents(fresh, bytes, data, size, zeroFill);
        uint8_t* old = data;
        data = fresh;
        size = bytes;
        pool->Free(old);
        return DONE;
    }

    // Unlocked first, so that the lock the old pages held is free for the new.
    bool wasLocked = locked;
    UnlockPages();
    platform::MemorySystem& memory = platform::CurrentMemory();
    auto* fresh = static_cast<uint8_t*>(memory.Commit(bytes));
    if (!fresh)
    {
        // Calls the system directly rather than LockPages, so restoring the lock shows no warning
        // and leaves the armed flag alone.
        if (wasLocked) // the block stays as it was, lock included
            locked = memory.Lock(data, size) == platform::PageLockResult::LOCKED;
        return FAILED;
    }
    MoveContents(fresh, bytes, data, size, zeroFill);
    memory.Release(data, size);
    data = fresh;
    size = bytes;
    // The result is ignored: if the new pages cannot be locked, the move still counts as DONE and
    // the block stays unlocked.
    if (wasLocked)
        LockPages();
    return DONE;
}

void MemoryBlock::Free() noexcept
{
    if (!data)
        return;
    if (pool)
        pool->Free(data);
    else
    {
        // Needs the address and size, so it runs before the release and before the fields are
        // cleared.
        UnlockPages();
        platform::CurrentMemory().Release(data, size);
    }
    data = nullptr;
    size = 0;
    locked = false;
}

void MemoryBlock::TakeOver(MemoryBlock& other) noexcept
{
    // Without this test, Free would release the very storage about to be taken and leave the block
    // empty.
    if (&other == this)
        return;
    if (data)
        Free();
    data = other.data;
    size = other.size;
    // Empties the other block, so that the two destructors do not release the same storage.
    other.Detach();
}

void MemoryBlock::CopyFrom(const MemoryBlock& other) noexcept
{
    if (!IsAllocated() || !other.IsAllocated())
        return;
    std::memmove(GetData(), other.GetData(), std::min(GetSize(), other.GetSize()));
}

bool MemoryBlock::LockPages() noexcept
{
    if (!data || !IsPageLockingEnabled())
        return true;
    platform::PageLockResult result = platform::CurrentMemory().Lock(data, size);
    // Counts as success without a warning, yet IsLocked() then answers false.
    if (result == platform::PageLockResult::NOT_ALLOWED)
    {
        locked = false;
        return true;
    }
    locked = result == platform::PageLockResult::LOCKED;
    // The exchange reads and disarms in one step, so of two threads failing together only one
    // shows the warning. A successful lock does not reach it and leaves the warning armed.
    if (!locked && lowMemoryWarningArmed.exchange(false))
        ShowLowMemoryWarning();
    return locked;
}

void MemoryBlock::UnlockPages() noexcept
{
    if (!locked)
        return;
    // Pool storage lies inside its chunk's lock, which must outlive the block.
    if (!pool && data)
        platform::CurrentMemory().Unlock(data, size);
    locked = false;
}

#pragma once

// The operating system's virtual memory as the engine's memory blocks and
// pools need it: fresh zero-filled pages, page locking within the process's
// lock limit, and the machine's physical memory.
//
// Every call goes through the current MemorySystem, which tests replace to
// inject failures or a smaller machine:
//
//   class SmallMachine : public platform::MemorySystem { ... };
//   SmallMachine machine;
//   platform::ScopedMemorySystem use(machine);
//
// The real system (SystemMemory()) is thread-safe; installing a replacement
// is meant for tests, while no other thread uses memory blocks.

#include <cstddef>
#include <cstdint>

namespace platform
{

enum class PageLockResult
{
    LOCKED,      // the range is locked into physical memory
    FAILED,      // the system refused although the lock limit allowed it
    NOT_ALLOWED, // the lock limit does not allow it; locking is off for this range
};

class MemorySystem
{
public:
    virtual ~MemorySystem() = default;

    // Reserves and commits bytes of fresh read-write memory, zero-filled,
    // page-aligned and present (no first touch faults a page in). Null when
    // the system refuses, and for 0 bytes.
    virtual void* Commit(size_t bytes) = 0;

    // Reserves and commits bytes of fresh read-write memory, zero-filled and
    // page-aligned like Commit, but leaves the pages out until first touched
    // or pre-faulted (Prefault). Release returns it like Commit's. The
    // default commits them present.
    virtual void* CommitUntouched(size_t bytes) { return Commit(bytes); }

    // Faults in the pages of [data, data + bytes) of a CommitUntouched
    // allocation on the calling thread, writable, contents unchanged, so
    // that no later touch of the range faults. The default does nothing
    // (Commit's pages are present).
    virtual void Prefault(void*, size_t) {}

    // Returns a whole allocation made by Commit (its pages unlock with it).
    virtual void Release(void* data, size_t bytes) = 0;

    // Locks a byte range into physical memory, within the process's lock
    // limit (on Linux RLIMIT_MEMLOCK, counted against what the process has
    // locked already). A range beyond the limit is not attempted.
    virtual PageLockResult Lock(void* data, size_t bytes) = 0;

    // Unlocks a byte range locked by Lock.
    virtual void Unlock(void* data, size_t bytes) = 0;

    // Total physical memory in bytes; 0 when it cannot be read.
    virtual uint64_t PhysicalMemoryBytes() = 0;

    // How many bytes the process may lock in all; UINT64_MAX when unlimited.
    virtual uint64_t PageLockLimitBytes() = 0;

    // Asks for a process working set between minBytes and maxBytes, so that
    // locked pages fit. Linux has no working-set quota (its counterpart is
    // the lock limit above), so the real system reports success and changes
    // nothing.
    virtual bool SetWorkingSet(uint64_t minBytes, uint64_t maxBytes) = 0;
};

// The operating system itself.
MemorySystem& SystemMemory();

// The memory system in use: SystemMemory() unless a test installed another.
MemorySystem& CurrentMemory();

// Installs a memory system (null: the real one) and returns the previous.
MemorySystem* SetCurrentMemory(MemorySystem* memory);

// Installs a memory system for the lifetime of the object.
class ScopedMemorySystem
{
public:
    explicit ScopedMemorySystem(MemorySystem& memory) : previous(SetCurrentMemory(&memory)) {}
    ~ScopedMemorySystem() { SetCurrentMemory(previous); }
    ScopedMemorySystem(const ScopedMemorySystem&) = delete;
    ScopedMemorySystem& operator=(const ScopedMemorySystem&) = delete;

private:
    MemorySystem* previous;
};

// Hands the free memory of the C library's heap (every thread's arena)
// back to the system once the process has grown by 4 MiB or more since the
// last time it did (a trim walks and locks the heap and releases page runs
// that the next allocations fault in again, so small gains are left). Control
// threads only.
void ReturnFreeHeapMemory() noexcept;

} // namespace platform

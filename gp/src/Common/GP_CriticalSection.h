#pragma once

// The framework's re-entrant lock. Its operating-system lock lives in a block
// of the process-wide lock-block pool: the constructor only clears the
// pointer and the destructor does nothing, so owners Create in their set-up
// and Destroy in their tear-down. Enter, Leave and TryEnter need a created
// lock. Any thread.

#include "gp/src/Common/GP_LockBlock.h"

class GP_CriticalSection
{
public:
    GP_CriticalSection() = default;
    GP_CriticalSection(const GP_CriticalSection&) = delete;
    GP_CriticalSection& operator=(const GP_CriticalSection&) = delete;

    // True when the lock exists afterwards; false when no lock block could be
    // had (never throws). A second call does nothing.
    bool Create() noexcept;
    // Deletes the lock and returns its block; nothing when there is none.
    void Destroy() noexcept;
    // Re-entrant for the owning thread; each Enter needs one Leave.
    void Enter() noexcept { block->lock.Enter(); }
    void Leave() noexcept { block->lock.Leave(); }
    // Takes the lock only when that needs no waiting.
    bool TryEnter() noexcept { return block->lock.TryEnter(); }
    bool IsCreated() const noexcept { return block != nullptr; }

private:
    GP_LockBlock* block = nullptr;
};

// Enters a created lock for the lifetime of the object.
class GP_Lock
{
public:
    explicit GP_Lock(GP_CriticalSection& section) noexcept : section(section) { section.Enter(); }
    ~GP_Lock() { section.Leave(); }
    GP_Lock(const GP_Lock&) = delete;
    GP_Lock& operator=(const GP_Lock&) = delete;

private:
    GP_CriticalSection& section;
};

// The lock-block pool's life, driven by Init_GP and Exit_GP. A lock created
// before Init_GP (in a program that runs without it) sets the pool up on
// first use. Exit_GP frees every lock block: locks must be destroyed by then.
void GP_InitLockBlockPool();
void GP_DestroyLockBlockPool();

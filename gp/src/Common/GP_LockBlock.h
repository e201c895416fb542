#pragma once

#include "platform/kernel/PF_RecursiveLock.h"

// A re-entrant operating-system lock and whether it is set up. The lock
// blocks of every GP_CriticalSection come from the framework's lock-block
// pool; the block pools themselves and the volume list hold bare ones.
struct GP_LockBlock
{
    // Sets the lock up; true.
    bool Init()
    {
        initialised = lock.Init();
        return initialised;
    }
    // Tears the lock down when it is set up.
    void Delete()
    {
        if (initialised)
        {
            lock.Delete();
            initialised = false;
        }
    }

    platform::RecursiveLock lock;
    bool initialised = false;
};

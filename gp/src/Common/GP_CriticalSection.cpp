#include "gp/src/Common/GP_CriticalSection.h"

#include "gp/src/Common/GP_BlockPool.h"

#include <mutex>

namespace
{
constexpr int32_t FIRST_LOCK_BLOCKS = 40;
constexpr int32_t LOCK_CHUNK_LIMIT_BYTES = 20480;

// The pool's users take this process-lifetime lock rather than the pool's own
// one, which Exit_GP deletes, so that locks made outside Init_GP and Exit_GP
// (static objects, programs that never call Init_GP) stay safe.
std::mutex& PoolLock()
{
    static std::mutex lock;
    return lock;
}

GP_LockedBlockPool& Pool()
{
    static GP_LockedBlockPool pool;
    return pool;
}

void InitPoolLocked()
{
    if (!Pool().IsInitialised())
        Pool().Init(static_cast<int32_t>(sizeof(GP_LockBlock)), FIRST_LOCK_BLOCKS, LOCK_CHUNK_LIMIT_BYTES, 0);
}
} // namespace

void GP_InitLockBlockPool()
{
    std::lock_guard<std::mutex> guard(PoolLock());
    InitPoolLocked();
}

void GP_DestroyLockBlockPool()
{
    std::lock_guard<std::mutex> guard(PoolLock());
    Pool().Destroy();
}

bool GP_CriticalSection::Create() noexcept
{
    if (block != nullptr)
        return true;
    void* memory = nullptr;
    try
    {
        std::lock_guard<std::mutex> guard(PoolLock());
        InitPoolLocked();
        memory = Pool().Alloc(sizeof(GP_LockBlock));
    }
    catch (...)
    {
        return false;
    }
    GP_LockBlock* made = new (memory) GP_LockBlock;
    if (!made->Init())
    {
        std::lock_guard<std::mutex> guard(PoolLock());
        Pool().Free(made);
        return false;
    }
    block = made;
    return true;
}

void GP_CriticalSection::Destroy() noexcept
{
    if (block == nullptr)
        return;
    block->Delete();
    {
        std::lock_guard<std::mutex> guard(PoolLock());
        Pool().Free(block);
    }
    block = nullptr;
}

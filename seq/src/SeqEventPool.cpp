#include "seq/src/SeqEventPool.h"

#include "gp/src/Common/GP_BlockPool.h"

#include <new>

namespace
{
constexpr int32_t BLOCKS_PER_CHUNK = 20;

// The pool with its user and node counts, all guarded by the pool's lock. The
// lock is set up with the object at static initialisation and lives until
// exit, so the pool can be set up and released any number of times.
struct EventPool
{
    EventPool() { pool.lock.Init(); }
    ~EventPool() { pool.Destroy(); }

    void Enter() { pool.lock.lock.Enter(); }
    void Leave() { pool.lock.lock.Leave(); }

    // Under the lock.
    bool SetUp()
    {
        if (pool.IsInitialised())
            return true;
        return pool.GP_BlockPoolBase::Init(static_cast<int32_t>(sizeof(SeqEventNode)), BLOCKS_PER_CHUNK, 0,
                                           0);
    }

    GP_LockedBlockPool pool;
    int32_t users = 0;
    int64_t live = 0;
};

EventPool& Pool()
{
    static EventPool instance;
    return instance;
}

// Enters the pool's lock for its lifetime.
class PoolLock
{
public:
    explicit PoolLock(EventPool& pool) : pool(pool) { pool.Enter(); }
    ~PoolLock() { pool.Leave(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    EventPool& pool;
};
} // namespace

int32_t SeqEventPoolAddUser()
{
    EventPool& pool = Pool();
    PoolLock lock(pool);
    ++pool.users;
    if (pool.pool.IsInitialised())
        return 0;
    return pool.SetUp() ? 1 : 0;
}

void SeqEventPoolRemoveUser()
{
    EventPool& pool = Pool();
    PoolLock lock(pool);
    if (pool.users > 0)
        --pool.users;
    // Nodes still out belong to lists that will return them; their chunks
    // must stay.
    if (pool.users == 0 && pool.live == 0)
        pool.pool.ReleaseAll();
}

SeqEventNode* AllocSeqEvent()
{
    EventPool& pool = Pool();
    void* block = nullptr;
    {
        PoolLock lock(pool);
        if (!pool.SetUp())
            throw GP_BadAllocation();
        block = pool.pool.Alloc();
        ++pool.live;
    }
    return new (block) SeqEventNode();
}

void FreeSeqEvent(SeqEventNode* node) noexcept
{
    if (node == nullptr)
        return;
    node->~SeqEventNode();
    EventPool& pool = Pool();
    PoolLock lock(pool);
    pool.pool.Free(node);
    --pool.live;
}

int32_t SeqEventPoolBlockBytes()
{
    return static_cast<int32_t>(sizeof(SeqEventNode));
}

int64_t SeqEventPoolLiveNodes()
{
    EventPool& pool = Pool();
    PoolLock lock(pool);
    return pool.live;
}

bool SeqEventPoolIsSetUp()
{
    EventPool& pool = Pool();
    PoolLock lock(pool);
    return pool.pool.IsInitialised();
}

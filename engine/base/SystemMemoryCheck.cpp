// Module start and end of the memory layer: the RAM check, page locking and
// the two process-wide pools (declared in MemoryPool.h).
#include "engine/base/MemoryAlerts.h"
#include "engine/base/MemoryBlock.h"
#include "engine/base/MemoryPool.h"
#include "platform/memory/PF_VirtualMemory.h"

#include <new>

namespace
{
constexpr uint64_t MB = 1024 * 1024;
constexpr int MINIMUM_RAM_MB = 384;

// Page locking needs room in the process's working set for the locked pages:
// ask for the machine's memory less some headroom, in 128 MB steps down to
// 128 MB. Small machines lock without asking.
bool PreparePageLocking(platform::MemorySystem& memory, uint64_t physicalBytes)
{
    if (memory.PageLockLimitBytes() == 0)
        return false; // the process may not lock at all
    if (physicalBytes <= 256 * MB)
        return true;
    uint64_t workingSet = physicalBytes <= 384 * MB ? physicalBytes - 128 * MB : physicalBytes - 256 * MB;
    for (; workingSet >= 128 * MB; workingSet -= 128 * MB)
        if (memory.SetWorkingSet(workingSet - 64 * MB, workingSet))
            return true;
    return false;
}

MemoryPool* CreatePool(int32_t chunkSize)
{
    auto* pool = new (std::nothrow) MemoryPool;
    if (!pool)
        return nullptr;
    pool->chunkSize = chunkSize;
    // Control threads allocate from these pools (the audio thread takes
    // nothing from them in steady state), so each allocation can fault in
    // its own pages there and the chunks' unused rest costs nothing.
    pool->untouchedChunks = true;
    pool->SetShared(true);
    pool->AddChunk(0);
    return pool;
}
} // namespace

int32_t CheckSystemMemory(const MemoryCheckSettings& settings)
{
    ArmLowMemoryWarning();
    SetPageLockingEnabled(false);

    platform::MemorySystem& memory = platform::CurrentMemory();
    uint64_t physical = memory.PhysicalMemoryBytes();
    if (physical > 0 && physical < uint64_t(MINIMUM_RAM_MB) * MB &&
        !AskToRunWithLittleMemory(MINIMUM_RAM_MB, settings.productName))
        return 8;

    if (settings.disableMemoryPaging)
        SetPageLockingEnabled(PreparePageLocking(memory, physical));

    CreateGlobalMemoryPools();
    return 0;
}

bool CreateGlobalMemoryPools()
{
    if (!objectMemoryPool)
        objectMemoryPool = CreatePool(MemoryPool::DEFAULT_CHUNK_SIZE);
    if (!sampleMemoryPool)
        sampleMemoryPool = CreatePool(2 * MemoryPool::DEFAULT_CHUNK_SIZE);
    return objectMemoryPool != nullptr && sampleMemoryPool != nullptr;
}

void ReleaseGlobalMemoryPools()
{
    if (objectMemoryPool)
        objectMemoryPool->Release();
    if (sampleMemoryPool)
        sampleMemoryPool->Release();
    delete objectMemoryPool;
    delete sampleMemoryPool;
    objectMemoryPool = nullptr;
    sampleMemoryPool = nullptr;
}

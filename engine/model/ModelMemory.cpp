#include "engine/model/ModelMemory.h"

#include "engine/base/MemoryPool.h"

#include <cstddef>
#include <cstdint>

namespace
{
constexpr size_t HEADER_BYTES = 16;

struct StorageHeader
{
    MemoryPool* pool; // null: the ordinary allocator
};
static_assert(sizeof(StorageHeader) <= HEADER_BYTES);
// The ordinary allocator's blocks are aligned for max_align_t, which is 16
// bytes here, so the payload behind the header keeps 16-byte alignment.
static_assert(alignof(std::max_align_t) >= 16);
} // namespace

void* AllocateModelStorage(size_t bytes) noexcept
{
    if (bytes > static_cast<size_t>(INT32_MAX) - HEADER_BYTES)
        return nullptr;
    size_t total = bytes + HEADER_BYTES;
    MemoryPool* pool = objectMemoryPool;
    uint8_t* raw = nullptr;
    if (pool != nullptr)
        raw = pool->Allocate(static_cast<int32_t>(total));
    else
        raw = static_cast<uint8_t*>(::operator new(total, std::nothrow));
    if (raw == nullptr)
        return nullptr;
    reinterpret_cast<StorageHeader*>(raw)->pool = pool;
    return raw + HEADER_BYTES;
}

void FreeModelStorage(void* payload) noexcept
{
    if (payload == nullptr)
        return;
    uint8_t* raw = static_cast<uint8_t*>(payload) - HEADER_BYTES;
    MemoryPool* pool = reinterpret_cast<StorageHeader*>(raw)->pool;
    if (pool != nullptr)
        pool->Free(raw);
    else
        ::operator delete(raw);
}

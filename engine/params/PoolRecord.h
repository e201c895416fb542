#pragma once

// Settings records kept in an engine memory pool.
//
// Groups, programs and outputs may hold their modulator and effect-slot
// records in the engine's object pool instead of embedding them. These two
// helpers construct a record with its defaults in pool storage and destroy it
// again. Control thread only: constructing a record with a name allocates.

#include "engine/base/MemoryPool.h"

#include <cstdint>
#include <new>

// A new record with its defaults in storage from the pool; null when the pool
// has no room or the construction ran out of memory (its storage is returned).
template <typename Record> Record* CreateRecordInPool(MemoryPool& pool)
{
    static_assert(alignof(Record) <= 16, "pool storage is 16-byte aligned");
    static_assert(sizeof(Record) <= INT32_MAX, "pool requests are 32-bit sizes");
    void* storage = pool.Allocate(static_cast<int32_t>(sizeof(Record)));
    if (storage == nullptr)
        return nullptr;
    try
    {
        return new (storage) Record();
    }
    catch (const std::bad_alloc&)
    {
        pool.Free(storage);
        return nullptr;
    }
}

// Destroys a record made by CreateRecordInPool from the same pool; null is
// ignored.
template <typename Record> void DestroyRecordInPool(MemoryPool& pool, Record* record) noexcept
{
    if (record == nullptr)
        return;
    record->~Record();
    pool.Free(record);
}

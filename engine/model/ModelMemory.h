#pragma once

// Allocation of the model's objects (programs, groups, zones, and the
// records they own by pointer) from the process-wide object memory pool.
//
// Every allocation carries a 16-byte header that names its source: the
// object memory pool when it existed at allocation time, else the ordinary
// allocator (a model built before the module's memory check, as in tests).
// DeleteModelObject returns the storage to the source it came from, so the
// two kinds can be mixed freely. Payloads stay 16-byte aligned.
//
// NewModelObject answers null when no storage could be had; an exception
// from the constructor frees the storage and passes on. Control thread only.

#include <cstddef>
#include <new>
#include <utility>

void* AllocateModelStorage(size_t bytes) noexcept;
void FreeModelStorage(void* payload) noexcept;

template <typename T, typename... Args> T* NewModelObject(Args&&... args)
{
    void* storage = AllocateModelStorage(sizeof(T));
    if (storage == nullptr)
        return nullptr;
    try
    {
        return new (storage) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        FreeModelStorage(storage);
        throw;
    }
}

template <typename T> void DeleteModelObject(T* object) noexcept
{
    if (object == nullptr)
        return;
    object->~T();
    FreeModelStorage(object);
}

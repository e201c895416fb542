#pragma once

#include "engine/base/MemoryBlock.h"

#include <cstring>
#include <new>

// A typed dynamic array whose elements live in the block's storage. Elements
// are default-constructed in zero-filled storage, destroyed in place and moved
// by plain byte copies (element types hold no pointers into themselves).
//
// Two modes:
//   - exact (the default): the storage always holds exactly the elements;
//     every change of the count reallocates.
//   - growth: after SetMinimumCapacity(n) on an empty array, the capacity
//     doubles as the array grows and halves as it shrinks, never below n.
//
// The byte-size Allocate and Reallocate of the base class are not for arrays:
// they fail without touching anything. A failed growth leaves the array as it
// was; a shrink whose reallocation fails keeps the larger storage (growth
// mode) or leaves default elements in the vacated places (exact mode, where
// the count follows the storage size), and answers FAILED.
template <typename T> class MemoryBlockArray : public MemoryBlock
{
public:
    explicit MemoryBlockArray(bool releaseOnDestroy = true) noexcept : MemoryBlock(releaseOnDestroy) {}

    ~MemoryBlockArray() override
    {
        if (releaseOnDestroy)
            RemoveAll();
    }

    // Switches an empty array to growth mode with capacity and floor n (> 0).
    void SetMinimumCapacity(int32_t n) noexcept
    {
        if (!data && n > 0)
        {
            capacity = n;
            minimumCapacity = n;
        }
    }

    uint32_t GetCount() const noexcept
    {
        return capacity < 0 ? size / static_cast<uint32_t>(sizeof(T)) : static_cast<uint32_t>(count);
    }

    // Elements the storage holds (growth mode), or -1 in exact mode.
    int32_t GetCapacity() const noexcept { return capacity; }

    // No bounds check: callers keep to GetCount().
    T* At(uint32_t index) const noexcept { return reinterpret_cast<T*>(data) + index; }

    // First allocation, for n elements.
    int32_t AllocateElements(uint32_t n) noexcept
    {
        if (data)
            return ALREADY_ALLOCATED;
        int64_t slots = n;
        if (capacity >= 0)
        {
            slots = capacity;
            while (slots < n)
                slots *= 2;
        }
        int32_t result = AllocateBytes(slots);
        if (result != DONE)
            return result;
        if (capacity >= 0)
        {
            capacity = static_cast<int32_t>(slots);
            count = static_cast<int32_t>(n);
        }
        Construct(0, n);
        return DONE;
    }

    int32_t RemoveAt(uint32_t index) noexcept
    {
        uint32_t n = GetCount();
        if (index >= n)
            return FAILED;
        At(index)->~T();
        std::memmove(static_cast<void*>(At(index)), static_cast<const void*>(At(index + 1)),
                     size_t(n - 1 - index) * sizeof(T));
        if (capacity < 0)
        {
            int32_t result = ReallocateBytes(int64_t(n) - 1);
            if (result != DONE)
                Construct(n - 1, n);
            return result;
        }
        count = static_cast<int32_t>(n - 1);
        ShrinkToFit();
        return DONE;
    }

    int32_t Resize(uint32_t n) noexcept
    {
        uint32_t current = GetCount();
        if (n == current)
            return DONE;
        if (!data)
            return AllocateElements(n);
        if (n == 0)
        {
            RemoveAll();
            return DONE;
        }
        if (n < current)
        {
            Destroy(n, current);
            if (capacity < 0)
            {
                int32_t result = ReallocateBytes(n);
                if (result != DONE)
                    Construct(n, current);
                return result;
            }
            count = static_cast<int32_t>(n);
            ShrinkToFit();
            return DONE;
        }
        if (capacity < 0)
        {
            int32_t result = ReallocateBytes(n);
            if (result != DONE)
                return result;
        }
        else if (static_cast<uint32_t>(capacity) < n)
        {
            int64_t slots = capacity;
            while (slots < n)
                slots *= 2;
            int32_t result = ReallocateBytes(slots);
            if (result != DONE)
                return result;
            capacity = static_cast<int32_t>(slots);
        }
        if (capacity >= 0)
            count = static_cast<int32_t>(n);
        Construct(current, n);
        return DONE;
    }

    // Destroys every element and releases the storage; growth mode keeps its
    // floor as the capacity.
    void RemoveAll() noexcept
    {
        if (data)
        {
            Destroy(0, GetCount());
            MemoryBlock::Free();
        }
        if (capacity >= 0)
        {
            capacity = minimumCapacity;
            count = 0;
        }
    }

private:
    int32_t Allocate(int32_t, bool) noexcept override { return FAILED; }
    int32_t Reallocate(uint32_t, bool) noexcept override { return FAILED; }

    int32_t AllocateBytes(int64_t slots) noexcept
    {
        int64_t bytes = slots * int64_t(sizeof(T));
        if (bytes <= 0 || bytes > INT32_MAX)
            return FAILED;
        return MemoryBlock::Allocate(static_cast<int32_t>(bytes), true);
    }

    int32_t ReallocateBytes(int64_t slots) noexcept
    {
        int64_t bytes = slots * int64_t(sizeof(T));
        if (bytes < 0 || bytes > INT32_MAX)
            return FAILED;
        return MemoryBlock::Reallocate(static_cast<uint32_t>(bytes), true);
    }

    // Halves the capacity (growth mode) while the elements fill at most half
    // of it and it is above the floor. A failed move keeps the larger storage.
    void ShrinkToFit() noexcept
    {
        int32_t slots = capacity;
        while (2 * count <= slots && minimumCapacity < slots)
            slots /= 2;
        if (slots != capacity && ReallocateBytes(slots) == DONE)
            capacity = slots;
    }

    // Default-constructs elements [from, to) in zeroed storage.
    void Construct(uint32_t from, uint32_t to) noexcept
    {
        if (to <= from)
            return;
        std::memset(static_cast<void*>(At(from)), 0, size_t(to - from) * sizeof(T));
        for (uint32_t i = from; i < to; ++i)
            new (At(i)) T;
    }

    void Destroy(uint32_t from, uint32_t to) noexcept
    {
        for (uint32_t i = from; i < to; ++i)
            At(i)->~T();
    }

    int32_t capacity = -1;
    int32_t count = 0;
    int32_t minimumCapacity = 0;
};

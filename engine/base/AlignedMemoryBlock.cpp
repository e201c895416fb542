/*
 * Keeps two views of one storage: the base class's data and size as taken, and an aligned pointer
 * with its usable size. Allocate and Reallocate get storage through the base class and then set
 * the second view with AlignTo; TakeOver copies both views from the other block.
 */
#include "engine/base/AlignedMemoryBlock.h"

#include <cstdint>

namespace
{
uint32_t GapToBoundary(const uint8_t* p) noexcept
{
    // An address 5 past a boundary needs 11 more; the outer modulo turns the 16 of an aligned
    // address into 0.
    return static_cast<uint32_t>((16u - reinterpret_cast<uintptr_t>(p) % 16u) % 16u);
}
} // namespace

void AlignedMemoryBlock::AlignTo(uint32_t usable) noexcept
{
    alignedData = data + GapToBoundary(data);
    usableSize = usable;
}

void AlignedMemoryBlock::Detach() noexcept
{
    MemoryBlock::Detach();
    usableSize = 0;
    alignedData = nullptr;
}

bool AlignedMemoryBlock::IsAllocated() const noexcept
{
    return alignedData != nullptr;
}

void AlignedMemoryBlock::SetPool(MemoryPool* source) noexcept
{
    MemoryBlock::SetPool(source);
    poolSet = true;
}

uint8_t* AlignedMemoryBlock::GetData() const noexcept
{
    return alignedData;
}

uint8_t* AlignedMemoryBlock::GetRawData() const noexcept
{
    return data;
}

uint32_t AlignedMemoryBlock::GetSize() const noexcept
{
    return usableSize;
}

uint32_t AlignedMemoryBlock::GetRawSize() const noexcept
{
    return size;
}

int32_t AlignedMemoryBlock::Allocate(int32_t bytes, bool zeroFill) noexcept
{
    if (data)
        return ALREADY_ALLOCATED;
    if (bytes <= 0)
        return FAILED;
    // The 16 spare bytes cover a gap of at most 15: 100 bytes become 116. The sum is 64-bit so
    // that it cannot overflow before the range check.
    int64_t raw = poolSet ? bytes : int64_t(bytes) + 16;
    if (raw > INT32_MAX)
        return FAILED;
    int32_t result = MemoryBlock::Allocate(static_cast<int32_t>(raw), zeroFill);
    if (result != DONE)
        return result;
    AlignTo(static_cast<uint32_t>(bytes));
    return DONE;
}

int32_t AlignedMemoryBlock::Reallocate(uint32_t bytes, bool zeroFill) noexcept
{
    int32_t result = MemoryBlock::Reallocate(bytes, zeroFill);
    if (result != DONE || !data)
        return result;
    AlignTo(size - GapToBoundary(data));
    return DONE;
}

void AlignedMemoryBlock::Free() noexcept
{
    alignedData = nullptr;
    usableSize = 0;
    MemoryBlock::Free();
}

void AlignedMemoryBlock::TakeOver(MemoryBlock& other) noexcept
{
    if (&other == this)
        return;
    if (data)
        Free();
    // All four values are read before Detach makes other let go of the storage.
    data = other.GetRawData();
    size = other.GetRawSize();
    alignedData = other.GetData();
    usableSize = other.GetSize();
    other.Detach();
}

void AlignedMemoryBlock::CopyFromAligned(const AlignedMemoryBlock& other) noexcept
{
    CopyFrom(other);
}

#pragma once

#include "engine/base/MemoryBlock.h"

// A memory block whose data pointer lies on a 16-byte boundary, for the
// vector kernels. Without a pool it commits 16 bytes more than asked and
// starts at the first boundary inside; pool storage is aligned already, so a
// block given a pool takes exactly the requested size. GetData and GetSize
// describe the aligned part, GetRawData and GetRawSize the storage as taken.
// Pool chunks, the streaming memory and sample data use it.
class AlignedMemoryBlock : public MemoryBlock
{
public:
    explicit AlignedMemoryBlock(bool releaseOnDestroy = true) noexcept : MemoryBlock(releaseOnDestroy) {}

    void Detach() noexcept override;
    bool IsAllocated() const noexcept override;
    void SetPool(MemoryPool* source) noexcept override;
    uint8_t* GetData() const noexcept override;
    uint8_t* GetRawData() const noexcept override;
    uint32_t GetSize() const noexcept override;
    uint32_t GetRawSize() const noexcept override;
    int32_t Allocate(int32_t bytes, bool zeroFill) noexcept override;
    // Moves the raw storage to exactly bytes; system and pool storage are
    // aligned, so the aligned part keeps its offset (0) and contents.
    int32_t Reallocate(uint32_t bytes, bool zeroFill) noexcept override;
    void Free() noexcept override;
    // Takes other's storage as other describes it (raw and aligned parts).
    void TakeOver(MemoryBlock& other) noexcept override;
    // Copies between the aligned parts, as CopyFrom does (GetData and GetSize
    // describe the aligned part).
    void CopyFromAligned(const AlignedMemoryBlock& other) noexcept;

private:
    void AlignTo(uint32_t usable) noexcept;

    bool poolSet = false;
    uint32_t usableSize = 0;
    uint8_t* alignedData = nullptr;
};

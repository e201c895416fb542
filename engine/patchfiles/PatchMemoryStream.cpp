/*
 * Backs a compressed stream with a block of memory in place of a file. Open starts the codec and
 * fills or reserves the block, ReadMedium and WriteMedium move raw bytes at position, and Close
 * ends the codec but leaves the block. While the stream is open, position never passes
 * contentSize, and block space beyond contentSize is spare room.
 */
#include "engine/patchfiles/PatchMemoryStream.h"

#include <algorithm>
#include <cstring>

PatchMemoryStream::PatchMemoryStream() = default;

PatchMemoryStream::~PatchMemoryStream()
{
    // Must run here: once this destructor has finished, the block is gone and WriteMedium no
    // longer dispatches to this class.
    PatchMemoryStream::Close();
}

uint32_t PatchMemoryStream::Open(const Path& /*path*/, bool /*write*/, bool /*create*/, bool /*streaming*/,
                                 uint32_t /*typeCode*/)
{
    return FILE_NOT_SUPPORTED;
}

uint32_t PatchMemoryStream::Open(const void* data, uint32_t size, bool write)
{
    if (!InitCodec(write))
        return FILE_REFUSED;
    block.Free();
    open = false;
    position = 0;
    contentSize = 0;
    writeMode = write;
    // Reading with size 0 stays true without a block, so the stream opens already at its end.
    bool stored = true;
    if (write)
        stored = block.Allocate(static_cast<int32_t>(INITIAL_WRITE_BYTES), false) == MemoryBlock::DONE;
    else if (size > 0)
    {
        // MemoryBlock sizes are signed 32-bit.
        stored = data != nullptr && size <= 0x7fffffffu &&
                 block.Allocate(static_cast<int32_t>(size), false) == MemoryBlock::DONE;
        if (stored)
        {
            std::memcpy(block.GetData(), data, size);
            contentSize = size;
        }
    }
    if (!stored)
    {
        // InitCodec has succeeded by now, so the codec must be ended before refusing.
        EndCodec();
        return FILE_REFUSED;
    }
    open = true;
    return FILE_OK;
}

uint32_t PatchMemoryStream::Tell()
{
    return open ? position : 0xFFFFFFFFu;
}

uint32_t PatchMemoryStream::Seek(int32_t offset, bool relative)
{
    if (!open)
        return FILE_OK;
    // Computed in 64 bits so that position 10 with offset -20 gives -10 instead of wrapping.
    int64_t target = (relative ? static_cast<int64_t>(position) : 0) + offset;
    if (target < 0)
    {
        position = 0;
        return FILE_SEEK_OR_FOLDER_FAILED;
    }
    if (target > static_cast<int64_t>(contentSize))
    {
        position = contentSize;
        return FILE_SEEK_OR_FOLDER_FAILED;
    }
    position = static_cast<uint32_t>(target);
    return FILE_OK;
}

void PatchMemoryStream::Close()
{
    if (open)
        FinishCodec(); // appends the end of a written body while the block is still open
    else
        EndCodec();
    // Cleared last, because WriteMedium refuses bytes once open is false.
    open = false;
}

bool PatchMemoryStream::IsEnd()
{
    return !open || position >= contentSize;
}

uint32_t PatchMemoryStream::ReadMedium(void* buffer, uint32_t count)
{
    if (!open || buffer == nullptr)
        return 0;
    uint32_t left = contentSize - position;
    uint32_t copied = count < left ? count : left;
    if (copied > 0)
        std::memcpy(buffer, block.GetData() + position, copied);
    position += copied;
    return copied;
}

uint32_t PatchMemoryStream::WriteMedium(const void* buffer, uint32_t count)
{
    // After a Seek back, position differs from contentSize and the write is refused, so existing
    // bytes are not overwritten.
    if (!open || !writeMode || position != contentSize || buffer == nullptr || count == 0 || !block.IsAllocated())
        return 0;
    uint64_t needed = static_cast<uint64_t>(position) + count;
    if (needed > 0xFFFFFFFFu)
        return 0;
    // Doubles one step at a time; a step that cannot be had leaves the
    // block with what it holds and writes nothing.
    while (block.GetSize() < needed)
    {
        // With 8000 bytes held in 8192, appending 10000 needs 18000: the block grows to 16384,
        // then 32768.
        uint64_t grown = std::min<uint64_t>(static_cast<uint64_t>(block.GetSize()) * 2, 0xFFFFFFFFu);
        if (block.Reallocate(static_cast<uint32_t>(grown), false) != MemoryBlock::DONE)
            return 0;
    }
    std::memcpy(block.GetData() + position, buffer, count);
    position += count;
    contentSize += count;
    return count;
}

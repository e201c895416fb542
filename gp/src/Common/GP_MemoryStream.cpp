/*
 * Reads and writes a memory buffer through one shared position, with the state deciding what is
 * allowed. Read and Write work while the stream is open or at its end; a transfer that does not
 * fit moves what it can and leaves the stream failed, after which both return 0. A seek from the
 * start or the end, or opening again, makes a failed stream usable.
 */
#include "gp/src/Common/GP_MemoryStream.h"

#include <cstdlib>
#include <cstring>

bool GP_MemoryStream::OpenBuffer(int32_t newMode, void* newBuffer, uint32_t newSize)
{
    Close();
    ownsBuffer = false;
    buffer = static_cast<unsigned char*>(newBuffer);
    size = newBuffer != nullptr ? newSize : 0;
    growthStep = 0;
    position = 0;
    mode = newMode;
    state = OPEN;
    return true;
}

bool GP_MemoryStream::OpenOwned(int32_t newMode, uint32_t initialSize, uint32_t step)
{
    uint32_t n = initialSize != 0 ? initialSize : step;
    // With both sizes 0 one byte is still requested, because malloc(0) may return null, which
    // would look like a failure.
    auto* memory = static_cast<unsigned char*>(std::malloc(n != 0 ? n : 1));
    if (memory == nullptr)
        return false;
    // The old buffer is released only after the new one exists, so a failed open leaves the stream
    // as it was.
    Close();
    ownsBuffer = true;
    buffer = memory;
    size = n;
    growthStep = step;
    position = 0;
    mode = newMode;
    state = OPEN;
    return true;
}

void GP_MemoryStream::Close()
{
    if (ownsBuffer)
        std::free(buffer);
    ownsBuffer = false;
    buffer = nullptr;
    size = growthStep = position = 0;
    mode = 0;
    state = CLOSED;
}

uint32_t GP_MemoryStream::Read(void* out, uint32_t count)
{
    if (state != OPEN && state != AT_END)
        return 0;
    // The sum is taken in 64 bits so it cannot wrap. At position 8 of 10, a read of 5 copies 2
    // bytes and fails; a read of 2 succeeds and ends in AT_END.
    if (static_cast<uint64_t>(position) + count > size)
    {
        state = FAILED;
        count = size - position;
    }
    if (count > 0)
        std::memcpy(out, buffer + position, count);
    position += count;
    if (position >= size && state != FAILED)
        state = AT_END;
    return count;
}

uint32_t GP_MemoryStream::Write(const void* in, uint32_t count)
{
    if (state != OPEN && state != AT_END)
        return 0;
    uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > size)
    {
        bool grown = false;
        if (ownsBuffer && growthStep != 0)
        {
            // Rounds up to a whole number of steps: with a step of 100, writing 80 bytes at
            // position 250 ends at 330 and gives (330 + 99) / 100 * 100 = 400.
            uint64_t newSize = (end + growthStep - 1) / growthStep * growthStep;
            unsigned char* memory =
                newSize <= UINT32_MAX ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(newSize))) : nullptr;
            if (memory != nullptr)
            {
                // Everything after the position is about to be overwritten.
                if (position > 0)
                    std::memcpy(memory, buffer, position);
                std::free(buffer);
                buffer = memory;
                size = static_cast<uint32_t>(newSize);
                // A stream that was at its end has room again, and the check after the copy sets
                // AT_END only if the data fills the new buffer exactly.
                state = OPEN;
                grown = true;
            }
        }
        if (!grown)
        {
            state = FAILED;
            count = size - position;
        }
    }
    if (count > 0)
        std::memcpy(buffer + position, in, count);
    position += count;
    if (position >= size && state != FAILED)
        state = AT_END;
    return count;
}

int32_t GP_MemoryStream::Tell()
{
    return state != CLOSED ? static_cast<int32_t>(position) : -1;
}

void GP_MemoryStream::Seek(int32_t offset, int32_t origin)
{
    if (state == CLOSED)
        return;
    // After a failure the position is no agreed base for a relative move, so the failed state
    // stays.
    if (origin == FROM_CURRENT && state != OPEN && state != AT_END)
        return;
    int64_t target = origin == FROM_START     ? offset
                     : origin == FROM_CURRENT ? static_cast<int64_t>(position) + offset
                     : origin == FROM_END     ? static_cast<int64_t>(size) + offset
                                              : static_cast<int64_t>(position);
    if (target < 0 || target > static_cast<int64_t>(size))
    {
        state = FAILED;
        return;
    }
    position = static_cast<uint32_t>(target);
    state = position == size ? AT_END : OPEN;
}

int64_t GP_MemoryStream::Remaining()
{
    return state != CLOSED ? static_cast<int64_t>(size) - position : -1;
}

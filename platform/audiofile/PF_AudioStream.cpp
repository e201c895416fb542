/*
 * Keeps one position over either a borrowed range or a growing vector; a non-null borrowed pointer
 * selects the range and makes the stream read-only. Seek, Read and Write keep the position within
 * 0..Length(), so Read and Write can use it as an index.
 */
#include "platform/audiofile/PF_AudioStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform
{

MemoryAudioStream::MemoryAudioStream(const void* bytes, size_t size) noexcept
    : borrowed(static_cast<const uint8_t*>(bytes)), borrowedSize(bytes != nullptr ? size : 0)
{
}

int64_t MemoryAudioStream::Length()
{
    return borrowed != nullptr ? static_cast<int64_t>(borrowedSize) : static_cast<int64_t>(owned.size());
}

int64_t MemoryAudioStream::Seek(int64_t offset, int whence)
{
    int64_t base = whence == FROM_CURRENT ? position : whence == FROM_END ? Length() : 0;
    // The overflow test comes first, so the sums after it are formed only when they fit.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 || base + offset > Length())
        return -1;
    position = base + offset;
    return position;
}

int64_t MemoryAudioStream::Read(void* buffer, int64_t count)
{
    int64_t length = Length();
    if (count <= 0 || position >= length)
        return 0;
    int64_t n = std::min(count, length - position);
    const uint8_t* source = borrowed != nullptr ? borrowed : owned.data();
    std::memcpy(buffer, source + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t MemoryAudioStream::Write(const void* buffer, int64_t count)
{
    if (borrowed != nullptr || count <= 0)
        return 0;
    // Only the part past the end grows the buffer: 4 bytes at position 8 of 10 make it 12. A
    // failed resize leaves bytes and position unchanged.
    size_t end = static_cast<size_t>(position) + static_cast<size_t>(count);
    try
    {
        if (end > owned.size())
            owned.resize(end);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    std::memcpy(owned.data() + position, buffer, static_cast<size_t>(count));
    position = static_cast<int64_t>(end);
    return count;
}

} // namespace platform

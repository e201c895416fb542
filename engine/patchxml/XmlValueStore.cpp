/*
 * Appending moves write forward from start, the head of the open value, until limit, where Grow
 * switches to a fresh chunk. Finish then advances start to write, which puts the finished text out
 * of reach of Drop and Grow.
 */
#include "engine/patchxml/XmlValueStore.h"

#include <cstring>
#include <new>

XmlValueStore::XmlValueStore() = default;

XmlValueStore::~XmlValueStore() = default;

void XmlValueStore::Begin()
{
    start = write;
}

bool XmlValueStore::Append(const uint8_t* bytes, size_t count)
{
    // Before the first chunk all three pointers are null, so the room is 0 and any nonempty append
    // grows.
    if (count > static_cast<size_t>(limit - write) && !Grow(count))
        return false;
    if (count > 0)
        std::memcpy(write, bytes, count);
    write += count;
    return true;
}

const char* XmlValueStore::Finish()
{
    if (!Append(0))
        return nullptr;
    const char* value = reinterpret_cast<const char*>(start);
    start = write;
    return value;
}

void XmlValueStore::Drop()
{
    write = start;
}

void XmlValueStore::Clear()
{
    chunks.clear();
    start = write = limit = nullptr;
}

size_t XmlValueStore::GetReservedBytes() const
{
    size_t total = 0;
    for (const Chunk& chunk : chunks)
        total += chunk.size;
    return total;
}

bool XmlValueStore::Grow(size_t more)
{
    const size_t built = static_cast<size_t>(write - start);
    size_t size = CHUNK_BYTES;
    // With 262144 bytes built and 1 more wanted, size becomes 524290.
    if (built + more > CHUNK_BYTES / 2)
        size = (built + more) * 2; // a value of its own: room to double
    Chunk fresh;
    fresh.bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!fresh.bytes)
    {
        Drop();
        return false;
    }
    fresh.size = size;
    // The copy must come before the pop_back below, which can free the bytes start points to.
    if (built > 0)
        std::memcpy(fresh.bytes.get(), start, built);
    // A chunk that held nothing but the value being moved is given back.
    if (!chunks.empty() && start == chunks.back().bytes.get())
        chunks.pop_back();
    chunks.push_back(std::move(fresh));
    start = chunks.back().bytes.get();
    write = start + built;
    limit = start + size;
    return true;
}

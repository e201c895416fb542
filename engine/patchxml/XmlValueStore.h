#pragma once

// The store of decoded value texts of one patch load.
//
// The XML scanner builds each quoted value in place, byte by byte or in
// runs (or stores a value it has found whole in one step), in chunks of
// CHUNK_BYTES; a finished value is zero-terminated, lies in one piece and
// stays where it is until Clear, so the grammar and the element readers
// keep plain pointers to it for the whole load. When the chunk fills while a
// value is being built, the part built so far moves to a fresh chunk and
// building goes on there; a value that outgrows a whole chunk gets a chunk
// of its own, sized to fit (doubling as it grows). Values finished earlier
// never move. Nothing is written outside the chunks.
//
// One thread; owned by the scanner of the load.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class XmlValueStore
{
public:
    static constexpr size_t CHUNK_BYTES = 262144;

    XmlValueStore();
    ~XmlValueStore();
    XmlValueStore(const XmlValueStore&) = delete;
    XmlValueStore& operator=(const XmlValueStore&) = delete;

    // Starts a new value at the write position (an unfinished one is dropped).
    void Begin();
    // Appends one byte to the value; false when no storage could be had
    // (the value is then dropped).
    bool Append(uint8_t byte)
    {
        if (write == limit && !Grow())
            return false;
        *write++ = byte;
        return true;
    }
    // Appends count bytes, as count Appends would.
    bool Append(const uint8_t* bytes, size_t count);
    // Terminates the value and answers it; null when no storage could be had.
    const char* Finish();
    // A whole value at once, as Begin, Append(bytes, count) and Finish
    // would store it; null when no storage could be had.
    const char* Store(const uint8_t* bytes, size_t count)
    {
        if (count >= static_cast<size_t>(limit - write))
        {
            Begin();
            return Append(bytes, count) ? Finish() : nullptr;
        }
        char* stored = reinterpret_cast<char*>(write);
        CopyBytes(write, bytes, count);
        write += count;
        *write++ = 0;
        start = write;
        return stored;
    }
    // Forgets the unfinished value.
    void Drop();
    // Frees every chunk; every value handed out becomes invalid.
    void Clear();

    // Chunks held and their total size, for tests and reports.
    size_t GetChunkCount() const { return chunks.size(); }
    size_t GetReservedBytes() const;

private:
    struct Chunk
    {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };

    // memcpy for the short values most texts are, without a call: sizes up
    // to 32 as two pieces that may overlap.
    static void CopyBytes(uint8_t* to, const uint8_t* from, size_t count)
    {
        if (count > 16 && count <= 32)
            CopyEnds<16>(to, from, count);
        else if (count >= 8 && count <= 16)
            CopyEnds<8>(to, from, count);
        else if (count >= 4 && count < 8)
            CopyEnds<4>(to, from, count);
        else if (count < 4)
        {
            for (size_t i = 0; i < count; ++i)
                to[i] = from[i];
        }
        else
            std::memcpy(to, from, count);
    }

    // The first and the last N of count bytes (N <= count <= 2N), both read
    // before either is written.
    template <size_t N>
    static void CopyEnds(uint8_t* to, const uint8_t* from, size_t count)
    {
        uint8_t head[N];
        uint8_t tail[N];
        std::memcpy(head, from, N);
        std::memcpy(tail, from + count - N, N);
        std::memcpy(to, head, N);
        std::memcpy(to + count - N, tail, N);
    }

    // Moves the value being built into a chunk with room for at least
    // `more` more bytes.
    bool Grow(size_t more = 1);

    std::vector<Chunk> chunks;
    uint8_t* start = nullptr; // of the value being built
    uint8_t* write = nullptr;
    uint8_t* limit = nullptr; // end of the current chunk
};

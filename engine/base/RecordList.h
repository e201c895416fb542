#pragma once

// A preallocated pool of fixed-size records with a doubly linked list of the
// records in use, the structure behind the engine's voices, its event lists
// and its group mark lists.
//
// Design note. The pool storage is a chain of RecordChunks, each one memory
// block (from the process-wide object memory pool when it exists, else
// straight from the system) holding a run of consecutive records. Pool index
// i addresses the record at position i - (records of the chunks before it)
// in the chunk that holds it. Every record carries the same tail
// (RecordTail): free (1 while in the pool), its pool index and the list
// links. capacity is the number of records Take may hand out; records of the
// chain beyond it are never taken.
//
// Take hands out the first free record from nextFree on (then from 0), links
// it after last and moves nextFree past it, so that steady use finds a free
// record at once; an empty list always starts again at record 0. Release
// unlinks in constant time and leaves nextFree alone. No operation of the
// list allocates except Resize and the chunk operations, which run on the
// control thread while the owner keeps the audio thread away (engine lock).
//
// Resize grows by appending a chunk, so records never move and pointers to
// them stay valid. It shrinks by cutting the chain after the chunk that
// reaches the new capacity, but never below a record that is still listed:
// the owner ends what lives in the dropped records first, and a record it
// could not end keeps its chunk until a later resize.
//
// Records must be default-constructible (their payload defaults) and
// trivially destructible: storage is returned without running destructors.

#include "engine/base/MemoryBlock.h"
#include "engine/base/MemoryPool.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>

// The tail of every pool record.
template <typename T> struct RecordTail
{
    uint8_t free = 1;  // in the pool (not listed)
    int32_t index = 0; // position in the pool
    T* prev = nullptr; // list links, null at the ends and while free
    T* next = nullptr;
};

template <typename T> class RecordChunk
{
public:
    // A chunk without records. Null when the chunk object cannot be had.
    static RecordChunk* Create() noexcept { return new (std::nothrow) RecordChunk(); }

    // Takes zero-filled storage for count records and constructs them with
    // pool indexes firstIndex.. (free, no links). False without storage.
    bool AllocateRecords(int32_t count, int32_t firstIndex) noexcept
    {
        static_assert(std::is_trivially_destructible_v<T>, "pool records are dropped without destructors");
        if (count <= 0 || static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T)) > INT32_MAX)
            return false;
        storage.SetPool(objectMemoryPool);
        if (storage.Allocate(static_cast<int32_t>(sizeof(T) * static_cast<size_t>(count)), true) !=
            MemoryBlock::DONE)
            return false;
        T* records = Records();
        for (int32_t i = 0; i < count; ++i)
            InitRecord(records + i, firstIndex + i);
        this->count = count;
        return true;
    }

    // Puts a fresh record (payload defaults, free, no links) at r.
    static void InitRecord(T* r, int32_t poolIndex) noexcept
    {
        new (r) T();
        r->free = 1;
        r->index = poolIndex;
        r->prev = nullptr;
        r->next = nullptr;
    }

    // From chunk on: frees its storage and clears its count, then deletes
    // every following chunk with its storage. chunk itself stays (the caller
    // deletes it when it is not the head it keeps).
    static void FreeChain(RecordChunk* chunk) noexcept
    {
        if (chunk == nullptr)
            return;
        chunk->storage.Free();
        chunk->count = 0;
        RecordChunk* later = chunk->next;
        chunk->next = nullptr;
        while (later != nullptr)
        {
            RecordChunk* following = later->next;
            delete later;
            later = following;
        }
    }

    T* Records() const noexcept { return reinterpret_cast<T*>(storage.GetData()); }

    int32_t count = 0;
    RecordChunk* next = nullptr;

private:
    RecordChunk() noexcept = default;

    MemoryBlock storage;
};

template <typename T> class RecordList
{
public:
    RecordList() noexcept = default;
    ~RecordList() { Clear(); }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    // ---- Control thread (the owner keeps the audio thread away)

    // Brings the pool to n usable records (see the design note). n <= 0
    // empties it. False when storage could not be had: the list then keeps
    // what it had (a first chunk that failed leaves capacity 0).
    bool Resize(int32_t n) noexcept
    {
        if (n <= 0)
        {
            Clear();
            return true;
        }
        if (chunks == nullptr)
        {
            Clear();
            RecordChunk<T>* chunk = RecordChunk<T>::Create();
            if (chunk == nullptr)
                return false;
            if (!chunk->AllocateRecords(n, 0))
            {
                delete chunk;
                return false;
            }
            chunks = chunk;
            capacity = n;
            return true;
        }
        const int32_t total = TotalRecords();
        if (n > capacity)
        {
            // Records kept from an earlier shrink come back fresh unless listed.
            for (int32_t i = capacity; i < std::min(total, n); ++i)
            {
                T* r = At(i);
                if (r != nullptr && r->free)
                    RecordChunk<T>::InitRecord(r, i);
            }
            if (total < n)
            {
                RecordChunk<T>* chunk = RecordChunk<T>::Create();
                if (chunk == nullptr)
                    return false;
                if (!chunk->AllocateRecords(n - total, total))
                {
                    delete chunk;
                    return false;
                }
                LastChunk()->next = chunk;
            }
            capacity = n;
            return true;
        }
        if (n < capacity)
        {
            const int32_t keep = std::max(n, HighestListedIndex() + 1);
            int32_t sum = 0;
            for (RecordChunk<T>* chunk = chunks; chunk != nullptr; chunk = chunk->next)
            {
                sum += chunk->count;
                if (sum >= keep)
                {
                    RecordChunk<T>* dropped = chunk->next;
                    chunk->next = nullptr;
                    if (dropped != nullptr)
                    {
                        RecordChunk<T>::FreeChain(dropped);
                        delete dropped;
                    }
                    break;
                }
            }
            capacity = n;
            if (nextFree >= capacity)
                nextFree = 0;
        }
        return true;
    }

    // Releases the whole chain; the list is empty with capacity 0.
    void Clear() noexcept
    {
        if (chunks != nullptr)
        {
            RecordChunk<T>::FreeChain(chunks);
            delete chunks;
        }
        chunks = nullptr;
        first = last = nullptr;
        nextFree = count = capacity = 0;
        changed = false;
    }

    // ---- Any thread that owns the list at the moment (audio thread in use)

    // A free record appended at the tail, or null when none is free. The
    // caller fills the payload.
    T* Take() noexcept
    {
        T* r = nullptr;
        if (first == nullptr)
        {
            if (capacity <= 0)
                return nullptr;
            r = At(0);
            if (r == nullptr || !r->free)
                return nullptr;
            first = last = r;
            r->prev = r->next = nullptr;
            nextFree = capacity > 1 ? 1 : 0;
        }
        else
        {
            const int32_t start = nextFree < capacity ? nextFree : 0;
            r = FindFree(start, capacity);
            if (r == nullptr)
                r = FindFree(0, start);
            if (r == nullptr)
                return nullptr;
            r->prev = last;
            r->next = nullptr;
            last->next = r;
            last = r;
            nextFree = (r->index + 1) % capacity;
        }
        r->free = 0;
        ++count;
        changed = true;
        return r;
    }

    // Unlinks a listed record and returns it to the pool; a record that is
    // already free is left alone.
    void Release(T* r) noexcept
    {
        if (r == nullptr || r->free)
            return;
        if (count > 0)
            --count;
        if (r->prev != nullptr)
            r->prev->next = r->next;
        if (r->next != nullptr)
            r->next->prev = r->prev;
        if (first == r)
            first = r->next;
        if (last == r)
            last = r->prev;
        r->prev = r->next = nullptr;
        r->free = 1;
    }

    // Returns every listed record (links cleared, free set); the list is empty.
    void ReleaseAll() noexcept
    {
        for (T* r = first; r != nullptr;)
        {
            T* following = r->next;
            r->prev = r->next = nullptr;
            r->free = 1;
            r = following;
        }
        first = last = nullptr;
        nextFree = 0;
        count = 0;
    }

    // The record at pool index i (0..records of the chain - 1), else null.
    T* At(int32_t i) const noexcept
    {
        if (i < 0)
            return nullptr;
        for (RecordChunk<T>* chunk = chunks; chunk != nullptr; chunk = chunk->next)
        {
            if (i < chunk->count)
                return chunk->Records() + i;
            i -= chunk->count;
        }
        return nullptr;
    }

    // Records the chain holds (at least capacity once sized).
    int32_t TotalRecords() const noexcept
    {
        int32_t sum = 0;
        for (RecordChunk<T>* chunk = chunks; chunk != nullptr; chunk = chunk->next)
            sum += chunk->count;
        return sum;
    }

    int32_t ChunkCount() const noexcept
    {
        int32_t n = 0;
        for (RecordChunk<T>* chunk = chunks; chunk != nullptr; chunk = chunk->next)
            ++n;
        return n;
    }

    // The highest pool index on the list, -1 when it is empty.
    int32_t HighestListedIndex() const noexcept
    {
        int32_t highest = -1;
        for (T* r = first; r != nullptr; r = r->next)
            highest = std::max(highest, r->index);
        return highest;
    }

    RecordChunk<T>* chunks = nullptr;
    T* first = nullptr; // oldest listed record
    T* last = nullptr;  // newest listed record
    int32_t nextFree = 0;
    int32_t count = 0;
    int32_t capacity = 0;
    bool changed = false; // set by every Take; cleared by the consumer

private:
    // The first free record with an index in [from, to), or null.
    T* FindFree(int32_t from, int32_t to) const noexcept
    {
        int32_t base = 0;
        for (RecordChunk<T>* chunk = chunks; chunk != nullptr && base < to; chunk = chunk->next)
        {
            const int32_t end = base + chunk->count;
            if (end > from)
            {
                T* records = chunk->Records();
                for (int32_t i = std::max(from, base); i < std::min(end, to); ++i)
                    if (records[i - base].free)
                        return records + (i - base);
            }
            base = end;
        }
        return nullptr;
    }

    RecordChunk<T>* LastChunk() const noexcept
    {
        RecordChunk<T>* chunk = chunks;
        while (chunk != nullptr && chunk->next != nullptr)
            chunk = chunk->next;
        return chunk;
    }
};

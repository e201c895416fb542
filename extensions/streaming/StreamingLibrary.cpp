// The streaming extension library: up to 256 clients, each with a read
// buffer, reading byte ranges of files the engine opened. Interface and
// contracts: engine/samples/StreamingExtension.h.
//
// Threads: Initialize, Terminate, SetBufferSize and GetNumClients serialise
// on one lock; LoadSegment and GetSegment of a client run on the one thread
// that uses the client at the time, without the lock (the engine never
// resizes a client's buffer while it reads through it).

#include "engine/samples/StreamingExtension.h"
#include "platform/kernel/PF_FileIO.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#ifndef QSX_VERSION_MAJOR
#define QSX_VERSION_MAJOR 0
#define QSX_VERSION_MINOR 0
#define QSX_VERSION_PATCH 0
#endif

#define QSX_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// Reads are cut into pieces of this size, so that one large read does not
// hold the disk for long.
constexpr int64_t READ_PIECE_BYTES = 1 << 20;

struct Client
{
    bool open = false;
    char* buffer = nullptr;
    int64_t capacity = 0;
    int64_t filled = 0;
    uint32_t flags = 0;
};

std::mutex clientsLock;
Client clients[STREAMING_MAX_CLIENTS];

Client* Find(int32_t id) noexcept
{
    if (id < 0 || id >= STREAMING_MAX_CLIENTS || !clients[id].open)
        return nullptr;
    return &clients[id];
}

void FreeBuffer(Client& client) noexcept
{
    delete[] client.buffer;
    client.buffer = nullptr;
    client.capacity = 0;
    client.filled = 0;
}
} // namespace

QSX_EXPORT const StreamingVersionRecord StreamingVersion = {STREAMING_VERSION_MAGIC, QSX_VERSION_MAJOR,
                                                            QSX_VERSION_MINOR, QSX_VERSION_PATCH};

QSX_EXPORT int32_t Initialize()
{
    std::lock_guard<std::mutex> lock(clientsLock);
    for (int32_t id = 0; id < STREAMING_MAX_CLIENTS; ++id)
        if (!clients[id].open)
        {
            clients[id] = Client{};
            clients[id].open = true;
            return id;
        }
    return -1;
}

QSX_EXPORT void Terminate(int32_t client)
{
    std::lock_guard<std::mutex> lock(clientsLock);
    if (Client* c = Find(client))
    {
        FreeBuffer(*c);
        c->open = false;
    }
}

QSX_EXPORT int32_t SetBufferSize(int32_t client, int64_t bytes, uint32_t flags)
{
    std::lock_guard<std::mutex> lock(clientsLock);
    Client* c = Find(client);
    if (c == nullptr || bytes < 0)
        return -1;
    c->flags = flags;
    if (bytes == c->capacity)
        return 0;
    FreeBuffer(*c);
    if (bytes == 0)
        return 0;
    c->buffer = new (std::nothrow) char[static_cast<size_t>(bytes)];
    if (c->buffer == nullptr)
        return -1;
    c->capacity = bytes;
    return 0;
}

QSX_EXPORT int64_t LoadSegment(int32_t client, intptr_t file, int64_t offset, int64_t bytes)
{
    Client* c = Find(client);
    if (c == nullptr)
        return -1;
    c->filled = 0;
    if (c->buffer == nullptr || offset < 0 || bytes < 0)
        return -1;
    const int64_t want = std::min(bytes, c->capacity);
    int64_t done = 0;
    while (done < want)
    {
        const int64_t piece = std::min(want - done, READ_PIECE_BYTES);
        const int64_t got = platform::ReadFileAt(file, c->buffer + done, piece, offset + done);
        if (got < 0)
            return done > 0 ? (c->filled = done) : -1;
        done += got;
        if (got < piece)
            break;
    }
    if ((c->flags & STREAMING_FLAG_DROP_CACHE) != 0)
        platform::DropCachedRange(file, offset, done);
    c->filled = done;
    return done;
}

QSX_EXPORT const void* GetSegment(int32_t client, int64_t* bytes)
{
    Client* c = Find(client);
    if (bytes != nullptr)
        *bytes = c != nullptr ? c->filled : 0;
    return c != nullptr ? c->buffer : nullptr;
}

QSX_EXPORT int32_t GetNumClients()
{
    std::lock_guard<std::mutex> lock(clientsLock);
    int32_t n = 0;
    for (const Client& c : clients)
        n += c.open ? 1 : 0;
    return n;
}

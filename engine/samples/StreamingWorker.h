#pragma once

// The process-wide streaming worker: one thread that refills the stream
// rings of every engine that asked for it.
//
// Design note. An engine's render asks for a refill by setting its refill
// flag and, after the block, waking the worker (Signal). The worker then
// lets every registered client serve its streams (StreamingClient::
// ServeStreams): the engine walks its voices and loads the ring halves that
// wait for data through the streaming extension. Offline renders serve
// their own streams synchronously instead, under the same per-engine rule,
// so that a client is never served by two threads at once.
//
// The worker runs while the streaming extension is loaded: the loader
// starts it and stops it before the library goes. Registration, removal and
// anything that reshapes what the worker walks (an engine's voice pool, its
// streaming memory) hold the worker idle (HoldIdle): the worker serves
// clients only while holding the same lock, so such a change never meets a
// pass in progress.
//
// Threads: Signal from any thread (the audio thread after a block: no
// allocation, no lock); the rest on control threads.

#include <cstdint>
#include <mutex>

class StreamingClient
{
public:
    virtual ~StreamingClient() = default;
    // Refills what waits for data, when the client asked for it (and clears
    // its request). Worker thread, with the worker's idle lock held.
    virtual void ServeStreams() noexcept = 0;
    // Rebuilds the client's streaming memory from the current settings.
    // Control thread (the one that changed the settings).
    virtual void ReallocateStreamingMemory() = 0;
};

class StreamingWorker
{
public:
    static constexpr int32_t MAX_CLIENTS = 256;

    // Starts the worker's thread; true when it runs afterwards.
    static bool Start();
    // Stops the thread and waits for it; the clients stay registered.
    static void Stop();
    static bool IsRunning() noexcept;

    // Adds a client once. With the worker stopped nothing happens (false);
    // with MAX_CLIENTS registered the alert "QSX engine: Too many plugin
    // instances." is shown and nothing is added (false).
    static bool RegisterClient(StreamingClient* client);
    // Removes a client (waiting for a pass in progress to end).
    static void UnregisterClient(StreamingClient* client);
    static bool IsRegistered(const StreamingClient* client);
    static int32_t ClientCount();

    // Wakes the worker. Any thread, the audio thread included.
    static void Signal() noexcept;

    // After the streaming settings changed: every registered client
    // rebuilds its streaming memory, on the calling thread, with the worker
    // held idle.
    static void ReallocateClients();

    // Holds the worker idle for its lifetime: no client is served meanwhile.
    class HoldIdle
    {
    public:
        HoldIdle();
        ~HoldIdle();
        HoldIdle(const HoldIdle&) = delete;
        HoldIdle& operator=(const HoldIdle&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> lock;
    };
};

/*
 * Runs one thread that sleeps on an event and, when woken, lets the registered clients serve their
 * streams in order of registration. The client list is read and changed only under idleLock, which
 * a pass also holds from its first client to its last. Start and Stop are serialised by a lock of
 * their own, and Start must succeed before a client can register. Signal takes neither lock: it
 * reads an atomic flag and sets the event.
 */
#include "engine/samples/StreamingWorker.h"

#include "engine/content/AlertBox.h"
#include "gp/src/Common/GP_Event.h"
#include "gp/src/Common/GP_Thread.h"

#include <algorithm>
#include <atomic>

namespace
{
constexpr int32_t WORKER_PRIORITY = 1; // the framework's "highest"
const char* const TOO_MANY_CLIENTS = "QSX engine: Too many plugin instances.";

class WorkerJob : public GP_Runnable
{
public:
    int32_t Run() override;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    GP_Event wake;
};

// The worker's state. Held in a function so that it exists before any
// static engine does and outlives them.
struct WorkerState
{
    // Recursive, so that a thread already inside a HoldIdle can still register, remove or count
    // clients, each of which takes the lock again.
    std::recursive_mutex idleLock; // held while clients are served
    // The first clientCount entries are filled without gaps; the rest are null.
    StreamingClient* clients[StreamingWorker::MAX_CLIENTS] = {};
    int32_t clientCount = 0;
    std::mutex lifeLock; // Start and Stop
    WorkerJob job;
};

WorkerState& State()
{
    static WorkerState* state = new WorkerState; // never destroyed: the thread may outlive static teardown
    return *state;
}

int32_t WorkerJob::Run()
{
    WorkerState& state = State();
    while (!stopRequested.load(std::memory_order_acquire))
    {
        wake.Wait();
        // Stop wakes the thread through the same event, so the flag is read again here; otherwise
        // a stop would first run a whole pass.
        if (stopRequested.load(std::memory_order_acquire))
            break;
        std::lock_guard<std::recursive_mutex> hold(state.idleLock);
        for (int32_t i = 0; i < state.clientCount; ++i)
            state.clients[i]->ServeStreams();
    }
    return 0;
}
} // namespace

bool StreamingWorker::Start()
{
    WorkerState& state = State();
    std::lock_guard<std::mutex> life(state.lifeLock);
    WorkerJob& job = state.job;
    if (job.running.load())
        return true;
    // The event is made on the first start and kept for later ones.
    if (!job.wake.IsCreated() && !job.wake.Create(false))
        return false;
    // Cleared before the thread starts: a previous Stop leaves it true, and the new thread would
    // end at once.
    job.stopRequested.store(false);
    if (!job.StartThread(WORKER_PRIORITY))
        return false;
    job.running.store(true, std::memory_order_release);
    return true;
}

void StreamingWorker::Stop()
{
    WorkerState& state = State();
    std::lock_guard<std::mutex> life(state.lifeLock);
    WorkerJob& job = state.job;
    if (!job.running.load())
        return;
    // Set before the wake, so that the woken thread finds the request instead of going back to
    // sleep.
    job.stopRequested.store(true, std::memory_order_release);
    job.wake.Set();
    // The caller must not be inside a HoldIdle: the worker may be waiting for that lock, and the
    // join would then never return.
    job.JoinThread();
    job.running.store(false, std::memory_order_release);
}

bool StreamingWorker::IsRunning() noexcept
{
    return State().job.running.load(std::memory_order_acquire);
}

bool StreamingWorker::RegisterClient(StreamingClient* client)
{
    if (client == nullptr || !IsRunning())
        return false;
    WorkerState& state = State();
    {
        // The inner scope ends this hold before the alert is shown.
        HoldIdle hold;
        StreamingClient** end = state.clients + state.clientCount;
        // A second entry would have the client served twice in a pass, so a repeat just reports
        // success.
        if (std::find(state.clients, end, client) != end)
            return true;
        if (state.clientCount < MAX_CLIENTS)
        {
            state.clients[state.clientCount++] = client;
            return true;
        }
    }
    AlertBox::Show(String(TOO_MANY_CLIENTS), AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
    return false;
}

void StreamingWorker::UnregisterClient(StreamingClient* client)
{
    WorkerState& state = State();
    HoldIdle hold;
    StreamingClient** end = state.clients + state.clientCount;
    StreamingClient** found = std::find(state.clients, end, client);
    if (found == end)
        return;
    // Closes the gap and keeps the order: removing A from A B C gives B C C, and clearing the last
    // slot leaves B C.
    std::copy(found + 1, end, found);
    state.clients[--state.clientCount] = nullptr;
}

bool StreamingWorker::IsRegistered(const StreamingClient* client)
{
    WorkerState& state = State();
    HoldIdle hold;
    StreamingClient** end = state.clients + state.clientCount;
    return std::find(state.clients, end, client) != end;
}

int32_t StreamingWorker::ClientCount()
{
    HoldIdle hold;
    return State().clientCount;
}

void StreamingWorker::Signal() noexcept
{
    // A wake while the worker is stopped is dropped, not kept for the next start.
    WorkerJob& job = State().job;
    if (job.running.load(std::memory_order_acquire))
        job.wake.Set();
}

void StreamingWorker::ReallocateClients()
{
    // The worker stays idle throughout: the streaming memory it fills is
    // rebuilt under it.
    WorkerState& state = State();
    HoldIdle hold;
    for (int32_t i = 0; i < state.clientCount; ++i)
        state.clients[i]->ReallocateStreamingMemory();
}

StreamingWorker::HoldIdle::HoldIdle() : lock(State().idleLock)
{
}

StreamingWorker::HoldIdle::~HoldIdle() = default;

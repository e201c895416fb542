#include "engine/core/BackgroundWorker.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Event.h"
#include "gp/src/Common/GP_Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace
{
constexpr int32_t STOP_WAIT_MS = 4000;
constexpr uint32_t ENGINE_POLL_MS = 100;

struct WorkerState;

class WorkerThread : public GP_Runnable
{
public:
    explicit WorkerThread(WorkerState& owner) noexcept : state(owner) {}
    int32_t Run() override;

private:
    WorkerState& state;
};

// A worker's queue, events and thread. Fields other than the events are
// read and written under QueueLock(); a record's payload is written before
// its inUse flag is set and read by the worker after it saw the flag.
struct WorkerState
{
    WorkerState() : thread(*this) {}

    EngineJob records[EngineParamQueue::CAPACITY];
    GP_Event wake; // auto-reset: a job was posted, or stop
    GP_Event done; // manual-reset: the thread has ended its loop
    bool stop = false;
    WorkerThread thread;
    WorkerState* nextSetAside = nullptr;
};

// The one queue lock of the process. It is never destroyed, so a worker that
// Stop had to leave running can still take it at any time.
std::mutex& QueueLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Told (under QueueLock()) whenever a record's job is over, so that a thread
// waiting for an engine's jobs wakes as soon as the engine's count falls,
// not at its next look. Never destroyed, as the lock; made while the program
// starts, so that no first use (a real-time thread's, say) allocates it.
std::condition_variable* const jobsOver = new std::condition_variable;

std::condition_variable& JobsOver() noexcept
{
    return *jobsOver;
}

WorkerState* current = nullptr;  // the running worker, under QueueLock()
WorkerState* setAside = nullptr; // workers Stop gave up on, under QueueLock()

void CountDown(std::atomic<int32_t>& counter) noexcept
{
    int32_t value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1))
    {
    }
}

// A record's job is over (run or dropped): frees it and returns its counts.
// Under QueueLock().
void FinishRecord(EngineJob& record) noexcept
{
    Engine& engine = *record.engine;
    CountDown(engine.pendingJobCount);
    if (record.kind == JOB_LOAD_PATCH && IsValidSlot(record.a0))
    {
        std::atomic<int32_t>& loads = engine.pendingLoadCount[record.a0];
        CountDown(loads);
        if (loads.load() == 0)
            engine.pendingLoadMask.fetch_and(~(uint64_t{1} << record.a0));
    }
    record.inUse = false;
    record.engine = nullptr;
    JobsOver().notify_all();
}

int32_t WorkerThread::Run()
{
    bool stopped = false;
    while (!stopped)
    {
        state.wake.Wait();
        // One pass over the records; a record posted behind the pass waits
        // for the next wake-up, which its post has set.
        for (EngineJob& record : state.records)
        {
            {
                std::lock_guard<std::mutex> guard(QueueLock());
                stopped = state.stop;
                if (stopped)
                    break;
                if (!record.inUse)
                    continue;
            }
            try
            {
                record.engine->RunWorkerJob(record);
            }
            catch (const std::bad_alloc&)
            {
                // A job that ran out of memory is over; the worker goes on.
            }
            std::lock_guard<std::mutex> guard(QueueLock());
            FinishRecord(record);
        }
    }
    {
        // Jobs that will not run any more give their counts back.
        std::lock_guard<std::mutex> guard(QueueLock());
        for (EngineJob& record : state.records)
            if (record.inUse)
                FinishRecord(record);
    }
    state.done.Set();
    return 0;
}
} // namespace

bool EngineParamQueue::Post(Engine& engine, int32_t kind, int32_t target, const Path& path, int32_t a0,
                            int32_t a1, int32_t a2, float a3)
{
    std::lock_guard<std::mutex> guard(QueueLock());
    WorkerState* state = current;
    if (state == nullptr)
        return false;
    for (EngineJob& record : state->records)
    {
        if (record.inUse)
            continue;
        try
        {
            // Only a job with a file allocates here; the script posting it
            // has left the steady audio path.
            platform::RealtimeExemption exemption;
            record.path = path;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        record.engine = &engine;
        record.a0 = a0;
        record.a1 = a1;
        record.a2 = a2;
        record.a3 = a3;
        record.kind = kind;
        record.target = target;
        record.inUse = true;
        engine.pendingJobCount.fetch_add(1);
        if (kind == JOB_LOAD_PATCH && IsValidSlot(a0))
        {
            engine.pendingLoadCount[a0].fetch_add(1);
            engine.pendingLoadMask.fetch_or(uint64_t{1} << a0);
        }
        state->wake.Set();
        return true;
    }
    return false;
}

void EngineParamQueue::WaitForEngine(const Engine& engine)
{
    auto names = [&engine](WorkerState* state)
    {
        for (const EngineJob& record : state->records)
            if (record.inUse && record.engine == &engine)
                return true;
        return false;
    };
    for (;;)
    {
        bool waiting = false;
        {
            std::lock_guard<std::mutex> guard(QueueLock());
            auto look = [&](WorkerState* state)
            {
                if (state != nullptr && names(state))
                {
                    waiting = true;
                    state->wake.Set();
                }
            };
            look(current);
            for (WorkerState* state = setAside; state != nullptr; state = state->nextSetAside)
                look(state);
        }
        if (!waiting)
            return;
        GP_Sleep(ENGINE_POLL_MS);
    }
}

void EngineWorker::Start()
{
    std::lock_guard<std::mutex> guard(QueueLock());
    if (current != nullptr)
        return;
    auto* state = new (std::nothrow) WorkerState;
    if (state == nullptr)
        return;
    if (!state->wake.Create(false) || !state->done.Create(true) || !state->thread.StartThread(0))
    {
        delete state;
        return;
    }
    current = state;
}

void EngineWorker::Stop()
{
    WorkerState* state = nullptr;
    {
        std::lock_guard<std::mutex> guard(QueueLock());
        state = current;
        if (state == nullptr)
            return;
        state->stop = true;
        current = nullptr; // no more posts; a later Start makes a new worker
    }
    state->wake.Set();
    if (state->done.WaitTimeout(STOP_WAIT_MS))
    {
        state->thread.JoinThread();
        delete state;
        return;
    }
    // Still busy with a job: the thread keeps its state, which stays listed
    // (and so is never freed) while the thread runs on detached.
    std::lock_guard<std::mutex> guard(QueueLock());
    state->thread.thread.Close();
    state->thread.thread.Clear();
    state->nextSetAside = setAside;
    setAside = state;
}

bool EngineWorker::IsRunning() noexcept
{
    std::lock_guard<std::mutex> guard(QueueLock());
    return current != nullptr;
}

bool EngineWorker::WaitForJobs(const Engine& engine, int32_t milliseconds)
{
    // The count only falls in FinishRecord, under the lock, which then tells
    // JobsOver(): a wait under the same lock cannot miss the last job.
    // Nothing pending (most blocks): no lock, no clock.
    const auto idle = [&engine] { return engine.pendingJobCount.load(std::memory_order_acquire) <= 0; };
    if (idle())
        return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(QueueLock());
    return JobsOver().wait_until(guard, until, idle);
}

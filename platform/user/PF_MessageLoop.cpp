/*
 * Keeps one process-wide list of periodic timers and the millisecond clock they run on, real or
 * virtual. SetTimer and KillTimer edit the list; PumpMessages loops over running the due
 * callbacks, asking how long until the next one, and sleeping that long or until its time is up.
 * The mutex guards the list and the id counter, while the clock state sits in atomics and is read
 * without it. Callbacks run on the pumping thread with the mutex released.
 */
#include "platform/user/PF_MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace platform
{

namespace
{
struct Timer
{
    uint32_t id;
    uint64_t intervalMs;
    // Kept in 64 bits so that due times do not wrap with the 32-bit tick count.
    uint64_t dueMs; // on the tick clock
    TimerCallback callback;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::vector<Timer>& Timers()
{
    static std::vector<Timer> timers;
    return timers;
}

uint32_t nextId = 1;
std::atomic<bool> virtualOn{false};
std::atomic<uint64_t> virtualNowMs{0};

uint64_t RealNowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t NowMs()
{
    return virtualOn.load(std::memory_order_acquire) ? virtualNowMs.load(std::memory_order_acquire) : RealNowMs();
}

// Shifts every due time by delta (the clock jumped by -delta).
void Rebase(int64_t delta)
{
    std::lock_guard<std::mutex> guard(Lock());
    for (Timer& t : Timers())
        t.dueMs = static_cast<uint64_t>(static_cast<int64_t>(t.dueMs) + delta);
}

// Takes the earliest timer that is due at now, moves it to its next due time
// and answers its callback; false when none is due.
bool TakeDue(uint64_t now, uint32_t& id, TimerCallback& callback)
{
    // The callback is copied out rather than called here: the mutex is not recursive, so a
    // callback that used SetTimer or KillTimer under it would deadlock.
    std::lock_guard<std::mutex> guard(Lock());
    Timer* earliest = nullptr;
    for (Timer& t : Timers())
        if (earliest == nullptr || t.dueMs < earliest->dueMs)
            earliest = &t;
    if (earliest == nullptr || earliest->dueMs > now)
        return false;
    // Counted from now, not from the missed due time: with interval 100 and due time 1000, a pump
    // at 1350 sets 1450.
    earliest->dueMs = now + earliest->intervalMs;
    id = earliest->id;
    callback = earliest->callback;
    return true;
}
} // namespace

uint32_t SetTimer(uint32_t intervalMs, TimerCallback callback)
{
    if (callback == nullptr)
        return 0;
    const uint64_t now = NowMs();
    std::lock_guard<std::mutex> guard(Lock());
    uint32_t id = nextId++;
    // Skips 0 on wrap-around, since 0 means failure to the caller.
    if (nextId == 0)
        nextId = 1;
    // An interval of 0 becomes 1, because a due time equal to now would keep PumpPendingMessages
    // looping.
    const uint64_t interval = intervalMs == 0 ? 1 : intervalMs;
    Timers().push_back(Timer{id, interval, now + interval, callback});
    return id;
}

bool KillTimer(uint32_t timerId)
{
    std::lock_guard<std::mutex> guard(Lock());
    auto& timers = Timers();
    for (auto it = timers.begin(); it != timers.end(); ++it)
    {
        if (it->id == timerId)
        {
            timers.erase(it);
            return true;
        }
    }
    return false;
}

int PumpPendingMessages()
{
    int ran = 0;
    // Read once for the whole pump, so a slow callback cannot make short timers due again within
    // it.
    const uint64_t now = NowMs();
    uint32_t id = 0;
    TimerCallback callback = nullptr;
    // Each timer fires at most once per pump: after firing its due time lies
    // beyond now.
    while (TakeDue(now, id, callback))
    {
        callback(id);
        ++ran;
    }
    return ran;
}

uint32_t TimeToNextTimer()
{
    const uint64_t now = NowMs();
    std::lock_guard<std::mutex> guard(Lock());
    uint64_t earliest = UINT64_MAX;
    for (const Timer& t : Timers())
        earliest = std::min(earliest, t.dueMs);
    if (earliest == UINT64_MAX)
        return NO_TIMER;
    if (earliest <= now)
        return 0;
    // The cap keeps a distant timer from reading as NO_TIMER: a remaining 0xFFFFFFFF ms is
    // answered as 0xFFFFFFFE.
    return static_cast<uint32_t>(std::min<uint64_t>(earliest - now, NO_TIMER - 1));
}

void PumpMessages(uint32_t durationMs)
{
    const uint64_t end = NowMs() + durationMs;
    for (;;)
    {
        PumpPendingMessages();
        const uint64_t now = NowMs();
        if (now >= end)
            return;
        const uint32_t next = TimeToNextTimer();
        // Waits at least 1 ms, as a sleep of 0 would leave a virtual clock standing still. With 50
        // ms left and a timer due in 20 the wait is 20; without timers it is 50.
        const uint64_t wait = std::min<uint64_t>(next == NO_TIMER ? UINT64_MAX : std::max<uint32_t>(next, 1),
                                                 end - now);
        SleepTicks(static_cast<uint32_t>(wait));
    }
}

uint32_t GetTickCount()
{
    return static_cast<uint32_t>(NowMs());
}

void SleepTicks(uint32_t milliseconds)
{
    if (virtualOn.load(std::memory_order_acquire))
        virtualNowMs.fetch_add(milliseconds, std::memory_order_acq_rel);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool IsTickClockVirtual()
{
    return virtualOn.load(std::memory_order_acquire);
}

ScopedVirtualClock::ScopedVirtualClock()
{
    // The time is stored before the flag, so a thread that sees the flag set also sees a valid
    // start time.
    virtualNowMs.store(RealNowMs(), std::memory_order_release);
    virtualOn.store(true, std::memory_order_release);
}

ScopedVirtualClock::~ScopedVirtualClock()
{
    const uint64_t virtualNow = virtualNowMs.load(std::memory_order_acquire);
    virtualOn.store(false, std::memory_order_release);
    // With the virtual clock at 5000 and the real one at 2000, a timer due at 5300 moves to 2300
    // and still has 300 ms left.
    Rebase(static_cast<int64_t>(RealNowMs()) - static_cast<int64_t>(virtualNow));
}

void ScopedVirtualClock::Advance(uint32_t milliseconds)
{
    virtualNowMs.fetch_add(milliseconds, std::memory_order_acq_rel);
}

uint32_t ScopedVirtualClock::Now() const
{
    return static_cast<uint32_t>(virtualNowMs.load(std::memory_order_acquire));
}

} // namespace platform

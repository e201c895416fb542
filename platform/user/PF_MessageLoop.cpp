#include "platform/user/PF_MessageLoop.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace platform
{

namespace
{
using Clock = std::chrono::steady_clock;

struct Timer
{
    uint32_t id;
    std::chrono::milliseconds interval;
    Clock::time_point due;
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

// Takes the earliest timer that is due at now, moves it to its next due time
// and answers its callback; false when none is due.
bool TakeDue(Clock::time_point now, uint32_t& id, TimerCallback& callback, Clock::time_point& nextDue)
{
    std::lock_guard<std::mutex> guard(Lock());
    Timer* earliest = nullptr;
    nextDue = Clock::time_point::max();
    for (Timer& t : Timers())
        if (earliest == nullptr || t.due < earliest->due)
            earliest = &t;
    if (earliest == nullptr)
        return false;
    if (earliest->due > now)
    {
        nextDue = earliest->due;
        return false;
    }
    earliest->due = now + earliest->interval;
    id = earliest->id;
    callback = earliest->callback;
    return true;
}
} // namespace

uint32_t SetTimer(uint32_t intervalMs, TimerCallback callback)
{
    if (callback == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(Lock());
    uint32_t id = nextId++;
    if (nextId == 0)
        nextId = 1;
    auto interval = std::chrono::milliseconds(intervalMs == 0 ? 1 : intervalMs);
    Timers().push_back(Timer{id, interval, Clock::now() + interval, callback});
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
    Clock::time_point now = Clock::now();
    uint32_t id = 0;
    TimerCallback callback = nullptr;
    Clock::time_point nextDue;
    // Each timer fires at most once per pump: after firing its due time lies
    // beyond now.
    while (TakeDue(now, id, callback, nextDue))
    {
        callback(id);
        ++ran;
    }
    return ran;
}

void PumpMessages(uint32_t durationMs)
{
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(durationMs);
    for (;;)
    {
        Clock::time_point now = Clock::now();
        uint32_t id = 0;
        TimerCallback callback = nullptr;
        Clock::time_point nextDue;
        if (TakeDue(now, id, callback, nextDue))
        {
            callback(id);
            continue;
        }
        if (now >= end)
            return;
        std::this_thread::sleep_until(nextDue < end ? nextDue : end);
    }
}

} // namespace platform

/*
 * Builds waitable events from a mutex, a condition variable and a flag. SetEvent raises the flag
 * and wakes waiters; WaitEvent sleeps until it sees the flag up, so a Set made before the wait is
 * not lost. On a null event, setting and resetting do nothing and waiting fails.
 */
#include "platform/kernel/PF_Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform
{

class Event
{
public:
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;
};

Event* CreateEvent(bool manualReset)
{
    Event* event = new (std::nothrow) Event;
    if (event != nullptr)
        event->manualReset = manualReset;
    return event;
}

void SetEvent(Event* event)
{
    if (event == nullptr)
        return;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = true;
    if (event->manualReset)
        event->changed.notify_all();
    else
        event->changed.notify_one();
}

void ResetEvent(Event* event)
{
    if (event == nullptr)
        return;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
}

bool WaitEvent(Event* event, int32_t milliseconds)
{
    if (event == nullptr)
        return false;
    std::unique_lock<std::mutex> guard(event->lock);
    auto ready = [event] { return event->signalled; };
    if (milliseconds < 0)
        event->changed.wait(guard, ready);
    else if (!event->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready))
        return false;
    // The lock is still held here, so one waiter takes the signal before another can see it. Two
    // Sets with no wait between them let only one waiter through.
    if (!event->manualReset)
        event->signalled = false;
    return true;
}

void CloseEvent(Event* event)
{
    delete event;
}

} // namespace platform

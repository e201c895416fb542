#pragma once

// The headless message loop and its timers: the stand-in for the system
// timers that the user-interface thread receives through its message loop.
// A timer's callback runs on whichever thread pumps messages, never on a
// thread of its own. A late timer fires once, not once per missed interval.
//
// The tick clock: timers, GetTickCount and SleepTicks run on one millisecond
// clock, the steady clock of the system, or, while a test holds a
// ScopedVirtualClock, a virtual clock that only moves when told to. With the
// virtual clock every wait of the message loop (PumpMessages, WaitMessage of
// platform/window/PF_Window.h, a dialog's modal loop) moves the clock on to
// the next due timer at once instead of sleeping, so a test runs timer ticks
// without waiting for them.

#include <cstdint>

namespace platform
{

using TimerCallback = void (*)(uint32_t timerId);

// Starts a periodic timer; answers its id (never 0), or 0 on failure.
uint32_t SetTimer(uint32_t intervalMs, TimerCallback callback);

// Stops a timer; false for an unknown id.
bool KillTimer(uint32_t timerId);

// Runs the message loop on the calling thread for the given time, calling
// the callbacks of the timers as they fall due.
void PumpMessages(uint32_t durationMs);

// Calls the callbacks of the timers that are due now, without waiting.
// Answers how many ran.
int PumpPendingMessages();

// Milliseconds until the earliest timer falls due (0 when one is due now);
// NO_TIMER when no timer runs.
inline constexpr uint32_t NO_TIMER = 0xFFFFFFFFu;
uint32_t TimeToNextTimer();

// The tick clock in milliseconds; wraps around after 2^32 ms like the
// system's tick count.
uint32_t GetTickCount();
// Waits on the tick clock: a real sleep, or the virtual clock moves on.
void SleepTicks(uint32_t milliseconds);
// True while a virtual clock is installed.
bool IsTickClockVirtual();

// Installs the virtual tick clock for its lifetime, starting where the real
// clock stands; running timers keep their remaining time across the switch
// in both directions. One at a time; GUI thread.
class ScopedVirtualClock
{
public:
    ScopedVirtualClock();
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

    // Moves the clock on without running timers.
    void Advance(uint32_t milliseconds);
    uint32_t Now() const;
};

} // namespace platform

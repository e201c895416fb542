#pragma once

// The headless message loop and its timers: the stand-in for the system
// timers that the user-interface thread receives through its message loop.
// A timer's callback runs on whichever thread pumps messages, never on a
// thread of its own. A late timer fires once, not once per missed interval.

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

} // namespace platform

#pragma once

// Unnamed events with manual or automatic reset, initially not signalled.
// An automatic-reset event lets exactly one waiter through per Set.

#include <cstdint>

namespace platform
{

class Event;

// Null when the event could not be made.
Event* CreateEvent(bool manualReset);
void SetEvent(Event* event);
void ResetEvent(Event* event);
// Waits until the event is signalled or the time runs out; a negative time
// waits without limit. True when the event was signalled in time.
bool WaitEvent(Event* event, int32_t milliseconds);
void CloseEvent(Event* event);

} // namespace platform

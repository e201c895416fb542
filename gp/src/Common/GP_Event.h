#pragma once

// An unnamed event with manual or automatic reset, not signalled at start.
// Set, Reset and the waits need a created event. Any thread.

#include "platform/kernel/PF_Event.h"

#include <cstdint>

class GP_Event
{
public:
    GP_Event() = default;
    ~GP_Event() { Close(); }
    GP_Event(const GP_Event&) = delete;
    GP_Event& operator=(const GP_Event&) = delete;

    // True when the event was made (an earlier one is closed first).
    bool Create(bool manualReset);
    void Set();
    void Reset();
    void Wait();
    // A negative time waits without limit; true only when signalled in time.
    bool WaitTimeout(int32_t milliseconds);
    void Close();
    bool IsCreated() const { return handle != nullptr; }

private:
    platform::Event* handle = nullptr;
};

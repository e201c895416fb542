#pragma once

// Everything that reacts to input is an event receiver: the application
// object, windows, views, controllers, forms, controls and listeners. The one
// public entry is HandleEvent (event id, pointer to the event's record; see
// uia/src/UIA_Events.h), which forwards to the overridable OnEvent; OnEvent
// answers false for an event it does not handle. GUI thread.

#include <cstdint>

struct UIA_TimerEntry;

class UIA_EventReceiver
{
public:
    UIA_EventReceiver() = default;
    // A drag in progress forgets the receiver (uia/src/UIA_DragDrop.h).
    virtual ~UIA_EventReceiver();
    UIA_EventReceiver(const UIA_EventReceiver&) = default;
    UIA_EventReceiver& operator=(const UIA_EventReceiver&) = default;
    virtual bool HandleEvent(uint32_t id, void* param);
    virtual bool OnEvent(uint32_t id, void* param);

    // Subscribes this receiver to timer event 2 every periodMs (0: the
    // application's tick, 40 ms) in the order of orderKey (higher first).
    // Answers the subscription's handle. An application must exist.
    UIA_TimerEntry* StartTimer(int32_t periodMs, int32_t orderKey);
    // Ends a subscription of this receiver; null or another receiver's entry
    // is ignored. The handle must not be used again.
    void StopTimer(UIA_TimerEntry* entry);
};

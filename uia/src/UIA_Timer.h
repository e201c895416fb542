#pragma once

// One timer subscription (see UIA_EventReceiver::StartTimer). The list is
// kept by the application in descending order of the order key, equal keys in
// the order they were added.
//
// With the 40 ms tick a period p fires once every ceil(p / 40) ticks when p is
// a multiple of 40 or p mod 40 is at least 20; any other period never fires.
// A subscription is due when its remaining time reaches 0 or less; it fires
// only when it is overdue by at most half a tick, else it just starts its
// next period. Period 50, for instance, counts 50, 10, then is 30 ms overdue
// and restarts without firing, every time. The callers subscribe with period
// 0 (every tick), so this rule is kept as it is.

#include <cstdint>

class UIA_EventReceiver;

struct UIA_TimerEntry
{
    // One count-down by elapsed ms; delivers event 2 when due.
    void Tick(int32_t elapsedMs);

    UIA_TimerEntry* previous = nullptr;
    UIA_TimerEntry* next = nullptr;
    int32_t periodMs = 0;
    int32_t remainingMs = 0;
    int32_t orderKey = 0;
    UIA_EventReceiver* receiver = nullptr;
    int32_t busy = 0;       // Tick calls of this entry now running
    bool cancelled = false; // removed while busy: freed after its tick
};

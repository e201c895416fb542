/*
 * Samples the platform's counter into the public start and stop fields, ready to be passed to
 * Diff.
 */
#include "gp/src/Common/GP_HiResClock.h"

#include "platform/kernel/PF_Clock.h"

int64_t GP_HiResClock::Start()
{
    start = platform::QueryCounter();
    return start;
}

int64_t GP_HiResClock::Stop()
{
    stop = platform::QueryCounter();
    return stop;
}

uint32_t GP_GetPerformanceFrequency()
{
    return static_cast<uint32_t>(platform::CounterFrequency());
}

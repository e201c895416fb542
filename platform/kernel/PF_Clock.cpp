/*
 * Reads the system's monotonic clock in nanoseconds, so setting the wall clock does not disturb
 * intervals.
 */
#include "platform/kernel/PF_Clock.h"

#include <time.h>

namespace platform
{

int64_t QueryCounter() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t CounterFrequency() noexcept
{
    return 1000000000;
}

} // namespace platform

/*
 * Widens the platform's counter reading to double, keeping no state.
 */
#include "engine/samples/ReadTick.h"

#include "platform/kernel/PF_Clock.h"

double ReadTick() noexcept
{
    return static_cast<double>(platform::QueryCounter());
}

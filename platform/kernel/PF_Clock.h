#pragma once

#include <cstdint>

namespace platform
{

// A monotonic high-resolution counter in ticks of CounterFrequency() per second.
int64_t QueryCounter() noexcept;
int64_t CounterFrequency() noexcept;

} // namespace platform

#pragma once

#include <cstddef>

// Counts allocations made through operator new while the calling thread is
// inside a platform::RealtimeScope. The test main fails any test during which
// the count grows.
namespace testsupport
{

size_t RealtimeAllocationCount() noexcept;

// The size of the most recent offending allocation, for the failure message.
size_t LastRealtimeAllocationSize() noexcept;

} // namespace testsupport

/*
 * Picks the fill table for a capability word, with a counter of living override scopes that can
 * force the portable one; a surface keeps the table it got at construction, so a scope opened
 * later leaves it unchanged.
 */
#include "uia/src/UIA_SurfaceKernels.h"

#include "uia/src/UIA_SurfaceKernelsScalar.h"

#include "gp/src/Common/GP_SystemInfo.h"

#include <atomic>

namespace
{
// A count, not a flag: when an inner scope ends, the outer one still holds.
std::atomic<int32_t> portableScopes{0};
} // namespace

const UIA_SurfaceKernels uiaPortableSurfaceKernels = {&uiasurface::FillSpan};

const UIA_SurfaceKernels& UIA_SurfaceKernelsFor(uint32_t cpuFeatures) noexcept
{
    constexpr uint32_t needed = GP_CPU_MMX | GP_CPU_SSE | GP_CPU_SSE2;
    if (portableScopes.load(std::memory_order_relaxed) > 0 || (cpuFeatures & needed) != needed)
        return uiaPortableSurfaceKernels;
    return uiaSse2SurfaceKernels;
}

UIA_ScopedPortableSurfaceKernels::UIA_ScopedPortableSurfaceKernels() noexcept
{
    portableScopes.fetch_add(1, std::memory_order_relaxed);
}

UIA_ScopedPortableSurfaceKernels::~UIA_ScopedPortableSurfaceKernels()
{
    portableScopes.fetch_sub(1, std::memory_order_relaxed);
}

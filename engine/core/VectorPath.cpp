/*
 * Decides at run time whether vector code may be used. The processor is asked once and its answer
 * kept, while open ScopedPlainPath objects force the plain path.
 */
#include "engine/core/VectorPath.h"

#include <atomic>

namespace
{
// -1 until the processor has been asked, then 0 or 1.
std::atomic<int> cpuVectorPath{-1};
std::atomic<int> plainPathForced{0};

int DetectVectorPath() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    return 0;
#endif
}
} // namespace

bool CpuOffersVectorPath() noexcept
{
    int known = cpuVectorPath.load(std::memory_order_relaxed);
    if (known < 0)
    {
        // Threads that race here detect the same answer, so a double store does no harm.
        known = DetectVectorPath();
        cpuVectorPath.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

void UpdateSimdFlag() noexcept
{
    CpuOffersVectorPath();
}

bool VectorPathEnabled() noexcept
{
    return plainPathForced.load(std::memory_order_relaxed) == 0 && CpuOffersVectorPath();
}

ScopedPlainPath::ScopedPlainPath() noexcept
{
    // A count lets scopes nest: two open ones give 2, and the vector path returns at 0.
    plainPathForced.fetch_add(1, std::memory_order_relaxed);
}

ScopedPlainPath::~ScopedPlainPath()
{
    plainPathForced.fetch_sub(1, std::memory_order_relaxed);
}

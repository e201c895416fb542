#include "engine/base/VectorPath.h"

#include "gp/src/Common/GP_SystemInfo.h"

#include <atomic>

namespace
{
// -1 until the processor has been asked, then 0 or 1.
std::atomic<int> cpuVectorPath{-1};
std::atomic<int> plainPathForced{0};

// The four-wide path uses SSE and SSE2 instructions.
bool OffersVectorPath(uint32_t features) noexcept
{
    const uint32_t needed = GP_CPU_SSE | GP_CPU_SSE2;
    return (features & needed) == needed;
}

// The framework's capability word once module start has read it; before
// that (tools and tests without a module start) the processor is asked
// directly, without touching the framework's state.
int DetectVectorPath() noexcept
{
    uint32_t features = GP_CpuFeatures;
    if (features == 0)
    {
        platform::CpuIdWords words;
        if (platform::ReadCpuId(words))
            features = GP_CpuFeaturesOf(words, platform::OsSupportsSse());
    }
    return OffersVectorPath(features) ? 1 : 0;
}
} // namespace

bool CpuOffersVectorPath() noexcept
{
    int known = cpuVectorPath.load(std::memory_order_relaxed);
    if (known < 0)
    {
        known = DetectVectorPath();
        cpuVectorPath.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

void UpdateSimdFlag() noexcept
{
    cpuVectorPath.store(OffersVectorPath(GP_CpuFeatures) ? 1 : 0, std::memory_order_relaxed);
}

bool VectorPathEnabled() noexcept
{
    return plainPathForced.load(std::memory_order_relaxed) == 0 && CpuOffersVectorPath();
}

ScopedPlainPath::ScopedPlainPath() noexcept
{
    plainPathForced.fetch_add(1, std::memory_order_relaxed);
}

ScopedPlainPath::~ScopedPlainPath()
{
    plainPathForced.fetch_sub(1, std::memory_order_relaxed);
}

bool CpuOffersAvx() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

bool CpuOffersAvx2Fma() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

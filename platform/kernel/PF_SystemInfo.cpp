#include "platform/kernel/PF_SystemInfo.h"

#include <cstring>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform
{

bool ReadOsVersion(OsVersion& version)
{
    // One fixed member of the NT family after 2000 (5.1), whatever the
    // kernel release: callers tell the families apart by this version, and
    // a kernel's own numbers (4.19, 6.0) would pass for older systems.
    version.platform = OsPlatform::NT;
    version.major = 5;
    version.minor = 1;
    return true;
}

ProcessorArchitecture GetProcessorArchitecture()
{
#if defined(__x86_64__)
    return ProcessorArchitecture::X86_64;
#elif defined(__i386__)
    return ProcessorArchitecture::X86;
#elif defined(__powerpc__)
    return ProcessorArchitecture::POWERPC;
#else
    return ProcessorArchitecture::OTHER;
#endif
}

uint32_t GetProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1;
}

bool ReadCpuId(CpuIdWords& words)
{
    words = CpuIdWords{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) == 0)
        return false;
    __cpuid(0, a, b, c, d);
    words.highestLeaf = a;
    std::memcpy(words.vendor, &b, 4);
    std::memcpy(words.vendor + 4, &d, 4);
    std::memcpy(words.vendor + 8, &c, 4);
    words.vendor[12] = '\0';
    if (words.highestLeaf >= 1)
    {
        __cpuid(1, a, b, c, d);
        words.leaf1Ecx = c;
        words.leaf1Edx = d;
        __cpuid(0x80000000u, a, b, c, d);
        words.highestExtendedLeaf = a;
        if (words.highestExtendedLeaf > 0x80000000u)
        {
            __cpuid(0x80000001u, a, b, c, d);
            words.extended1Edx = d;
        }
    }
    return true;
#else
    return false;
#endif
}

bool OsSupportsSse()
{
#if defined(__x86_64__)
    return true; // the 64-bit ABI requires the SSE state
#else
    return false;
#endif
}

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

} // namespace platform

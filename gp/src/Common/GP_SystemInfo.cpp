/*
 * Condenses what the platform reports about the system and its processors into three global words.
 * GP_ReadSystemInfo fills them in the order version, count, features, and stops with 0 at an
 * unknown version or architecture, so the later words keep their earlier values. The mapping
 * functions work on their arguments alone and touch no global.
 */
#include "gp/src/Common/GP_SystemInfo.h"

#include <cstring>

int32_t GP_OsVersionCode = 0;
uint32_t GP_ProcessorCount = 0;
uint32_t GP_CpuFeatures = 0;

int32_t GP_OsVersionCodeOf(const platform::OsVersion& version)
{
    switch (version.platform)
    {
    case platform::OsPlatform::WIN32S:
        return 1;
    case platform::OsPlatform::CONSUMER:
        // Within major 4 the minor number decides: 0 gives 2, 10 gives 3 and 90 gives 4.
        if (version.major != 4 || version.minor >= 90)
            return 4;
        return version.minor >= 10 ? 3 : 2;
    case platform::OsPlatform::NT:
        if (version.major < 5)
            return 5;
        // From major 5 on only the minor number counts: 5.0 gives 6, 5.1 gives 7.
        return version.minor == 0 ? 6 : 7;
    default:
        return 0;
    }
}

uint32_t GP_CpuFeaturesOf(const platform::CpuIdWords& words, bool osSavesSse)
{
    uint32_t features = 0;
    if (words.highestLeaf >= 1)
    {
        if (words.leaf1Edx & (1u << 23))
            features |= GP_CPU_MMX;
        if (words.leaf1Edx & (1u << 25))
            features |= GP_CPU_SSE;
        if (words.leaf1Edx & (1u << 26))
            features |= GP_CPU_SSE2;
        if (words.leaf1Ecx & 1u)
            features |= GP_CPU_SSE3;
        // The extended word has a meaning only when the processor offers a leaf above 0x80000000.
        if (words.highestExtendedLeaf > 0x80000000u && (words.extended1Edx & (1u << 31)) &&
            std::strcmp(words.vendor, "GenuineIntel") != 0)
            features |= GP_CPU_3DNOW;
    }
    // SSE code needs a system that saves its registers on a thread switch. Without that, MMX, SSE
    // and SSE2 together (11) shrink to MMX (1).
    if (!osSavesSse)
        features &= ~(GP_CPU_SSE | GP_CPU_SSE2 | GP_CPU_SSE3);
    return features;
}

void GP_DetectCpuFeatures()
{
    GP_CpuFeatures = 0;
    platform::CpuIdWords words;
    if (!platform::ReadCpuId(words))
        return;
    GP_CpuFeatures = GP_CpuFeaturesOf(words, platform::OsSupportsSse());
}

int32_t GP_ReadSystemInfo()
{
    platform::OsVersion version;
    if (!platform::ReadOsVersion(version))
        return 0;
    int32_t code = GP_OsVersionCodeOf(version);
    if (code == 0)
        return 0;
    GP_OsVersionCode = code;
    switch (platform::GetProcessorArchitecture())
    {
    case platform::ProcessorArchitecture::X86:
    case platform::ProcessorArchitecture::X86_64:
    case platform::ProcessorArchitecture::IA64:
    case platform::ProcessorArchitecture::POWERPC:
        break;
    default:
        return 0;
    }
    GP_ProcessorCount = platform::GetProcessorCount();
    GP_DetectCpuFeatures();
    return 1;
}

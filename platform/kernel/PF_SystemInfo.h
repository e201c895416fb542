#pragma once

// What the framework's system information needs to know about the machine:
// the operating system's family and version, the processor architecture and
// count, and the processor-identification words.

#include <cstdint>

namespace platform
{

enum class OsPlatform
{
    WIN32S,
    CONSUMER, // the 9x family
    NT,       // the NT family; this system's stand-in reports itself as one
    OTHER
};

struct OsVersion
{
    OsPlatform platform = OsPlatform::OTHER;
    uint32_t major = 0;
    uint32_t minor = 0;
};

// The system's version as the framework sees it: always NT 5.1 here, a
// member of the NT family after 2000, whatever the kernel release. True.
bool ReadOsVersion(OsVersion& version);

enum class ProcessorArchitecture
{
    X86,
    X86_64,
    IA64,
    POWERPC,
    OTHER
};

ProcessorArchitecture GetProcessorArchitecture();
uint32_t GetProcessorCount();

// The processor-identification words the capability word is made from.
struct CpuIdWords
{
    char vendor[13] = {};
    uint32_t highestLeaf = 0;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t highestExtendedLeaf = 0;
    uint32_t extended1Edx = 0;
};

// False when the processor has no identification instruction.
bool ReadCpuId(CpuIdWords& words);

// True when the operating system saves the SSE register state.
bool OsSupportsSse();

// The calling process's id (a forked child has its own).
uint32_t CurrentProcessId();

} // namespace platform

#pragma once

// The general-services module's start-up and shut-down. Every framework
// module checks, from its own init, that it was built against this module:
//   GP_CheckVersion(GP_VERSION, GP_BUILD_FLAGS);
// A mismatch is fatal (GP_Error naming this module's init source and line).

#include <cstdint>

inline constexpr uint32_t GP_VERSION = 0x01040003;
inline constexpr uint32_t GP_BUILD_FLAGS = 0x00060031;

// Checks, sets up the module and answers 1; 0 when start-up failed (the
// module is then shut down again). Initialising twice is fatal.
int32_t Init_GP(uint32_t version, uint32_t flags);
// Shuts the module down in reverse order; answers 1.
int32_t Exit_GP();
void GP_CheckVersion(uint32_t version, uint32_t flags);

// The lines a module's start-up names when its version check fails.
struct GP_VersionCheckLines
{
    int32_t version;   // the version differs from the one it was built for
    int32_t flagsLow;  // the low 16 bits of the build flags differ
    int32_t flagsHigh; // the high 16 bits of the build flags differ
};

// The check every framework module makes of the arguments its init was given:
// each mismatch is fatal, reported with the module's init source and the line
// given for it. The build flags are compared against expectedFlags.
void GP_CheckModuleVersion(const char* source, uint32_t version, uint32_t expectedVersion, uint32_t flags,
                           uint32_t expectedFlags, const GP_VersionCheckLines& lines);
bool GP_IsInitialised();

#pragma once

// The GUI library's start-up and shut-down, run once by the module's
// initialisation after the framework layers:
//   Init_Kelt(KELT_VERSION, GP_BUILD_FLAGS)
// A second call while the library is running, or another version or other
// build flags, is fatal (GP_Error naming this source). Start-up checks the
// framework layers' versions and takes a reference on the region node pool.
// Exit_Kelt empties the form-class and control-type registries and gives the
// pool reference back.
//
// GUI thread (the module's start-up and exit).

#include <cstdint>

inline constexpr uint32_t KELT_VERSION = 0x03030000;
// The version whose record layouts the library's writers produce.
inline constexpr uint32_t KELT_WRITE_VERSION = 0x7FFFF000;

bool Init_Kelt(uint32_t version, uint32_t buildFlags);
void Exit_Kelt();
void Kelt_CheckVersion(uint32_t version, uint32_t buildFlags);
bool Kelt_IsInitialised();
uint32_t Kelt_GetWriteVersion();

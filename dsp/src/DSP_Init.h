#pragma once

// The DSP module's start-up and shut-down. The audio base's Init_AB runs
// Init_DSP(DSP_VERSION, GP_BUILD_FLAGS) and checks its own build against this
// module with DSP_CheckVersion. Control thread, during module start-up.

#include <cstdint>

inline constexpr uint32_t DSP_VERSION = 0x00070002;

// Checks the build (GP_CheckVersion, then DSP_CheckVersion), marks the module
// started and answers true. Starting twice without Exit_DSP is fatal.
bool Init_DSP(uint32_t version, uint32_t flags);
// Clears the started mark.
void Exit_DSP();
bool DSP_IsStarted();

// The module's own build check: the version must be DSP_VERSION and both
// halves of the flags those of GP_BUILD_FLAGS; each mismatch is a fatal
// error naming this module's init source and its own line.
void DSP_CheckVersion(uint32_t version, uint32_t flags);

#pragma once

// The application layer's link in the framework's start-up chain, run by the
// module's Init right after Init_GP:
//   UIA_Startup(UIA_VERSION, GP_BUILD_FLAGS)
// and Exit_UIA at shut-down, before Exit_GP. A version or build-flag mismatch
// is fatal (GP_Error naming this layer's init source and line).

#include <cstdint>

inline constexpr uint32_t UIA_VERSION = 0x02030001;

// Runs Init_UIA; on false or an exception runs Exit_UIA and answers false.
bool UIA_Startup(uint32_t version, uint32_t flags);
bool Init_UIA(uint32_t version, uint32_t flags);
// Undoes every step of Init_UIA, each coping with a step that did not run.
void Exit_UIA();
void UIA_CheckVersion(uint32_t version, uint32_t flags);

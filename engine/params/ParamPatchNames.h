#pragma once

// Names of engine parameter tags in saved automation.
//
// Patches name a parameter by a fixed text, not by its tag number. Writing
// knows exactly one name per tag; reading also accepts the names older
// patches used. The names are stable identifiers of the file format and
// differ from the display labels. Comparison is exact, byte by byte and
// case-sensitive. Constant data; any thread.

#include "engine/params/EngineParamTable.h"

#include <cstdint>

// The name written for the tag, or null when the tag has none (54, 66, 67,
// 113, 191, every tag without a parameter and every tag outside 0..192).
const char* GetEngineParamPatchName(int32_t tag) noexcept;

// The tag of a written or an older name; 0 for a null, empty or unknown name.
int32_t GetEngineParamTagByPatchName(const char* name) noexcept;

// How many tags have a written name.
int32_t GetEngineParamPatchNameCount() noexcept;

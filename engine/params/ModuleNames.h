#pragma once

// Human-readable names and short codes of live modules, by module identity
// (ModuleIdentity.h). Every text is a constant of the program; null where a
// module has no name or code. Any thread.

#include "engine/params/ModuleIdentity.h"

// The name of the identity's type: the kind names of internal and external
// modulators and the effect names ("Filter" for every filter model). The
// subtype is ignored. Playback sources and unknown families have none.
const char* GetModuleDisplayName(ModuleIdentity moduleId, bool shortForm) noexcept;

// The name of the subtype: an LFO's shape, an envelope's form, an external
// modulator's source, a filter's model; null for every other identity.
const char* GetModuleSubtypeName(ModuleIdentity moduleId, bool shortForm) noexcept;

// The short code of an effect (for a filter, of its model); null for other
// families and for unnamed types or models.
const char* GetModuleCode(ModuleIdentity moduleId) noexcept;

#pragma once

// Creation of the effect modules of this library by effect type.

#include "engine/params/ModuleIdentity.h"

class MemoryPool;
class ProcessingModule;

// Constructs the module of an effect type in storage from the pool: the
// compressor (2), limiter (3), inverter (4), shaper (6), lo-fi (8), stereo
// modeller (9), distortion (10) and send levels (11). Null for types that
// have no module (NONE, 12, 13 and values outside the list), for types whose
// classes other creators make (the surround panner, the filters and the send
// family), and when the pool has no room. The caller destroys the module with
// DestroyModuleInPool. Control thread.
ProcessingModule* CreateEffectModule(MemoryPool& pool, EffectType type) noexcept;

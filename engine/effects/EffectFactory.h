#pragma once

// Creation of the effect modules by effect type, and the classes of the
// send-capable types that other code provides.
//
// | type   | class                                   |
// |--------|-----------------------------------------|
// | 2..4   | compressor, limiter, inverter           |
// | 5      | surround panner                         |
// | 6      | shaper                                  |
// | 7      | the filter class of the filter subtype  |
// | 8..11  | lo-fi, stereo modeller, distortion, send levels |
// | 14..19 | phaser, flanger, chorus, reverb, delay, convolution (SendEffectClass) |
// | 20     | gainer                                  |
// Filter subtypes: 2 "lp1pole", 3 "hp1pole", 4 "bp2pole", 6 "lp2pole",
// 7 "hp2pole", 8 "lp4pole", 9 "hp4pole", 10 "bp4pole", 11 "br4pole",
// 12 "lp6pole", 13 "phaser", 14 "vowelA", 15 "vowelB", 16 "brindle",
// 17 "ladder", 19 "versatile", 22 to 24 "eq1band" to "eq3band". Every other
// type or subtype (0, 12, 13, subtypes 5, 18, 20, 21, ...) has no module.
//
// Modules live in storage from the pool; the owner destroys them with
// DestroyModuleInPool. Control thread.

#include "engine/dsp/DspObject.h"
#include "engine/params/ModuleIdentity.h"

#include <cstdint>

class EffectHost;
class GP_CriticalSection;
class MemoryPool;
class ProcessingModule;
struct EffectSlotParams;
struct ModuleSlot;

// A module made in storage from a pool, with the bytes it occupies.
struct MadeModule
{
    ProcessingModule* module = nullptr;
    int32_t size = 0;
};

// A module of class Module made in the pool (null module when it has no
// room).
template <typename Module> MadeModule MakeModule(MemoryPool& pool) noexcept
{
    return {CreateModuleInPool<Module>(pool), static_cast<int32_t>(sizeof(Module))};
}

// The module of an effect type (and, for a filter, its subtype); null for a
// type without a class and when the pool has no room.
MadeModule MakeEffectModule(MemoryPool& pool, EffectType type, int32_t filterSubtype) noexcept;
ProcessingModule* CreateEffectModule(MemoryPool& pool, EffectType type, int32_t filterSubtype = 0) noexcept;

// The slot creator: nothing when the slot already holds a valid module;
// otherwise the module of the type is made and stored in the slot with its
// size (a type without a class or a failed allocation leaves the slot's
// object null). The valid flag is not touched.
void CreateSlotModule(ModuleSlot& slot, MemoryPool& pool, EffectType type, int32_t filterSubtype) noexcept;

// True for the types a program's send slot can hold (14..20).
constexpr bool IsSendType(EffectType type) noexcept
{
    return static_cast<int32_t>(type) >= static_cast<int32_t>(EffectType::PHASER) &&
           static_cast<int32_t>(type) <= static_cast<int32_t>(EffectType::GAINER);
}

// The class of a send-capable type 14 to 19: its creator and its settings
// application (the record's header and its own block; without a lock
// directly, with one through a temporary of the class and CopySettings under
// the lock). The gate of the convolution type is InitEffectByType's. Every
// type has a built-in entry (BuiltInSendEffectClass); a test may install
// another in its place.
struct SendEffectClass
{
    MadeModule (*create)(MemoryPool& pool) noexcept;
    void (*apply)(ProcessingModule& module, const EffectSlotParams& record, EffectHost* host,
                  GP_CriticalSection* lock) noexcept;
};

// The class of a type 14..19: the installed one, else the built-in one;
// null for other types. Any thread.
const SendEffectClass* GetSendEffectClass(EffectType type) noexcept;
// The built-in class of a type 14..19 (EffectInit.cpp), null for others.
const SendEffectClass* BuiltInSendEffectClass(EffectType type) noexcept;
// Installs a class for a type 14..19 in place of the built-in one (null
// goes back to the built-in one) and answers the installed one it replaces
// (null for none); other types are ignored. Meant for tests, while no
// rebuild runs.
const SendEffectClass* InstallSendEffectClass(EffectType type, const SendEffectClass* entry) noexcept;

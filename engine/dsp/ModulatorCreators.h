#pragma once

// Creators of the live modulator modules, by record kind and subtype:
//
//   kind 1 LFO        subtype 0..5  sine, rectangle, triangle, sawtooth,
//                                   random, multi
//   kind 2 envelope   subtype 0..2  AHDSR, flexible, decay-break-decay
//   kind 3 step       subtype 0     step modulator
//   kind 4 follower   subtype 0     envelope follower
//   kind 5 glide      any subtype   glide
//
// Any other combination has no module (its targets receive no signal). A
// continuous external modulator's module is a ControllerModulator.
//
// A creator constructs the module in storage from the engine pool (the
// pool also supplies its shared signal later) and gives it its identity
// (ModuleIdentity.h: internal modulators family 1, type = kind, subtype;
// external ones family 2, type 1, subtype = source). The group's rebuild
// then sets everything else. Control thread.

#include "engine/dsp/DspModuleBase.h"

#include <cstdint>

class MemoryPool;

// A created module and the bytes it occupies (ObjectSize).
struct CreatedModulator
{
    DspModuleBase* module = nullptr;
    int32_t size = 0;
};

// True when kind and subtype have a module.
bool HasModulatorClass(int32_t kind, int32_t subtype) noexcept;

// The module of an internal modulator; none for combinations without one,
// or when the pool has no room.
CreatedModulator CreateInternalModulator(MemoryPool& pool, int32_t kind, int32_t subtype) noexcept;

// The module of a continuous external modulator of a source (ModSource).
CreatedModulator CreateControllerModulator(MemoryPool& pool, int32_t source) noexcept;

enum class CreatorResult
{
    CREATED,
    OCCUPIED, // the slot is valid and holds a module: left as it was
    NONE,     // no module for this kind and subtype, or no room
};

// The creator on a module slot (object, size, valid: engine/model's
// ModuleSlot): a valid slot with a module is left alone; otherwise the
// slot receives the new module and its size (or no module). The caller has
// destroyed whatever the slot held before.
template <class Slot> CreatorResult PlaceModulator(Slot& slot, const CreatedModulator& created) noexcept
{
    slot.object = created.module;
    slot.size = created.module != nullptr ? created.size : 0;
    return created.module != nullptr ? CreatorResult::CREATED : CreatorResult::NONE;
}

template <class Slot>
CreatorResult CreateInternalModulatorIn(Slot& slot, MemoryPool& pool, int32_t kind, int32_t subtype) noexcept
{
    if (slot.valid != 0 && slot.object != nullptr)
        return CreatorResult::OCCUPIED;
    return PlaceModulator(slot, CreateInternalModulator(pool, kind, subtype));
}

template <class Slot>
CreatorResult CreateControllerModulatorIn(Slot& slot, MemoryPool& pool, int32_t source) noexcept
{
    if (slot.valid != 0 && slot.object != nullptr)
        return CreatorResult::OCCUPIED;
    return PlaceModulator(slot, CreateControllerModulator(pool, source));
}

#pragma once

// The rules of a group's module rebuild that only read and edit records:
// which module each slot asks for, which modulation targets a changed
// module can still receive, and the target comparison that decides whether
// a live modulator takes a new copy of its record's targets.
//
// Target codes addressed by slot index: 16..19 and 73 and above name an
// internal modulator, 22..67 an insert slot. When a slot's module changes
// class, the entries that address it and that the new module cannot receive
// are taken out of every modulator record in use; a record that loses its
// last entry is freed (its slot then no longer asks for a module, which is
// why the rebuild compares again after any removal).
//
// Control thread, with the engine lock held by the caller.

#include "engine/params/ModTarget.h"
#include "engine/params/ModuleIdentity.h"

#include <cstdint>

class Group;
class MemoryPool;
struct ModuleSlot;

// True for codes that name an internal modulator (16..19, 73 and above) and
// for codes that name an insert slot (22..67).
constexpr bool IsModulatorTargetCode(int32_t code) noexcept
{
    return (code >= 16 && code <= 19) || code >= 73;
}
constexpr bool IsInsertTargetCode(int32_t code) noexcept
{
    return code >= 22 && code <= 67;
}

// Whether an insert of `identity` (-1: none) takes the parameter `code`.
bool IsTargetValidForEffect(int32_t code, ModuleIdentity identity) noexcept;

// Equal counts and, for every entry in use, equal codes, equal slot indexes
// where the code is slot-addressed and, with compareAmounts, equal amounts.
bool TargetsEqual(const ModTargetList& a, const ModTargetList& b, bool compareAmounts) noexcept;

// The identity each slot of the group asks for (-1: none). The playback
// source always asks for one, also in the modes without a source class.
ModuleIdentity WantedInternalIdentity(const Group& group, int32_t i) noexcept;
ModuleIdentity WantedExternalIdentity(const Group& group, int32_t i) noexcept;
ModuleIdentity WantedSourceIdentity(const Group& group) noexcept;
ModuleIdentity WantedInsertIdentity(const Group& group, int32_t i) noexcept;

// Removes the entries that address internal modulator i and that a module
// of newIdentity cannot receive; true when one was removed.
bool PruneModulatorTargets(Group& group, int32_t i, ModuleIdentity newIdentity) noexcept;
// Removes every playback target (codes 10..12); true when one was removed.
bool PruneSourceTargets(Group& group) noexcept;
// Removes the entries that address insert i and that an insert of
// newIdentity cannot receive; true when one was removed.
bool PruneInsertTargets(Group& group, int32_t i, ModuleIdentity newIdentity) noexcept;

// The creators of the playback sources (modes 1, 2, 4, 5): nothing for a
// valid slot; otherwise the class's object from the pool into the slot with
// its size (a failed allocation leaves the object null, the size set). The
// valid flag is the owner's. Control thread.
void CreateToneMachineSource(ModuleSlot& slot, MemoryPool& pool) noexcept;
void CreateTimeMachineProcessor(ModuleSlot& slot, MemoryPool& pool) noexcept;
void CreateSliceMachineSource(ModuleSlot& slot, MemoryPool& pool) noexcept;
void CreateTimeMachine2Source(ModuleSlot& slot, MemoryPool& pool) noexcept;

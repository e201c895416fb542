#pragma once

// The settings record of one internal modulator of a group: an LFO, an
// envelope, the step modulator, the envelope follower or glide.
//
// Design note. A group holds 16 of these records. They are plain settings:
// the patch readers fill them, the user interface edits them, the patch
// writers store them, and the group's module rebuild builds a live modulator
// from each record in use and matches it by module identity. The record holds
// one settings block per kind (ModulatorSettings.h) so that switching the kind
// keeps the others' settings. A record is in use (HasAssignments) only when it
// has a kind and a target; a record without targets is ignored everywhere.
//
// A default-built record holds every default with kind NONE (an empty slot)
// and the name "Internal Mod."; SetDefaults writes them again except the kind,
// which the creator (patch reader, copy, user interface) sets. Copyable by
// value; the name is an owned String, so copying and SetDefaults allocate:
// control thread only. The const queries allocate nothing.

#include "engine/content/String.h"
#include "engine/params/ModTarget.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/params/ModulatorSettings.h"
#include "engine/params/NoteValue.h"

#include <cstdint>

struct InternalModulator
{
    ModTargetList targets;
    int32_t classID = -1; // kept and written back unchanged
    ModulatorKind kind = ModulatorKind::NONE;
    bool bypass = false;
    bool legacyVolumeEnvBehaviour = false;
    int32_t modIdx = 0;       // XSYNC only: the modulator slot it follows; not touched by SetDefaults
    bool routersOpen = false; // user-interface state
    LfoSettings lfo;
    EnvelopeSettings envelope;
    StepModSettings step;
    EnvFollowSettings follower;
    GlideSettings glide;
    float frequency = 1.0f;              // Hz of the LFO and the step modulator
    float pulseWidth = 0.5f;             // LFO, 0.05..0.95
    bool retrigger = true;               // restart with every note
    float normalizedFrequency = 0.4506f; // frequency on 0..1; written back by the LFO/step set-up
    NoteValue frequencyNote;
    String name = "Internal Mod.";
    uint16_t version = 0x60;

    // Every default above except the kind, which stays, and the flexible
    // envelope points above 2, which keep what they hold.
    void SetDefaults();
    // The display name of the kind and subtype: "LFO (sine)" .. "LFO (multi)",
    // "envelope (ahdsr)", "envelope (flex.)", "envelope (dbd)",
    // "step modulator", "envelope follower", "glide"; "Internal Mod." for
    // every other kind or subtype.
    void SetDefaultName();

    // The subtype of the kind's block (LFO shape, envelope form, step,
    // follower or glide subtype); 0 for kinds without a block.
    int32_t Subtype() const noexcept;
    // The kind is set and one of the entries in use has a target.
    bool HasAssignments() const noexcept;
    // The identity of the live module this record asks for, NO_MODULE when
    // the record is not in use.
    ModuleIdentity GetModuleIdentity() const noexcept;
    // True when the modulation target id belongs to this modulator: intensity
    // targets always; frequency for LFOs and the step modulator; pulse width
    // for rectangle and multi LFOs; each envelope form's stages; step values
    // for the step modulator.
    bool AcceptsTarget(int32_t targetId) const noexcept;
};

/*
 * Resets, names and identifies the settings record of one internal modulator and tells which
 * modulation targets belong to it. The kind selects which settings block counts: Subtype reads
 * that block, and GetModuleIdentity combines the result with the kind once HasAssignments confirms
 * that the record is in use. SetDefaults leaves the kind alone but restores the generic name, so
 * SetDefaultName has to run after it and after kind and subtype are set.
 */
#include "engine/params/InternalModulator.h"

namespace
{

// Both ends are included.
bool InRange(int32_t value, int32_t first, int32_t last) noexcept
{
    return value >= first && value <= last;
}

} // namespace

void InternalModulator::SetDefaults()
{
    // Field by field: the envelope block keeps its flexible points above 2.
    targets.SetDefaults();
    classID = -1;
    bypass = false;
    legacyVolumeEnvBehaviour = false;
    routersOpen = false;
    lfo.SetDefaults();
    envelope.SetDefaults();
    step.SetDefaults();
    follower.SetDefaults();
    glide.SetDefaults();
    frequency = 1.0f;
    pulseWidth = 0.5f;
    retrigger = true;
    normalizedFrequency = 0.4506f;
    frequencyNote.SetDefaults();
    name = "Internal Mod.";
    version = 0x60;
}

void InternalModulator::SetDefaultName()
{
    // Indexed by subtype, so the order must follow the subtype numbers of the settings blocks.
    static constexpr const char* LFO_NAMES[] = {"LFO (sine)",     "LFO (rectangle)", "LFO (triangle)",
                                                "LFO (sawtooth)", "LFO (random)",    "LFO (multi)"};
    static constexpr const char* ENVELOPE_NAMES[] = {"envelope (ahdsr)", "envelope (flex.)",
                                                     "envelope (dbd)"};

    // Stays in place when the kind has no name or the subtype fails the range check, which also
    // keeps the array index within bounds.
    const char* text = "Internal Mod.";
    switch (kind)
    {
    case ModulatorKind::LFO:
        if (InRange(lfo.subtype, 0, 5))
            text = LFO_NAMES[lfo.subtype];
        break;
    case ModulatorKind::ENVELOPE:
        if (InRange(envelope.subtype, 0, 2))
            text = ENVELOPE_NAMES[envelope.subtype];
        break;
    case ModulatorKind::STEP:
        text = "step modulator";
        break;
    case ModulatorKind::ENV_FOLLOWER:
        text = "envelope follower";
        break;
    case ModulatorKind::GLIDE:
        text = "glide";
        break;
    default:
        break;
    }
    name = text;
}

// Returns the stored number without a range check, unlike SetDefaultName.
int32_t InternalModulator::Subtype() const noexcept
{
    switch (kind)
    {
    case ModulatorKind::LFO:
        return lfo.subtype;
    case ModulatorKind::ENVELOPE:
        return envelope.subtype;
    case ModulatorKind::STEP:
        return step.subtype;
    case ModulatorKind::ENV_FOLLOWER:
        return follower.subtype;
    case ModulatorKind::GLIDE:
        return glide.subtype;
    default:
        return 0;
    }
}

bool InternalModulator::HasAssignments() const noexcept
{
    return kind != ModulatorKind::NONE && targets.HasTarget();
}

ModuleIdentity InternalModulator::GetModuleIdentity() const noexcept
{
    if (!HasAssignments())
        return NO_MODULE;
    return MakeModuleIdentity(ModuleFamily::INTERNAL_MODULATOR, static_cast<int32_t>(kind), Subtype());
}

// Judges by kind and subtype only; the record's own target list and bypass flag play no part. The
// range tests rely on the ids of a group being consecutive.
bool InternalModulator::AcceptsTarget(int32_t targetId) const noexcept
{
    using namespace ModTargetId;
    // Accepted for every kind, even for an empty slot.
    if (targetId == INTENSITY || targetId == INTENSITY_UPPER)
        return true;
    if (targetId == FREQUENCY)
        return kind == ModulatorKind::LFO || kind == ModulatorKind::STEP;
    if (targetId == PULSE_WIDTH)
        return kind == ModulatorKind::LFO &&
               (lfo.subtype == LfoSettings::RECTANGLE || lfo.subtype == LfoSettings::MULTI);
    if (InRange(targetId, AHDSR_ATTACK, AHDSR_RELEASE))
        return kind == ModulatorKind::ENVELOPE && envelope.subtype == EnvelopeSettings::AHDSR;
    // Takes in the break stage as well, since id 79 lies between the two decays.
    if (InRange(targetId, DBD_DECAY_1, DBD_DECAY_2))
        return kind == ModulatorKind::ENVELOPE && envelope.subtype == EnvelopeSettings::DBD;
    // Spans levels and times together, ids 81 to 96; id 90, for example, is the time of point 2.
    if (InRange(targetId, FLEX_LEVEL_1, FLEX_TIME_8))
        return kind == ModulatorKind::ENVELOPE && envelope.subtype == EnvelopeSettings::FLEXIBLE;
    if (InRange(targetId, STEP_1, STEP_32))
        return kind == ModulatorKind::STEP;
    return false;
}

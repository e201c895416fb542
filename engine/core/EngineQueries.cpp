// Read-only questions about the instrument model for the script built-ins,
// the generated system scripts, tempo-synchronised modules and the user
// interface (reference zones, sample lengths, group names and places,
// slices and loops, program names), and the status line and preview gain.

#include "engine/core/Engine.h"

#include "engine/content/Settings.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* NO_GROUP_NAME = "<non-existing group>";
constexpr const char* NO_PROGRAM_NAME = "Empty Instrument";
// Longest status text in bytes, without the terminator, so statusText needs room for at least 256.
constexpr int32_t STATUS_TEXT_LIMIT = 255;

// trunc(value + 0.5) as an i32, kept inside the i32 range.
int32_t RoundHalfUpToInt(double value) noexcept
{
    // For example 2.4 becomes 2.9 and then 2, while 2.5 becomes 3.
    const double rounded = std::trunc(value + 0.5);
    // The negated test also catches NaN, which fails every comparison and would be undefined to
    // cast.
    if (!(rounded > static_cast<double>(INT32_MIN)))
        return INT32_MIN;
    if (rounded >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(rounded);
}
} // namespace

// Returns the first marked zone in zone order, or -1. Callers in this code pass the -1 straight to
// GetZone and test the zone for null afterwards.
int32_t Engine::FindReferenceZone(int32_t programIndex, int32_t group) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    // Refusing a negative group keeps zones that carry a negative groupIdx from matching.
    if (program == nullptr || group < 0)
        return -1;
    for (int32_t z = 0; z < program->GetZoneCount(); ++z)
    {
        const Zone* zone = program->GetZone(z);
        if (zone->groupIdx == group && zone->isReferenceZone != 0)
            return z;
    }
    return -1;
}

// Measures the group's reference zone or, without one, the zone FindOnlyZoneOfGroup gives. With no
// program, zone, sample or usable sample rate the answer is 1 ms, not 0.
float Engine::GetGroupSampleLengthMs(int32_t programIndex, int32_t group) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return 1.0f;
    int32_t z = FindReferenceZone(programIndex, group);
    if (z < 0)
        z = FindOnlyZoneOfGroup(programIndex, group);
    const Zone* zone = program->GetZone(z);
    const Sample* sample = zone != nullptr ? zone->sample : nullptr;
    if (sample == nullptr || sample->sampleRate <= 0)
        return 1.0f;
    // The start offset is subtracted and the end offset added, so a negative sampleEnd shortens
    // the result. With 88200 frames, start 4410 and end -4410, 79380 frames remain, which is 1800
    // ms at 44100 Hz. Converting each term to double first avoids integer overflow.
    const double frames = static_cast<double>(sample->frameCount) -
                          (static_cast<double>(zone->sampleStart) - static_cast<double>(zone->sampleEnd));
    return static_cast<float>(frames / sample->sampleRate * 1000.0);
}

// Searches every slot's programs by the group's address, not its name or content. Both outputs are
// written only on success.
bool Engine::FindGroupLocation(const Group* group, int32_t& programIndex, int32_t& groupIndex) const noexcept
{
    if (group == nullptr)
        return false;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Container* container = rack.GetContainer(slot);
        for (int16_t number : container->GetProgramNumbers())
        {
            const Program* program = container->GetProgram(number);
            if (program == nullptr)
                continue;
            for (int32_t g = 0; g < program->GetGroupCount(); ++g)
                if (program->GetGroup(g) == group)
                {
                    programIndex = MakeGlobalProgramIndex(slot, number);
                    groupIndex = g;
                    return true;
                }
        }
    }
    return false;
}

// The comparison is case-sensitive, and the lowest index wins among groups of the same name.
int32_t Engine::FindGroupByName(int32_t programIndex, const char* name) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return -1;
    for (int32_t g = 0; g < program->GetGroupCount(); ++g)
    {
        const String& own = program->GetGroup(g)->name;
        // An unnamed group is found only by a null name; an empty string matches no group at all.
        const bool match =
            own.IsEmpty() ? name == nullptr : name != nullptr && std::strcmp(own.CStr(), name) == 0;
        if (match)
            return g;
    }
    return -1;
}

String Engine::GetGroupName(int32_t programIndex, int32_t group) const
{
    const Program* program = rack.GetProgram(programIndex);
    const Group* found = program != nullptr ? program->GetGroup(group) : nullptr;
    // A group that exists but has no name gives its empty name; the placeholder is only for a
    // missing program or group.
    return found != nullptr ? found->name : String(NO_GROUP_NAME);
}

int32_t Engine::GetSliceCount(int32_t programIndex, int32_t group, int32_t zone) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    if (program == nullptr || program->GetGroup(group) == nullptr)
        return 0;
    // A negative zone selects the group's reference zone. Otherwise zone indexes the whole
    // program, and the group only has to exist.
    const Zone* target = program->GetZone(zone < 0 ? FindReferenceZone(programIndex, group) : zone);
    if (target == nullptr || !target->slices.HasData())
        return 0;
    // Positions are boundaries, so 9 of them enclose 8 slices.
    return target->slices.Count() - 1;
}

namespace
{
// The reference zone of a group that plays in the slice machine with its
// source in place, and that source's reading; null otherwise.
const Zone* SlicedReferenceZone(const Engine& engine, int32_t programIndex, int32_t group,
                                LiveModuleReading& source) noexcept
{
    const Program* program = engine.rack.GetProgram(programIndex);
    const Group* owner = program != nullptr ? program->GetGroup(group) : nullptr;
    if (owner == nullptr || owner->playback.mode != static_cast<int32_t>(PlaybackModeId::SLICE_MACHINE))
        return nullptr;
    const Zone* zone = program->GetZone(engine.FindReferenceZone(programIndex, group));
    if (zone == nullptr || !zone->slices.HasData())
        return nullptr;
    const ModuleIdentity expected =
        MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, static_cast<int32_t>(PlaybackModeId::SLICE_MACHINE),
                           owner->playback.variant);
    // The source must be readable and match in family, mode and variant before its values are
    // used; callers may read source only when a zone is returned.
    if (!owner->sourceSlot.IsValid() || !engine.ReadLiveModule(owner->sourceSlot, source) ||
        source.identity != expected)
        return nullptr;
    return zone;
}
} // namespace

int32_t Engine::GetSliceStartUs(int32_t programIndex, int32_t group, int32_t slice) const noexcept
{
    LiveModuleReading source;
    const Zone* zone = SlicedReferenceZone(*this, programIndex, group, source);
    // The last position, which ends the final slice, is accepted here too.
    if (zone == nullptr || slice < 0 || slice >= zone->slices.Count() || sampleRate <= 0.0f)
        return 0;
    // Microseconds per frame at the engine's rate: position 22050 at 44100 Hz gives 500000.
    const double frameUs = 1.0 / sampleRate * 1000000.0;
    return RoundHalfUpToInt(zone->slices.Position(slice) * frameUs);
}

int32_t Engine::GetSliceLengthUs(int32_t programIndex, int32_t group, int32_t slice) const noexcept
{
    LiveModuleReading source;
    const Zone* zone = SlicedReferenceZone(*this, programIndex, group, source);
    // The length reads position slice + 1, so the limit is one lower than for a start.
    if (zone == nullptr || slice < 0 || slice >= zone->slices.Count() - 1 || sampleRate <= 0.0f)
        return 0;
    const double d = source.timeFactor;
    // With positions 0 and 22050 and a timeFactor of 2, 44100 frames are played, or 1000000
    // microseconds at 44100 Hz.
    const double playedFrames = zone->slices.Position(slice + 1) * d - zone->slices.Position(slice) * d;
    return RoundHalfUpToInt(1.0 / sampleRate * playedFrames * 1000000.0);
}

// The result points into the zone's own loop array, so writes through it change the zone, and it
// must not be kept once the zone is deleted.
ZoneLoop* Engine::GetZoneLoopRecord(int32_t programIndex, int32_t group, int32_t loop) const noexcept
{
    Program* program = rack.GetProgram(programIndex);
    if (program == nullptr || program->GetGroup(group) == nullptr || loop < 0 || loop >= ZONE_LOOPS)
        return nullptr;
    Zone* zone = program->GetZone(FindReferenceZone(programIndex, group));
    if (zone == nullptr || !zone->slices.HasData())
        return nullptr;
    return &zone->loops[loop];
}

// A missing program and an unnamed one both give the placeholder, so name is always overwritten.
void Engine::GetProgramName(String& name, int32_t programIndex) const
{
    const Program* program = rack.GetProgram(programIndex);
    if (program != nullptr && !program->name.IsEmpty())
        name = program->name;
    else
        name = NO_PROGRAM_NAME;
}

// A null text counts as empty: it clears the status line and still sets the changed flag.
void Engine::SetStatusText(const char* text) noexcept
{
    // A reader that sees the flag set finds the whole text.
    std::atomic_ref<uint8_t> changed(statusTextChanged);
    changed.store(0, std::memory_order_relaxed);
    size_t length = 0;
    if (text != nullptr)
        while (length < STATUS_TEXT_LIMIT && text[length] != '\0')
            ++length;
    if (length > 0)
        std::memcpy(statusText, text, length);
    statusText[length] = '\0';
    // Release order keeps the text writes ahead of the flag for a reader that loads it with
    // acquire.
    changed.store(1, std::memory_order_release);
}

void Engine::UpdatePreviewGain() noexcept
{
    const int32_t volume = Settings::Values().previewVolume;
    // Every 600 units of volume halve the gain: 0 gives 1.0, 600 gives 0.5 and 1200 gives 0.25.
    previewGain = static_cast<float>(std::exp2(-static_cast<double>(volume) / 600.0));
}

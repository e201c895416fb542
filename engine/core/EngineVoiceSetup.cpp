// Voice set-up: sample, key tracking, note-time modulation, crossfades,
// direction, start position and first loop.

#include "engine/core/Engine.h"

#include "engine/dsp/ModulatorCurves.h"
#include "engine/model/Program.h"
#include "engine/model/VoiceMonitor.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <cmath>

namespace
{
// Shortest loop a voice may get. Shorter zone loops are raised to it both when the loop's start is
// mirrored for reverse play and when the voice's loop length is set, so the two agree.
constexpr int32_t MIN_LOOP_FRAMES = 4;

// The pan law of note-time modulation: a value b in -1..1 moved by value v
// at intensity a; answers the new -1..1 value.
float ModulatePan(float b, float a, float v, bool bipolar) noexcept
{
    // Works on a 0..1 scale: upward moves cover a share of the room left above, downward moves a
    // share of what lies below. With b = 0, a = 0.5 and v = 1, p0 is 0.5, d is 0.25, p becomes
    // 0.75 and the answer is 0.5; a = -0.5 gives -0.5.
    const float p0 = 0.5f + 0.5f * b;
    const float d = (1.0f - p0) * a;
    float p = 0.0f;
    if (!bipolar)
        p = a >= 0.0f ? p0 + v * d : p0 + v * p0 * a;
    else
    {
        // A bipolar value can itself be negative, so the sign of v * a picks the direction, not
        // the sign of a alone.
        p = v * a < 0.0f ? p0 + v * p0 * a : p0 + v * d;
        p = std::clamp(p, -1.0f, 1.0f);
    }
    return 2.0f * p - 1.0f;
}

// 2^x for the pitch of a route: the exact power for bipolar routes, the
// modulators' six-term series of the others.
float PitchFactor(float a, float v, bool bipolar) noexcept
{
    // At a = 1, v = -1 halves the pitch and v = 1 doubles it.
    if (bipolar)
        return std::exp2(a * v);
    return static_cast<float>(Pow2Series(static_cast<double>(a) * v));
}

// The loop's first frame as counted in play direction. Reverse play counts from the sample's end,
// so the loop's last frame comes first: 1000 frames with a loop at 200 of length 300 start at 500.
int32_t LoopStartIn(const ZoneLoop& r, int32_t frames, int32_t direction) noexcept
{
    return direction == 1 ? r.loopStart : frames - (r.loopStart + std::max(r.loopLength, MIN_LOOP_FRAMES));
}

// Only the loop's start must lie before the end of play; its end is not tested. With 1000 frames
// and endOffset -100, a start at 899 counts and one at 900 does not.
bool LoopActive(const ZoneLoop& r, int32_t frames, int32_t endOffset, int32_t direction) noexcept
{
    return r.mode != 0 && LoopStartIn(r, frames, direction) < frames + endOffset;
}
} // namespace

// Fills the voice from its zone and group. The checks come before the first write, so a false
// answer leaves the voice untouched. Volume, pan and tune are modified in place, so the caller
// must have set their starting values, as well as note and event. The order matters: routes first
// collect the position and loop offsets, then the range is fixed, then the start position, and the
// loop choice reads both.
bool Engine::SetupVoice(Voice& voice, int32_t zoneIndex, int32_t programIndex) noexcept
{
    Program* program = rack.GetProgram(programIndex);
    Zone* zone = program != nullptr ? program->GetZone(zoneIndex) : nullptr;
    Group* group = zone != nullptr ? program->GetGroup(zone->groupIdx) : nullptr;
    // A null group also covers a missing program or zone, so zone is not null when its sample is
    // read.
    if (group == nullptr || zone->sample == nullptr)
        return false;
    Sample* sample = zone->sample;
    // A purged sample passes without loaded data; its start position is chosen separately below.
    if (!sample->IsDataLoaded() && !sample->purged)
        return false;

    // Interpolation tables: the plug-in descriptor's second word is not 0 in
    // this system, so voices get none and read through the cubic path.
    voice.interpTables[0] = voice.interpTables[1] = nullptr;
    voice.sample = sample;
    voice.positionFraction = 0.0f;
    voice.loops = zone->loops;
    // The range check guards the index into voiceGroups; a group outside it gets -1 for both
    // fields.
    const bool validVoiceGroup = group->voiceGroup >= 0 && group->voiceGroup < PROGRAM_VOICE_GROUPS;
    voice.voiceGroupIndex = static_cast<int16_t>(validVoiceGroup ? group->voiceGroup : -1);
    voice.exclusionGroup =
        static_cast<int16_t>(validVoiceGroup ? program->voiceGroups[group->voiceGroup].exclusionGroup : -1);
    // Twelve keys above the root give 2.0. The tone frequency below ignores the root key and
    // counts from note 69 at 440 Hz.
    voice.keyTrackRatio =
        group->keyTracking ? static_cast<float>(std::exp2((voice.note - zone->rootKey) / 12.0)) : 1.0f;
    voice.toneFrequency = group->keyTracking ? static_cast<float>(440.0 * std::exp2((voice.note - 69) / 12.0)) : 440.0f;

    // The note's static modulation reaches the group's modules, from which
    // the voice takes its copies when it starts.
    ProcessGroupModulation(*group, false);

    // Note-time modulation.
    float s = group->playPosOffset.offset;
    // The three offsets are fractions of the sample's length, turned into frames only after all
    // routes have moved them.
    float ls = group->loopOffset.offsetLoopStart;
    float ll = group->loopOffset.offsetLoopLength;
    VoiceMonitor* monitor = GetMonitorTarget(voice);
    for (const ExtModEntry& route : group->extModEntries)
    {
        if (route.target == 0)
            continue;
        const auto source = static_cast<ModSource>(route.source);
        const bool noteTime = source == ModSource::KEY_POS || source == ModSource::VELOCITY ||
                              source == ModSource::RELEASE_VELOCITY || source == ModSource::RLS_TRIG_COUNTER;
        // The play position takes routes of any source, since it is read only once, at the start;
        // other targets take just the four note-time sources.
        if (!noteTime && route.target != ModTargetId::PLAY_POS)
            continue;
        const float a = route.intensity;
        const float v = route.value;
        const bool bipolar = route.bipolar != 0;
        switch (route.target)
        {
        case ModTargetId::VOLUME:
        {
            float g = 0.0f;
            // For a positive intensity full value is unity and lower values attenuate; for a
            // negative one zero is unity. With a = 0.5 and v = 0, g is 0.5 and the cube makes the
            // gain 0.125.
            if (!bipolar)
                g = a >= 0.0f ? 1.0f - (1.0f - v) * a : 1.0f + a * v;
            else
                g = std::max(1.0f + a * v, 0.0f);
            voice.volume *= g * g * g;
            if (monitor != nullptr)
                monitor->Write(0, voice.volume);
            break;
        }
        case ModTargetId::PAN:
            // Each route moves the value the previous one left, so unlike the volume and tune
            // factors, pan routes depend on their order.
            voice.pan = ModulatePan(voice.pan, a, v, bipolar);
            if (monitor != nullptr)
                monitor->Write(1, voice.pan);
            break;
        case ModTargetId::PITCH:
            voice.tune *= PitchFactor(a, v, bipolar);
            if (monitor != nullptr)
                monitor->Write(2, voice.tune);
            break;
        case ModTargetId::LOOP_START:
            ls = ModulatePan(ls, a, v, bipolar);
            break;
        case ModTargetId::LOOP_LENGTH:
            ll = ModulatePan(ll, a, v, bipolar);
            break;
        case ModTargetId::PLAY_POS:
            s = ModulatePan(s, a, v, bipolar);
            break;
        default:
            break;
        }
    }

    // Key and velocity crossfades of the zone.
    const int32_t note = voice.note;
    const int32_t velocity = voice.event != nullptr ? voice.event->velocity : 127;
    float g = 1.0f;
    auto fade = [&g](int32_t distance, int32_t width)
    {
        // The added ones keep the outermost key audible: a width of 3 gives 1/4, 2/4, 3/4, then
        // full level from distance 3 on. The four fades multiply.
        if (width != 0 && distance < width)
            g *= static_cast<float>(distance + 1) / static_cast<float>(width + 1);
    };
    fade(note - zone->lowKey, zone->fadeLowKey);
    fade(zone->highKey - note, zone->fadeHighKey);
    fade(velocity - zone->lowVelocity, zone->fadeLowVelo);
    fade(zone->highVelocity - velocity, zone->fadeHighVelo);
    voice.volume = g * zone->zoneVolume * voice.volume;
    voice.pan = std::clamp(zone->zonePan + voice.pan, -1.0f, 1.0f);

    // Direction and range.
    const int32_t frames = std::max(sample->frameCount, 0);
    const bool reverse =
        group->reverse && group->playback.mode == static_cast<int32_t>(PlaybackModeId::SAMPLER);
    int32_t endOffset = 0;
    int32_t startPosition = 0;
    if (!reverse)
    {
        voice.direction = 1;
        voice.position = zone->sampleStart;
        endOffset = zone->sampleEnd;
        startPosition = zone->sampleStart;
    }
    else
    {
        // Reverse play swaps and negates the two ends. With sampleStart 100 and sampleEnd -50, the
        // voice starts at 50 and its endOffset is -100.
        voice.direction = -1;
        voice.position = -zone->sampleEnd;
        endOffset = -zone->sampleStart;
        startPosition = -zone->sampleEnd;
    }
    voice.endOffset = std::clamp(endOffset, -frames, 0);
    voice.startPosition = std::clamp(startPosition, 0, frames);

    // Start position.
    const bool streamed = sample->streamsFromDisk != 0;
    if (sample->purged)
        voice.position = streamed ? sample->firstResidentFrame : 0;
    else if (!streamed)
    {
        // Computed and clamped in double before the cast, so a large offset cannot overflow.
        // Position 100 with s = 0.25 in 1000 frames gives 350. Streamed samples skip this and keep
        // the zone's start unless purged.
        const double moved =
            std::trunc(static_cast<double>(voice.position) + static_cast<double>(s) * frames);
        voice.position =
            static_cast<int32_t>(std::clamp(moved, 0.0, static_cast<double>(std::max(frames - 1, 0))));
        if (group->playPosOffset.snapToZero && sample->slices.HasData())
        {
            const int32_t slice = sample->slices.FindSliceNear(voice.position, SliceList::Search::NEAREST);
            if (slice >= 0)
                voice.position = sample->slices.Position(slice);
        }
    }

    // First loop.
    voice.loopIndex = Voice::NO_LOOP;
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        if (LoopActive(zone->loops[i], frames, voice.endOffset, voice.direction))
        {
            voice.loopIndex = i;
            break;
        }
    auto nextActive = [&](int32_t after)
    {
        for (int32_t i = after + 1; i < ZONE_LOOPS; ++i)
            if (LoopActive(zone->loops[i], frames, voice.endOffset, voice.direction))
                return i;
        return static_cast<int32_t>(Voice::NO_LOOP);
    };
    // A streamed voice skips entered loops whose start it has already passed. The index rises with
    // each step or becomes NO_LOOP, so the walk ends.
    if (streamed)
        while (voice.loopIndex < Voice::NO_LOOP && zone->loops[voice.loopIndex].IsEntered() &&
               voice.position > zone->loops[voice.loopIndex].loopStart)
            voice.loopIndex = nextActive(voice.loopIndex);

    const ZoneLoop& current = zone->loops[voice.loopIndex];
    if (current.IsEntered())
    {
        voice.loopRepeatsLeft = current.loopCount;
        voice.snapLoopToSlices = group->loopOffset.snapToZero ? 1 : 0;
        // The sums below are kept in 64 bits so that offset plus loop cannot overflow before being
        // clamped.
        const int64_t m1 = static_cast<int64_t>(std::trunc(static_cast<double>(ls) * frames));
        const int64_t m2 = static_cast<int64_t>(std::trunc(static_cast<double>(ll) * frames));
        const int64_t start = LoopStartIn(current, frames, voice.direction);
        const int64_t length = std::max(current.loopLength, MIN_LOOP_FRAMES);
        if (!voice.snapLoopToSlices || !sample->slices.HasData())
        {
            voice.loopStart = static_cast<int32_t>(std::clamp<int64_t>(start + m1, INT32_MIN, INT32_MAX));
            voice.loopLength =
                static_cast<int32_t>(std::clamp<int64_t>(m2 + length, MIN_LOOP_FRAMES, INT32_MAX));
        }
        else
        {
            // Last start that still leaves the whole loop inside the sample: 1000 frames and a
            // length of 300 give 699.
            const int64_t highest = std::max<int64_t>(frames - (m2 + length) - 1, 0);
            const int32_t wanted = static_cast<int32_t>(std::clamp<int64_t>(start + m1, 0, highest));
            const SliceList& slices = sample->slices;
            const int32_t newStart =
                slices.Position(slices.FindSliceNear(wanted, SliceList::Search::NEAREST));
            // The end is measured from the snapped start, then snapped itself. A start at 200 with
            // length 300 wants 500; if the slice found is at 512, the loop is 312 frames long.
            const int32_t endWanted =
                static_cast<int32_t>(std::clamp<int64_t>(newStart + m2 + length, 0, std::max(frames - 1, 0)));
            const int32_t end = slices.Position(slices.FindSliceNear(endWanted, SliceList::Search::NEXT));
            voice.loopStart = newStart;
            voice.loopLength = std::max(end - newStart, MIN_LOOP_FRAMES);
        }
        // These flags belong to the zone, not the voice, and are cleared for all its loops once a
        // voice has taken its values.
        for (int32_t i = 0; i < ZONE_LOOPS; ++i)
            zone->loops[i].changed = 0;
    }
    return true;
}

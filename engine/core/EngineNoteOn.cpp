// Note-on: the note callbacks, zone selection and the start of each voice.

#include "engine/core/Engine.h"

#include "engine/content/Settings.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"

#include <algorithm>

namespace
{
// Tests one bit per zone in an array of 32-bit words: zone 37 is bit 5 of word 1 (37 >> 5 = 1, 37
// & 31 = 5). The zone must be non-negative and below MAX_ZONES; NoteOn makes sure of both before
// it asks.
bool ZoneStarted(const uint32_t* mask, int32_t zone) noexcept
{
    return (mask[zone >> 5] & (1u << (zone & 31))) != 0;
}

int32_t Clamp127(int32_t v) noexcept
{
    return std::clamp(v, 0, 127);
}

// A curve value at a position 0..1 of its 128 points, interpolated between
// neighbours.
float CurveAt(const float* curve, float value) noexcept
{
    // A value of 0.502 scales to 64.256 and gives point 64 plus 0.256 of the step to point 65. A
    // value of 1.0 scales to 128, is held at point 127 and has no right neighbour, so the last
    // point is returned as it stands. A slightly negative value makes f negative, which skips the
    // interpolation and returns point 0.
    const float scaled = value * 128.0f;
    int32_t i = static_cast<int32_t>(scaled);
    i = std::clamp(i, 0, 127);
    const float f = scaled - static_cast<float>(i);
    float out = curve[i];
    if (f >= 0.0f && i < 127)
        out += (curve[i + 1] - curve[i]) * f;
    return out;
}
} // namespace

// Keeps the last velocity per key, in separate tables for note-on and release. A negative
// editedProgram lets each program write; otherwise only the edited one does. The velocity is cut
// to one byte, so an unset velocity of -1 is stored as 255.
void Engine::RecordKeyState(int32_t programIndex, bool release, int32_t key, int32_t velocity) noexcept
{
    if (key < 0 || key > 127)
        return;
    if (rack.editedProgram >= 0 && rack.editedProgram != programIndex)
        return;
    KeyDisplayEntry* table = release ? releaseDisplay : noteOnDisplay;
    table[key].velocity = static_cast<uint8_t>(velocity & 0xFF);
}

// A negative group channel defers to the channel of the slot. The setting counts from 1 and event
// channels from 0, so a group set to 10 takes events of channel 9. A setting below 1 takes events
// of every channel.
bool Engine::GroupListens(const Group& group, int32_t slot, int32_t channel) const noexcept
{
    const int32_t c = group.midiChannel < 0 ? rack.GetSlotMidiChannel(slot) : group.midiChannel;
    return c < 1 || c - 1 == channel;
}

const EventRecord* Engine::FindParentRoot(const EventRecord& event) const noexcept
{
    // Follows parentId to the newest held note event of that id. A chain a
    // script made circular ends after as many steps as there are records.
    const EventRecord* current = &event;
    for (int32_t steps = 0; current->parentId != 0; ++steps)
    {
        if (steps > noteEvents.count)
            return nullptr;
        const EventRecord* parent = nullptr;
        for (const EventRecord* r = noteEvents.last; r != nullptr; r = r->prev)
            if ((r->flags & EVENT_HELD) != 0 && r->id == current->parentId)
            {
                parent = r;
                break;
            }
        if (parent == nullptr)
            return nullptr;
        current = parent;
    }
    return current != &event ? current : nullptr;
}

// Takes the note through key bookkeeping, the NOTE callbacks of the script slots, the program's
// key and velocity limits and then the zone list, where StartVoices is called for each zone that
// passes the filters. The event itself changes on the way, through callbacks and temporary
// fill-ins, so its fields are read afresh at each stage. The result is 0 on every path.
int32_t Engine::NoteOn(EventRecord& event) noexcept
{
    const bool keyed = event.note >= 0 && event.note <= 127;
    if (keyed)
        RecordKeyState(event.programIndex, false, event.note, event.velocity);
    // Tested after the key display was written, so an ignored note still shows there. The same
    // test follows each callback, where it stops both the scripts behind it and the zones.
    if (event.ignoredBy >= 0)
        return 0;
    Program* program = ActiveProgramOfRecord(event.programIndex);
    if (program == nullptr)
        return 0;
    const int32_t slot = SlotOfProgram(event.programIndex);
    if (event.scriptSlot < 0)
        event.ClearDisallowedGroups();

    // Released before this note-on was handled (its release came first in
    // the schedule). A note-off that only arrived in the same block, due
    // at a later frame, leaves the note held: its voices are released at
    // that frame when the release comes due.
    const bool releasedEarly = event.releaseRecord != nullptr && event.earlyReleaseVelocity >= 0;
    if (!releasedEarly)
        event.flags |= EVENT_HELD;
    if (keyed)
        keyNoteFrames[event.note] = event.time;
    // A note made by a script begins at the slot after its maker: one made in slot 1 is first
    // handled in slot 2, so a script does not get its own notes back. An event with scriptSlot -1
    // begins at slot 0.
    const int32_t firstScript = std::max(event.scriptSlot + 1, 0);
    if ((event.flags & EVENT_ENDING) == 0 && keyed && !releasedEarly)
        for (int32_t s = firstScript; s < SCRIPT_SLOTS; ++s)
            if (ScriptProgram* script = program->GetScript(s))
                scriptHost->SetKeyHeld(*script, event.note, true);

    // Must be read before the next line replaces polySlot with the event's own index. For a note
    // made by a script it names the polyphonic slot to copy from; -1 says there is no such source.
    const int32_t source = event.scriptSlot < 0 ? -1 : event.polySlot;
    event.polySlot = static_cast<int16_t>(event.index);
    for (int32_t s = firstScript; s < SCRIPT_SLOTS; ++s)
    {
        ScriptProgram* script = program->GetScript(s);
        if (script == nullptr || program->scriptSources[s].bypass)
            continue;
        scriptHost->CopyPolyphonicSlot(*script, source, event.polySlot);
        scriptHost->RunCallback(*script, ScriptCallback::NOTE, event);
        if (event.ignoredBy >= 0)
            return 0;
    }

    // A key beyond 0..127 (scripts can make one) starts nothing.
    if (event.note > 127)
        return 0;
    if (event.note >= 0 && ((event.note & 0xFF) < program->lowKey || (event.note & 0xFF) > program->highKey))
        return 0;
    if (event.velocity >= 0 &&
        ((event.velocity & 0xFF) < program->lowVelocity || (event.velocity & 0xFF) > program->highVelocity))
        return 0;

    const KeyZoneIndex& index = program->GetKeyZoneIndex();
    if (index.IsEmpty())
        return 0;
    // An event without a note has no key list of its own, so its walk begins at the list of the
    // lowest key in the index. A negative start means there is nothing to walk.
    const int32_t start = event.note >= 0 ? index.Head(event.note)
                                          : (index.LowestKey() >= 0 ? index.Head(index.LowestKey()) : -1);
    const bool fillIn = event.note < 0 || event.velocity < 0;
    if (fillIn)
        std::fill(std::begin(zoneStartedMask), std::end(zoneStartedMask), 0u);
    if (start < 0 || start >= index.Length())
        return 0;

    const int32_t* entries = index.Data();
    // A negative entry ends the list of one key. A note with a key stops there. A note without one
    // reads on through the following lists and can meet the same zone under several keys, which is
    // why zoneStartedMask lets each zone start once.
    for (int32_t pos = start; pos < index.Length(); ++pos)
    {
        const int32_t z = entries[pos];
        if (z < 0)
        {
            if (event.note >= 0)
                break;
            continue;
        }
        Zone* zone = program->GetZone(z);
        if (zone == nullptr)
            continue;
        if (program->selectedZonesOnly && !zone->selected)
            continue;
        if (event.velocity >= 0 &&
            ((event.velocity & 0xFF) < zone->lowVelocity || (event.velocity & 0xFF) > zone->highVelocity))
            continue;
        if (!zone->playable)
            continue;
        const Group* group = program->GetGroup(zone->groupIdx);
        if (group == nullptr)
            continue;
        if (program->selectedGroupsOnly && !group->selectedForEdit &&
            zone->groupIdx != program->activeGroupIdx)
            continue;
        if (!GroupListens(*group, slot, event.channel))
            continue;
        if (event.IsGroupDisallowed(zone->groupIdx))
            continue;

        int32_t parentNote = -1;
        int32_t parentVelocity = -1;
        // The fill-ins below overwrite the event for a single StartVoices call. These copies are
        // put back after it, so the next zone again sees the missing value and supplies its own.
        const int16_t note = event.note;
        const int16_t velocity = event.velocity;
        if (fillIn)
        {
            if (z < MAX_ZONES && ZoneStarted(zoneStartedMask, z))
                continue;
            if (z < MAX_ZONES)
                zoneStartedMask[z >> 5] |= 1u << (z & 31);
            const EventRecord* root = FindParentRoot(event);
            if (event.note < 0)
            {
                const bool rootInside = zone->rootKey >= zone->lowKey && zone->rootKey <= zone->highKey;
                // A root key outside the zone's own range gives way to the lowest key: a zone over
                // 48..60 with root 72 plays note 48.
                event.note = rootInside ? zone->rootKey : zone->lowKey;
                parentNote = root != nullptr ? root->note : -1;
            }
            if (event.velocity < 0)
            {
                event.velocity = zone->highVelocity;
                parentVelocity = root != nullptr ? root->velocity : -1;
            }
        }
        if (zone->sample != nullptr && zone->sample->purged)
            rack.slotActivity[slot] = 2;
        StartVoices(event.programIndex, z, event, parentNote, parentVelocity);
        event.note = note;
        event.velocity = velocity;
    }
    if (releasedEarly)
        ReleaseEarlyVoices(event);
    return 0;
}

// Schedules the release of each voice this event started at the voice's own start delay, then
// detaches the voice from the event. The voice count is lowered here because a detached voice no
// longer leads back to the event. Without a recorded release velocity, 100 is used.
void Engine::ReleaseEarlyVoices(EventRecord& event) noexcept
{
    const int16_t velocity = event.earlyReleaseVelocity >= 0 ? event.earlyReleaseVelocity : int16_t{100};
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (v->event != &event || v->eventId != event.id)
            continue;
        if (event.voiceCount > 0)
            --event.voiceCount;
        v->releasePending = 1;
        v->releaseFrame = v->startDelay;
        v->releaseVelocity = velocity;
        v->event = nullptr;
    }
}

void Engine::RefreshNoteOnRoutes(Group& group, const EventRecord& event, int32_t parentNote,
                                 int32_t parentVelocity) noexcept
{
    // When note or velocity was filled in from the zone, modulation follows the root note of the
    // event's parent chain instead of the filled-in value. A parent value of -1 falls back to the
    // event.
    const int32_t key = parentNote >= 0 ? parentNote : event.note;
    const int32_t vel = parentVelocity >= 0 ? parentVelocity : event.velocity;
    for (ExtModEntry& route : group.extModEntries)
    {
        const float* curve = route.curve.get();
        switch (static_cast<ModSource>(route.source))
        {
        case ModSource::KEY_POS:
            // Without a curve, key 60 gives 0 and each octave adds 1, so key 72 gives 1.0 and key
            // 48 gives -1.0.
            route.value =
                curve != nullptr ? curve[Clamp127(key)] : static_cast<float>(key - 60) * (1.0f / 12.0f);
            break;
        case ModSource::VELOCITY:
            route.value = curve != nullptr ? curve[Clamp127(vel)] : static_cast<float>(vel) * (1.0f / 127.0f);
            break;
        case ModSource::RLS_TRIG_COUNTER:
        {
            if (!group.releaseTrigger)
                break;
            // The value falls from 1 to 0 as the time approaches the counter: a counter of 4000
            // and a time of 1000 give 0.75, and a time beyond the counter gives 0. A counter of 0
            // yields 1 without dividing.
            const float n = static_cast<float>(group.rlsTrigCounter);
            const float t = event.note >= 0 && event.note <= 127 ? keyNoteMs[event.note] : 0.0f;
            float value = group.rlsTrigCounter == 0 ? 1.0f : std::max(n - t, 0.0f) / n;
            if (curve != nullptr)
                value = CurveAt(curve, value);
            route.value = value;
            break;
        }
        default:
            break;
        }
    }
}

// Starts one voice for one zone. The group's routes are refreshed before the voice is set up, and
// the event counts the voice only once activation has succeeded, so a failed start has nothing but
// the voice itself to give back.
void Engine::StartVoices(int32_t programIndex, int32_t zoneIndex, EventRecord& event, int32_t parentNote,
                         int32_t parentVelocity) noexcept
{
    Program* program = rack.GetProgram(programIndex);
    Zone* zone = program != nullptr ? program->GetZone(zoneIndex) : nullptr;
    Group* group = zone != nullptr ? program->GetGroup(zone->groupIdx) : nullptr;
    if (group == nullptr)
        return;
    RefreshNoteOnRoutes(*group, event, parentNote, parentVelocity);

    Voice* voice = voices.Take();
    if (voice == nullptr)
        return; // no free voice: the zone does not sound for this note
    voice->Reset();
    voice->program = program;
    voice->group = group;
    voice->zone = zone;
    voice->programIndex = static_cast<int16_t>(programIndex);
    voice->zoneIndex = static_cast<int16_t>(zoneIndex);
    voice->groupIndex = static_cast<int16_t>(zone->groupIdx);
    voice->event = &event;
    voice->channel = event.channel;
    voice->note = event.note;
    voice->eventId = event.id;
    voice->markMask = event.markMask;
    voice->killPriority = event.killPriority;
    voice->dontUseMachineMode = (event.flags & EVENT_NO_MACHINE_MODE) != 0 ? 1 : 0;

    voice->outputIndex = rack.ResolveGroupOutput(group->output);
    // The program's send latency is added only when the group resolves to an output: time 100 and
    // latency 64 give a start delay of 164. The sum is kept in 64 bits until it is clamped.
    int64_t delay = event.time;
    if (voice->outputIndex >= 0)
        delay += program->sendLatency;
    voice->startDelay = static_cast<int32_t>(std::clamp<int64_t>(delay, 0, INT32_MAX));

    // The event's start offset moves the zone's start for this call only.
    const int32_t savedStart = zone->sampleStart;
    if (group->playback.mode != static_cast<int32_t>(PlaybackModeId::STREAMING) && zone->sample != nullptr)
    {
        // sampleEnd is added to the frame count, so a negative value moves the end forward. With
        // 48000 frames and sampleEnd -1000 the limit is 47000; a start of 46000 moved by 2000
        // would pass it and becomes 46999.
        const int64_t limit = static_cast<int64_t>(zone->sample->frameCount) + zone->sampleEnd;
        int64_t moved = static_cast<int64_t>(zone->sampleStart) + event.startOffset;
        if (moved >= limit)
            moved = limit - 1;
        zone->sampleStart = static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
    }
    bool ok = SetupVoice(*voice, zoneIndex, programIndex);
    zone->sampleStart = savedStart;
    // The short circuit matters: the voice's sample is looked at only after SetupVoice has
    // succeeded.
    ok = ok && ActivateVoice(*voice, voice->sample->streamsFromDisk != 0);
    if (!ok)
    {
        voice->event = nullptr;
        voices.Release(voice);
        return;
    }

    ++event.voiceCount;
    zone->NoteVoiceStarted();
    ApplyVoiceGroup(*voice);
    voice->volume *= event.volumeFactor;
    voice->tune *= event.tuneFactor;
    voice->pan = std::clamp(voice->pan + event.pan, -1.0f, 1.0f);
    // The sign of pendingFade carries the direction: -500 fades in over 500, 500 fades out over
    // 500, and 0 leaves the voice alone.
    if (event.pendingFade < 0.0f)
        voice->FadeIn(0, -event.pendingFade, true);
    else if (event.pendingFade > 0.0f)
        voice->FadeOut(0, event.pendingFade, (event.flags & EVENT_STOP_AFTER_FADE) != 0);

    // Stays at 1 when the voice has no active loop tuning, which leaves the product below
    // unchanged.
    float loopTuning = 1.0f;
    if (voice->loopTuningActive && voice->loops != nullptr)
        loopTuning = voice->loops[voice->loopIndex].loopTuning;
    const Sample* sample = voice->sample;
    voice->pitchEstimate = voice->keyTrackRatio * static_cast<float>(sample->rateRatio) *
                           Settings::Values().masterTuneFactor.load(std::memory_order_relaxed) * group->tune *
                           program->tune * zone->zoneTune * loopTuning;
}

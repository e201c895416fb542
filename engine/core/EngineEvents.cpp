// Event processing: the per-block MIDI pass and the per-sub-block schedule.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"

#include <algorithm>

namespace
{
// Both parameter number bytes at 127 make 127 * 128 + 127 = 16383, which in MIDI means that no
// registered parameter is selected.
constexpr int32_t RPN_NULL = 16383;
} // namespace

// The first pass visits the whole list; later passes take only records still marked isNew, which
// dispatching may have added behind the walk. Clearing isNew on the visit keeps a record from
// being handled, or moved forward in time, twice in one block.
void Engine::RunMultiScripts(int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    RecordAudioThread(); // the scripts below may suspend: the block's thread is known first
    bool firstPass = true;
    do
    {
        midiEvents.changed = false;
        for (MidiEventRecord* r = midiEvents.first; r != nullptr;)
        {
            // Read before the dispatch, because Release may take r out of the list.
            MidiEventRecord* following = r->next;
            if (firstPass || r->isNew)
            {
                r->isNew = 0;
                if (r->time < frames)
                {
                    // A record whose dispatch returns false keeps processed at 0 and its time, so
                    // the next block tries it again.
                    if (!r->processed && DispatchMidiEvent(*r))
                        r->processed = 1;
                    // A record that is still held stays in the list after its dispatch; a later
                    // block releases it once holdCount is back at 0.
                    if (r->processed && r->holdCount == 0)
                        midiEvents.Release(r);
                }
                else
                    r->time -= frames;
            }
            r = following;
        }
        firstPass = false;
    } while (midiEvents.changed);
}

void Engine::ScheduleRecord(void* record, int32_t time, ScheduleKind kind) noexcept
{
    // Take hands out the entry already linked at the tail of the schedule; the unlinking below
    // relies on that.
    ScheduleEntry* entry = schedule.Take();
    if (entry == nullptr)
        return; // the record stays due and unprocessed for the next sub-block
    entry->record = record;
    entry->kind = kind;
    entry->time = time;
    // Unlink from the tail and insert before the first entry at or after
    // this time: at equal times the entry inserted last runs first.
    ScheduleEntry* before = schedule.first;
    while (before != nullptr && before != entry && before->time < time)
        before = before->next;
    // With no other entry at or after this time, the walk ends on the new entry itself, which is
    // then the latest and stays last.
    if (before == nullptr || before == entry)
        return; // already in place at the tail
    schedule.last = entry->prev;
    // entry->prev cannot be null here: before is a different entry ahead of the tail, so the list
    // holds at least two.
    entry->prev->next = nullptr;
    entry->prev = before->prev;
    entry->next = before;
    if (before->prev != nullptr)
        before->prev->next = entry;
    else
        schedule.first = entry;
    before->prev = entry;
}

namespace
{
bool NoteEventDone(const EventRecord& e) noexcept
{
    // A note played without duration ends with its voices: no release
    // comes for it.
    return e.holdCount < 1 && e.voiceCount < 1 && ((e.flags & EVENT_HELD) == 0 || (e.flags & EVENT_ENDING) != 0);
}
} // namespace

// Sorts what is due in this sub-block into the schedule and moves later records closer: with 64
// frames, time 100 becomes 36. As the last entry inserted at one time runs first, the order of the
// five loops sets the priority at equal times: resumes, then UI controls, controllers, releases
// and notes. Due records that were already processed are freed here once nothing holds them.
void Engine::BuildSchedule(bool firstPass, int32_t frames) noexcept
{
    for (EventRecord* r = noteEvents.first; r != nullptr;)
    {
        EventRecord* following = r->next;
        if (firstPass || r->isNew)
        {
            r->isNew = 0;
            if (r->time >= frames)
                r->time -= frames;
            else if (!r->processed)
                ScheduleRecord(r, r->time, ScheduleKind::NOTE);
            else if (NoteEventDone(*r))
                FreeNoteEventRecord(*r);
        }
        r = following;
    }
    // No test of processed is needed for releases, as HandleSchedule frees each one right after
    // its run. Nothing is freed in this loop either, so r->next can be read at the end of the
    // step.
    for (ReleaseRecord* r = releaseRecords.first; r != nullptr; r = r->next)
        if (firstPass || r->isNew)
        {
            r->isNew = 0;
            if (r->time >= frames)
                r->time -= frames;
            else
                ScheduleRecord(r, r->time, ScheduleKind::RELEASE);
        }
    for (ControllerRecord* r = controllerRecords.first; r != nullptr;)
    {
        ControllerRecord* following = r->next;
        if (firstPass || r->isNew)
        {
            r->isNew = 0;
            if (r->time >= frames)
                r->time -= frames;
            else if (!r->processed)
                ScheduleRecord(r, r->time, ScheduleKind::CONTROLLER);
            else if (r->holdCount == 0)
                controllerRecords.Release(r);
        }
        r = following;
    }
    for (UiControlRecord* r = uiControlRecords.first; r != nullptr;)
    {
        UiControlRecord* following = r->next;
        if (firstPass || r->isNew)
        {
            r->isNew = 0;
            if (r->time >= frames)
                r->time -= frames;
            else if (!r->processed)
                ScheduleRecord(r, r->time, ScheduleKind::UI_CONTROL);
            else if (r->holdCount == 0)
                uiControlRecords.Release(r);
        }
        r = following;
    }
    for (ResumeRecord* r = resumeRecords.first; r != nullptr; r = r->next)
        if (firstPass || r->isNew)
        {
            r->isNew = 0;
            if (r->time >= frames)
                r->time -= frames;
            else
                ScheduleRecord(r, r->time, ScheduleKind::RESUME);
        }
}

void Engine::SendMessageToHost(int32_t kind, int16_t channel, int32_t data1, int32_t data2,
                               int32_t time) noexcept
{
    // Engine channels above 15 leave on the channel of their low four bits.
    const int32_t status = kind | (channel & 0x0F);
    SendMidiToHost(static_cast<uint8_t>(status), static_cast<uint8_t>(data1 & 0x7F),
                   static_cast<uint8_t>(data2 & 0x7F), time);
}

// Runs the schedule from its head until it is empty. The entries only point at the records, which
// stay in their own lists, so each case must mark or free its record itself. The two flags are
// only ever set here, so they gather over all rounds of ProcessEvents.
void Engine::HandleSchedule(bool& controlChangeHandled, bool& pitchBendHandled) noexcept
{
    while (ScheduleEntry* entry = schedule.first)
    {
        void* record = entry->record;
        const ScheduleKind kind = entry->kind;
        // The entry goes back before the handler runs; record and kind were copied out because it
        // must not be read after this.
        schedule.Release(entry);
        switch (kind)
        {
        case ScheduleKind::NOTE:
        {
            auto& e = *static_cast<EventRecord*>(record);
            NoteOn(e);
            if (e.sendToMidiOut)
                SendMessageToHost(0x90, e.channel, e.note, e.velocity, e.time);
            // Set before the test below. A note that still has voices or holds stays in the list,
            // and processed keeps BuildSchedule from starting it again.
            e.processed = 1;
            if (NoteEventDone(e))
                FreeNoteEventRecord(e);
            break;
        }
        case ScheduleKind::RELEASE:
        {
            auto& r = *static_cast<ReleaseRecord*>(record);
            NoteOff(r);
            // The channel is known only through the note event, so a release without one sends
            // nothing. A note-on with velocity 0 is MIDI's other form of note-off.
            if (r.sendToMidiOut && r.noteEvent != nullptr)
                SendMessageToHost(0x90, r.noteEvent->channel, r.key, 0, r.time);
            releaseRecords.Release(&r);
            break;
        }
        case ScheduleKind::CONTROLLER:
        {
            auto& c = *static_cast<ControllerRecord*>(record);
            if (c.status == 0xB0)
                controlChangeHandled = true;
            else if (c.status == 0xE0)
                pitchBendHandled = true;
            // The null parameter only deselects: the channel's paramNumber becomes -1 and no
            // controller handling runs.
            if (c.status == STATUS_RPN && c.data1 == RPN_NULL)
            {
                if (c.channel >= 0 && c.channel < ENGINE_CHANNELS)
                    inputChannels[c.channel].paramNumber = -1;
            }
            else
                HandleControllerEvent(c);
            if (c.sendToMidiOut)
            {
                if (c.status == 0xB0 || c.status == 0xE0)
                    SendMessageToHost(c.status, c.channel, c.data1, c.data2, c.time);
                else if (c.status == STATUS_RPN || c.status == STATUS_NRPN)
                {
                    // A parameter change leaves as four control changes: the number's high and low
                    // seven bits, then the value's. Number 300 goes out as 2 and 44, since 2 * 128
                    // + 44 = 300. The rising times keep the number ahead of the data that refers
                    // to it.
                    const bool nrpn = c.status == STATUS_NRPN;
                    SendMessageToHost(0xB0, c.channel, nrpn ? 99 : 101, c.data1 >> 7, c.time);
                    SendMessageToHost(0xB0, c.channel, nrpn ? 98 : 100, c.data1 & 0x7F, c.time + 1);
                    SendMessageToHost(0xB0, c.channel, 6, c.data2 >> 7, c.time + 2);
                    SendMessageToHost(0xB0, c.channel, 38, c.data2 & 0x7F, c.time + 3);
                }
            }
            c.processed = 1;
            if (c.holdCount == 0)
                controllerRecords.Release(&c);
            break;
        }
        case ScheduleKind::UI_CONTROL:
        {
            auto& u = *static_cast<UiControlRecord*>(record);
            ScriptProgram* script = nullptr;
            // A negative program index addresses a multi script, any other a script of that
            // program. A bypassed or missing script is skipped, yet the record still counts as
            // processed.
            if (u.programIndex < 0)
            {
                if (u.scriptSlot >= 0 && u.scriptSlot < MULTI_SCRIPT_SLOTS &&
                    !rack.multiScripts[u.scriptSlot].bypass)
                    script = rack.multiScriptPrograms[u.scriptSlot];
            }
            else if (const Program* program = rack.GetProgram(u.programIndex))
            {
                if (u.scriptSlot >= 0 && u.scriptSlot < SCRIPT_SLOTS &&
                    !program->scriptSources[u.scriptSlot].bypass)
                    script = program->GetScript(u.scriptSlot);
            }
            if (script != nullptr)
                scriptHost->RunCallback(*script, ScriptCallback::UI_CONTROL, u);
            u.processed = 1;
            if (u.holdCount == 0)
                uiControlRecords.Release(&u);
            break;
        }
        case ScheduleKind::RESUME:
        {
            auto& r = *static_cast<ResumeRecord*>(record);
            ScriptProgram* script = nullptr;
            // Bypass is not tested here, unlike for UI controls: a callback that is already under
            // way is resumed even if its slot has been bypassed since.
            if (r.programIndex < 0)
            {
                if (r.scriptSlot >= 0 && r.scriptSlot < MULTI_SCRIPT_SLOTS)
                    script = rack.multiScriptPrograms[r.scriptSlot];
            }
            else if (const Program* program = rack.GetProgram(r.programIndex))
                script = program->GetScript(r.scriptSlot);
            if (script != nullptr)
                scriptHost->Resume(*script, r);
            resumeRecords.Release(&r);
            break;
        }
        }
    }
}

// Alternates between building and running the schedule, since a handler can add notes, releases,
// controllers or resumes that are due in this same sub-block. Entries of a later round run after
// those of an earlier one, whatever their times.
void Engine::ProcessEvents(int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    RecordAudioThread();
    allNotesOffRequested = 0;
    bool controlChangeHandled = false;
    bool pitchBendHandled = false;
    eventLock.Enter();
    bool firstPass = true;
    do
    {
        resumeRecords.changed = false;
        noteEvents.changed = false;
        releaseRecords.changed = false;
        controllerRecords.changed = false;
        uiControlRecords.changed = false;
        BuildSchedule(firstPass, frames);
        HandleSchedule(controlChangeHandled, pitchBendHandled);
        firstPass = false;
    } while (resumeRecords.changed || noteEvents.changed || releaseRecords.changed ||
             controllerRecords.changed);
    eventLock.Leave();

    // The mask is acted on after the last round, so voices started by events of this sub-block are
    // released too. All bits set means everything; otherwise the mask goes to ReleaseChannels.
    if (allNotesOffRequested == ~uint64_t{0})
    {
        ReleaseAllVoices();
        RemoveSlotEvents(-1);
        ClearHeldNotes(true); // the keyboard display shows no key held any more
    }
    else if (allNotesOffRequested != 0)
        ReleaseChannels(allNotesOffRequested);
    // One handled control change clears the touched marks of every channel, not just its own;
    // pitch bend below works the same way.
    if (controlChangeHandled)
        for (ChannelControlState& state : channelState)
            state.ccTouched[0] = state.ccTouched[1] = state.ccTouched[2] = state.ccTouched[3] = 0;
    if (pitchBendHandled)
        for (ChannelControlState& state : channelState)
            state.pitchBendChanged = 0;
    allNotesOffRequested = 0;
}

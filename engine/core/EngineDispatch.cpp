// Event records: ids, the take of each list, and the dispatch of a queued
// MIDI record to the instrument slots that listen.

#include "engine/core/Engine.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"

#include <algorithm>

uint32_t Engine::NewEventId() noexcept
{
    // The MIDI-file player takes ids outside the engine lock while the user
    // interface may take one under it: a compare-and-swap keeps the counter
    // whole and the wrap exact.
    uint32_t current = nextEventId.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do
    {
        next = current + 1;
        // Ids run from 1 to MAX_EVENT_ID and then start at 1 again, so 0 is never handed out. A
        // failed exchange reloads current, and the next id is worked out anew.
        if (next > MAX_EVENT_ID || next == 0)
            next = 1;
    } while (!nextEventId.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

namespace
{
// Takes a record and gives it fresh payload defaults with isNew set.
template <typename T> T* TakeFresh(RecordList<T>& list) noexcept
{
    // A list with no record to give yields null, which every caller has to test.
    T* r = list.Take();
    if (r == nullptr)
        return nullptr;
    // The list position is saved first because assigning T() overwrites the whole record; without
    // restoring index, prev and next, the list would be broken at this record.
    const int32_t index = r->index;
    T* const prev = r->prev;
    T* const next = r->next;
    *r = T();
    r->free = 0;
    r->index = index;
    r->prev = prev;
    r->next = next;
    r->isNew = 1;
    return r;
}
} // namespace

MidiEventRecord* Engine::NewMidiEvent() noexcept
{
    return TakeFresh(midiEvents);
}

EventRecord* Engine::NewNoteEvent() noexcept
{
    return TakeFresh(noteEvents);
}

ReleaseRecord* Engine::NewReleaseRecord() noexcept
{
    return TakeFresh(releaseRecords);
}

ControllerRecord* Engine::NewControllerRecord() noexcept
{
    return TakeFresh(controllerRecords);
}

ResumeRecord* Engine::AppendResumeRecord(const ResumeRecord& record) noexcept
{
    ResumeRecord* r = TakeFresh(resumeRecords);
    if (r == nullptr)
        return nullptr;
    // Copied field by field so that the index and links set by TakeFresh survive; a whole-record
    // assignment would replace them with the source's.
    r->time = record.time;
    r->event = record.event;
    r->resumeAt = record.resumeAt;
    r->function = record.function;
    r->callbackType = record.callbackType;
    r->programIndex = record.programIndex;
    r->scriptSlot = record.scriptSlot;
    r->script = record.script;
    r->generation = record.generation;
    r->isNew = 1;
    return r;
}

UiControlRecord* Engine::AppendUiControlRecord(const UiControlRecord& record) noexcept
{
    UiControlRecord* r = TakeFresh(uiControlRecords);
    if (r == nullptr)
        return nullptr;
    static_cast<EventHeader&>(*r) = static_cast<const EventHeader&>(record);
    r->value = record.value;
    r->scriptCallback = record.scriptCallback;
    // Set again after the header copy, so the record counts as new whatever the source held.
    r->isNew = 1;
    return r;
}

// ---------------------------------------------------------------------------
// Who listens.

bool Engine::IsSlotSuspended(int32_t slot) const noexcept
{
    const Container* container = rack.GetContainer(slot);
    // A slot without a container counts as suspended, which lets ListeningProgram use the
    // container without its own null test.
    return container == nullptr || container->bus.suspendCount > 0;
}

bool Engine::IsSlotMuted(int32_t slot) const noexcept
{
    // The range test comes first, so slotFlags is not read out of bounds. ActiveProgramOfRecord
    // depends on this too: an invalid slot is reported as muted and returns before slotActivity is
    // touched.
    return !IsValidSlot(slot) || (rack.slotFlags[slot] & SLOT_EFFECTIVE_MUTE) != 0;
}

Program* Engine::ActiveProgramOfRecord(int32_t programIndex) noexcept
{
    const int32_t slot = SlotOfProgram(programIndex);
    if (IsSlotMuted(slot))
        return nullptr;
    // A value of 2 is left standing; anything else becomes 1.
    if (rack.slotActivity[slot] != 2)
        rack.slotActivity[slot] = 1;
    return rack.GetProgram(programIndex);
}

Program* Engine::ListeningProgram(int32_t slot) const noexcept
{
    if (IsSlotSuspended(slot))
        return nullptr;
    const Container* container = rack.GetContainer(slot);
    switch (static_cast<SlotState>(container->state))
    {
    case SlotState::EMPTY:
        return nullptr;
    case SlotState::SINGLE:
        return container->GetProgram(0);
    default:
        return container->GetProgram(container->currentProgram);
    }
}

bool Engine::ProgramListensOn(int32_t, const Program& program, int32_t channel,
                              int32_t channelSetting) const noexcept
{
    // The setting counts from 1 and the channel from 0, so setting 3 hears channel 2; 0 or less
    // hears everything.
    if (channelSetting <= 0 || channelSetting == channel + 1)
        return true;
    // Even when the slot's setting does not match, a program listens if its mask has the channel's
    // bit. The range test keeps the shift valid.
    return channel >= 0 && channel < ENGINE_CHANNELS &&
           (program.groupChannelMask & (uint64_t{1} << channel)) != 0;
}

int32_t Engine::AlignedTime(int32_t time, const Program& program) const noexcept
{
    // Programs with less latency get later times so that all line up. With a maximum of 256, time
    // 100 becomes 292 for a program of latency 64 and stays 100 for one of 256. The 64-bit sum
    // cannot overflow before the clamp.
    const int64_t t = static_cast<int64_t>(time) + maxProgramLatency - program.GetLatency();
    return static_cast<int32_t>(std::clamp<int64_t>(t, 0, INT32_MAX));
}

// ---------------------------------------------------------------------------
// Dispatch.

bool Engine::DispatchMidiEvent(MidiEventRecord& r) noexcept
{
    // The result true means the record is finished with, false that it must be offered again.
    // While the engine is suspended, records are dropped as finished.
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return true;
    const uint64_t pending = pendingLoadMask.load(std::memory_order_acquire);
    // A held-back record has already been through the scripts, so on later tries only the pending
    // loads are tested; otherwise the callbacks would run twice.
    if (r.heldBack)
    {
        if ((r.slotMask & pending) != 0)
            return false;
    }
    else
    {
        // Starts behind the last script that saw the record, so -1 begins at script 0. The loop
        // ends as soon as a script has the record ignored.
        for (int32_t k = r.scriptSlot + 1; k < MULTI_SCRIPT_SLOTS && r.ignoredBy < 0; ++k)
        {
            ScriptProgram* script = rack.multiScriptPrograms[k];
            if (script == nullptr || rack.multiScripts[k].bypass)
                continue;
            r.scriptSlot = static_cast<int16_t>(k);
            scriptHost->RunCallback(*script, ScriptCallback::MIDI_IN, r);
        }
        // The record waits while any slot in its mask is still loading, for example mask 0110
        // against pending 0100.
        if ((r.slotMask & pending) != 0)
        {
            r.heldBack = 1;
            return false;
        }
    }
    r.slotMask = 0;
    r.heldBack = 0;
    if (r.ignoredBy >= 0)
        return true;
    // A record that asks for it (the injected messages) is echoed to the
    // host once handled; MIDI from the host is not.
    const bool echo = r.sendToMidiOut != 0;
    switch (r.status)
    {
    case 0xC0:
        rack.ProgramChange(r.channel, r.data1);
        break;
    case 0x90:
        // By MIDI convention a note-on with velocity 0 is a note-off; it carries no release
        // velocity, so 100 is passed.
        if (r.data2 >= 1)
            DispatchNoteOn(r.channel, r.data1, r.data2, r.time, echo, r.targetProgram);
        else
            DispatchNoteOff(r.channel, r.data1, 100, r.time, echo, r.targetProgram);
        break;
    case 0x80:
        DispatchNoteOff(r.channel, r.data1, r.data2, r.time, echo, r.targetProgram);
        break;
    case 0xB0:
    case 0xA0:
    case 0xD0:
    case 0xE0:
    case STATUS_RPN:
    case STATUS_NRPN:
        DispatchController(r.channel, r.status, r.data1, r.data2, r.time, echo);
        break;
    default:
        break;
    }
    return true;
}

void Engine::DispatchNoteOn(int16_t channel, int16_t key, int16_t velocity, int32_t time, bool sendToMidiOut,
                            int32_t targetProgram) noexcept
{
    // Several programs may take the same message, but only the first record made carries the echo
    // request, so the host gets it once. An unloaded program returns before the flag is cleared
    // and leaves it for the next one.
    bool first = true;
    auto make = [&](Program& program)
    {
        if (!program.IsLoaded())
            return;
        EventRecord* e = NewNoteEvent();
        if (e == nullptr)
            return;
        e->sendToMidiOut = first && sendToMidiOut;
        first = false;
        e->channel = channel;
        e->note = key;
        e->velocity = velocity;
        e->time = AlignedTime(time, program);
        e->id = NewEventId();
        e->programIndex = static_cast<int16_t>(program.globalIndex);
        // No script has handled the note yet. DispatchNoteOff also relies on this: it releases
        // only notes whose scriptSlot is below 0.
        e->scriptSlot = -1;
        e->ignoredBy = -1;
        e->processed = 0;
        e->holdCount = 0;
    };
    if (targetProgram >= 0)
    {
        // A targeted record is meant for that program: the test uses the
        // real channel setting of the target's slot.
        const int32_t slot = SlotOfProgram(targetProgram);
        Program* program = rack.GetProgram(targetProgram);
        if (program != nullptr && !IsSlotSuspended(slot) &&
            ProgramListensOn(slot, *program, channel, rack.GetSlotMidiChannel(slot)))
            make(*program);
        return;
    }
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        Program* program = ListeningProgram(slot);
        if (program != nullptr && ProgramListensOn(slot, *program, channel, rack.GetSlotMidiChannel(slot)))
            make(*program);
    }
}

void Engine::DispatchNoteOff(int16_t channel, int16_t key, int16_t velocity, int32_t time, bool sendToMidiOut,
                             int32_t targetProgram) noexcept
{
    bool first = true;
    for (EventRecord* n = noteEvents.first; n != nullptr; n = n->next)
    {
        // The key the note started with decides when it is known: a note begun on 60 whose note is
        // now 67 still answers to the release of 60.
        const int16_t played = n->noteAtStart >= 0 ? n->noteAtStart : n->note;
        // Notes that already have a release record are passed over, so a second note-off does not
        // release them again. Two unreleased notes on the same key and channel are both released
        // by one note-off.
        if (played != key || n->channel != channel || n->scriptSlot >= 0 || n->releaseRecord != nullptr)
            continue;
        if (IsSlotSuspended(SlotOfProgram(n->programIndex)))
            continue;
        if (targetProgram >= 0 && n->programIndex != targetProgram)
            continue;
        ReleaseRecord* r = NewReleaseRecord();
        if (r == nullptr)
            return;
        r->sendToMidiOut = first && sendToMidiOut;
        first = false;
        r->channel = -1;
        r->key = key;
        r->velocity = velocity;
        r->noteEvent = n;
        const Program* program = rack.GetProgram(n->programIndex);
        // If the note's program is gone, the time is used without latency alignment.
        r->time = program != nullptr ? AlignedTime(time, *program) : time;
        // The link runs both ways: the release finds its note, and the note shows that it is being
        // released.
        n->releaseRecord = r;
    }
}

void Engine::DispatchController(int16_t channel, int16_t status, int16_t data1, int16_t data2, int32_t time,
                                bool sendToMidiOut) noexcept
{
    bool first = true;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        Container* container = rack.GetContainer(slot);
        if (container == nullptr || IsSlotSuspended(slot) || !container->IsUsed())
            continue;
        // Done before the listening test, so the container follows the controller even if its
        // current program does not listen. Data 127 gives 1.0 and 64 about 0.504.
        if (status == 0xB0 && data1 >= 0 && data1 < 128)
            container->ApplyMidiController(channel, data1 & 0x7F, static_cast<float>(data2 & 0x7F) / 127.0f);
        Program* program = ListeningProgram(slot);
        if (program == nullptr || !ProgramListensOn(slot, *program, channel, rack.GetSlotMidiChannel(slot)) ||
            !program->IsLoaded())
            continue;
        // Key pressure matters only inside the program's key range; other statuses have no key to
        // compare.
        if (status == 0xA0 && (data1 < program->lowKey || data1 > program->highKey))
            continue;
        ControllerRecord* r = NewControllerRecord();
        // Goes on instead of returning, so that the containers of later slots still receive the
        // controller.
        if (r == nullptr)
            continue;
        r->sendToMidiOut = first && sendToMidiOut;
        first = false;
        r->channel = channel;
        r->status = status;
        r->data1 = data1;
        r->data2 = data2;
        r->time = AlignedTime(time, *program);
        r->id = NewEventId();
        r->programIndex = static_cast<int16_t>(program->globalIndex);
        r->scriptSlot = -1;
        r->ignoredBy = -1;
    }
}

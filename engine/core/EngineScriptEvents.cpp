// The engine side of the script statements that act on events: new notes
// and their note-offs, releases, changes of events and of the voices they
// started, controllers and MIDI the scripts send, and the background jobs
// they post. Every operation but the job post runs on the thread that runs
// the script (the audio thread under the engine lock and the event lock) and
// takes no lock of its own; records come from the engine's pools.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

#include "engine/content/Settings.h"
#include "engine/model/Output.h"
#include "engine/params/EngineParamTable.h"
#include "engine/params/ParamConversion.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace
{
// Carries out what scripts ask of notes, voices, controllers and engine parameters. A selector
// names either one event by id or a group by mark bits; the two visit helpers apply it within one
// program, and the changes made through them reach the event record, and for volume, pan, tune,
// fades, marks and kill priority also the voices already sounding. New notes, note-offs,
// controllers and MIDI become pool records, so an empty pool has to be handled at each of these
// places. Parameters and the master settings go through shared conversion and settings, while file
// work is handed to a queue.
constexpr int32_t KIND_VOLUME = 0;
constexpr int32_t KIND_PAN = 1;
constexpr int32_t KIND_TUNE = 2;
constexpr int32_t JOB_TARGET_OUTPUT = 8192;

// One bit of the selector tells the two forms apart: clear means an event id, set means mark bits.
// An event id must therefore never have that bit set, or it would be read as a group.
bool IsExact(ScriptEventSelector selector) noexcept
{
    return (selector & SCRIPT_MARK_SELECTOR) == 0;
}

// Whether an event or voice of id and marks is selected.
bool Selects(ScriptEventSelector selector, uint32_t id, uint32_t marks) noexcept
{
    if (IsExact(selector))
        return id == selector;
    if (selector == SCRIPT_ALL_EVENTS)
        return true;
    // One shared mark is enough. With selector marks 0110 and event marks 0100 the result is 0100,
    // so the event is selected; with event marks 1001 it is 0 and the event is passed over. The
    // selector bit itself is masked out so it cannot count as a mark.
    return (marks & selector & ~SCRIPT_MARK_SELECTOR) != 0;
}

// Copies a prepared record's payload over a listed one, keeping the list's
// own fields.
template <typename Record> void CopyPayload(Record& listed, const Record& prepared) noexcept
{
    // The assignment below overwrites the whole record, including its place in the list. Without
    // saving and restoring index, prev and next, the list would continue into whatever the
    // prepared record pointed to.
    const int32_t index = listed.index;
    Record* const prev = listed.prev;
    Record* const next = listed.next;
    listed = prepared;
    listed.free = 0;
    listed.index = index;
    listed.prev = prev;
    listed.next = next;
    listed.isNew = 1;
}

// An absolute value is returned as given, while a relative one is added and held within -1 to 1. A
// pan of 0.8 changed by 0.5 gives 1.3 and thus 1.0. The negated comparison also catches a NaN sum,
// which ends at one of the two limits.
float ChangedPan(float pan, float value, bool relative) noexcept
{
    if (!relative)
        return value;
    const float sum = pan + value;
    if (!(std::fabs(sum) < 1.0f))
        return std::signbit(sum) ? -1.0f : 1.0f;
    return sum;
}
} // namespace

// Calls visit(EventRecord&) for every selected note event of the program, in
// list order; an exact id stops at its first match. Whether an exact id was
// found.
template <typename Visit>
static bool VisitEvents(RecordList<EventRecord>& list, ScriptEventSelector selector, int32_t programIndex,
                        Visit visit) noexcept
{
    for (EventRecord* e = list.first; e != nullptr; e = e->next)
    {
        if (e->programIndex != programIndex || !Selects(selector, e->id, e->markMask))
            continue;
        // A visit that returns false ends the walk at once; ScriptNoteOff uses this when it gets
        // no release record. For a group of marks the result is false even after events were
        // visited, so callers can read it only for an exact id. The visit must leave the event
        // linked, as the loop reads its next pointer afterwards.
        if (!visit(*e))
            return false;
        if (IsExact(selector))
            return true;
    }
    return false;
}

// The same for the sounding voices of the program, newest first.
template <typename Visit>
static void VisitVoices(RecordList<Voice>& list, ScriptEventSelector selector, int32_t programIndex,
                        Visit visit) noexcept
{
    // Unlike the event walk this one does not stop at an exact id, because one event can have
    // started several voices and all of them have to change. Preview voices are left out whatever
    // the selector.
    for (Voice* v = list.last; v != nullptr; v = v->prev)
        if (!v->isPreview && v->programIndex == programIndex && Selects(selector, v->eventId, v->markMask))
            visit(*v);
}

// Lists a new note event built from a prepared one, or returns null when the pool is empty. The
// copy gets an id of its own, and its counters start at zero since it has no voices or holds yet.
EventRecord* Engine::ScriptPlayNote(const EventRecord& prepared) noexcept
{
    EventRecord* e = noteEvents.Take();
    if (e == nullptr)
        return nullptr;
    CopyPayload(*e, prepared);
    e->id = NewEventId();
    e->processed = 0;
    e->holdCount = 0;
    e->voiceCount = 0;
    e->polySlot = prepared.polySlot;
    // Release pointers copied from the prepared record would belong to another event. Left in
    // place, they would make ScriptNoteOff believe this note is already being released.
    e->releaseRecord = nullptr;
    e->queuedRelease = nullptr;
    return e;
}

// Attaches a note-off to an event through queuedRelease, which ScriptNoteOff checks so that it
// adds no second one. The pointer is overwritten without a test, so the event should not have a
// queued release yet. Returns false when no record is left, with the event unchanged.
bool Engine::ScriptQueueNoteOff(EventRecord& event, int32_t time) noexcept
{
    ReleaseRecord* r = NewReleaseRecord();
    if (r == nullptr)
        return false;
    r->time = time;
    r->key = event.note;
    r->channel = -1;
    r->velocity = 0;
    r->noteEvent = &event;
    event.queuedRelease = r;
    return true;
}

const EventRecord* Engine::ScriptFindEvent(uint32_t id) const noexcept
{
    // Only an event still flagged as held counts: the id of a note no longer held yields null even
    // while its record is listed. The search is not limited to one program.
    for (const EventRecord* e = noteEvents.first; e != nullptr; e = e->next)
        if (e->id == id && (e->flags & EVENT_HELD) != 0)
            return e;
    return nullptr;
}

// Releases the selected events, giving each at most one note-off. An event whose release is
// already recorded or queued keeps that one, with its time, and at most gains the handled flag.
// The release takes its key from the event's current note, so after ScriptChangeNote from 60 to 64
// it carries 64. Running out of records stops the walk and returns false; events visited before
// that stay released.
bool Engine::ScriptNoteOff(ScriptEventSelector selector, int32_t programIndex, int32_t time, bool mark,
                           bool noCallback) noexcept
{
    return VisitEvents(noteEvents, selector, programIndex,
                       [&](EventRecord& e)
                       {
                           e.ignoredBy = -1; // a released note is handled again
                           if (e.releaseRecord != nullptr || e.queuedRelease != nullptr)
                           {
                               if (mark)
                                   e.flags |= EVENT_RELEASE_HANDLED;
                               return true;
                           }
                           ReleaseRecord* r = NewReleaseRecord();
                           if (r == nullptr)
                               return false;
                           r->time = time;
                           r->noteEvent = &e;
                           r->key = e.note;
                           r->channel = e.channel;
                           r->velocity = 100;
                           r->noCallback = noCallback ? 1 : 0;
                           e.releaseRecord = r;
                           if (mark)
                               e.flags |= EVENT_RELEASE_HANDLED;
                           return true;
                       });
}

void Engine::ScriptChangeEventParam(ScriptEventSelector selector, int32_t programIndex, int32_t kind, bool relative,
                                    float value) noexcept
{
    // Volume and tune are factors, so a relative change multiplies, whereas pan is a position and
    // adds. A volume of 0.5 changed relatively by 0.5 becomes 0.25, and a tune factor of 2 changed
    // by 1.5 becomes 3. An unknown kind changes nothing.
    const auto change = [&](float& volume, float& pan, float& tune)
    {
        if (kind == KIND_VOLUME)
            volume = relative ? volume * value : value;
        else if (kind == KIND_TUNE)
            tune = relative ? tune * value : value;
        else if (kind == KIND_PAN)
            pan = ChangedPan(pan, value, relative);
    };
    VisitEvents(noteEvents, selector, programIndex,
                [&](EventRecord& e)
                {
                    change(e.volumeFactor, e.pan, e.tuneFactor);
                    return true;
                });
    VisitVoices(voices, selector, programIndex, [&](Voice& v) { change(v.volume, v.pan, v.tune); });
}

void Engine::ScriptFadeIn(ScriptEventSelector selector, int32_t programIndex, float ms) noexcept
{
    VisitEvents(noteEvents, selector, programIndex,
                [&](EventRecord& e)
                {
                    // One field holds both directions, told apart by sign: a fade-in is stored
                    // negative, a fade-out positive. A later fade call therefore replaces an
                    // earlier one on the event, so 200 ms in followed by 500 ms out leaves 500.
                    e.pendingFade = -ms;
                    return true;
                });
    VisitVoices(voices, selector, programIndex, [&](Voice& v) { v.FadeIn(0, ms, false); });
}

void Engine::ScriptFadeOut(ScriptEventSelector selector, int32_t programIndex, float ms, bool stop) noexcept
{
    VisitEvents(noteEvents, selector, programIndex,
                [&](EventRecord& e)
                {
                    // The flag is also cleared, not just set, so that a fade-out without stop
                    // cancels the stop left by an earlier one.
                    if (stop)
                        e.flags |= EVENT_STOP_AFTER_FADE;
                    else
                        e.flags &= static_cast<uint8_t>(~EVENT_STOP_AFTER_FADE);
                    e.pendingFade = ms;
                    return true;
                });
    VisitVoices(voices, selector, programIndex, [&](Voice& v) { v.FadeOut(0, ms, stop); });
}

void Engine::ScriptSetEventMark(ScriptEventSelector selector, int32_t programIndex, uint32_t bits) noexcept
{
    VisitEvents(noteEvents, selector, programIndex,
                [&](EventRecord& e)
                {
                    e.markMask |= bits;
                    return true;
                });
    VisitVoices(voices, selector, programIndex, [&](Voice& v) { v.markMask |= bits; });
}

void Engine::ScriptSetKillPriority(ScriptEventSelector selector, int32_t programIndex, int16_t priority) noexcept
{
    VisitEvents(noteEvents, selector, programIndex,
                [&](EventRecord& e)
                {
                    e.killPriority = priority;
                    return true;
                });
    VisitVoices(voices, selector, programIndex, [&](Voice& v) { v.killPriority = priority; });
}

bool Engine::ScriptSetEventPar(ScriptEventSelector selector, int32_t programIndex, int32_t index,
                               int32_t value) noexcept
{
    // An index outside the four values is moved to the nearest end, so 7 writes entry 3 and -1
    // writes entry 0. The array is never overrun, but the caller gets no sign of a wrong index.
    const int32_t i = std::clamp(index, 0, 3);
    return VisitEvents(noteEvents, selector, programIndex,
                       [&](EventRecord& e)
                       {
                           e.eventPar[i] = value;
                           return true;
                       });
}

bool Engine::ScriptIgnoreEvent(ScriptEventSelector selector, int32_t programIndex, int32_t scriptSlot) noexcept
{
    return VisitEvents(noteEvents, selector, programIndex,
                       [&](EventRecord& e)
                       {
                           // An event remembers a single script slot, so a second call replaces
                           // the first. ScriptNoteOff sets the field back to -1, which lets the
                           // release be handled again.
                           e.ignoredBy = static_cast<int16_t>(scriptSlot);
                           return true;
                       });
}

bool Engine::ScriptDontUseMachineMode(ScriptEventSelector selector, int32_t programIndex) noexcept
{
    return VisitEvents(noteEvents, selector, programIndex,
                       [&](EventRecord& e)
                       {
                           e.flags |= EVENT_NO_MACHINE_MODE;
                           return true;
                       });
}

bool Engine::ScriptWillNeverTerminate(ScriptEventSelector selector, int32_t programIndex) noexcept
{
    return VisitEvents(noteEvents, selector, programIndex,
                       [&](EventRecord& e)
                       {
                           e.flags |= EVENT_NEVER_TERMINATE;
                           return true;
                       });
}

bool Engine::ScriptChangeNote(uint32_t id, int32_t programIndex, int32_t note) noexcept
{
    if (!IsExact(id))
        return false;
    return VisitEvents(noteEvents, id, programIndex,
                       [&](EventRecord& e)
                       {
                           // The first change saves the original note and later ones leave it
                           // alone. Going from 60 to 64 to 67 ends with note 67 and noteAtStart
                           // 60, so the starting note is not lost.
                           if (e.noteAtStart < 0)
                               e.noteAtStart = e.note;
                           e.note = static_cast<int16_t>(note);
                           return true;
                       });
}

bool Engine::ScriptChangeVelocity(uint32_t id, int32_t programIndex, int32_t velocity) noexcept
{
    // A group selector is refused, as in ScriptChangeNote: both alter one event at a time. Only
    // the event's velocity changes; voices already sounding are not touched.
    if (!IsExact(id))
        return false;
    return VisitEvents(noteEvents, id, programIndex,
                       [&](EventRecord& e)
                       {
                           e.velocity = static_cast<int16_t>(velocity);
                           return true;
                       });
}

void Engine::ScriptResetReleaseTriggerCounter(int32_t, int32_t key, int32_t time) noexcept
{
    // The counter starts below zero by the event's offset, as RenderSubBlock later adds the full
    // sub-block. At 48000 Hz a time of 96 stores -2 ms; a sub-block of 480 frames adds 10 and
    // leaves 8 ms, the part after the event.
    if (key >= 0 && key < 128 && sampleRate > 0.0f)
        keyNoteMs[key] = -(static_cast<float>(time) * 1000.0f / sampleRate);
}

// Records a controller or pitch bend sent by a script. False means the arguments were invalid; a
// record that could not be had still returns true, so a script cannot tell a dropped message from
// a sent one. Control changes allow numbers up to 127, other statuses except pitch bend up to
// 16383.
bool Engine::ScriptSetController(int32_t channel, int32_t programIndex, int32_t scriptSlot, int32_t status,
                                 int32_t number, int32_t value, int32_t time) noexcept
{
    if (channel < 0 || channel >= ENGINE_CHANNELS)
        return false;
    int32_t data1 = number;
    int32_t data2 = value;
    if (status == 0xE0)
    {
        // Fourteen bits hold -8192..8191: the top of the scripts' range
        // (8192) goes out as 8191.
        const int32_t bend = std::clamp(value, -8192, 8191);
        // The low half can be taken before the offset is added because 8192 is a multiple of 128.
        // A bend of 0 gives 0 and 64, -1 gives 127 and 63, and 8191 gives 127 and 127.
        data1 = bend & 127;
        data2 = ((bend + 8192) & 0xFFFF) >> 7;
    }
    else if (status == 0xB0 ? (number < 0 || number > 127) : (number < 0 || number > 16383))
        return false;
    ControllerRecord* r = NewControllerRecord();
    if (r == nullptr)
        return true; // a full list drops the message
    r->time = time;
    r->sendToMidiOut = 1;
    r->channel = static_cast<int16_t>(channel);
    r->id = NewEventId();
    r->programIndex = static_cast<int16_t>(programIndex);
    r->scriptSlot = static_cast<int16_t>(scriptSlot);
    r->ignoredBy = -1;
    r->status = static_cast<int16_t>(status);
    r->data1 = static_cast<int16_t>(data1);
    r->data2 = static_cast<int16_t>(data2);
    return true;
}

// Queues a raw MIDI message as given, without checking channel or data ranges, which is left to
// the caller. It belongs to no program and has no target program, hence the two -1 fields. The
// result is true even when no record was free.
bool Engine::ScriptSetMidi(int32_t scriptSlot, int32_t channel, int32_t status, int32_t data1, int32_t data2,
                           int32_t time) noexcept
{
    MidiEventRecord* r = NewMidiEvent();
    if (r == nullptr)
        return true;
    r->time = time;
    r->sendToMidiOut = 1;
    r->channel = static_cast<int16_t>(channel);
    r->id = NewEventId();
    r->programIndex = -1;
    r->scriptSlot = static_cast<int16_t>(scriptSlot);
    r->ignoredBy = -1;
    r->status = static_cast<int16_t>(status);
    r->data1 = static_cast<int16_t>(data1);
    r->data2 = static_cast<int16_t>(data2);
    r->targetProgram = -1;
    return true;
}

bool Engine::RouteMidiEvent(uint32_t id) noexcept
{
    for (MidiEventRecord* r = midiEvents.first; r != nullptr; r = r->next)
    {
        if (r->id != id)
            continue;
        // The slots set to omni (0) or to the event's channel; read straight
        // from the table, as this runs for every MIDI event a script routes.
        const int32_t own = r->channel + 1;
        uint64_t mask = 0;
        for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        {
            const int32_t setting = rack.slotMidiChannel[slot];
            if (setting == 0 || setting == own)
                mask |= uint64_t{1} << slot;
        }
        r->slotMask = mask;
        return true;
    }
    return false;
}

namespace
{
// A script's path text as a path: slash text, bracketed names unwrapped.
Path ScriptPath(const char* text)
{
    // Null or empty text gives an empty path, which jobs without a file rely on. Building the path
    // can run out of memory, so both callers catch bad_alloc.
    Path path;
    if (text != nullptr && text[0] != '\0')
    {
        path.SetFromText(String(text), PathStyle::SLASH);
        path.UnwrapBracketedNames();
    }
    return path;
}
} // namespace

bool Engine::ScriptFileExists(const char* pathText) noexcept
{
    // Reading the path allocates: allowed here, as the job's own copy is.
    platform::RealtimeExemption exemption;
    try
    {
        return pathText != nullptr && pathText[0] != '\0' && ScriptPath(pathText).Exists();
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory is reported like a missing file, since the method is noexcept and
        // has just a yes or no to give.
        return false;
    }
}

// Checks the numbers a job will use as indices before queueing it, so a bad one is refused here
// and not met later in the background. Reset and unload accept -1 besides a valid slot, while
// loading a patch needs a real slot. Kinds not listed are posted without a check. False can also
// mean that memory ran out.
bool Engine::ScriptPostJob(int32_t kind, int32_t target, const char* pathText, int32_t a0, int32_t a1, int32_t a2,
                           float a3) noexcept
{
    switch (kind)
    {
    case JOB_LOAD_PATCH:
        if (!IsValidSlot(a0))
            return false;
        break;
    case JOB_RESET_ENGINE:
    case JOB_UNLOAD_SLOT:
        if (a0 != -1 && !IsValidSlot(a0))
            return false;
        break;
    case JOB_LOAD_IR_SAMPLE:
        // The limit depends on where the sample goes: targets from 8192 up are outputs and use the
        // output's insert count, lower ones allow slots 0 to 7. With target 100, a0 of 8 is
        // refused.
        if (a0 < 0 || a0 >= (target >= JOB_TARGET_OUTPUT ? OUTPUT_INSERT_SLOTS : 8))
            return false;
        break;
    default:
        break;
    }
    platform::RealtimeExemption exemption;
    try
    {
        return EngineParamQueue::Post(*this, kind, target, ScriptPath(pathText), a0, a1, a2, a3);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

int32_t Engine::GetOutputChannelCount(int32_t output) const noexcept
{
    const Output* o = rack.GetOutput(output);
    return o != nullptr ? std::max<int32_t>(o->channelCount, 0) : 0;
}

int32_t Engine::GetOutputId(int32_t output) const noexcept
{
    const Output* o = rack.GetOutput(output);
    return o != nullptr ? o->GetOutputId() : -1;
}

namespace
{
// The scripts' switch tags travel as flags, their type tags as integers;
// every other tag they reach is a normalised float.
bool IsScriptSwitchTag(int32_t tag) noexcept
{
    return tag == 250 || tag == 277 || tag == 296;
}

bool IsScriptTypeTag(int32_t tag) noexcept
{
    return tag == 248 || tag == 249 || tag == 294 || tag == 295;
}
} // namespace

bool Engine::ScriptSetEngineParameter(int32_t address, int32_t tag, float value, int32_t module, int32_t group,
                                      int32_t sub) noexcept
{
    if (tag < 2 || tag > ENGINE_PARAM_MAX_TAG)
        return false;
    // The value arrives as a float whatever the tag, so a switch has to become a flag here: 0 is
    // off and anything else, 0.2 included, is on.
    const ParamValue slot = IsScriptSwitchTag(tag) ? ParamValue::Flag(value != 0.0f) : ParamValue::Float(value);
    try
    {
        SetEngineParameter(address, tag, 2, slot, module, group, sub, true, false);
    }
    catch (const std::exception&)
    {
        return false; // a rebuild that could not get its memory leaves the old modules
    }
    return true;
}

bool Engine::ScriptGetEngineParameter(int32_t address, int32_t tag, int32_t module, int32_t group, int32_t sub,
                                      float& value) noexcept
{
    if (tag < 2 || tag > ENGINE_PARAM_MAX_TAG)
        return false;
    const ParamValue read = GetEngineParameter(address, tag, 2, module, group, sub);
    // The result's kind has to be chosen by tag because the value is read from a different member
    // for each. Reading the wrong one would hand the script a number unrelated to the parameter.
    if (IsScriptSwitchTag(tag))
        value = read.flag != 0 ? 1.0f : 0.0f;
    else if (IsScriptTypeTag(tag))
        value = static_cast<float>(read.i);
    else
        value = read.f;
    return true;
}

void Engine::ScriptSetMasterVolume(float normalised) noexcept
{
    constexpr int32_t TAG_VOLUME = 138;
    // This sets only the target, shared by all engines in the process; ApplyMasterGain reads it in
    // each sub-block that renders. Relaxed order is enough because no other data is published with
    // the value.
    Settings::Values().masterGain.store(
        ConvertParameterValue(TAG_VOLUME, ParamForm::NORMALISED, ParamForm::NATIVE, normalised, nullptr, 0),
        std::memory_order_relaxed);
}

float Engine::ScriptGetMasterVolume() const noexcept
{
    constexpr int32_t TAG_VOLUME = 138;
    return ConvertParameterValue(TAG_VOLUME, ParamForm::NATIVE, ParamForm::NORMALISED,
                                 Settings::Values().masterGain.load(std::memory_order_relaxed), nullptr, 0);
}

void Engine::ScriptSetMasterTune(float factor) noexcept
{
    // The factor is stored as it comes, without the conversion and normalised range used for the
    // volume, so ScriptGetMasterTune returns exactly what was last set.
    Settings::Values().masterTuneFactor.store(factor, std::memory_order_relaxed);
}

float Engine::ScriptGetMasterTune() const noexcept
{
    return Settings::Values().masterTuneFactor.load(std::memory_order_relaxed);
}

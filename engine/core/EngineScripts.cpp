// The engine as the script language's engine: the lists of groups and
// slots that the callbacks' %GROUPS_AFFECTED and %SLOTS_AFFECTED show, the
// state the built-in variables read, the queue of waiting runs and the
// queries about events, groups, slices and folders. Everything but
// RefreshScriptFolders runs on the thread that runs the script (the audio
// thread under the engine lock): no allocation.

#include "engine/core/Engine.h"

#include "engine/content/InstallFolders.h"
#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/KeyZoneIndex.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"

#include "engine/script/ScriptProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// CopyGroupName hands this text to the script when the program or the group does not exist.
constexpr const char* NO_GROUP = "<non-existing group>";

// Copies text into out (capacity bytes), cut and terminated.
void CopyCut(const char* text, char* out, size_t capacity) noexcept
{
    // With no room at all not even the terminator can be written, so out is left alone. Otherwise
    // out is always terminated: "abcdef" into 4 bytes gives "abc", and a null text gives an empty
    // one.
    if (out == nullptr || capacity == 0)
        return;
    size_t n = 0;
    for (; text != nullptr && text[n] != '\0' && n + 1 < capacity; ++n)
        out[n] = text[n];
    out[n] = '\0';
}

// Walks the linked list from its first record, so the cost grows with the number of pending
// records.
template <typename Record> bool ListHolds(const RecordList<Record>& list, uint32_t id) noexcept
{
    for (const Record* r = list.first; r != nullptr; r = r->next)
        if (r->id == id)
            return true;
    return false;
}

// Appends value unless the list holds it already or is full.
void AppendOnce(int16_t value, int16_t& count, int16_t* buffer, int32_t capacity) noexcept
{
    // The search covers only the count entries already filled. Values keep the order in which they
    // first appeared, and a new one is dropped silently once capacity is reached.
    if (std::find(buffer, buffer + count, value) == buffer + count && count < capacity)
        buffer[count++] = value;
}
} // namespace

// Lists the groups a note would reach: the zones on its key are filtered by velocity and by
// whether their group listens on the channel, and each remaining group is entered once.
void Engine::FillNoteCallbackEvent(int32_t programIndex, int32_t channel, int32_t note, int32_t velocity,
                                   int16_t& count, int16_t* buffer, int32_t capacity) noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    // This return comes before count is reset, so without a program or any key zones the caller's
    // count stays as it was. Later returns leave it at 0 or at the number of groups found.
    if (program == nullptr || program->GetKeyZoneIndex().IsEmpty())
        return;
    count = 0;
    if (buffer == nullptr || capacity <= 0)
        return;
    const KeyZoneIndex& index = program->GetKeyZoneIndex();
    // A negative note stands for the lowest key that the index holds.
    const int32_t key = note < 0 ? index.LowestKey() : note;
    const int32_t head = index.Head(key);
    if (head < 0)
        return;
    const int32_t slot = programIndex / 128;
    const int32_t* entries = index.Data();
    // The zones of one key lie in a row from head, and a negative entry ends the row. The length
    // check stops the walk at the end of the data.
    for (int32_t i = head; i < index.Length() && entries[i] >= 0; ++i)
    {
        const Zone* zone = program->GetZone(entries[i]);
        if (zone == nullptr)
            continue;
        // A negative velocity switches this filter off. Both limits are inclusive: a zone from 64
        // to 100 takes 64 and 100 but not 101.
        if (velocity >= 0 && (velocity < zone->lowVelocity || velocity > zone->highVelocity))
            continue;
        const Group* group = program->GetGroup(zone->groupIdx);
        if (group == nullptr || !GroupListens(*group, slot, channel))
            continue;
        // Several zones of one group can share a key, and the group must still appear only once.
        AppendOnce(static_cast<int16_t>(zone->groupIdx), count, buffer, capacity);
    }
}

void Engine::FillMidiCallbackEvent(int32_t channel, int16_t& count, int16_t* buffer,
                                   int32_t capacity) noexcept
{
    count = 0;
    if (buffer == nullptr)
        return;
    // Slots are visited once each in rising order, so the list needs no duplicate check. The loop
    // stops early when the buffer is full, which also covers a capacity of 0.
    for (int32_t slot = 0; slot < SLOT_COUNT && count < capacity; ++slot)
    {
        const Program* program = ListeningProgram(slot);
        if (program != nullptr && ProgramListensOn(slot, *program, channel, rack.GetSlotMidiChannel(slot)))
            buffer[count++] = static_cast<int16_t>(slot);
    }
}

// The figures are returned by value, so the script works on a snapshot that later transport
// changes do not alter.
ScriptClock Engine::GetScriptClock() const noexcept
{
    ScriptClock clock;
    clock.sampleRate = sampleRate;
    clock.tempo = tempo;
    clock.samplesSinceBarStart = static_cast<uint32_t>(transport.samplesSinceBarStart);
    clock.barLengthSamples = static_cast<uint32_t>(transport.barLengthSamples);
    clock.signatureNumerator = static_cast<uint16_t>(transport.timeSigNumerator);
    clock.signatureDenominator = static_cast<uint16_t>(transport.timeSigDenominator);
    clock.runningSamples = static_cast<uint32_t>(sampleTime);
    return clock;
}

int32_t Engine::GetControllerValue(int32_t channel, int32_t controller) const noexcept
{
    if (channel < 0 || channel >= ENGINE_CHANNELS)
        return 0;
    // Controller 128 lies just past the 128 MIDI controllers and stands for pitch bend, which is
    // kept in the channel state and not in ccValue. IsControllerTouched uses the same numbering.
    if (controller == 128)
        return channelState[channel].pitchBend;
    return controller >= 0 && controller < 128 ? ccValue[channel][controller] : 0;
}

bool Engine::IsControllerTouched(int32_t channel, int32_t controller) const noexcept
{
    if (channel < 0 || channel >= ENGINE_CHANNELS)
        return false;
    const ChannelControlState& state = channelState[channel];
    if (controller == 128)
        return state.pitchBendChanged != 0;
    // The touched marks are packed 32 to a word. Controller 70 is in word 70 >> 5 = 2 at bit 70 &
    // 31 = 6. The range test must come first, as it guards the array index.
    return controller >= 0 && controller < 128 && (state.ccTouched[controller >> 5] & (1u << (controller & 31))) != 0;
}

uint32_t Engine::GetKeyDurationSamples(int32_t key) const noexcept
{
    return key >= 0 && key < 128 ? static_cast<uint32_t>(keyNoteFrames[key]) : 0;
}

int32_t Engine::GetSlotType(int32_t slot) const noexcept
{
    const Container* container = rack.GetContainer(slot);
    return container != nullptr ? container->state : 0;
}

int32_t Engine::GetProgramGroupCount(int32_t programIndex) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    return program != nullptr ? program->GetGroupCount() : 0;
}

int32_t Engine::GetProgramZoneCount(int32_t programIndex) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    return program != nullptr ? program->GetZoneCount() : 0;
}

// Searches the event lists in turn and answers with the kind of the first that holds the id: 1
// note, 2 controller, 3 ui_control, 4 MIDI, or 0 for none.
int32_t Engine::GetEventKind(int32_t id) const noexcept
{
    const auto eventId = static_cast<uint32_t>(id);
    // Ids of zero or below are refused before the search, since a negative one would turn into a
    // large unsigned number in the comparison.
    if (id <= 0)
        return 0;
    if (ListHolds(noteEvents, eventId))
        return 1;
    if (ListHolds(controllerRecords, eventId))
        return 2;
    if (ListHolds(uiControlRecords, eventId))
        return 3;
    return ListHolds(midiEvents, eventId) ? 4 : 0;
}

// Turns the script's wait into a resume record due at dueTime. The result is false when no record
// could be appended, and the wait is then not queued.
bool Engine::ScriptQueueWait(const ScriptWaitRecord& wait) noexcept
{
    ResumeRecord record;
    record.time = wait.dueTime;
    record.event = wait.event;
    record.resumeAt = wait.resumeAt;
    record.function = wait.function;
    record.callbackType = wait.callbackType;
    record.programIndex = wait.programIndex;
    record.scriptSlot = wait.scriptSlot;
    record.script = wait.script;
    record.generation = wait.generation;
    return AppendResumeRecord(record) != nullptr;
}

// Drops every queued wait of this script, so that no resume record still points to it afterwards.
void Engine::PurgeScriptWaits(const ScriptProgram& program) noexcept
{
    GP_Lock lock(engineLock);
    for (ResumeRecord* r = resumeRecords.first; r != nullptr;)
    {
        // The next record is read before Release, because r must not be used once it has been
        // given back.
        ResumeRecord* following = r->next;
        if (r->script == &program)
        {
            // The dropped wait will not resume, so its hold on the event is taken back here. The
            // test keeps the count from falling below zero.
            if (r->event != nullptr && r->event->holdCount > 0)
                --r->event->holdCount;
            resumeRecords.Release(r);
        }
        r = following;
    }
}

// Converts a time by the playback rate of the first voice that plays this event for this program.
// Without such a voice the result is false and out holds the time unchanged.
bool Engine::ScriptChangeTimeWithPitch(int32_t id, int32_t programIndex, int32_t time, int32_t& out) noexcept
{
    out = time;
    for (const Voice* v = voices.first; v != nullptr; v = v->next)
    {
        const EventRecord* event = v->event;
        if (event == nullptr || event->id != static_cast<uint32_t>(id) || event->programIndex != programIndex)
            continue;
        // A rate of zero or less counts as 1, which avoids a division by zero. At rate 1.5 a time
        // of 1000 becomes 666.67 and is rounded to 667.
        const double pitch = v->playbackRate > 0.0f ? v->playbackRate : 1.0;
        const double scaled = std::nearbyint(static_cast<double>(time) / pitch);
        // A rate far below 1 can push the result beyond 32 bits, and converting such a double to
        // int32_t is undefined, so it is limited first.
        out = scaled >= 2147483647.0 ? INT32_MAX : scaled <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(scaled);
        return true;
    }
    return false;
}

void Engine::CopyGroupName(int32_t programIndex, int32_t group, char* out, size_t capacity) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    const Group* found = program != nullptr ? program->GetGroup(group) : nullptr;
    CopyCut(found != nullptr ? found->name.CStr() : NO_GROUP, out, capacity);
}

int32_t Engine::GetNumSlices(int32_t programIndex, int32_t group) const noexcept
{
    return GetSliceCount(programIndex, group, -1);
}

int32_t Engine::GetSliceStart(int32_t programIndex, int32_t group, int32_t slice) const noexcept
{
    return GetSliceStartUs(programIndex, group, slice);
}

int32_t Engine::GetSliceLength(int32_t programIndex, int32_t group, int32_t slice) const noexcept
{
    return GetSliceLengthUs(programIndex, group, slice);
}

// Copies from texts prepared by RefreshScriptFolders, so no path is built and nothing is allocated
// while a script runs.
void Engine::CopyFolderText(int32_t which, int32_t programIndex, char* out, size_t capacity) const noexcept
{
    int32_t entry = -1;
    if (which == scriptfolder::INSTALL || which == scriptfolder::CONTENT)
        entry = which;
    else if (which == scriptfolder::PATCH && IsValidGlobalProgram(programIndex))
        entry = 2 + SlotOfProgram(programIndex);
    CopyCut(entry >= 0 ? scriptFolderTexts[entry] : "", out, capacity);
}

void Engine::RefreshScriptFolders(int32_t slot)
{
    // The paths are turned into strings before the lock is taken. Only the short copies below run
    // under it, so the audio thread is not held up by allocation.
    const String install = GetInstallFolder().ToString(PathStyle::SLASH);
    const String content = GetContentFolder().ToString(PathStyle::SLASH);
    String patchFolder;
    if (const Container* container = rack.GetContainer(slot))
    {
        // This is a copy, so cutting a file path down to its folder leaves the container's own
        // path untouched.
        Path folder = container->folder;
        if (folder.IsFile())
            folder.MakeFolder();
        patchFolder = folder.ToString(PathStyle::SLASH);
    }
    GP_Lock lock(engineLock);
    CopyCut(install.CStr(), scriptFolderTexts[scriptfolder::INSTALL], sizeof scriptFolderTexts[0]);
    CopyCut(content.CStr(), scriptFolderTexts[scriptfolder::CONTENT], sizeof scriptFolderTexts[0]);
    // The slot must be checked before it indexes the table. With an invalid slot only the install
    // and content texts are refreshed.
    if (IsValidSlot(slot))
        CopyCut(patchFolder.CStr(), scriptFolderTexts[2 + slot], sizeof scriptFolderTexts[0]);
}

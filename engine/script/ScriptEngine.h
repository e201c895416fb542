#pragma once

// What the script language needs of the engine that owns its scripts. The
// engine implements it; the script library reaches the engine through
// nothing else.
//
// The engine owns one source scanner and one built-in name scanner for all
// its scripts, and the one message text of all its scripts. At run time the
// callbacks read the engine's controllers, keys, transport and counts
// through the queries below, park waiting runs in its queue, and ask it about
// events, groups, slices and folders. The statements that act on events,
// UI controls and engine parameters are run by the engine's statement run
// time (ScriptStatementRuntime.h).
//
// Programs are named by their global program index (instrument slot x 128 +
// program number); channels are engine channels 0..63. Every query answers
// its neutral value (0, -1, false, an empty text) for an index that names
// nothing.

#include "engine/base/EventRecords.h"
#include "engine/model/ZoneLoop.h"

#include <cstddef>
#include <cstdint>

class BuiltinNameScanner;
class ScriptMessageText;
class ScriptProgram;
class ScriptScanner;
class ScriptStatementRuntime;
struct ScriptWaitRecord;

// The event argument of the statements that change events: an event id
// (1..0x7FFFFFFF), 0xFFFFFFFF for every event, or any other value with bit
// 31 set for every event whose mark mask shares a bit with its low 31 bits.
using ScriptEventSelector = uint32_t;
constexpr ScriptEventSelector SCRIPT_ALL_EVENTS = 0xFFFFFFFFu;
constexpr ScriptEventSelector SCRIPT_MARK_SELECTOR = 0x80000000u;

// Kinds of the background jobs the scripts post (ScriptEngine::ScriptPostJob);
// any other kind is an engine-parameter tag.
constexpr int32_t SCRIPT_JOB_LOAD_PATCH = 215;
constexpr int32_t SCRIPT_JOB_RESET_ENGINE = 216;
constexpr int32_t SCRIPT_JOB_UNLOAD_SLOT = 217;
constexpr int32_t SCRIPT_JOB_LOAD_IR_SAMPLE = 291;
// Effect slots an impulse response can go to: a program's inserts or sends,
// an output's inserts.
constexpr int32_t SCRIPT_PROGRAM_EFFECT_SLOTS = 8;
constexpr int32_t SCRIPT_OUTPUT_INSERT_SLOTS = 4;

// The engine's clock and transport as of the block being processed.
struct ScriptClock
{
    float sampleRate = 0.0f;            // samples per second
    float tempo = 120.0f;               // beats per minute
    uint32_t samplesSinceBarStart = 0;  // at the start of the block
    uint32_t barLengthSamples = 0;
    uint16_t signatureNumerator = 4;
    uint16_t signatureDenominator = 4;
    uint32_t runningSamples = 0;        // samples rendered since the engine started
};

// The folders of _get_folder.
namespace scriptfolder
{
constexpr int32_t INSTALL = 0;
constexpr int32_t CONTENT = 1;
constexpr int32_t PATCH = 2; // the folder of the patch in the script's instrument slot
} // namespace scriptfolder

class ScriptEngine
{
public:
    virtual ~ScriptEngine() = default;

    // ---- Compile time (control thread)

    // The engine's source scanner; ScriptProgram::ScriptCompile takes its
    // lock for a whole compile.
    virtual ScriptScanner& GetSourceScanner() noexcept = 0;
    // The engine's built-in name scanner (stateless: any thread).
    virtual const BuiltinNameScanner& GetBuiltinNameScanner() const noexcept = 0;

    // ---- Run time (the thread that runs the script: the audio thread under
    // the engine lock for event callbacks; no allocation, no waiting)

    // The engine's script message text.
    virtual ScriptMessageText& GetScriptMessageText() noexcept = 0;
    // The statements beyond the script's own variables; the library's
    // default unless the engine has its own.
    virtual ScriptStatementRuntime& GetStatementRuntime() noexcept;

    // Fills buffer (room for capacity entries) with the groups of the
    // program (global index) that a note on that engine channel with that
    // velocity would start, in order of first appearance and without
    // repeats, and sets count. A negative note stands for the program's
    // lowest mapped key, a negative velocity for any velocity. Leaves count
    // alone when the program has no key table.
    virtual void FillNoteCallbackEvent(int32_t programIndex, int32_t channel, int32_t note, int32_t velocity,
                                       int16_t& count, int16_t* buffer, int32_t capacity) noexcept = 0;
    // Fills buffer (room for capacity entries) with the instrument slots, in
    // slot order, that listen on the engine channel, and sets count.
    virtual void FillMidiCallbackEvent(int32_t channel, int16_t& count, int16_t* buffer,
                                       int32_t capacity) noexcept = 0;

    // Clock, transport and tempo.
    virtual ScriptClock GetScriptClock() const noexcept = 0;
    // Controller 0..127 of the channel (0..127), or its pitch bend for 128
    // (value - 8192: -8192..8191); whether it was touched in the current
    // block.
    virtual int32_t GetControllerValue(int32_t channel, int32_t controller) const noexcept = 0;
    virtual bool IsControllerTouched(int32_t channel, int32_t controller) const noexcept = 0;
    // How long key 0..127 has sounded, in samples (the engine's counter,
    // read unsigned).
    virtual uint32_t GetKeyDurationSamples(int32_t key) const noexcept = 0;
    // 0 empty, 1 one instrument, 2 a bank, for instrument slot 0..63.
    virtual int32_t GetSlotType(int32_t slot) const noexcept = 0;
    virtual int32_t GetProgramGroupCount(int32_t programIndex) const noexcept = 0;
    virtual int32_t GetProgramZoneCount(int32_t programIndex) const noexcept = 0;
    // Playing voices: every voice for a negative index, else the program's
    // (byProgram) or the instrument slot's.
    virtual uint32_t GetActiveVoiceCount(int32_t index, bool byProgram) const noexcept = 0;

    // Events and waiting runs.
    // 1 note, 2 controller, 3 UI, 4 MIDI: the pending list that holds an
    // event with that id; 0 when none does.
    virtual int32_t GetEventKind(int32_t id) const noexcept = 0;
    // Queues a parked run until its due time; false when the queue is full.
    virtual bool ScriptQueueWait(const ScriptWaitRecord& wait) noexcept = 0;
    // out := time; when the note event id of the program sounds on a voice,
    // out := time at the voice's current pitch (time / pitch factor,
    // rounded) and the answer is true.
    virtual bool ScriptChangeTimeWithPitch(int32_t id, int32_t programIndex, int32_t time,
                                           int32_t& out) noexcept = 0;

    // Drops every parked run of the program from the queue, each giving back
    // its hold on the event it waits on. Called when the program's syntax
    // tree goes (a compile, Clear, destruction): the parked statements would
    // be gone. Control thread; takes the engine's lock for the queue.
    virtual void PurgeScriptWaits(const ScriptProgram& program) noexcept = 0;

    // Groups, slices, loops.
    // The first group of the program with exactly that name; -1 when none.
    virtual int32_t FindGroupByName(int32_t programIndex, const char* name) const noexcept = 0;
    // The group's name ("<non-existing group>" for none), cut to the buffer.
    virtual void CopyGroupName(int32_t programIndex, int32_t group, char* out,
                               size_t capacity) const noexcept = 0;
    // The slices of the group's slice zone: their count, and a slice's start
    // and playing length in microseconds; 0 when there is none.
    virtual int32_t GetNumSlices(int32_t programIndex, int32_t group) const noexcept = 0;
    virtual int32_t GetSliceStart(int32_t programIndex, int32_t group, int32_t slice) const noexcept = 0;
    virtual int32_t GetSliceLength(int32_t programIndex, int32_t group, int32_t slice) const noexcept = 0;
    // Loop 0..7 of the group's slice zone; null when there is none.
    virtual ZoneLoop* GetZoneLoopRecord(int32_t programIndex, int32_t group, int32_t loop) const noexcept = 0;

    // The text of a folder (scriptfolder), ending in a separator, cut to the
    // buffer; empty for none. PATCH is the folder of the patch in the
    // program's instrument slot.
    virtual void CopyFolderText(int32_t which, int32_t programIndex, char* out, size_t capacity) const noexcept = 0;

    // ---- Event back ends (the thread that runs the script; no allocation)
    //
    // The statements that act on events check and convert their arguments
    // and hand them here. Every operation that takes a selector touches only
    // the note events and voices of the given program (global index); those
    // that answer bool answer true only when an exact id was selected and
    // found. The defaults do nothing and answer false or null.

    // Lists a copy of a prepared note event under a new event id; the
    // listed record, or null when the note-event list is full.
    virtual EventRecord* ScriptPlayNote(const EventRecord&) noexcept { return nullptr; }
    // Queues the note-off of an event that play_note gave a duration, due
    // at time; false when the release list is full.
    virtual bool ScriptQueueNoteOff(EventRecord&, int32_t) noexcept { return false; }
    // The held note event with that id, or null.
    virtual const EventRecord* ScriptFindEvent(uint32_t) const noexcept { return nullptr; }
    // Releases the selected events at time (no second release for an event
    // already released); mark: the release callbacks count as handled
    // (called from a release callback); noCallback: none run.
    virtual bool ScriptNoteOff(ScriptEventSelector, int32_t, int32_t, bool, bool) noexcept { return false; }
    // kind 0 volume factor, 1 pan (-1..1), 2 tune factor; relative:
    // multiplied (pan: added and kept within -1..1), else set.
    virtual void ScriptChangeEventParam(ScriptEventSelector, int32_t, int32_t, bool, float) noexcept {}
    // Fades in milliseconds, for sounding voices and those still to start.
    virtual void ScriptFadeIn(ScriptEventSelector, int32_t, float) noexcept {}
    virtual void ScriptFadeOut(ScriptEventSelector, int32_t, float, bool) noexcept {}
    // Adds mark bits to the events and their voices.
    virtual void ScriptSetEventMark(ScriptEventSelector, int32_t, uint32_t) noexcept {}
    virtual void ScriptSetKillPriority(ScriptEventSelector, int32_t, int16_t) noexcept {}
    // Event parameter index (clamped to 0..3) := value.
    virtual bool ScriptSetEventPar(ScriptEventSelector, int32_t, int32_t, int32_t) noexcept { return false; }
    // The events are ignored by that script slot.
    virtual bool ScriptIgnoreEvent(ScriptEventSelector, int32_t, int32_t) noexcept { return false; }
    virtual bool ScriptDontUseMachineMode(ScriptEventSelector, int32_t) noexcept { return false; }
    virtual bool ScriptWillNeverTerminate(ScriptEventSelector, int32_t) noexcept { return false; }
    // Exact ids only: the event's note (the note as played kept) or velocity.
    virtual bool ScriptChangeNote(uint32_t, int32_t, int32_t) noexcept { return false; }
    virtual bool ScriptChangeVelocity(uint32_t, int32_t, int32_t) noexcept { return false; }
    // The release-trigger timer of key 0..127 restarts at the event's time.
    virtual void ScriptResetReleaseTriggerCounter(int32_t, int32_t, int32_t) noexcept {}
    // A controller (status 0xB0, number 0..127), pitch bend (0xE0, value
    // -8192..8192; 8192 goes out as 8191), RPN or NRPN (0x100, 0x101, number
    // and value 0..16383) on engine channel 0..63 for the program, after
    // script slot: (channel, program, slot, status, number, value, time).
    // False for a number or channel outside its range.
    virtual bool ScriptSetController(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) noexcept
    {
        return false;
    }
    // A MIDI message of a multi script after its slot: (slot, channel,
    // status, data1, data2, time).
    virtual bool ScriptSetMidi(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) noexcept { return false; }
    // Holds the MIDI event back until the patch loads queued for the slots
    // it reaches have run; false when no MIDI event has that id.
    virtual bool RouteMidiEvent(uint32_t) noexcept { return false; }
    // The MIDI channel setting of instrument slot 0..63: 0 every channel, n
    // engine channel n - 1.
    virtual int32_t GetScriptSlotChannel(int32_t) const noexcept { return 0; }

    // ---- Background jobs and outputs
    //
    // Whether the file a script names (a path text, bracketed names
    // unwrapped) exists. Posts a job to the engine's background worker
    // (kinds as the worker's: patch load, engine reset, slot unload,
    // impulse-response load, or an engine-parameter tag) with its own copy
    // of the path; false when the queue is full or the job is refused.
    // Both may allocate and touch the file system, briefly, on the thread
    // that runs the script.
    virtual bool ScriptFileExists(const char*) noexcept { return false; }
    virtual bool ScriptPostJob(int32_t, int32_t, const char*, int32_t, int32_t, int32_t, float) noexcept
    {
        return false;
    }
    // ---- Engine parameters by tag (the thread that runs the script)
    //
    // The seam of _set_engine_par, _get_engine_par and their multi forms.
    // address: a global program index, slot x 128 for an instrument slot,
    // or 0x2000 + output index. Values are normalised (0..1); module, group
    // and sub-index are passed on as the script gave them. The setter and
    // getter answer false for a tag the engine cannot reach at that address;
    // the defaults reach none.
    virtual bool ScriptSetEngineParameter(int32_t, int32_t, float, int32_t, int32_t, int32_t) noexcept
    {
        return false;
    }
    virtual bool ScriptGetEngineParameter(int32_t, int32_t, int32_t, int32_t, int32_t, float&) noexcept
    {
        return false;
    }
    // Marks tag changed for the address's slot (or the multi) for the user
    // interface.
    virtual void ScriptMarkParamChanged(int32_t, int32_t) noexcept {}
    // Instrument slot 0..63's MIDI channel setting (0 every channel, n
    // engine channel n - 1).
    virtual void ScriptSetSlotMidiChannel(int32_t, int32_t) noexcept {}
    // The process-wide master volume (normalised) and master tune (a
    // frequency factor).
    virtual void ScriptSetMasterVolume(float) noexcept {}
    virtual float ScriptGetMasterVolume() const noexcept { return 0.0f; }
    virtual void ScriptSetMasterTune(float) noexcept {}
    virtual float ScriptGetMasterTune() const noexcept { return 1.0f; }

    // Output record 0..63: its channel count (0 for none) and its id (-1).
    virtual int32_t GetOutputChannelCount(int32_t) const noexcept { return 0; }
    virtual int32_t GetOutputId(int32_t) const noexcept { return -1; }
};

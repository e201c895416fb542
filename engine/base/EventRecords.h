#pragma once

// The engine's event records: everything that happens between a MIDI
// message and a sounding voice is carried by one of these small fixed-size
// records, taken from preallocated pools (RecordList.h) and kept in the
// engine's seven lists, one per kind.
//
// Design note. The records sit here, below every engine module, because the
// voices (which point at their note event), the script language (whose
// callbacks read and change records) and the engine object all work on
// them. Defaults are those of a fresh record: the producers write every
// payload field they rely on after taking a record.
//
// Times are frame offsets from the start of the current block; a record
// that is not yet due has its time reduced by every block or sub-block that
// passes. Event ids run 1..0x7FFFFFFF and wrap to 1; 0 is never an id.
//
// Threads: records are touched on the audio thread under the engine lock
// (the user interface appends ui_control records under the same lock).

#include "engine/base/RecordList.h"

#include <cstdint>

// Special statuses of MIDI and controller records beside the MIDI kinds.
constexpr int16_t STATUS_RPN = 0x100;
constexpr int16_t STATUS_NRPN = 0x101;

// The common head of MIDI, note, controller and ui_control records.
struct EventHeader
{
    int32_t time = 0;          // frames from the start of the current block
    uint8_t isNew = 0;         // appended and not yet visited by a processing pass
    uint8_t sendToMidiOut = 0; // echo the message to the host's MIDI output once handled
    int16_t channel = -1;      // engine channel 0..63
    uint32_t id = 0;           // event id
    int16_t programIndex = -1; // global program index, -1 none (multi level)
    int16_t scriptSlot = -1;   // see the record kinds
    int16_t ignoredBy = -1;    // script slot that ignored the event, -1 none
    uint8_t processed = 0;     // handled
    int16_t holdCount = 0;     // while above 0 a handled record stays listed
};

// A queued MIDI message (one per message, or per block for controllers).
struct MidiEventRecord : EventHeader, RecordTail<MidiEventRecord>
{
    int16_t status = -1;        // MIDI kind 0x80..0xF0, or STATUS_RPN / STATUS_NRPN
    int16_t data1 = -1;         // first data byte; RPN/NRPN: 14-bit parameter number
    int16_t data2 = -1;         // second data byte; RPN/NRPN: 14-bit value
    int16_t targetProgram = -1; // -1 every listening slot, else only this global program index
    uint64_t slotMask = 0;      // slots whose pending patch loads the record waits for
    uint8_t heldBack = 0;       // waiting for those slots
};

// A controller, pressure, pitch-bend, RPN or NRPN message for one program.
struct ControllerRecord : EventHeader, RecordTail<ControllerRecord>
{
    int16_t status = -1; // 0xB0, 0xA0, 0xD0, 0xE0, STATUS_RPN or STATUS_NRPN
    int16_t data1 = -1;
    int16_t data2 = -1;
};

// A ui_control callback request of a script.
struct UiControlRecord : EventHeader, RecordTail<UiControlRecord>
{
    int32_t value = 0;
    const void* scriptCallback = nullptr; // the script's ui_control callback to run (the script language's node)
};

struct ReleaseRecord;

// Bits of EventRecord::flags.
constexpr uint8_t EVENT_ENDING = 1u << 0;          // free as soon as no voice and no hold is left
constexpr uint8_t EVENT_HELD = 1u << 1;            // the note is held (note-on handled, no release yet)
constexpr uint8_t EVENT_RELEASE_HANDLED = 1u << 2; // the release callbacks have run
constexpr uint8_t EVENT_STOP_AFTER_FADE = 1u << 3; // a pending fade-out ends the voices
constexpr uint8_t EVENT_NO_MACHINE_MODE = 1u << 4; // copied into every voice it starts
constexpr uint8_t EVENT_NEVER_TERMINATE = 1u << 5; // a script said the note gets no release of its own

constexpr int32_t DISALLOWED_GROUP_WORDS = 128; // 4096 groups

// A note event: one note for one program, alive while the note is held or
// has voices or holds.
struct EventRecord : EventHeader, RecordTail<EventRecord>
{
    uint8_t flags = 0;
    int16_t note = -1;                 // key 0..127; negative: no key (every zone of the program)
    int16_t velocity = -1;             // 1..127; negative: each zone at its top velocity
    int16_t earlyReleaseVelocity = -1; // a release handled before the note-on: its velocity
    int16_t noteAtStart = -1;          // the key as played when a script changed note; -1 use note
    uint32_t parentId = 0;             // event whose callback made this one
    uint32_t releaseWithId = 0;        // event whose release also releases this one
    uint32_t disallowedGroups[DISALLOWED_GROUP_WORDS] = {}; // bit g: group g must not sound
    uint32_t markMask = 0;
    float pendingFade = 0.0f; // ms; < 0 fade in, > 0 fade out, set before voices existed
    int32_t startOffset = 0;  // frames added to the zone's sample start
    float volumeFactor = 1.0f;
    float tuneFactor = 1.0f;
    float pan = 0.0f;
    int32_t eventPar[4] = {};
    int16_t polySlot = -1;
    int16_t voiceCount = 0; // voices started for the note and not yet ended or detached
    int16_t killPriority = 1;
    ReleaseRecord* releaseRecord = nullptr; // non-null: released
    // The note-off play_note queued for a duration, until it is handled.
    ReleaseRecord* queuedRelease = nullptr;

    bool IsGroupDisallowed(int32_t group) const noexcept
    {
        return group >= 0 && group < DISALLOWED_GROUP_WORDS * 32 &&
               (disallowedGroups[group >> 5] & (1u << (group & 31))) != 0;
    }
    void ClearDisallowedGroups() noexcept
    {
        for (uint32_t& word : disallowedGroups)
            word = 0;
    }
};

// A note-off for one note event.
struct ReleaseRecord : RecordTail<ReleaseRecord>
{
    int32_t time = 0;
    uint8_t isNew = 0;
    uint8_t sendToMidiOut = 0;
    int16_t channel = -1;
    int16_t key = -1;
    int16_t velocity = 0; // release velocity
    EventRecord* noteEvent = nullptr;
    uint8_t noCallback = 0; // the release callbacks are not run
};

// A waiting script callback to be resumed.
struct ResumeRecord : RecordTail<ResumeRecord>
{
    int32_t time = 0;
    // Where the waiting run goes on; the script language's own values.
    EventHeader* event = nullptr;     // the event the run works on
    const void* resumeAt = nullptr;   // the statement to continue with
    const void* function = nullptr;   // the run's function context
    int32_t callbackType = 0;
    int32_t programIndex = -1;   // < 0: a multi script
    int32_t scriptSlot = 0;
    // The script that parked the run and its compile generation: a record
    // of an older syntax tree is dropped unrun.
    const void* script = nullptr;
    uint32_t generation = 0;
    uint8_t isNew = 0;
};

// Kinds of schedule entries, in the order they are handled at equal times
// (the later kind first).
enum class ScheduleKind : int16_t
{
    NOTE = 1,
    RELEASE = 2,
    CONTROLLER = 3,
    UI_CONTROL = 4,
    RESUME = 5,
};

// One entry of a sub-block's time-ordered schedule.
struct ScheduleEntry : RecordTail<ScheduleEntry>
{
    void* record = nullptr;
    int32_t time = 0; // the record's time when scheduled
    ScheduleKind kind = ScheduleKind::NOTE;
};

#pragma once

// The settings records a group holds by value: its playback mode, its four
// start criteria, the play-position and loop offsets, the send levels of its
// older effect routing, and the static-modulation entries built from its
// external modulators. The defaults are those of a new group. Field names
// are the keys the patch format stores them under.
//
// Plain values, copyable (ExtModEntry owns its curve and copies it).

#include "engine/params/NoteValue.h"

#include <cstdint>
#include <memory>

// Playback mode ids; a group stores the id, the renderer and the voice
// sources read it.
enum class PlaybackModeId : int32_t
{
    SAMPLER = 0,
    TONE_MACHINE = 1,  // "tone_machine"
    TIME_MACHINE = 2,  // "time_machine"
    STREAMING = 3,     // "streaming"
    SLICE_MACHINE = 4, // "slice_machine"
    TIME_MACHINE2 = 5, // "time_machine2"
};

// The patch word of a playback mode id (null for the sampler and unknown ids).
const char* GetPlaybackModeWord(int32_t mode) noexcept;
// The id of a word; -1 for unknown words.
int32_t GetPlaybackModeByWord(const char* word) noexcept;

struct PlaybackMode
{
    static constexpr uint16_t VERSION = 0x90;

    int32_t mode = 0;            // PlaybackModeId
    float smooth = 1.0f;         // tone and time machine
    float speed = 1.0f;          // modes 1 to 5
    NoteValue speedNote;         // "noteValue_speed"
    bool hiQuality = true;       // time machine
    bool dcFilter = false;       // tone machine
    float formantShift = 1.0f;   // tone machine
    float grainLength = 6.0f;    // time machine, ms
    bool legato = false;         // modes 1 to 5
    float sliceAttack = 3.0f;    // slice machine, ms
    float sliceRelease = 12.5f;  // slice machine, ms
    bool sliceAutoPlay = true;   // slice machine
    bool transientCopy = false;  // time machine 2
    int32_t transientSize = 2048; // time machine 2, frames
    int32_t analysisGrainSize = 0; // time machine 2 analysis
    uint8_t variant = 0;         // machine variant flag (not stored in patches)
    uint16_t version = VERSION;

    void SetDefaults() noexcept { *this = PlaybackMode{}; }
    bool operator==(const PlaybackMode&) const = default;
};

enum class StartMode : int32_t
{
    OFF = 0,
    ON_KEY = 1,            // "on_key"
    ON_CONTROLLER = 2,     // "on_controller"
    CYCLE_ROUND_ROBIN = 3, // "cycle_round_robin"
    CYCLE_RANDOM = 4,      // "cycle_random"
    SLICE_TRIGGER = 5,     // "slice_trigger"
};

// The patch words of the start modes and of nextCriteria ("and", "and_not",
// "or"); null for codes without a word.
const char* GetStartModeWord(int32_t mode) noexcept;
int32_t GetStartModeByWord(const char* word) noexcept;
const char* GetNextCriteriaWord(int32_t code) noexcept;
int32_t GetNextCriteriaByWord(const char* word) noexcept;

struct StartCriteria
{
    static constexpr uint16_t VERSION = 0x70;

    int32_t mode = 0; // StartMode; 0 is off
    int32_t key_min = 24;
    int32_t key_max = 24;
    int32_t controller = 1;
    int32_t cc_min = 0;
    int32_t cc_max = 64;
    int32_t sliceZoneIdx = -1;
    int32_t sliceZoneSliceIdx = -1;
    bool sequencerOnly = false;
    int32_t cycleClass = 0;
    int32_t nextCriteria = 0; // 0 "and", 1 "and_not", 2 "or"
    uint16_t version = VERSION;

    void SetDefaults() noexcept { *this = StartCriteria{}; }
    bool operator==(const StartCriteria&) const = default;
};

struct PlayPosOffset
{
    static constexpr uint16_t VERSION = 0x50;

    bool snapToZero = false;
    float offset = 0.0f; // fraction of the sample length
    NoteValue offsetNote;
    uint16_t version = VERSION;

    void SetDefaults() noexcept { *this = PlayPosOffset{}; }
    bool operator==(const PlayPosOffset&) const = default;
};

struct LoopOffset
{
    static constexpr uint16_t VERSION = 0x50;

    bool snapToZero = false;
    float offsetLoopStart = 0.0f;  // fraction of the sample length
    float offsetLoopLength = 0.0f; // fraction of the sample length
    NoteValue loopStartNote;
    NoteValue loopLengthNote;
    uint16_t version = VERSION;

    void SetDefaults() noexcept { *this = LoopOffset{}; }
    bool operator==(const LoopOffset&) const = default;
};

// The five send levels of a group in the older effect routing.
struct GroupSendLevels
{
    float delay = 1.0f;
    float chorus = 1.0f;
    float flanger = 1.0f;
    float phaser = 1.0f;
    float reverb = 1.0f;

    void SetDefaults() noexcept { *this = GroupSendLevels{}; }
    bool operator==(const GroupSendLevels&) const = default;
};

// One static-modulation entry of a group (32, one per external-modulator
// slot): an external modulator whose effect is applied once per note, or
// that the group handles without a module. The module rebuild fills it from
// the modulator record; voice start and the controller handling keep value
// current; the voice set-up applies it.
struct ExtModEntry
{
    static constexpr int32_t CURVE_POINTS = 128;

    uint8_t source = 0;        // source kind; 0 empty
    uint8_t ccNumber = 0;      // controller of a "midiCC" source
    int16_t target = 0;        // target id; 0 does nothing
    int16_t targetObjIdx = -1; // insert slot or internal modulator owning the target
    float intensity = 1.0f;
    float value = 1.0f;        // the source's current value
    int32_t bipolar = 0;
    int32_t counter = 0;
    std::unique_ptr<float[]> curve; // 128 points, or none

    ExtModEntry() = default;
    ExtModEntry(const ExtModEntry& other);
    ExtModEntry& operator=(const ExtModEntry& other);
    ExtModEntry(ExtModEntry&&) noexcept = default;
    ExtModEntry& operator=(ExtModEntry&&) noexcept = default;

    // The empty form: source, controller and target 0, intensity and value
    // 1.0, counter 0, not bipolar. The curve stays.
    void Clear() noexcept;
    // Copies 128 points into the curve (allocated on first use); null
    // releases the curve.
    void SetCurve(const float* points);

    bool operator==(const ExtModEntry& other) const noexcept;
};

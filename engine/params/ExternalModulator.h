#pragma once

// The settings record of one external modulator of a group: a MIDI or note
// source (pitch bend, aftertouch, a controller, key position, velocity,
// release velocity, the release-trigger counter) routed to up to 16 targets,
// optionally shaped by a table of 128 points.
//
// Design note. A group holds 32 of these records. A record is in use
// (HasAssignments) when its kind and source are set and it has a target.
// Records whose source is sampled once per note, or whose single target
// cannot follow a continuous signal, become static-modulation entries of the
// group; the others become live modules (IsStatic).
//
// The table ("ModTable") maps the source's input steps 0..127 to output
// values. The point mask records which points the user set; only those are
// stored. A table that is present but not prepared receives a straight ramp
// before use (PrepareTable). ModTableReader rebuilds a table from the support
// points a patch stores.
//
// A default-built record holds the reset values with kind 0 (empty), the name
// "External Mod.", an empty point mask and a zero table. Copyable by value;
// the name is an owned String, so copying and SetDefaults allocate: control
// thread only. The const queries allocate nothing.

#include "engine/content/String.h"
#include "engine/params/ModTarget.h"
#include "engine/params/ModuleIdentity.h"

#include <cstdint>

// Source kinds; the patch names are those of GetModSourceName.
enum class ModSource : uint8_t
{
    NONE = 0,
    PITCH_BEND = 1, // bipolar
    POLY_AFTERTOUCH = 2,
    MONO_AFTERTOUCH = 3,
    MIDI_CC = 4,
    KEY_POS = 6,          // bipolar, sampled once per note
    VELOCITY = 7,         // sampled once per note
    RELEASE_VELOCITY = 8, // sampled at key release
    RLS_TRIG_COUNTER = 9, // sampled once per note
};

// The patch name of a source code, null for codes without one (0, 5, 10..).
const char* GetModSourceName(int32_t code) noexcept;
// The code of a patch name; NONE for null, empty or unknown names.
ModSource GetModSourceByName(const char* name) noexcept;
// Pitch bend and key position have negative values and curves.
bool IsBipolarSource(ModSource source) noexcept;
// Key position, velocity, release velocity and the release-trigger counter.
bool IsStaticSource(ModSource source) noexcept;

struct ExternalModulator
{
    static constexpr int32_t TABLE_POINTS = 128;
    static constexpr int32_t MASK_WORDS = TABLE_POINTS / 32;

    ModTargetList targets; // the static path uses the first entry only
    int32_t kind = 0;      // 0 empty, EXTERNAL_MODULATOR_KIND in use
    bool bypass = false;
    bool legacyStatModBehaviour = false; // older scaling of a static cutoff modulation
    int32_t classID = -1;                // kept and written back unchanged
    float table[TABLE_POINTS] = {};      // "t0".."t127"
    uint32_t pointMask[MASK_WORDS] = {}; // point k is bit k % 32 of word k / 32
    bool tablePresent = false;           // the curve is used
    bool tablePrepared = false;          // the points hold valid values
    ModSource source = ModSource::NONE;
    uint8_t ccNumber = 0;     // controller number of a MIDI_CC source
    float delay = 0.0f;       // kept and written with the record
    int16_t initialValue = 0; // percent a MIDI_CC source takes until its first message; negative: none
    bool tableOpen = false;   // user-interface state
    String name = "External Mod.";
    uint16_t version = 0x90;

    // The reset before a patch element is read: every field above its
    // default, except the table and the point mask, which stay.
    void SetDefaults();

    void ClearPointMask() noexcept;
    // False for indexes outside 0..127.
    bool IsPointMarked(int32_t index) const noexcept;
    // Marks or unmarks a point; false (nothing changes) outside 0..127.
    bool MarkPoint(int32_t index, bool marked) noexcept;
    // The table point at index, 0 outside 0..127.
    float TablePoint(int32_t index) const noexcept;

    // Clears the mask, marks points 0 and 127 and fills a straight ramp
    // (bipolar: -1 + i/64, else i/128, summed in single precision), then
    // marks the table prepared.
    void InitRampTable(bool bipolar) noexcept;
    // A present but unprepared table receives the ramp of its source.
    void PrepareTable() noexcept;

    // The one-time fix-up of a record read from an older text patch (version
    // below 0x60): a velocity, release-velocity or release-trigger-counter
    // modulator in use whose first target entry has a negative intensity and
    // is none of pan, loop start, loop length and play position gets a table
    // when it has none (the rising ramp, support points 0 and 127), is marked
    // present and prepared, and has every table value t replaced by 1 - t, so
    // the table falls where it rose. The intensity and the support points
    // stay. Any other record is left as it is.
    void ConvertLegacyModulatorTable() noexcept;

    // Kind and source are set and one of the entries in use has a target.
    bool HasAssignments() const noexcept;
    // Whether the record becomes a static-modulation entry. A record not in
    // use is not static. Static sources always are; any other source only
    // with exactly one target that cannot follow a continuous signal: an id of
    // 69 or above, or intensity (16, 17) of an internal modulator whose live
    // module does not take a continuous intensity. The caller passes that
    // fact for the modulator at targets.entries[0].targetObjIdx; it is read
    // only for targets 16 and 17.
    bool IsStatic(bool targetModulatorTakesContinuousIntensity) const noexcept;
    // The identity of the live module this record asks for: NO_MODULE when
    // the record is not in use.
    ModuleIdentity GetModuleIdentity() const noexcept;
};

// Rebuilds a table from the support points a patch stores, in their order:
// each point is marked, and the points between it and the previous support
// point (when that lies below it, with a gap) are filled by a straight line.
class ModTableReader
{
public:
    // Marks the table present and prepared and clears the mask.
    explicit ModTableReader(ExternalModulator& record) noexcept;

    // One support point; the index is limited to 0..127.
    void AddPoint(int32_t index, float value) noexcept;
    // Raises every point below 0 to 0 unless the record's source (as it is
    // now) is bipolar.
    void Finish() noexcept;

private:
    ExternalModulator& record;
    int32_t previous = -1;
};

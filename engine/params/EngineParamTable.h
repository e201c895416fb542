#pragma once

// Engine parameter tags and their descriptor table.
//
// Design note. Every engine parameter that can be automated, scripted,
// modulated or shown is named by one integer tag (0 to 328). Tags 2 to 192
// are user-facing values and have a descriptor: display label, value kind
// (the curve between the normalised range 0..1 and the native value), range,
// display factor, default, unit text and the modulation target id that drives
// the parameter. Tags from 193 up are structural settings without a
// descriptor. Entries 0, 1 and every tag without a parameter have a null
// label.
//
// The table is process-wide and shared by all engines. Two of its values
// change at run time and are held apart from the constant data so that every
// thread may read them without a lock:
//   - the display factor of tag 48 ("S.Rate") follows the sample rate of the
//     engine that changed its rate last (SetEngineParamSampleRate);
//   - defaults replaced through SetEngineParamDefault (tag 138 at start-up).
// A display formatted while the rate changes shows the old or the new rate.
// Some entries are kept exactly as designed although they look odd: a
// minimum equal to the maximum (tags 4, 49, 155), a maximum below the minimum
// (tag 63), defaults outside the range (tags 104, 138, 144 to 147).

#include "engine/params/ModuleIdentity.h"

#include <cstdint>

constexpr int32_t ENGINE_PARAM_TABLE_SIZE = 193; // tags 0 to 192

// The highest tag of the whole tag space (descriptor-less tags included).
constexpr int32_t ENGINE_PARAM_MAX_TAG = 328;

// Value kinds; ConvertParameterValue gives the curve of each.
enum class ParamKind : int32_t
{
    GAIN_DB = 0,        // linear gain, shown in dB
    GAIN_CUBIC = 1,     // linear gain on a cubic curve, shown in dB
    DB_EXP = 2,         // decibels, exponential (6 dB per octave of gain)
    DB_DECADE = 3,      // decibels at 40 per decade
    SEMITONES = 4,      // frequency ratio, shown in semitones
    SEMITONES_TUNE = 5, // the same, for tune
    PAN = 6,            // -1..1, shown as L/[c]/R
    NONE_7 = 7,         // no curve
    NONE_8 = 8,         // no curve
    LINEAR = 9,         // straight line, shown times the display factor
    NONE_10 = 10,       // no curve
    BIPOLAR_CUBIC = 11, // bipolar cubic
    LOGARITHMIC = 12,   // logarithmic with the display factor as offset
    SPEED = 13,         // playback speed 0..8
};

struct EngineParamDescriptor
{
    const char* label = nullptr; // null: the tag has no parameter
    ParamKind kind = ParamKind::GAIN_DB;
    float minimum = 0.0f;
    float maximum = 0.0f;       // may be below the minimum
    float displayFactor = 0.0f; // kind 12: the offset of the logarithmic curve
    float defaultValue = 0.0f;
    const char* unit = ""; // never null; "" where the parameter has none
    int32_t modTarget = 0; // modulation target id driving it, 0 for none
    int32_t textId = 0;    // help-text number; kept as data, read by nothing
};

// The descriptor of a tag, with the current sample-rate factor and default
// filled in. Tags outside 0..192 give the empty descriptor (null label,
// kind 0, range 0..0). Any thread; no allocation.
EngineParamDescriptor GetEngineParamDescriptor(int32_t tag) noexcept;

// The label of the tag: "unknown" for tags below 1 or above 192, null for a
// tag inside that range without a parameter.
const char* GetEngineParamName(int32_t tag) noexcept;

// Replaces the default of a tag in 1..192 whose descriptor has a modulation
// target; does nothing for any other tag.
void SetEngineParamDefault(int32_t tag, float value) noexcept;

// The display factor of tag 48, the sample rate in Hz. Engine::SetSampleRate
// calls it with the rate it uses (audio thread at a block start, or control
// thread); the last call wins across engines.
void SetEngineParamSampleRate(float rateHz) noexcept;

// True when the tag is a parameter of a module of that identity (the same
// module checks the parameter setter and getter apply). Loaders use it to drop
// automation and modulation that point at the wrong kind of module.
bool IsEngineParamForModule(int32_t tag, ModuleIdentity moduleId) noexcept;

// Engine parameters by tag: the setter and the getter over the group,
// program, instrument-slot and output records (see Engine.h).
//
// The setter converts a value of tags 2..192 into its native unit, stores it
// into the field the tag names and rebuilds what depends on the field: the
// group's modules, the program's or output's effects, the samples after a
// playback-mode change, the system script after a start-criterion or
// release-trigger change. The getter reads the same fields back in the form
// asked for. Both run on the caller's thread without a lock of their own;
// the rebuilds take the engine lock themselves.

#include "engine/core/Engine.h"

#include "engine/dsp/VersatileFilter.h"
#include "engine/effects/EffectInit.h"
#include "engine/model/Container.h"
#include "engine/model/Output.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/params/EngineParamTable.h"
#include "engine/params/ParamConversion.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <mutex>

namespace
{
// Program indices from here up address outputs, so 0x2003 is output 3. The setter and the getter
// both test for this before they check an index as a program.
constexpr int32_t OUTPUT_ADDRESS = 0x2000;
constexpr int32_t TEXT_SIZE = 320;
// Limits given to the note-value conversions when a stored field is turned into its effective
// time, rate or speed. Setter and getter share them, so a value read back is limited in the same
// way as one kept across a change of note value.
constexpr float TIME_LOWEST = 0.0f;
constexpr float TIME_HIGHEST = 25000.0f;
constexpr float RATE_LOWEST = 0.02f;
constexpr float RATE_HIGHEST = 210.0f;
constexpr float SPEED_LOWEST = 0.125f;
constexpr float SPEED_HIGHEST = 8.0f;

// The text of a read lives in a buffer of the reading thread: a text read
// on one thread never overwrites the text another thread still shows.
thread_local char paramText[TEXT_SIZE];

// Both ends belong to the range. The tag families below are built from it and do not overlap, so
// the order in which callers test them does not affect the outcome.
bool In(int32_t tag, int32_t first, int32_t last) noexcept
{
    return tag >= first && tag <= last;
}

// The family has two ranges because tags up to 192 carry values that are converted between forms,
// while higher tags are taken as given. The external modulators, effects and sends are split at
// the same point.
bool IsIntModTag(int32_t tag) noexcept
{
    return In(tag, 150, 184) || In(tag, 294, 315);
}

bool IsExtModTag(int32_t tag) noexcept
{
    return tag == 187 || In(tag, 318, 326);
}

bool IsEffectTag(int32_t tag) noexcept
{
    return In(tag, 11, 87) || In(tag, 248, 274);
}

bool IsSendTag(int32_t tag) noexcept
{
    return In(tag, 90, 136) || In(tag, 277, 291);
}

// These tags address the slot that holds the program rather than the program, so the setter and
// the getter handle them before they look at a group.
bool IsSlotTag(int32_t tag) noexcept
{
    return In(tag, 142, 147) || tag == 213;
}

// Guards the playback fields that belong to certain modes, such as tag 6 for mode 4 alone or tag 4
// for modes 1, 2, 4 and 5. StoreGroupTag and ReadGroupTag use the same lists, so a field that
// refuses a write gives nothing on a read.
bool IsMode(const Group& group, std::initializer_list<int32_t> modes) noexcept
{
    for (int32_t m : modes)
        if (group.playback.mode == m)
            return true;
    return false;
}

bool IsFilterModel(const EffectSlotParams& e, int32_t first, int32_t last) noexcept
{
    return In(e.filter.subtype, first, last);
}

// The envelope subtype says something only about an envelope, which is why IsEnvelope tests the
// kind before it calls this.
int32_t SubtypeCondition(const InternalModulator& m) noexcept
{
    return m.envelope.subtype;
}

bool IsEnvelope(const InternalModulator& m, int32_t subtype) noexcept
{
    return m.kind == ModulatorKind::ENVELOPE && SubtypeCondition(m) == subtype;
}

// The entry a target-entry tag names: generic 0..15 (16..31 the same entry
// with semitone snapping), any other generic entry 0.
int32_t EntryOf(int32_t generic) noexcept
{
    // Generic 18 names entry 2 and generic 40 names entry 0. The result stays within 0..15, so
    // callers index the entries with it directly.
    if (In(generic, 0, 15))
        return generic;
    if (In(generic, 16, 31))
        return generic - 16;
    return 0;
}

// Intensity snapping to semitone steps for formant targets, and for pitch
// targets when the caller asked for it (generic 16..31).
float SnapIntensity(float value, int32_t targetId, int32_t generic) noexcept
{
    const bool snap =
        targetId == ModTargetId::FORMANT_SHIFT || (targetId == ModTargetId::PITCH && In(generic, 16, 31));
    if (!snap)
        return value;
    // One unit of intensity is twelve semitone steps. Half a step is added away from zero before
    // the fraction is cut off: 0.26 becomes 3.12, then 3.62, then 3 steps, which is 0.25. The sign
    // test makes -0.26 land on -0.25 in the same way.
    const float steps = value * 12.0f + (value >= 0.0f ? 0.5f : -0.5f);
    return std::trunc(steps) / 12.0f;
}

// A count of speakers or sources kept to the records there are.
int32_t LimitedCount(int32_t count) noexcept
{
    return std::clamp(count, 0, SpeakerSetup::CAPACITY);
}

// The ids of the effect types there are (0: an empty slot).
bool IsEffectTypeId(int32_t id) noexcept
{
    // The gaps in the numbering are refused, so 1, 12 and 13 cannot become a type.
    return id == 0 || In(id, 2, 11) || In(id, 14, 20);
}

// ---- Effect blocks (group inserts, program inserts and sends, outputs)

// Stores a tag of 11..87 or 248..274 into an effect record; false when the
// tag's condition fails or the tag has no field.
bool StoreEffectTag(EffectSlotParams& e, int32_t tag, float v, ParamValue raw, int32_t generic) noexcept
{
    // Tags up to 192 store v, the converted native value; tags from 248 up read the member of raw
    // that fits their field. For those higher tags v is only the unconverted float and must not be
    // used in its place.
    FilterParams& f = e.filter;
    SurroundPannerParams& p = e.surroundPanner;
    switch (tag)
    {
    case 12: e.outLevel = v; return true;
    case 15:
    case 16:
        // Cutoff and resonance exist for filter subtypes 2..19. Returning false tells the caller
        // that nothing changed.
        if (!IsFilterModel(e, 2, 19))
            return false;
        (tag == 15 ? f.cutoff : f.resonance) = v;
        return true;
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
    {
        if (!IsFilterModel(e, 19, 19))
            return false;
        // The table follows the tag order: tag 18 is entry 0 (shiftB) and tag 28 is entry 10
        // (gain). ReadEffectTag lists the same fields in the same order, and the two have to
        // change together.
        float* fields[] = {&f.shiftB, &f.shiftC, &f.resB, &f.resC, &f.typeA, &f.typeB,
                           &f.typeC,  &f.bypA,   &f.bypB, &f.bypC, &f.gain};
        *fields[tag - 18] = v;
        return true;
    }
    case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:
    {
        if (!IsFilterModel(e, 22, 24))
            return false;
        // Three bands of frequency, bandwidth and gain in tag order, so tag 35 is entry 4,
        // bandWidth_2. The getter has the matching table.
        float* fields[] = {&f.freq_1, &f.bandWidth_1, &f.gain_1, &f.freq_2, &f.bandWidth_2,
                           &f.gain_2, &f.freq_3,      &f.bandWidth_3, &f.gain_3};
        *fields[tag - 31] = v;
        return true;
    }
    case 43: e.distortion.drive = v; return true;
    case 44: e.distortion.damping = v; return true;
    case 47: e.lofi.bits = v > 15.0f ? 0.0f : v; return true;
    // A NaN fails this comparison and is stored as 0, as is a value above 15999.
    case 48: e.lofi.downSample = v <= 15999.0f ? v : 0.0f; return true;
    case 49: e.lofi.noiseLevel = v; return true;
    case 50: e.lofi.noiseColor = v; return true;
    case 53: e.stereo.spread = v; return true;
    case 54: e.stereo.pan = v; return true;
    case 57: e.shaper.shape = v; return true;
    case 60: e.compressor.attack = v; return true;
    case 61: e.compressor.release = v; return true;
    case 62: e.compressor.threshold = v; return true;
    case 63: e.compressor.ratio = v; return true;
    case 66: e.limiter.inGain = v; return true;
    case 67: e.limiter.rlsTime = v; return true;
    case 70: p.offsetDistance = v; return true;
    case 71: p.offsetAzimuth = v; return true;
    case 72: p.offsetX = v; return true;
    case 73: p.offsetY = v; return true;
    case 74: p.lfeVolume = v; return true;
    case 75: p.size = v; return true;
    case 76: p.divergence = v; return true;
    case 79: case 80: case 81: case 82: case 83: case 84: case 85: case 86:
        // Tag 79 is level 0 and tag 86 is level 7.
        e.sendLevels.level[tag - 79] = v;
        return true;
    case 248:
        // The id is checked before the cast, so the record cannot take on a type that does not
        // exist. Id 0 passes and empties the slot.
        if (!IsEffectTypeId(raw.i))
            return false;
        e.type = static_cast<EffectType>(raw.i);
        return true;
    case 249:
        // Only a filter accepts a subtype. To turn another effect into a certain filter, the type
        // (tag 248) has to be stored first and the subtype after it.
        if (e.type != EffectType::FILTER)
            return false;
        f.subtype = raw.i;
        return true;
    case 250: e.bypass = raw.flag != 0; return true;
    case 251: e.distortion.type = raw.i; return true;
    case 252: e.compressor.stereoLink = raw.flag != 0; return true;
    case 253: e.compressor.model = raw.i; return true;
    case 254: e.inverter.phase = raw.flag != 0; return true;
    case 255: e.inverter.panorama = raw.flag != 0; return true;
    case 256: e.stereo.pseudo = raw.flag != 0; return true;
    case 258: p.useAirAbsorption = raw.flag != 0; return true;
    case 259: p.useSpeakerDelays = raw.flag != 0; return true;
    case 260: p.useDopplerEffect = raw.flag != 0; return true;
    case 261: p.lfeXOverFreq = raw.f; return true;
    case 262: p.amountAir = raw.f; return true;
    case 263: p.amountDelay = raw.f; return true;
    case 264: p.amountDoppler = raw.f; return true;
    case 265: p.volumeAlgorithm = raw.i; return true;
    case 266:
        // An unknown layout is refused before anything is written, so the preset number and the
        // loaded speakers stay in step.
        if (GetSpeakerLayout(raw.i) == nullptr)
            return false;
        p.presetSpeakerSetup = raw.i;
        p.speakers.LoadLayout(raw.i);
        return true;
    case 267: case 268: case 269: case 271: case 272: case 273:
    {
        // Tags 267..269 address a speaker and 271..273 a source, with generic as the record
        // number. A number without a record is refused.
        Speaker* s = (tag < 270 ? p.speakers : p.sources).At(generic);
        if (s == nullptr)
            return false;
        // The remainder steps over tag 270, which is a count: 267 and 271 give 0 (x), 268 and 272
        // give 1 (y), 269 and 273 give 2 (role).
        const int32_t field = (tag - 267) % 4;
        if (field == 0)
            s->x = raw.f;
        else if (field == 1)
            s->y = raw.f;
        else
            s->role = static_cast<uint8_t>(raw.i);
        return true;
    }
    case 270: p.speakers.count = LimitedCount(raw.i); return true;
    case 274: p.sources.count = LimitedCount(raw.i); return true;
    default: return true; // counts as stored
    }
}

// ---- Reading

// What a read found before it is put into the requested form.
struct Reading
{
    // The kind decides what Finish does with the reading. A default Reading is NONE, so an empty
    // pair of braces is how the read functions report a failed condition.
    enum Kind
    {
        NONE,   // the address or condition failed: 0
        NATIVE, // a native value of tags 2..192: the normal conversion
        VALUE,  // a finished slot (integer, flag, raw float or text)
    };
    Kind kind = NONE;
    float native = 0.0f;
    ParamValue value;

    // Only this one leaves the conversion to Finish. The other makers wrap a finished value, which
    // is passed on unchanged whatever form the caller asked for.
    static Reading Native(float v) noexcept { return {NATIVE, v, {}}; }
    static Reading Value(ParamValue v) noexcept { return {VALUE, 0.0f, v}; }
    static Reading Int(int32_t v) noexcept { return Value(ParamValue::Int(v)); }
    static Reading Flag(bool v) noexcept { return Value(ParamValue::Flag(v)); }
    static Reading Raw(float v) noexcept { return Value(ParamValue::Float(v)); }
};

// The text helpers all write into the same buffer of the thread, so the next text read on that
// thread replaces this one.
const char* NormalText(int32_t tag, float native) noexcept
{
    ConvertParameterValue(tag, ParamForm::NATIVE, ParamForm::TEXT, native, paramText, sizeof paramText);
    return paramText;
}

const char* NumberText(float value) noexcept
{
    std::snprintf(paramText, sizeof paramText, "%3.1f", static_cast<double>(value));
    return paramText;
}

// The frequency display: "%5.1fk" of kHz from 1000 Hz up, "%5.1f" from 1 Hz
// up, "%5.2f" below.
const char* FrequencyText(float hz) noexcept
{
    // 1234 Hz shows as 1.2k, 440 as 440.0 and 0.5 as 0.50, with the number padded to five
    // characters. The format is chosen before rounding, so 999.97 shows as 1000.0 and not as 1.0k.
    if (hz >= 1000.0f)
        std::snprintf(paramText, sizeof paramText, "%5.1fk", static_cast<double>(hz) / 1000.0);
    else if (hz >= 1.0f)
        std::snprintf(paramText, sizeof paramText, "%5.1f", static_cast<double>(hz));
    else
        std::snprintf(paramText, sizeof paramText, "%5.2f", static_cast<double>(hz));
    return paramText;
}

float Normalised(int32_t tag, float native) noexcept
{
    return ConvertParameterValue(tag, ParamForm::NATIVE, ParamForm::NORMALISED, native, nullptr, 0);
}

// A tempo-synced field read back: form 1 the stored field, form 2 the
// effective value normalised, form 3 the text of the stored field.
Reading SyncedReading(int32_t tag, int32_t form, float stored, float effective) noexcept
{
    // The normalised form has to be finished here, because Finish sees only the stored field and
    // would normalise that instead of the effective value.
    if (form == 2)
        return Reading::Raw(Normalised(tag, effective));
    if (form == 3)
        return Reading::Value(ParamValue::Text(NormalText(tag, stored)));
    return Reading::Native(stored);
}

// The effect family tags of a record, with the type checks of the read.
// live: the slot's live module (may be null) for the texts that show it.
// The versatile filter's text of tags 18..28 from its live module: shifts
// in semitones, resonances and types as they stand, amounts in percent, the
// gain in dB.
const char* VersatileText(const VersatileFilter& f, int32_t tag) noexcept
{
    switch (tag)
    {
    case 18: return NumberText(f.shift2);
    case 19: return NumberText(f.shift3);
    // Tags 20 and 21 read entries 1 and 2 of the resonances, whereas the types and amounts below
    // begin at entry 0.
    case 20: case 21: return NumberText(f.baseResonance[tag - 19]);
    case 22: case 23: case 24: return NumberText(f.baseType[tag - 22]);
    case 25: case 26: case 27: return NumberText(f.baseAmount[tag - 25] * 100.0f);
    default:
        // The linear gain is shown in dB: 1.0 gives 0.0 and 2.0 gives 6.0. A gain of 0 or less has
        // no logarithm and shows as -100.0.
        return NumberText(f.filterGain > 0.0f ? 20.0f * std::log10(f.filterGain) : -100.0f);
    }
}

// Answers in two stages. The value tags come first and, apart from tag 12, test the effect type
// for themselves; the settings from 248 up follow behind a single test for an empty slot. A failed
// test gives an empty reading, which Finish turns into the default value.
Reading ReadEffectTag(const EffectSlotParams& e, int32_t tag, int32_t form, int32_t generic,
                      float liveCutoffHz, float sampleRate, const DspObject* live) noexcept
{
    const FilterParams& f = e.filter;
    const SurroundPannerParams& p = e.surroundPanner;
    const bool filter = e.type == EffectType::FILTER;
    switch (tag)
    {
    case 12: return Reading::Native(e.outLevel);
    case 15:
    case 16:
        if (!filter || !IsFilterModel(e, 2, 19))
            return {};
        // The text shows the live cutoff in Hz that the caller looked up, not the native value in
        // the record. Subtypes 13..15 are the exception: they show the record's cutoff as a
        // percentage, so 0.5 reads 50.0.
        if (tag == 15 && form == 3)
        {
            if (IsFilterModel(e, 13, 15))
                return Reading::Value(ParamValue::Text(NumberText(f.cutoff * 100.0f)));
            return Reading::Value(ParamValue::Text(FrequencyText(liveCutoffHz)));
        }
        return Reading::Native(tag == 15 ? f.cutoff : f.resonance);
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
    {
        if (!filter || !IsFilterModel(e, 19, 19))
            return {};
        // Only a text read looks at the live module. The cast gives null for a missing module or
        // one of another class, and the read then falls back to the record.
        if (const auto* vf = form == 3 ? dynamic_cast<const VersatileFilter*>(live) : nullptr)
            return Reading::Value(ParamValue::Text(VersatileText(*vf, tag)));
        const float fields[] = {f.shiftB, f.shiftC, f.resB, f.resC, f.typeA, f.typeB,
                                f.typeC,  f.bypA,   f.bypB, f.bypC, f.gain};
        return Reading::Native(fields[tag - 18]);
    }
    case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:
    {
        if (!filter || !IsFilterModel(e, 22, 24))
            return {};
        const float fields[] = {f.freq_1, f.bandWidth_1, f.gain_1, f.freq_2, f.bandWidth_2,
                                f.gain_2, f.freq_3,      f.bandWidth_3, f.gain_3};
        return Reading::Native(fields[tag - 31]);
    }
    case 43:
    case 44:
        if (e.type != EffectType::DISTORTION)
            return {};
        return Reading::Native(tag == 43 ? e.distortion.drive : e.distortion.damping);
    case 47:
        if (e.type != EffectType::LOFI)
            return {};
        // The text treats the value as a fraction of 16. From 0.9999 up it reads "off", and below
        // 1/16 it shows the text of 0.0625, the smallest value displayed. The other forms get the
        // stored value unchanged.
        if (form == 3)
        {
            if (e.lofi.bits >= 0.9999f)
                return Reading::Value(ParamValue::Text("off"));
            return Reading::Value(ParamValue::Text(NormalText(47, e.lofi.bits * 16.0f < 1.0f ? 0.0625f : e.lofi.bits)));
        }
        return Reading::Native(e.lofi.bits);
    case 48:
    {
        if (e.type != EffectType::LOFI)
            return {};
        float v = e.lofi.downSample;
        if (form == 3)
        {
            // The displayed ratio is kept at or above 50 divided by the sample rate, which is
            // 0.001 at 50000. Testing sampleRate first avoids a division by zero before a rate is
            // known.
            if (sampleRate > 0.0f && v < 50.0f / sampleRate)
                v = 50.0f / sampleRate;
            if (v >= 0.9999f)
                return Reading::Value(ParamValue::Text("off"));
        }
        return Reading::Native(v);
    }
    case 49:
    case 50:
        if (e.type != EffectType::LOFI)
            return {};
        return Reading::Native(tag == 49 ? e.lofi.noiseLevel : e.lofi.noiseColor);
    case 53:
        if (e.type != EffectType::STEREO)
            return {};
        // The text switches to a word close to -1 instead of at exactly -1, so a small rounding
        // error in the stored spread does not matter.
        if (form == 3 && e.stereo.spread < -0.999f)
            return Reading::Value(ParamValue::Text("mono"));
        return Reading::Native(e.stereo.spread);
    case 54:
        if (e.type != EffectType::STEREO)
            return {};
        return Reading::Native(e.stereo.pan);
    case 57:
        if (e.type != EffectType::SHAPER)
            return {};
        return Reading::Native(e.shaper.shape);
    case 60: case 61: case 62: case 63:
    {
        if (e.type != EffectType::COMPRESSOR)
            return {};
        const CompressorParams& c = e.compressor;
        // The text shows the reciprocal of the stored ratio: 0.25 reads 4.0. A stored 0 reads 0.0
        // instead of being divided by.
        if (tag == 63 && form == 3)
            return Reading::Value(ParamValue::Text(NumberText(c.ratio != 0.0f ? 1.0f / c.ratio : 0.0f)));
        const float fields[] = {c.attack, c.release, c.threshold, c.ratio};
        return Reading::Native(fields[tag - 60]);
    }
    case 66:
    case 67:
        if (e.type != EffectType::LIMITER)
            return {};
        return Reading::Native(tag == 66 ? e.limiter.inGain : e.limiter.rlsTime);
    case 70: case 71: case 72: case 73: case 74: case 75: case 76:
    {
        if (e.type != EffectType::SURROUND_PANNER)
            return {};
        const float fields[] = {p.offsetDistance, p.offsetAzimuth, p.offsetX, p.offsetY,
                                p.lfeVolume,      p.size,          p.divergence};
        return Reading::Native(fields[tag - 70]);
    }
    case 79: case 80: case 81: case 82: case 83: case 84: case 85: case 86:
        if (e.type != EffectType::SEND_LEVELS)
            return {};
        return Reading::Native(e.sendLevels.level[tag - 79]);
    default: break;
    }
    // Reached by the tags the first switch does not answer. An empty slot has no settings to
    // report, so even the type tag 248 gives nothing for it.
    if (e.type == EffectType::NONE)
        return {};
    switch (tag)
    {
    case 248: return Reading::Int(static_cast<int32_t>(e.type));
    case 249: return filter ? Reading::Int(f.subtype) : Reading{};
    case 250: return Reading::Flag(e.bypass);
    case 251: return Reading::Int(e.distortion.type);
    case 252: return Reading::Flag(e.compressor.stereoLink);
    case 253: return Reading::Int(e.compressor.model);
    case 254: return Reading::Flag(e.inverter.phase);
    case 255: return Reading::Flag(e.inverter.panorama);
    case 256: return Reading::Flag(e.stereo.pseudo);
    case 258: return Reading::Flag(p.useAirAbsorption);
    case 259: return Reading::Flag(p.useSpeakerDelays);
    case 260: return Reading::Flag(p.useDopplerEffect);
    case 261: return Reading::Raw(p.lfeXOverFreq);
    case 262: return Reading::Raw(p.amountAir);
    case 263: return Reading::Raw(p.amountDelay);
    case 264: return Reading::Raw(p.amountDoppler);
    case 265: return Reading::Int(p.volumeAlgorithm);
    case 266: return Reading::Int(p.presetSpeakerSetup);
    case 267: case 268: case 269: case 271: case 272: case 273:
    {
        const Speaker* s = (tag < 270 ? p.speakers : p.sources).At(generic);
        if (s == nullptr)
            return {};
        // The same arithmetic as in StoreEffectTag; x and y come back as floats and the role as an
        // integer.
        const int32_t field = (tag - 267) % 4;
        return field == 0 ? Reading::Raw(s->x) : field == 1 ? Reading::Raw(s->y) : Reading::Int(s->role);
    }
    case 270: return Reading::Int(p.speakers.count);
    case 274: return Reading::Int(p.sources.count);
    default: return {};
    }
}

// A finished value passes as it is. A native one is converted, but only for tags 2..192, the range
// that has a conversion; a NONE reading or a native value of another tag gives a default
// ParamValue.
ParamValue Finish(const Reading& r, int32_t tag, int32_t form) noexcept
{
    if (r.kind == Reading::VALUE)
        return r.value;
    if (r.kind == Reading::NONE || !In(tag, 2, 192))
        return {};
    if (form == 3)
        return ParamValue::Text(NormalText(tag, r.native));
    if (form == 2)
        return ParamValue::Float(Normalised(tag, r.native));
    return ParamValue::Float(r.native);
}
} // namespace

// ===========================================================================
// Setter

namespace
{
// The records' values into an output's live effects without building or
// destroying any (a panner or convolution waits for the next rebuild). Never
// waits for a rebuild running on another thread, which applies the records
// itself.
void RefreshOutputEffectValues(Output& output, EffectHost& host, GP_CriticalSection& lock) noexcept
{
    std::unique_lock<std::mutex> rebuild(output.effectRebuildLock, std::try_to_lock);
    if (!rebuild.owns_lock())
        return;
    for (int32_t i = 0; i < OUTPUT_INSERT_SLOTS; ++i)
    {
        const EffectSlotParams& record = output.effects[i];
        ModuleSlot& slot = output.effectSlots[i];
        // A slot without a live module is passed over too: its record keeps the new values until a
        // rebuild creates the module.
        if (record.type == EffectType::NONE || record.type == EffectType::CONVOLUTION ||
            record.type == EffectType::SURROUND_PANNER || !slot.IsValid())
            continue;
        InitEffectByType(record, &host, slot, &lock, false);
    }
}

// One call of the setter: the resolved address and the outcome flags that
// the final step acts on.
struct SetCall
{
    // Held by reference, so a SetCall lives no longer than the SetEngineParameter call that made
    // it.
    Engine& engine;
    int32_t programIndex;
    int32_t tag;
    float v;        // the native value (tags 2..192)
    ParamValue raw; // the value as given
    int32_t slot;
    int32_t generic;
    // This flag and the next are set during the group visits and acted on once after the last. A
    // mode change across ten selected groups therefore reloads the samples a single time.
    bool reloadSamples = false;
    bool rebuildSystemScript = false;

    float Tempo() const noexcept { return engine.tempo; }
};

// Tag 328: the automation objects bound to the parameter (tag in bits 0..15
// of generic, the send-in-insert-chain flag in bits 16..23) learn its value.
void SyncAutomation(const SetCall& c, int32_t groupIndex)
{
    // Generic packs two values: 0x0001008A means the flag is set and the tag is 0x8A, which is
    // 138.
    c.engine.SyncAutomationValues(c.raw.f, c.programIndex, groupIndex, c.slot, ((c.generic >> 16) & 0xFF) != 0,
                                  c.generic & 0xFFFF);
}

// Note-value change of a time field: keeps the effective time.
void ChangeTimeNote(float& field, NoteValue& note, int32_t index, float tempo) noexcept
{
    // The order matters. The effective time has to be taken under the old note value, before
    // SetFromIndex replaces it; the field is then worked out again under the new one.
    const float effective = note.ToTime(field, tempo, TIME_LOWEST, TIME_HIGHEST);
    note.SetFromIndex(index);
    field = note.TimeToCount(effective, tempo);
}

void ChangeRateNote(float& field, NoteValue& note, int32_t index, float tempo) noexcept
{
    // The same three steps as for a time, with the rate limits in place of the time limits.
    const float effective = note.ToFrequency(field, tempo, RATE_LOWEST, RATE_HIGHEST);
    note.SetFromIndex(index);
    field = note.FrequencyToCount(effective, tempo);
}

// m is the modulator to change in the visited group and addressed is the one the caller named; at
// the visit of the addressed group they are the same object. A case whose kind or subtype does not
// fit returns false, so that group is neither changed nor rebuilt.
bool StoreInternalModulator(SetCall& c, InternalModulator& m, const InternalModulator& addressed) noexcept
{
    const float t = c.Tempo();
    const float v = c.v;
    const int32_t index = c.raw.i;
    AhdsrSettings& a = m.envelope.ahdsr;
    DbdSettings& d = m.envelope.dbd;
    const bool lfo = m.kind == ModulatorKind::LFO;
    const bool ahdsr = IsEnvelope(m, EnvelopeSettings::AHDSR);
    const bool dbd = IsEnvelope(m, EnvelopeSettings::DBD);
    const bool step = m.kind == ModulatorKind::STEP;
    const bool glide = m.kind == ModulatorKind::GLIDE;
    const bool follower = m.kind == ModulatorKind::ENV_FOLLOWER;
    switch (c.tag)
    {
    case 151: if (!ahdsr) return false; a.atkCurving = v; return true;
    case 155: if (!ahdsr) return false; a.sustain = v; return true;
    // The value arrives as a time, but the field holds what TimeToCount makes of it at the current
    // tempo. The getter turns it back with ToTime, so a time assigned directly would be read
    // wrongly once the note value is synced.
    case 152: if (!ahdsr) return false; a.attack = a.attackNote.TimeToCount(v, t); return true;
    case 153: if (!ahdsr) return false; a.hold = a.holdNote.TimeToCount(v, t); return true;
    case 154: if (!ahdsr) return false; a.decay = a.decayNote.TimeToCount(v, t); return true;
    case 156: if (!ahdsr) return false; a.release = a.releaseNote.TimeToCount(v, t); return true;
    case 159: if (!dbd) return false; d.decay1 = d.decay1Note.TimeToCount(v, t); return true;
    case 161: if (!dbd) return false; d.decay2 = d.decay2Note.TimeToCount(v, t); return true;
    case 160: if (!dbd) return false; d.breakLevel = v; return true;
    case 164: if (!glide) return false; m.glide.coef = m.glide.coefNote.TimeToCount(v, t); return true;
    case 167: if (!lfo) return false; m.lfo.delay = m.lfo.delayNote.TimeToCount(v, t); return true;
    case 168: case 169: case 170: case 171: case 172:
    {
        if (!lfo || m.lfo.subtype != LfoSettings::MULTI)
            return false;
        // The levels stand in tag order, so tag 170 is the triangle. Other LFO subtypes refuse
        // these tags.
        float* levels[] = {&m.lfo.levelSine, &m.lfo.levelRectangle, &m.lfo.levelTriangle, &m.lfo.levelSawtooth,
                           &m.lfo.levelRandom};
        *levels[c.tag - 168] = v;
        return true;
    }
    case 175: case 176: case 177: case 178:
    {
        if (!follower)
            return false;
        float* fields[] = {&m.follower.attack, &m.follower.decay, &m.follower.gain, &m.follower.adaptionSpeed};
        *fields[c.tag - 175] = v;
        return true;
    }
    case 181:
    {
        // The entry is picked first because snapping depends on that entry's own target. Generic
        // 18 on a pitch target writes entry 2, rounded to a semitone.
        ModTarget& entry = m.targets.entries[EntryOf(c.generic)];
        entry.intensity = SnapIntensity(v, entry.target, c.generic);
        return true;
    }
    // The rate fields have no kind test: any modulator that reaches this switch takes a frequency
    // and, with the next tag, a pulse width.
    case 182: m.frequency = m.frequencyNote.FrequencyToCount(v, t); return true;
    case 183: m.pulseWidth = v; return true;
    case 295:
        // Each of these kinds keeps the subtype in its own block. The glide subtype has its own
        // tag, 314, so here a glide takes the default branch and is left unchanged.
        switch (m.kind)
        {
        case ModulatorKind::LFO: m.lfo.subtype = index; break;
        case ModulatorKind::ENVELOPE: m.envelope.subtype = index; break;
        case ModulatorKind::STEP: m.step.subtype = index; break;
        case ModulatorKind::ENV_FOLLOWER: m.follower.subtype = index; break;
        default: return true;
        }
        // The display name follows the kind's block (the name is short and
        // its storage is reused; never reached from a script).
        m.SetDefaultName();
        return true;
    case 296: m.bypass = c.raw.flag != 0; return true;
    case 297:
    {
        // A target has no semitone variant, so only generic 0..15 picks an entry and any other
        // number means entry 0.
        m.targets.entries[In(c.generic, 0, 15) ? c.generic : 0].target = static_cast<int16_t>(index);
        return true;
    }
    case 299: ChangeRateNote(m.frequency, m.frequencyNote, index, t); return true;
    case 300: m.retrigger = c.raw.flag != 0; return true;
    case 301: return true;
    case 302: if (!lfo) return false; ChangeTimeNote(m.lfo.delay, m.lfo.delayNote, index, t); return true;
    case 303: if (!ahdsr) return false; ChangeTimeNote(a.attack, a.attackNote, index, t); return true;
    case 304: if (!ahdsr) return false; ChangeTimeNote(a.decay, a.decayNote, index, t); return true;
    case 305: if (!ahdsr) return false; ChangeTimeNote(a.hold, a.holdNote, index, t); return true;
    case 306: if (!ahdsr) return false; ChangeTimeNote(a.release, a.releaseNote, index, t); return true;
    case 307: if (!dbd) return false; ChangeTimeNote(d.decay1, d.decay1Note, index, t); return true;
    case 308: if (!dbd) return false; ChangeTimeNote(d.decay2, d.decay2Note, index, t); return true;
    case 309:
    {
        // Both modulators have to be flexible envelopes. In the other selected groups the whole
        // flexible block of the addressed modulator is copied; at the addressed group's own visit
        // the two are one object and there is nothing to copy.
        if (!IsEnvelope(m, EnvelopeSettings::FLEXIBLE) || !IsEnvelope(addressed, EnvelopeSettings::FLEXIBLE))
            return false;
        if (&m != &addressed)
            m.envelope.flex = addressed.envelope.flex;
        return true;
    }
    case 310: return true;
    case 311: if (!step) return false; m.step.singleTrigger = c.raw.flag != 0; return true;
    case 312:
        // A step number means the same in two modulators only when their step counts agree, so a
        // group with a different count is left out. SetStep then decides whether the step counts
        // as stored.
        if (!step || m.step.numSteps != addressed.step.numSteps)
            return false;
        return m.step.SetStep(c.generic, c.raw.f);
    case 313:
        if (!step)
            return false;
        // At least one step remains, whatever number is asked for.
        m.step.numSteps = std::clamp(index, 1, StepModSettings::MAX_STEPS);
        return true;
    case 314: if (!glide) return false; m.glide.subtype = index; return true;
    case 315: if (!glide) return false; ChangeTimeNote(m.glide.coef, m.glide.coefNote, index, t); return true;
    default: return true;
    }
}

// Works like its internal counterpart but needs the visited group as well, because tag 324 may
// only point at an internal modulator that this group has in use.
bool StoreExternalModulator(SetCall& c, ExternalModulator& m, const Group& group) noexcept
{
    const int32_t index = c.raw.i;
    switch (c.tag)
    {
    case 187:
    {
        ModTarget& entry = m.targets.entries[EntryOf(c.generic)];
        entry.intensity = SnapIntensity(c.v, entry.target, c.generic);
        return true;
    }
    case 318:
        m.source = static_cast<ModSource>(c.raw.flag);
        m.kind = c.raw.flag != 0 ? EXTERNAL_MODULATOR_KIND : 0;
        return true;
    case 319: m.ccNumber = c.raw.flag; return true;
    case 320: m.initialValue = static_cast<int16_t>(index); return true;
    case 321:
    case 322:
        if (!In(c.generic, 0, ExternalModulator::TABLE_POINTS - 1))
            return false;
        // The first edit of a point fills the table with a ramp, so that the points not yet set
        // have values too. Pitch bend and key position ask for a different ramp than the other
        // sources.
        if (!m.tablePrepared)
            m.InitRampTable(m.source == ModSource::PITCH_BEND || m.source == ModSource::KEY_POS);
        // Tag 322 only takes the mark off a point. It shares the range test and the ramp setup
        // with tag 321 but writes no table value.
        if (c.tag == 322)
            return m.MarkPoint(c.generic, false);
        m.table[c.generic] = c.raw.f;
        // The neighbours are marked along with the point itself: setting point 40 marks 39, 40 and
        // 41.
        m.MarkPoint(c.generic, true);
        m.MarkPoint(c.generic - 1, true); // nothing below point 0
        m.MarkPoint(c.generic + 1, true); // nor above point 127
        return true;
    case 323:
        m.targets.entries[In(c.generic, 0, 15) ? c.generic : 0].target = static_cast<int16_t>(index);
        return true;
    case 324:
        // An unused slot is refused, so the entry cannot aim at a modulator that is not there.
        if (!group.IsIntModulatorUsed(index))
            return false;
        m.targets.entries[In(c.generic, 0, 15) ? c.generic : 0].targetObjIdx = static_cast<int16_t>(index);
        return true;
    case 325: m.delay = static_cast<float>(index); return true;
    case 326: m.tablePresent = c.raw.flag != 0; return true;
    default: return true;
    }
}

// Whether the group's zones carry the analysis marks the mode reads.
bool GroupReadyForMode(const Program& program, int32_t groupIndex, int32_t mode)
{
    // Mode 5 looks at the transient marks and the other modes at the spectral marks. Zones without
    // a sample do not count, so a group with none is ready at once.
    for (int32_t z : program.ZonesOfGroup(groupIndex))
    {
        const Zone* zone = program.GetZone(z);
        if (zone == nullptr || zone->sample == nullptr)
            continue;
        const Sample& s = *zone->sample;
        const AlignedMemoryBlock& marks = mode == 5 ? s.transientMarks : s.spectralMarks;
        if (!marks.IsAllocated())
            return false;
    }
    return true;
}

// Analyses the group's samples for the mode, with the slot suspended.
void PrepareGroupForMode(Engine& engine, Program& program, int32_t programIndex, int32_t groupIndex,
                         int32_t mode, bool force)
{
    // Without force, a group whose samples already carry their marks returns here and its slot is
    // not suspended for nothing.
    if (!force && GroupReadyForMode(program, groupIndex, mode))
        return;
    const int32_t slot = SlotOfProgram(programIndex);
    // The marks are freed and prepared between this call and ResumeSlot, so any new path out of
    // the loop has to reach the resume as well.
    engine.SuspendSlot(slot);
    for (int32_t z : program.ZonesOfGroup(groupIndex))
        if (Zone* zone = program.GetZone(z); zone != nullptr && zone->sample != nullptr)
        {
            if (force && mode == 5)
                zone->sample->transientMarks.Free();
            PrepareSampleMarks(*zone->sample, mode);
        }
    engine.ResumeSlot(slot);
}

// Settles the mode in stages: streaming falls back to 0 where it is not available, a number
// outside 0..5 is refused, a needed sample reload is noted, and the analysis comes last, for the
// mode that finally holds.
bool StorePlaybackMode(SetCall& c, Program& program, Group& group, int32_t groupIndex)
{
    PlaybackMode& p = group.playback;
    const int32_t old = p.mode;
    int32_t mode = c.raw.i;
    const bool streaming = c.engine.IsStreamingAvailable();
    const int32_t STREAMING = static_cast<int32_t>(PlaybackModeId::STREAMING);
    if (!streaming && mode == STREAMING)
        mode = 0;
    if (!In(mode, 0, 5))
        return false;
    // Only a move into or out of streaming asks for a reload. A change between modes 1 and 2, for
    // example, keeps the samples as they are.
    if ((old == STREAMING && mode != STREAMING) || (streaming && mode == STREAMING && old != STREAMING))
        c.reloadSamples = true;
    p.mode = mode;
    // Mode 5 is taken back when the zone check answers 2 and no single zone can be named for the
    // group. The call still counts as stored, so the modules are rebuilt for the old mode.
    if (mode == 5 && c.engine.CheckGroupZoneData(c.programIndex, groupIndex, -1) == 2 &&
        c.engine.FindOnlyZoneOfGroup(c.programIndex, groupIndex) == -1)
        p.mode = old;
    // Tests p.mode and not the requested mode, since the old one may just have been restored. Only
    // modes 1, 2 and 5 read analysis marks.
    if (p.mode == 1 || p.mode == 2 || p.mode == 5)
        PrepareGroupForMode(c.engine, program, c.programIndex, groupIndex, p.mode, false);
    return true;
}

// Stores the tags of the group itself, as opposed to those of its modulators and inserts. The
// result tells VisitGroup whether to rebuild the group; a script rebuild or sample reload is only
// noted in c for the end of the call.
bool StoreGroupTag(SetCall& c, Program& program, Group& g, int32_t groupIndex)
{
    const float v = c.v;
    const int32_t index = c.raw.i;
    const bool flag = c.raw.flag != 0;
    PlaybackMode& p = g.playback;
    switch (c.tag)
    {
    case 2: if (!IsMode(g, {1, 2})) return false; p.smooth = v; return true;
    case 3: if (!IsMode(g, {1, 2})) return false; p.formantShift = v; return true;
    case 4:
        if (!IsMode(g, {1, 2, 4, 5}))
            return false;
        // With a synced note value the stored speed depends on how long the sample lasts, so the
        // sample length goes into the conversion along with the tempo.
        p.speed = p.speedNote.SpeedToCount(v, c.Tempo(), c.engine.GetGroupSampleLengthMs(c.programIndex, groupIndex));
        return true;
    case 5: if (!IsMode(g, {1, 2})) return false; p.grainLength = v; return true;
    case 6: if (!IsMode(g, {4})) return false; p.sliceAttack = v; return true;
    case 7: if (!IsMode(g, {4})) return false; p.sliceRelease = v; return true;
    case 8:
        if (!IsMode(g, {5}))
            return false;
        // Converting a NaN, an infinity or a float beyond the int range to int32_t is undefined.
        // Non-finite input therefore becomes 0, and the rest is limited to 2.0e9 either way before
        // the cast.
        p.transientSize = std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -2.0e9f, 2.0e9f)) : 0;
        return true;
    case 138: g.volume = v; return true;
    case 139: g.pan = v; return true;
    case 140: g.tune = v; return true;
    case 195: g.reverse = flag ? 1 : 0; return true;
    case 196: g.output = index; return true;
    case 197:
        g.midiChannel = static_cast<int16_t>(index);
        // The program's channel mask is derived from its groups, so it has to be worked out again
        // after each change of a group channel.
        program.UpdateGroupChannelMask();
        return true;
    case 203: g.voiceGroup = index; return true;
    case 204: g.keyTracking = flag ? 1 : 0; return true;
    case 205: g.releaseTrigger = flag ? 1 : 0; c.rebuildSystemScript = true; return true;
    case 206: g.rlsTrigCounter = index; return true;
    case 207: g.releaseTriggerNoteMonophonic = flag ? 1 : 0; c.rebuildSystemScript = true; return true;
    case 209: g.fxIdxAmpSplitPoint = index; return true;
    case 210: g.interpQuality = ClampInterpQuality(index); return true;
    case 211: g.interpQualityOffline = ClampInterpQuality(index); return true;
    case 225: return StorePlaybackMode(c, program, g, groupIndex);
    case 226: p.hiQuality = flag; return true;
    case 227: p.dcFilter = flag; return true;
    case 228: p.legato = flag; return true;
    case 229:
    {
        if (!IsMode(g, {1, 2, 4, 5}))
            return false;
        // Both conversions need the sample length, so it is looked up once. As with the time
        // fields, the effective speed is taken under the old note value, here limited to 0.125..8,
        // before the new note value is set.
        const float length = c.engine.GetGroupSampleLengthMs(c.programIndex, groupIndex);
        const float effective =
            p.speedNote.SpeedFromCount(p.speed, c.Tempo(), length, SPEED_LOWEST, SPEED_HIGHEST);
        p.speedNote.SetFromIndex(index);
        p.speed = p.speedNote.SpeedToCount(effective, c.Tempo(), length);
        return true;
    }
    // The tag runs opposite to the field: 0 turns auto play on and any other number turns it off.
    // ReadGroupTag inverts it again, so a written 1 is read as set.
    case 230: p.sliceAutoPlay = index == 0; c.rebuildSystemScript = true; return true;
    case 231:
        p.analysisGrainSize = index;
        // Marks made with the previous grain size no longer fit, so mode 5 forces a new analysis.
        // In the other modes the number is only stored, and no samples are touched.
        if (p.mode == 5)
            PrepareGroupForMode(c.engine, program, c.programIndex, groupIndex, 5, true);
        return true;
    case 232: p.transientCopy = flag; return true;
    case 328: // automation sync: stores nothing itself
        SyncAutomation(c, groupIndex);
        return false;
    default: break;
    }
    if (In(c.tag, 235, 245))
    {
        // For tags 235..245 slot picks one of the group's start criteria, not a modulator or an
        // effect.
        if (!In(c.slot, 0, START_CRITERIA_COUNT - 1))
            return false;
        StartCriteria& s = g.startCriteria[c.slot];
        switch (c.tag)
        {
        case 235:
            if (!In(index, 0, static_cast<int32_t>(StartMode::SLICE_TRIGGER)))
                return false;
            s.mode = index;
            // Compacting may leave another entry in this slot, so the mode is read again by slot
            // number for the test below instead of being taken from index.
            g.CompactStartCriteria();
            if (g.startCriteria[c.slot].mode == static_cast<int32_t>(StartMode::ON_KEY))
                program.InitDefaultKeySwitch();
            break;
        case 236: s.key_min = index; break;
        case 237: s.key_max = index; break;
        case 238: s.controller = index; break;
        case 239: s.cc_min = index; break;
        case 240: s.cc_max = index; break;
        case 241:
            if (s.mode != static_cast<int32_t>(StartMode::CYCLE_ROUND_ROBIN))
                return false;
            s.cycleClass = index;
            break;
        case 242: s.sliceZoneIdx = index; break;
        case 243: s.sliceZoneSliceIdx = index; break;
        case 244: s.sequencerOnly = flag; break;
        case 245:
            // A link is stored only when there is a word for it, which keeps out numbers that name
            // no connection.
            if (GetNextCriteriaWord(index) == nullptr)
                return false;
            s.nextCriteria = index;
            break;
        default: break;
        }
        return true;
    }
    return true; // every other tag counts as stored
}

bool IsNoteValueGroupTag(int32_t tag) noexcept
{
    // The tags that choose a note value for a speed, rate, delay, envelope or glide field.
    // VisitGroup refreshes the continuous-processing flag after any of them.
    return tag == 229 || tag == 299 || In(tag, 302, 308) || tag == 315;
}

// The rebuilds for one visited group after a stored change.
void RebuildVisitedGroup(SetCall& c, Program& program, Group& g, int32_t groupIndex, bool modulatorSelected)
{
    const int32_t tag = c.tag;
    // These tags replace the mode, type, subtype or source of a module and not just a value inside
    // it, so they ask for the structural form of the rebuild.
    const bool structural = tag == 225 || tag == 248 || tag == 249 || tag == 295 || tag == 318;
    if (IsEffectTag(tag) || ((IsIntModTag(tag) || IsExtModTag(tag)) && modulatorSelected))
        g.RebuildModules(structural);
    else if (In(tag, 2, 8) || In(tag, 225, 232))
    {
        g.RebuildModules(structural);
        // In slice machine mode the group's slices are brought up to date as well, after the
        // modules have been rebuilt.
        if (g.playback.mode == static_cast<int32_t>(PlaybackModeId::SLICE_MACHINE))
            program.UpdateGroupSlices(groupIndex);
    }
    else if (In(tag, 235, 245))
        c.rebuildSystemScript = true;
}

// One visit of the group loop.
void VisitGroup(SetCall& c, Program& program, int32_t visited, int32_t addressed)
{
    // g is the group to change. a is the one the caller named, and its modulator or insert in
    // c.slot is the pattern to look for in g.
    Group* g = program.GetGroup(visited);
    Group* a = program.GetGroup(addressed);
    if (g == nullptr || a == nullptr)
        return;
    const int32_t tag = c.tag;
    bool stored = false;
    bool modulatorSelected = false;
    if (IsIntModTag(tag))
    {
        // The slot has to be in use in both groups, although the match is then searched by content
        // and may turn up in a different slot.
        if (!In(c.slot, 0, INTERNAL_MODULATOR_SLOTS - 1) || !g->IsIntModulatorUsed(c.slot) ||
            !a->IsIntModulatorUsed(c.slot))
            return;
        // The addressed group's record is the template the other groups'
        // modulators are matched against; it changes only at its own visit,
        // which comes last.
        const InternalModulator& addressedRecord = *a->GetInternalModulator(c.slot);
        const int32_t found = visited == addressed ? c.slot : g->FindInternalModulator(addressedRecord);
        InternalModulator* target = g->GetInternalModulator(found);
        // The visit ends without a match, and XSYNC modulators are not changed through tags at
        // all.
        if (target == nullptr || target->kind == ModulatorKind::XSYNC)
            return;
        modulatorSelected = true;
        // Grain speed is accepted as a target only in modes 1, 2 and 5.
        if (tag == 297 && c.raw.i == ModTargetId::GRAIN_SPEED && !IsMode(*g, {1, 2, 5}))
            stored = true; // not stored, but the modules are rebuilt
        else if (tag == 298)
        {
            // Tested against the visited group, because a slot that is in use in the addressed
            // group may be empty in this one.
            stored = g->IsIntModulatorUsed(c.raw.i);
            if (stored)
                target->targets.entries[In(c.generic, 0, 15) ? c.generic : 0].targetObjIdx =
                    static_cast<int16_t>(c.raw.i);
        }
        else
            stored = StoreInternalModulator(c, *target, addressedRecord);
    }
    else if (IsExtModTag(tag))
    {
        if (!In(c.slot, 0, EXTERNAL_MODULATOR_SLOTS - 1) || !g->IsExtModulatorUsed(c.slot) ||
            !a->IsExtModulatorUsed(c.slot))
            return;
        const ExternalModulator& addressedRecord = *a->GetExternalModulator(c.slot);
        const int32_t found = visited == addressed ? c.slot : g->FindExternalModulator(addressedRecord);
        ExternalModulator* target = g->GetExternalModulator(found);
        if (target == nullptr)
            return;
        modulatorSelected = true;
        stored = StoreExternalModulator(c, *target, *g);
    }
    else if (IsEffectTag(tag))
    {
        if (!In(c.slot, 0, GROUP_INSERT_SLOTS - 1))
            return;
        EffectSlotParams* e = g->GetInsertEffect(c.slot);
        // An empty insert cannot be edited here, not even by the type tag 248. That tag turns one
        // effect into another or, with id 0, into an empty slot.
        if (e == nullptr || e->type == EffectType::NONE)
            return;
        // In the other selected groups the effect in the same slot is changed only if its module
        // identity equals that of the addressed one, so an edit does not land in an unrelated
        // effect that happens to sit there.
        if (visited != addressed &&
            EffectSlotParams::ModuleIdentityOf(a->GetInsertEffect(c.slot)) != e->GetModuleIdentity())
            return;
        stored = StoreEffectTag(*e, tag, c.v, c.raw, c.generic);
    }
    else
        stored = StoreGroupTag(c, program, *g, visited);

    // A new note value can switch a field between free and tempo-synced, so the flag is worked out
    // again before the modules are rebuilt.
    if (IsNoteValueGroupTag(tag))
        c.engine.UpdateContinuousProcessingFlag();
    if (tag == 310 && stored)
        c.engine.UpdateContinuousProcessingFlag();
    if (stored)
        RebuildVisitedGroup(c, program, *g, visited, modulatorSelected);
}

// With onlyThisGroup the addressed group is changed whether or not it is selected for editing.
// Otherwise only selected groups are visited, and the addressed one is held to the same condition.
void SetGroupPath(SetCall& c, Program& program, int32_t group, bool onlyThisGroup)
{
    const int32_t count = program.GetGroupCount();
    // This also covers a program without groups: the range is then 0..-1 and refuses every index.
    if (!In(group, 0, count - 1))
        return;
    if (onlyThisGroup)
    {
        VisitGroup(c, program, group, group);
        return;
    }
    // Every selected group in index order, the addressed one last (it
    // trades places with the last group).
    for (int32_t i = 0; i < count; ++i)
    {
        // With five groups and group 1 addressed, the visits go 0, 4, 2, 3, 1. If the last group
        // is the addressed one, the order is unchanged.
        const int32_t visited = i == group ? count - 1 : i == count - 1 ? group : i;
        const Group* g = program.GetGroup(visited);
        if (g != nullptr && g->selectedForEdit != 0)
            VisitGroup(c, program, visited, group);
    }
}

// Tries the tags common to all sends first and then those of the effect type in the slot. A tag of
// another type falls out of both switches and returns false, whereas StoreEffectTag counts a tag
// it does not know as stored.
bool StoreSendTag(SetCall& c, EffectSlotParams& s) noexcept
{
    const float v = c.v;
    const float t = c.Tempo();
    const int32_t index = c.raw.i;
    const bool flag = c.raw.flag != 0;
    ConvolutionParams& cv = s.convolution;
    switch (c.tag)
    {
    case 91: s.outLevel = v; return true;
    case 92: s.outLevelDry = v; return true;
    case 277: s.bypass = flag; return true;
    case 278: s.sendFXOutPartition = index; return true;
    default: break;
    }
    switch (s.type)
    {
    case EffectType::CHORUS:
        switch (c.tag)
        {
        case 95: s.chorus.depth = v; return true;
        // The rate is stored in the unit of its note value at the current tempo. Tag 279 changes
        // that note value and keeps the effective rate; flanger and phaser work the same way.
        case 96: s.chorus.speed = s.chorus.speedNote.FrequencyToCount(v, t); return true;
        case 97: s.chorus.phase = v; return true;
        case 279: ChangeRateNote(s.chorus.speed, s.chorus.speedNote, index, t); return true;
        default: break;
        }
        break;
    case EffectType::FLANGER:
        switch (c.tag)
        {
        case 100: s.flanger.depth = v; return true;
        case 101: s.flanger.speed = s.flanger.speedNote.FrequencyToCount(v, t); return true;
        case 102: s.flanger.phase = v; return true;
        case 103: s.flanger.feedback = v; return true;
        case 104: s.flanger.color = v; return true;
        case 280: ChangeRateNote(s.flanger.speed, s.flanger.speedNote, index, t); return true;
        default: break;
        }
        break;
    case EffectType::PHASER:
        switch (c.tag)
        {
        case 107: s.phaser.depth = v; return true;
        case 108: s.phaser.speed = s.phaser.speedNote.FrequencyToCount(v, t); return true;
        case 109: s.phaser.phase = v; return true;
        case 110: s.phaser.feedback = v; return true;
        case 281: ChangeRateNote(s.phaser.speed, s.phaser.speedNote, index, t); return true;
        default: break;
        }
        break;
    case EffectType::GAINER:
        if (c.tag == 113)
        {
            s.gainer.gain = v;
            return true;
        }
        break;
    case EffectType::REVERB:
        switch (c.tag)
        {
        case 116: s.reverb.preDelay = v; return true;
        case 117: s.reverb.roomsize = v; return true;
        case 118: s.reverb.color = v; return true;
        case 119: s.reverb.stereo = v; return true;
        case 120: s.reverb.filter = v; return true;
        default: break;
        }
        break;
    case EffectType::DELAY:
        switch (c.tag)
        {
        // The delay time is the only synced time among the sends, so it uses the time conversions
        // where chorus, flanger and phaser use the rate ones.
        case 123: s.delay.time = s.delay.timeNote.TimeToCount(v, t); return true;
        case 124: s.delay.damping = v; return true;
        case 125: s.delay.panning = v; return true;
        case 126: s.delay.feedback = v; return true;
        case 282: ChangeTimeNote(s.delay.time, s.delay.timeNote, index, t); return true;
        default: break;
        }
        break;
    case EffectType::CONVOLUTION:
        switch (c.tag)
        {
        case 129: cv.preDelay = v; return true;
        // Tags 130..132 fill the ER fields and 133..135 the LR fields, both in the order length
        // ratio, low pass, high pass.
        case 130: cv.lengthRatio_ER = v; return true;
        case 131: cv.freqLowPass_ER = v; return true;
        case 132: cv.freqHighPass_ER = v; return true;
        case 133: cv.lengthRatio_LR = v; return true;
        case 134: cv.freqLowPass_LR = v; return true;
        case 135: cv.freqHighPass_LR = v; return true;
        case 283: cv.reverse = flag; return true;
        // This tag and 288 lie above the converted range, so their floats are taken from raw as
        // given.
        case 284: cv.er_lr_XPoint = c.raw.f; return true;
        case 285: cv.bypassLatencyCompensation = flag; return true;
        case 286: cv.autoGain = flag; return true;
        case 287: cv.envActive = flag; return true;
        case 288: cv.sampleRateDecFactor = c.raw.f; return true;
        case 289: cv.convolutionBlockSize = index; return true;
        case 290: cv.preserveLengthIR = flag; return true;
        default: break;
        }
        break;
    default: break;
    }
    return false;
}

// Serves programs and outputs alike. For an output program is null, which leaves only the effect
// and send tags. A null insert or send makes its tag fail, and on a program the rebuild is then
// skipped.
bool StoreProgramTag(SetCall& c, Program* program, EffectSlotParams* insert, EffectSlotParams* send)
{
    const int32_t tag = c.tag;
    if (IsEffectTag(tag))
        return insert != nullptr && StoreEffectTag(*insert, tag, c.v, c.raw, c.generic);
    if (IsSendTag(tag))
        return send != nullptr && StoreSendTag(c, *send);
    if (program == nullptr)
        return false;
    switch (tag)
    {
    case 138: program->volume = c.v; return true;
    case 139: program->pan = c.v; return true;
    case 140: program->tune = c.v; return true;
    case 198: program->lowKey = c.raw.flag; return true;
    case 199: program->highKey = c.raw.flag; return true;
    case 200: program->lowVelocity = c.raw.flag; return true;
    case 201: program->highVelocity = c.raw.flag; return true;
    case 202:
        // The limit sits in entry 0 of the program's voice groups. The engine's voice count is
        // refreshed right after it, so the new limit takes part at once.
        program->voiceGroups[0].maxNumVoices = c.raw.i;
        c.engine.UpdateVoiceCount();
        return true;
    case 208:
        program->cc64Mode = static_cast<uint16_t>(c.raw.i);
        c.rebuildSystemScript = true;
        return true;
    // A group index of -1 stands for the program itself. Returning false keeps the caller from
    // rebuilding effects for a call that stored nothing.
    case 328: SyncAutomation(c, -1); return false;
    default: return true;
    }
}

bool StoreSlotTag(SetCall& c, Container& container, int32_t slot)
{
    switch (c.tag)
    {
    case 142: container.volume = c.v; return true;
    case 143: container.pan = c.v; return true;
    case 144: case 145: case 146: case 147:
        // Tags 144..147 are send levels 0..3. They are kept per slot in the rack and not in the
        // container like the volume and pan above.
        c.engine.rack.auxSendLevels[slot][c.tag - 144] = c.v;
        return true;
    case 213: container.polyphony.maxNumVoices = c.raw.i; return true;
    default: return false;
    }
}
} // namespace

// Checks the tag, converts the value to its native unit and then takes one of four paths: slot,
// group, output or program. The Store functions write the records and report whether anything
// changed; rebuilds of modules and effects follow on each path, while sample reload and script
// rebuild wait until the end. The result is 0 for success and refusal alike, so a caller that
// needs to know the outcome has to read the value back.
int32_t Engine::SetEngineParameter(int32_t programIndex, int32_t tag, int32_t valueForm, ParamValue value,
                                   int32_t slot, int32_t group, int32_t generic, bool onlyThisGroup,
                                   bool lockRebuild)
{
    if (!In(tag, 2, ENGINE_PARAM_MAX_TAG))
        return 0;
    SetCall c{*this, programIndex, tag, value.f, value, slot, generic};
    // Tags up to 192 arrive in one of three forms and are brought to the native one here, once for
    // all visited groups. Higher tags skip both the form check and the conversion.
    if (tag < 193)
    {
        if (!In(valueForm, 1, 3))
            return 0;
        c.v = ConvertParameterValue(tag, static_cast<ParamForm>(valueForm), ParamForm::NATIVE, value.f, nullptr, 0);
    }

    const bool isOutput = programIndex >= OUTPUT_ADDRESS;
    if (!isOutput && !IsValidGlobalProgram(programIndex))
        return 0;
    // A script inside a block holds the engine lock, which the program and
    // output effect rebuilds must not be entered with: there the live
    // modules take the new values in place.
    const bool insideBlock = !lockRebuild && IsAudioThread();
    // Slot fields have no modules that depend on them here, so the call ends after the store.
    if (!isOutput && IsSlotTag(tag))
    {
        const int32_t s = SlotOfProgram(programIndex);
        if (Container* container = rack.GetContainer(s))
            StoreSlotTag(c, *container, s);
        return 0;
    }
    Program* program = isOutput ? nullptr : rack.GetProgram(programIndex);

    // A group number of 0 or more means the group path even if that group does not exist. Such a
    // call changes nothing and does not fall through to the program.
    if (!isOutput && group >= 0)
    {
        if (program != nullptr)
            SetGroupPath(c, *program, group, onlyThisGroup);
    }
    else if (isOutput)
    {
        if (IsSlotTag(tag))
            return 0;
        Output* output = rack.GetOutput(programIndex - OUTPUT_ADDRESS);
        if (output == nullptr || !In(programIndex - OUTPUT_ADDRESS, 0, OUTPUT_COUNT - 1))
            return 0;
        // An output has a single list of effects, so the same record is passed as insert and as
        // send, and both tag families reach it.
        if (In(slot, 0, OUTPUT_INSERT_SLOTS - 1))
            StoreProgramTag(c, nullptr, &output->effects[slot], &output->effects[slot]);
        if (insideBlock)
            RefreshOutputEffectValues(*output, GetEffectHost(), engineLock);
        else
            rack.UpdateOutputEffects(false, lockRebuild);
        return 0;
    }
    else if (program != nullptr)
    {
        EffectSlotParams* insert = nullptr;
        EffectSlotParams* send = nullptr;
        if (In(slot, 0, PROGRAM_INSERT_SLOTS - 1))
        {
            insert = program->GetInsertEffect(slot);
            // An empty slot is turned into null, which makes StoreProgramTag refuse the tag. A
            // type tag therefore cannot fill an empty program slot on this path.
            if (insert != nullptr && insert->type == EffectType::NONE)
                insert = nullptr;
            send = program->GetSendEffect(slot);
            if (send != nullptr && send->type == EffectType::NONE)
                send = nullptr;
            // Generic 1 says that the send effect sits in the insert chain. Send tags then go to
            // the insert record of the same slot, and the rebuild below is that of the inserts.
            if (generic == 1 && IsSendTag(tag))
                send = insert;
        }
        if (StoreProgramTag(c, program, insert, send) && (IsEffectTag(tag) || IsSendTag(tag)))
        {
            if (insideBlock)
                RefreshProgramEffectValues(*program);
            else if (IsEffectTag(tag))
                program->RebuildInsertEffects(lockRebuild);
            else if (IsSendTag(tag))
            {
                if (generic == 1)
                    program->RebuildInsertEffects(lockRebuild);
                else
                    program->RebuildSendEffects(lockRebuild);
            }
        }
    }

    // Reached by group and program calls only, since slot and output calls have returned by now.
    if (c.reloadSamples)
        ReloadProgramSamples(programIndex, -1, false, false);
    if (c.rebuildSystemScript)
        RebuildSystemScript(programIndex, false);
    return 0;
}

// ===========================================================================
// Getter

namespace
{
// The counterpart of StoreInternalModulator. Where a tag needs a certain kind or subtype, the same
// test applies to the read, and a modulator that does not fit gives an empty reading.
Reading ReadInternalModulator(const Engine& engine, const InternalModulator& m, int32_t tag, int32_t form,
                              int32_t generic)
{
    const float t = engine.tempo;
    const AhdsrSettings& a = m.envelope.ahdsr;
    const DbdSettings& d = m.envelope.dbd;
    const bool ahdsr = IsEnvelope(m, EnvelopeSettings::AHDSR);
    const bool dbd = IsEnvelope(m, EnvelopeSettings::DBD);
    const bool lfo = m.kind == ModulatorKind::LFO;
    const bool glide = m.kind == ModulatorKind::GLIDE;
    // Hands SyncedReading both the stored field and its effective time, so that the requested form
    // decides which one is reported.
    auto time = [&](float stored, const NoteValue& note) {
        return SyncedReading(tag, form, stored, note.ToTime(stored, t, TIME_LOWEST, TIME_HIGHEST));
    };
    switch (tag)
    {
    case 151: return ahdsr ? Reading::Native(a.atkCurving) : Reading{};
    case 155: return ahdsr ? Reading::Native(a.sustain) : Reading{};
    case 152: return ahdsr ? time(a.attack, a.attackNote) : Reading{};
    case 153: return ahdsr ? time(a.hold, a.holdNote) : Reading{};
    case 154: return ahdsr ? time(a.decay, a.decayNote) : Reading{};
    case 156: return ahdsr ? time(a.release, a.releaseNote) : Reading{};
    case 159: return dbd ? time(d.decay1, d.decay1Note) : Reading{};
    case 161: return dbd ? time(d.decay2, d.decay2Note) : Reading{};
    case 160: return dbd ? Reading::Native(d.breakLevel) : Reading{};
    case 164: return glide ? time(m.glide.coef, m.glide.coefNote) : Reading{};
    case 167: return lfo ? time(m.lfo.delay, m.lfo.delayNote) : Reading{};
    case 168: case 169: case 170: case 171: case 172:
    {
        if (!lfo || m.lfo.subtype != LfoSettings::MULTI)
            return {};
        const float levels[] = {m.lfo.levelSine, m.lfo.levelRectangle, m.lfo.levelTriangle, m.lfo.levelSawtooth,
                                m.lfo.levelRandom};
        return Reading::Native(levels[tag - 168]);
    }
    case 175: case 176: case 177: case 178:
    {
        if (m.kind != ModulatorKind::ENV_FOLLOWER)
            return {};
        const float fields[] = {m.follower.attack, m.follower.decay, m.follower.gain, m.follower.adaptionSpeed};
        return Reading::Native(fields[tag - 175]);
    }
    case 181:
    {
        // The entry's target decides the unit of the text below, so entry and target are read
        // together.
        const ModTarget& e = m.targets.entries[In(generic, 0, 15) ? generic : 0];
        if (form == 3)
        {
            const bool semitones = e.target == ModTargetId::PITCH || e.target == ModTargetId::FORMANT_SHIFT;
            // An intensity of 0.5 reads 6.0, in semitones, on a pitch or formant target and 50.0,
            // in percent, on any other.
            return Reading::Value(ParamValue::Text(NumberText(e.intensity * (semitones ? 12.0f : 100.0f))));
        }
        return Reading::Native(e.intensity);
    }
    case 182:
        return SyncedReading(tag, form, m.frequency,
                             m.frequencyNote.ToFrequency(m.frequency, t, RATE_LOWEST, RATE_HIGHEST));
    case 183: return Reading::Native(m.pulseWidth);
    case 294: return Reading::Int(static_cast<int32_t>(m.kind));
    case 295:
        // Kinds 1..4 have a subtype to report here. The others answer -1, which a caller can tell
        // apart from subtype 0.
        return In(static_cast<int32_t>(m.kind), 1, 4) ? Reading::Int(m.Subtype()) : Reading::Int(-1);
    case 296: return Reading::Flag(m.bypass);
    case 300: return Reading::Flag(m.retrigger);
    case 311: return m.kind == ModulatorKind::STEP ? Reading::Flag(m.step.singleTrigger) : Reading{};
    case 297: return Reading::Int(m.targets.entries[In(generic, 0, 15) ? generic : 0].target);
    case 298: return Reading::Int(m.targets.entries[In(generic, 0, 15) ? generic : 0].targetObjIdx);
    case 299: return Reading::Int(m.frequencyNote.GetIndex());
    case 302: return lfo ? Reading::Int(m.lfo.delayNote.GetIndex()) : Reading{};
    case 303: return ahdsr ? Reading::Int(a.attackNote.GetIndex()) : Reading{};
    case 304: return ahdsr ? Reading::Int(a.decayNote.GetIndex()) : Reading{};
    case 305: return ahdsr ? Reading::Int(a.holdNote.GetIndex()) : Reading{};
    case 306: return ahdsr ? Reading::Int(a.releaseNote.GetIndex()) : Reading{};
    case 307: return dbd ? Reading::Int(d.decay1Note.GetIndex()) : Reading{};
    case 308: return dbd ? Reading::Int(d.decay2Note.GetIndex()) : Reading{};
    case 315: return glide ? Reading::Int(m.glide.coefNote.GetIndex()) : Reading{};
    case 312:
        // The step index is tested before Step is called, so an index out of range gives an empty
        // reading.
        return m.kind == ModulatorKind::STEP && StepModSettings::IsStepIndex(generic)
                   ? Reading::Raw(m.step.Step(generic))
                   : Reading{};
    case 313: return m.kind == ModulatorKind::STEP ? Reading::Int(m.step.numSteps) : Reading{};
    case 314: return glide ? Reading::Int(m.glide.subtype) : Reading{};
    default: return {};
    }
}

// The entry is picked before the switch because four of the tags read it. Tags that do not need it
// ignore generic, and tag 321 uses generic as a table point instead.
Reading ReadExternalModulator(const ExternalModulator& m, int32_t tag, int32_t form, int32_t generic)
{
    const ModTarget& e = m.targets.entries[In(generic, 0, 15) ? generic : 0];
    switch (tag)
    {
    case 187:
        if (form == 3)
        {
            const bool semitones = e.target == ModTargetId::PITCH || e.target == ModTargetId::FORMANT_SHIFT;
            return Reading::Value(ParamValue::Text(NumberText(e.intensity * (semitones ? 12.0f : 100.0f))));
        }
        return Reading::Native(e.intensity);
    case 318: return Reading::Int(static_cast<int32_t>(m.source));
    case 319: return Reading::Int(m.ccNumber);
    case 320: return Reading::Int(m.initialValue);
    case 321:
        // Until the first point edit has prepared the table there is no curve to report, so the
        // reading stays empty.
        return m.tablePrepared && In(generic, 0, ExternalModulator::TABLE_POINTS - 1)
                   ? Reading::Raw(m.TablePoint(generic))
                   : Reading{};
    case 323: return Reading::Int(e.target);
    case 324: return Reading::Int(e.targetObjIdx);
    // The setter takes the delay as an integer but the field is a float. It is limited before the
    // cast back for the same reason as the transient size in StoreGroupTag, and a non-finite delay
    // reads as 0.
    case 325: return Reading::Int(std::isfinite(m.delay) ? static_cast<int32_t>(std::clamp(m.delay, -2.0e9f, 2.0e9f)) : 0);
    case 326: return Reading::Flag(m.tablePresent);
    default: return {};
    }
}

// slot matters only for the start criteria of tags 235..245, and the program and group numbers
// only for the sample length that tag 4 needs.
Reading ReadGroupTag(const Engine& engine, int32_t programIndex, const Group& g, int32_t groupIndex,
                     int32_t tag, int32_t form, int32_t slot)
{
    const PlaybackMode& p = g.playback;
    switch (tag)
    {
    case 2: return IsMode(g, {1, 2}) ? Reading::Native(p.smooth) : Reading{};
    case 3: return IsMode(g, {1, 2}) ? Reading::Native(p.formantShift) : Reading{};
    case 5: return IsMode(g, {1, 2}) ? Reading::Native(p.grainLength) : Reading{};
    case 4:
        if (!IsMode(g, {1, 2, 4, 5}))
            return {};
        // The sample length is looked up for this form alone. The result is wrapped as a finished
        // value, so Finish does not normalise it a second time.
        if (form == 2)
        {
            const float length = engine.GetGroupSampleLengthMs(programIndex, groupIndex);
            return Reading::Raw(Normalised(
                4, p.speedNote.SpeedFromCount(p.speed, engine.tempo, length, SPEED_LOWEST, SPEED_HIGHEST)));
        }
        // A synced speed shows its stored count as it is. A free one shows percent, so 0.5 reads
        // 50.0.
        if (form == 3)
            return Reading::Value(ParamValue::Text(NumberText(p.speedNote.synced ? p.speed : p.speed * 100.0f)));
        return Reading::Native(p.speed);
    case 6: return IsMode(g, {4}) ? Reading::Native(p.sliceAttack) : Reading{};
    case 7: return IsMode(g, {4}) ? Reading::Native(p.sliceRelease) : Reading{};
    case 8: return IsMode(g, {5}) ? Reading::Native(static_cast<float>(p.transientSize)) : Reading{};
    case 138: return Reading::Native(g.volume);
    case 139: return Reading::Native(g.pan);
    case 140: return Reading::Native(g.tune);
    case 195: return Reading::Flag(g.reverse != 0);
    case 204: return Reading::Flag(g.keyTracking != 0);
    case 205: return Reading::Flag(g.releaseTrigger != 0);
    case 207: return Reading::Flag(g.releaseTriggerNoteMonophonic != 0);
    case 196: return Reading::Int(g.output);
    case 203: return Reading::Int(g.voiceGroup);
    case 206: return Reading::Int(g.rlsTrigCounter);
    case 209: return Reading::Int(g.fxIdxAmpSplitPoint);
    case 210: return Reading::Int(g.interpQuality);
    case 211: return Reading::Int(g.interpQualityOffline);
    case 197: return Reading::Int(g.midiChannel);
    case 225: return Reading::Int(p.mode);
    case 231: return Reading::Int(p.analysisGrainSize);
    case 226: return Reading::Flag(p.hiQuality);
    case 227: return Reading::Flag(p.dcFilter);
    case 228: return Reading::Flag(p.legato);
    case 232: return Reading::Flag(p.transientCopy);
    case 229: return IsMode(g, {1, 2, 4, 5}) ? Reading::Int(p.speedNote.GetIndex()) : Reading{};
    case 230: return Reading::Flag(!p.sliceAutoPlay);
    default: break;
    }
    // The same slot range as in the setter applies, and the cycle class again belongs to the
    // round-robin mode alone.
    if (In(tag, 235, 245))
    {
        if (!In(slot, 0, START_CRITERIA_COUNT - 1))
            return {};
        const StartCriteria& s = g.startCriteria[slot];
        switch (tag)
        {
        case 235: return Reading::Int(s.mode);
        case 236: return Reading::Int(s.key_min);
        case 237: return Reading::Int(s.key_max);
        case 238: return Reading::Int(s.controller);
        case 239: return Reading::Int(s.cc_min);
        case 240: return Reading::Int(s.cc_max);
        case 241:
            return s.mode == static_cast<int32_t>(StartMode::CYCLE_ROUND_ROBIN) ? Reading::Int(s.cycleClass)
                                                                                 : Reading{};
        case 242: return Reading::Int(s.sliceZoneIdx);
        case 243: return Reading::Int(s.sliceZoneSliceIdx);
        case 244: return Reading::Flag(s.sequencerOnly);
        case 245: return Reading::Int(s.nextCriteria);
        default: break;
        }
    }
    return {};
}

// The counterpart of StoreSendTag: common tags first, then those of the effect type in the slot. A
// tag of another type gives an empty reading, so a chorus depth is not read out of a delay.
Reading ReadSendTag(const Engine& engine, const EffectSlotParams& s, int32_t tag, int32_t form)
{
    const float t = engine.tempo;
    // Pairs a stored rate with its effective value for SyncedReading, as the time lambda of the
    // modulators does for times.
    auto rate = [&](float stored, const NoteValue& note) {
        return SyncedReading(tag, form, stored, note.ToFrequency(stored, t, RATE_LOWEST, RATE_HIGHEST));
    };
    switch (tag)
    {
    case 91: return Reading::Native(s.outLevel);
    case 92: return Reading::Native(s.outLevelDry);
    case 277: return Reading::Flag(s.bypass);
    case 278: return Reading::Int(s.sendFXOutPartition);
    default: break;
    }
    const ConvolutionParams& cv = s.convolution;
    switch (s.type)
    {
    case EffectType::CHORUS:
        switch (tag)
        {
        case 95: return Reading::Native(s.chorus.depth);
        case 96: return rate(s.chorus.speed, s.chorus.speedNote);
        case 97: return Reading::Native(s.chorus.phase);
        case 279: return Reading::Int(s.chorus.speedNote.GetIndex());
        default: return {};
        }
    case EffectType::FLANGER:
        switch (tag)
        {
        case 100: return Reading::Native(s.flanger.depth);
        case 101: return rate(s.flanger.speed, s.flanger.speedNote);
        case 102: return Reading::Native(s.flanger.phase);
        case 103: return Reading::Native(s.flanger.feedback);
        case 104: return Reading::Native(s.flanger.color);
        case 280: return Reading::Int(s.flanger.speedNote.GetIndex());
        default: return {};
        }
    case EffectType::PHASER:
        switch (tag)
        {
        case 107: return Reading::Native(s.phaser.depth);
        case 108: return rate(s.phaser.speed, s.phaser.speedNote);
        case 109: return Reading::Native(s.phaser.phase);
        case 110: return Reading::Native(s.phaser.feedback);
        case 281: return Reading::Int(s.phaser.speedNote.GetIndex());
        default: return {};
        }
    case EffectType::GAINER:
        return tag == 113 ? Reading::Native(s.gainer.gain) : Reading{};
    case EffectType::REVERB:
        switch (tag)
        {
        case 116: return Reading::Native(s.reverb.preDelay);
        case 117: return Reading::Native(s.reverb.roomsize);
        case 118: return Reading::Native(s.reverb.color);
        case 119: return Reading::Native(s.reverb.stereo);
        case 120: return Reading::Native(s.reverb.filter);
        default: return {};
        }
    case EffectType::DELAY:
        switch (tag)
        {
        case 123:
            // The one synced time of the sends, so it is passed to SyncedReading directly and not
            // through the rate lambda.
            return SyncedReading(tag, form, s.delay.time,
                                 s.delay.timeNote.ToTime(s.delay.time, t, TIME_LOWEST, TIME_HIGHEST));
        case 124: return Reading::Native(s.delay.damping);
        case 125: return Reading::Native(s.delay.panning);
        case 126: return Reading::Native(s.delay.feedback);
        case 282: return Reading::Int(s.delay.timeNote.GetIndex());
        default: return {};
        }
    case EffectType::CONVOLUTION:
        switch (tag)
        {
        case 129: return Reading::Native(cv.preDelay);
        case 130: return Reading::Native(cv.lengthRatio_ER);
        case 131: return Reading::Native(cv.freqLowPass_ER);
        case 132: return Reading::Native(cv.freqHighPass_ER);
        case 133: return Reading::Native(cv.lengthRatio_LR);
        case 134: return Reading::Native(cv.freqLowPass_LR);
        case 135: return Reading::Native(cv.freqHighPass_LR);
        case 283: return Reading::Flag(cv.reverse);
        case 284: return Reading::Raw(cv.er_lr_XPoint);
        case 285: return Reading::Flag(cv.bypassLatencyCompensation);
        case 286: return Reading::Flag(cv.autoGain);
        case 287: return Reading::Flag(cv.envActive);
        case 288: return Reading::Raw(cv.sampleRateDecFactor);
        case 289: return Reading::Int(cv.convolutionBlockSize);
        case 290: return Reading::Flag(cv.preserveLengthIR);
        default: return {};
        }
    default: return {};
    }
}
} // namespace

// Follows the same slot, group, output and program paths as the setter. The read functions return
// a Reading, which Finish puts into form 1 (native), 2 (normalised) or 3 (text); settings such as
// flags and integers ignore the form. An address or condition that fails gives a default
// ParamValue, so a caller cannot tell it apart from a stored zero.
ParamValue Engine::GetEngineParameter(int32_t programIndex, int32_t tag, int32_t form, int32_t slot, int32_t group,
                                      int32_t generic)
{
    if (!In(tag, 2, ENGINE_PARAM_MAX_TAG) || !In(form, 1, 3))
        return {};
    const bool isOutput = programIndex >= OUTPUT_ADDRESS;
    if (!isOutput && !IsValidGlobalProgram(programIndex))
        return {};

    if (!isOutput && IsSlotTag(tag))
    {
        const int32_t s = SlotOfProgram(programIndex);
        const Container* container = rack.GetContainer(s);
        if (container == nullptr)
            return {};
        switch (tag)
        {
        // Volume and pan are native values and go through Finish. The voice limit below is an
        // integer and is returned directly.
        case 142: return Finish(Reading::Native(container->volume), tag, form);
        case 143: return Finish(Reading::Native(container->pan), tag, form);
        case 213: return ParamValue::Int(container->polyphony.maxNumVoices);
        // IsSlotTag leaves only 144..147 for this branch, so the level index stays within 0..3.
        default: return Finish(Reading::Native(rack.auxSendLevels[s][tag - 144]), tag, form);
        }
    }

    if (!isOutput && group >= 0)
    {
        const Program* program = rack.GetProgram(programIndex);
        // Taken as non-const because a read of tag 257 clears a mark in the group's effect record.
        Group* g = program != nullptr ? program->GetGroup(group) : nullptr;
        if (g == nullptr)
            return {};
        Reading r;
        if (IsIntModTag(tag))
        {
            if (In(slot, 0, INTERNAL_MODULATOR_SLOTS - 1) && g->IsIntModulatorUsed(slot))
                r = ReadInternalModulator(*this, *g->GetInternalModulator(slot), tag, form, generic);
        }
        else if (IsExtModTag(tag))
        {
            if (In(slot, 0, EXTERNAL_MODULATOR_SLOTS - 1) && g->IsExtModulatorUsed(slot))
                r = ReadExternalModulator(*g->GetExternalModulator(slot), tag, form, generic);
        }
        else if (IsEffectTag(tag))
        {
            EffectSlotParams* e = In(slot, 0, GROUP_INSERT_SLOTS - 1) ? g->GetInsertEffect(slot) : nullptr;
            if (e != nullptr && e->type != EffectType::NONE)
            {
                if (tag == 257)
                {
                    // The sources-changed mark is read once.
                    const bool changed = e->surroundPanner.flag != 0;
                    // A second read without a new change in between returns 0, so of several
                    // readers only the first learns of it.
                    e->surroundPanner.flag = 0;
                    return ParamValue::Int(changed ? 1 : 0);
                }
                // The live cutoff is asked for only when the frequency text is wanted. The other
                // forms of tag 15 come from the record.
                const float cutoff = tag == 15 && form == 3 ? GetFilterCutoff(programIndex, group, slot) : 0.0f;
                const ModuleSlot& live = g->insertSlots[slot];
                r = ReadEffectTag(*e, tag, form, generic, cutoff, sampleRate, live.IsValid() ? live.object : nullptr);
            }
        }
        else
            r = ReadGroupTag(*this, programIndex, *g, group, tag, form, slot);
        return Finish(r, tag, form);
    }

    // Program and output path.
    const Program* program = nullptr;
    EffectSlotParams* insert = nullptr;
    EffectSlotParams* send = nullptr;
    // Live effects of an output are looked up under an index range of their own and not under the
    // caller's address: output 3 becomes OUTPUT_EFFECT_INDEX_BASE + 3.
    int32_t liveIndex = programIndex;
    if (isOutput)
    {
        if (IsSlotTag(tag))
            return {};
        const int32_t n = programIndex - OUTPUT_ADDRESS;
        Output* output = In(n, 0, OUTPUT_COUNT - 1) ? rack.GetOutput(n) : nullptr;
        // An output offers only effect and send values here, so each read needs a valid slot.
        if (output == nullptr || !In(slot, 0, OUTPUT_INSERT_SLOTS - 1))
            return {};
        insert = send = &output->effects[slot];
        liveIndex = OUTPUT_EFFECT_INDEX_BASE + n;
    }
    else
    {
        program = rack.GetProgram(programIndex);
        if (program == nullptr)
            return {};
        // With a slot out of range both pointers stay null. Effect reads then give nothing, while
        // tags such as the program volume, which do not use the slot, still work.
        if (In(slot, 0, PROGRAM_INSERT_SLOTS - 1))
        {
            insert = program->GetInsertEffect(slot);
            send = program->GetSendEffect(slot);
            if (generic == 1 && IsSendTag(tag))
                send = insert;
        }
    }
    Reading r;
    if (IsEffectTag(tag))
    {
        if (insert != nullptr && insert->type != EffectType::NONE)
        {
            if (tag == 257)
            {
                // The same read-and-clear as on the group path, so this read changes the record
                // too.
                const bool changed = insert->surroundPanner.flag != 0;
                insert->surroundPanner.flag = 0;
                return ParamValue::Int(changed ? 1 : 0);
            }
            const float cutoff = tag == 15 && form == 3 ? GetFilterCutoff(liveIndex, -1, slot) : 0.0f;
            // The module may be missing although the record holds an effect. ReadEffectTag then
            // gets null and answers from the record.
            const ModuleSlot* live = FindEffectModuleSlot(liveIndex, -1, slot);
            r = ReadEffectTag(*insert, tag, form, generic, cutoff, sampleRate,
                              live != nullptr && live->IsValid() ? live->object : nullptr);
        }
    }
    else if (IsSendTag(tag))
    {
        // An empty or missing send gives nothing, with one exception: tag 278 reports -1 for it,
        // as 0 could be taken for a real partition.
        if (send != nullptr && send->type != EffectType::NONE)
            r = ReadSendTag(*this, *send, tag, form);
        else if (tag == 278)
            r = Reading::Int(-1);
    }
    else if (program != nullptr)
    {
        switch (tag)
        {
        case 138: r = Reading::Native(program->volume); break;
        case 139: r = Reading::Native(program->pan); break;
        case 140: r = Reading::Native(program->tune); break;
        case 198: r = Reading::Int(program->lowKey); break;
        case 199: r = Reading::Int(program->highKey); break;
        case 200: r = Reading::Int(program->lowVelocity); break;
        case 201: r = Reading::Int(program->highVelocity); break;
        case 202: r = Reading::Int(program->voiceGroups[0].maxNumVoices); break;
        case 208: r = Reading::Int(program->cc64Mode); break;
        default: break;
        }
    }
    // If no branch matched, r is still NONE and becomes the default value here.
    return Finish(r, tag, form);
}

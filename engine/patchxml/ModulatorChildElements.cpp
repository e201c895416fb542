/*
 * Converts the settings of five modulator kinds (LFO, glide, envelope follower, envelope, step
 * modulator) to and from patch text. Each kind has one writer and two readers, one for XML and one
 * for the older format, and the two readers share the Apply functions that match a key and store
 * its value. Those functions answer whether they took the pair, so they can be chained with ||
 * until one does. The main difference between the readers is the type: in XML it is one of the
 * pairs, while the older format passes it separately, before the pairs are applied.
 */
#include "engine/patchxml/ModulatorChildElements.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <algorithm>
#include <cstring>

namespace
{
// A word's position in its table is the subtype number, so "triangle" is 2. Reordering a table or
// inserting in the middle would change the meaning of stored settings; the same tables serve the
// writers and both readers.
constexpr const char* LFO_WORDS[] = {"sine", "rectangle", "triangle", "sawtooth", "random", "multi"};
constexpr const char* GLIDE_WORDS[] = {"speed", "time"};
constexpr const char* ENV_FOLLOW_WORDS[] = {"typeA", "typeB"};
constexpr const char* ENVELOPE_WORDS[] = {"ahdsr", "rowel", "dbd"};
// With a single word here, 0 is the only subtype a type word can set for the step modulator.
constexpr const char* STEP_WORDS[] = {"_32step"};

bool Is(const char* name, const char* key)
{
    return std::strcmp(name, key) == 0;
}

// A type word of the table sets the subtype; another word is passed over.
template <int32_t N> bool ApplyTypeWord(int32_t& subtype, const char* const (&words)[N], const char* text)
{
    // N is deduced from the array, so the search covers the whole table without a length that
    // could go out of step with it.
    const int32_t found = FindXmlWord(words, text);
    if (found < 0)
        return false;
    subtype = found;
    return true;
}

// --- LFO

bool ApplyLfoLevel(LfoSettings& lfo, const char* name, const char* value)
{
    // Picks the field first, so that one conversion below serves all five levels; null means the
    // name is no level key.
    float* field = Is(name, "levelSine")       ? &lfo.levelSine
                   : Is(name, "levelRectangle") ? &lfo.levelRectangle
                   : Is(name, "levelTriangle")  ? &lfo.levelTriangle
                   : Is(name, "levelSawtooth")  ? &lfo.levelSawtooth
                   : Is(name, "levelRandom")    ? &lfo.levelRandom
                                                : nullptr;
    if (field == nullptr)
        return false;
    *field = ReadXmlFloat(value);
    return true;
}

bool ApplyLfoDelay(LfoSettings& lfo, const char* name, const char* value)
{
    // Spelled with a capital V, unlike the other kinds' "notevalue_" keys. Names are compared
    // exactly, so this must match what WriteLfo puts out.
    if (Is(name, "noteValue_delay"))
        ReadXmlNoteValue(lfo.delayNote, value);
    else if (Is(name, "delay"))
        lfo.delay = ReadXmlFloat(value);
    else
        return false;
    return true;
}

// --- Glide and envelope follower

bool ApplyGlideKey(GlideSettings& glide, const char* name, const char* value)
{
    if (Is(name, "coef"))
        glide.coef = ReadXmlFloat(value);
    else if (Is(name, "notevalue_coef"))
        ReadXmlNoteValue(glide.coefNote, value);
    else
        return false;
    return true;
}

bool ApplyFollowerTimes(EnvFollowSettings& follower, const char* name, const char* value)
{
    // adaptionSpeed is left to the callers because they treat it differently: the XML reader takes
    // it for either type, the older one for TYPE_A only.
    float* field = Is(name, "attack") ? &follower.attack
                   : Is(name, "decay") ? &follower.decay
                   : Is(name, "gain")  ? &follower.gain
                                       : nullptr;
    if (field == nullptr)
        return false;
    *field = ReadXmlFloat(value);
    return true;
}

// --- Envelope

struct FloatKey
{
    const char* name;
    // A pointer to member names the field without an object; the expression ahdsr.*key.field joins
    // it to a particular record.
    float AhdsrSettings::*field;
};
// Drives both ApplyAhdsrKey and WriteEnvelope: a new row is read and written at once, and the row
// order is the order of the lines in the file.
constexpr FloatKey AHDSR_KEYS[] = {
    {"atkCurving", &AhdsrSettings::atkCurving}, {"attack", &AhdsrSettings::attack},
    {"decay", &AhdsrSettings::decay},           {"hold", &AhdsrSettings::hold},
    {"release", &AhdsrSettings::release},       {"sustain", &AhdsrSettings::sustain},
};

struct NoteKey
{
    const char* name;
    NoteValue AhdsrSettings::*field;
};
// Kept apart from the table above because these fields are of type NoteValue and need their own
// conversion. Sustain is a level rather than a time and has no row.
constexpr NoteKey AHDSR_NOTE_KEYS[] = {
    {"notevalue_attack", &AhdsrSettings::attackNote},
    {"notevalue_decay", &AhdsrSettings::decayNote},
    {"notevalue_hold", &AhdsrSettings::holdNote},
    {"notevalue_release", &AhdsrSettings::releaseNote},
};

bool ApplyAhdsrKey(AhdsrSettings& ahdsr, const char* name, const char* value)
{
    // Names are compared whole, so "decay" does not catch "decay1", which belongs to ApplyDbdKey.
    // No name occurs in both tables, so their order does not matter.
    for (const FloatKey& key : AHDSR_KEYS)
        if (Is(name, key.name))
        {
            ahdsr.*key.field = ReadXmlFloat(value);
            return true;
        }
    for (const NoteKey& key : AHDSR_NOTE_KEYS)
        if (Is(name, key.name))
        {
            ReadXmlNoteValue(ahdsr.*key.field, value);
            return true;
        }
    return false;
}

bool ApplyDbdKey(DbdSettings& dbd, const char* name, const char* value)
{
    // None of these names is also an AHDSR or flexible envelope key, which lets ReadEnvelopeXml
    // try the three groups one after another.
    if (Is(name, "decay1"))
        dbd.decay1 = ReadXmlFloat(value);
    else if (Is(name, "break"))
        dbd.breakLevel = ReadXmlFloat(value);
    else if (Is(name, "decay2"))
        dbd.decay2 = ReadXmlFloat(value);
    else if (Is(name, "notevalue_decay1"))
        ReadXmlNoteValue(dbd.decay1Note, value);
    else if (Is(name, "notevalue_decay2"))
        ReadXmlNoteValue(dbd.decay2Note, value);
    else
        return false;
    return true;
}

bool ApplyFlexKey(FlexEnvSettings& flex, const char* name, const char* value)
{
    // Filled in by MatchIndexedXmlKey: "time12" gives point 12. It then indexes the arrays with no
    // further check, so the bounds passed along with the key are what keeps the access inside
    // them.
    int32_t point = 0;
    constexpr int32_t POINTS = FlexEnvSettings::MAX_POINTS;
    if (Is(name, "releaseEnd"))
        flex.releaseEnd = ReadXmlInt(value);
    else if (Is(name, "loopStart"))
        flex.loopStart = ReadXmlInt(value);
    else if (Is(name, "loopEnd"))
        flex.loopEnd = ReadXmlInt(value);
    else if (Is(name, "notevalue_grid"))
        ReadXmlNoteValue(flex.gridNote, value);
    else if (MatchIndexedXmlKey(name, "time", "", 0, POINTS, point))
        flex.times[point] = ReadXmlFloat(value);
    else if (MatchIndexedXmlKey(name, "level", "", 0, POINTS, point))
        flex.levels[point] = ReadXmlFloat(value);
    else if (MatchIndexedXmlKey(name, "slope", "", 0, POINTS, point))
        flex.slopes[point] = ReadXmlFloat(value);
    else
        return false;
    return true;
}

// --- Step modulator

bool ApplyStepKey(StepModSettings& step, const char* name, const char* value, bool withSnap)
{
    // Receives the step number from the key, so "step_5" stores into steps[5]; the bounds given to
    // the matcher protect the array.
    int32_t index = 0;
    if (Is(name, "numSteps"))
        step.numSteps = ReadXmlInt(value);
    else if (Is(name, "singleTrigger"))
        step.singleTrigger = ReadXmlFlag(value);
    else if (withSnap && Is(name, "snapTo12"))
        step.snapTo12 = ReadXmlFlag(value);
    else if (MatchIndexedXmlKey(name, "step_", "", 0, StepModSettings::MAX_STEPS, index))
        step.steps[index] = ReadXmlFloat(value);
    else
        return false;
    return true;
}
} // namespace

const char* GetLfoTypeWord(int32_t subtype) noexcept
{
    return GetXmlWord(LFO_WORDS, subtype);
}

const char* GetGlideTypeWord(int32_t subtype) noexcept
{
    return GetXmlWord(GLIDE_WORDS, subtype);
}

const char* GetEnvFollowTypeWord(int32_t subtype) noexcept
{
    return GetXmlWord(ENV_FOLLOW_WORDS, subtype);
}

const char* GetEnvelopeTypeWord(int32_t subtype) noexcept
{
    return GetXmlWord(ENVELOPE_WORDS, subtype);
}

const char* GetStepTypeWord(int32_t subtype) noexcept
{
    return GetXmlWord(STEP_WORDS, subtype);
}

// --- Writers ---------------------------------------------------------------------

int32_t WriteLfo(const LfoSettings& lfo, FileStream& stream, int32_t level)
{
    WriteXmlTypedTag(stream, level, "LFO", GetLfoTypeWord(lfo.subtype), LFO_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    WriteXmlValueFloat(stream, inner, "delay", lfo.delay);
    WriteXmlNoteValue(stream, inner, "noteValue_delay", lfo.delayNote);
    // The levels are written for MULTI only, so for the other types they are not saved, and a
    // reader leaves them at what the record held before.
    if (lfo.subtype == LfoSettings::MULTI)
    {
        WriteXmlValueFloat(stream, inner, "levelSine", lfo.levelSine);
        WriteXmlValueFloat(stream, inner, "levelRectangle", lfo.levelRectangle);
        WriteXmlValueFloat(stream, inner, "levelTriangle", lfo.levelTriangle);
        WriteXmlValueFloat(stream, inner, "levelSawtooth", lfo.levelSawtooth);
        WriteXmlValueFloat(stream, inner, "levelRandom", lfo.levelRandom);
    }
    WriteXmlEndTag(stream, level, "LFO");
    return 1;
}

int32_t WriteGlide(const GlideSettings& glide, FileStream& stream, int32_t level)
{
    WriteXmlTypedTag(stream, level, "Glide", GetGlideTypeWord(glide.subtype), GLIDE_ELEMENT_VERSION);
    WriteXmlValueFloat(stream, level + 1, "coef", glide.coef);
    WriteXmlNoteValue(stream, level + 1, "notevalue_coef", glide.coefNote);
    WriteXmlEndTag(stream, level, "Glide");
    return 1;
}

int32_t WriteEnvFollow(const EnvFollowSettings& follower, FileStream& stream, int32_t level)
{
    WriteXmlTypedTag(stream, level, "EnvFollow", GetEnvFollowTypeWord(follower.subtype), ENV_FOLLOW_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    WriteXmlValueFloat(stream, inner, "attack", follower.attack);
    WriteXmlValueFloat(stream, inner, "decay", follower.decay);
    WriteXmlValueFloat(stream, inner, "gain", follower.gain);
    // TYPE_B elements carry no adaption speed; reading one back leaves that field untouched.
    if (follower.subtype == EnvFollowSettings::TYPE_A)
        WriteXmlValueFloat(stream, inner, "adaptionSpeed", follower.adaptionSpeed);
    WriteXmlEndTag(stream, level, "EnvFollow");
    return 1;
}

int32_t WriteEnvelope(const EnvelopeSettings& envelope, FileStream& stream, int32_t level)
{
    WriteXmlTypedTag(stream, level, "Envelope", GetEnvelopeTypeWord(envelope.subtype), ENVELOPE_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    // Only the settings of the current subtype are saved; those of the other two envelope forms
    // are dropped. A subtype outside the three cases gives an element without value lines.
    switch (envelope.subtype)
    {
    case EnvelopeSettings::AHDSR:
        for (const FloatKey& key : AHDSR_KEYS)
            WriteXmlValueFloat(stream, inner, key.name, envelope.ahdsr.*key.field);
        for (const NoteKey& key : AHDSR_NOTE_KEYS)
            WriteXmlNoteValue(stream, inner, key.name, envelope.ahdsr.*key.field);
        break;
    case EnvelopeSettings::FLEXIBLE:
    {
        const FlexEnvSettings& flex = envelope.flex;
        WriteXmlValueInt(stream, inner, "releaseEnd", flex.releaseEnd);
        WriteXmlValueInt(stream, inner, "loopStart", flex.loopStart);
        WriteXmlValueInt(stream, inner, "loopEnd", flex.loopEnd);
        // The points in use, never beyond the 32 the record holds.
        for (int32_t i = 0; i < flex.PointsInUse(); ++i)
        {
            // The key contains the point number, so the line is formatted here. Nine significant
            // digits are enough to tell any two floats apart, so 23 lose nothing.
            WriteXmlLine(stream, inner, "<V name=\"time%d\" value=\"%.23g\"/>", i,
                         static_cast<double>(flex.times[i]));
            WriteXmlLine(stream, inner, "<V name=\"level%d\" value=\"%.23g\"/>", i,
                         static_cast<double>(flex.levels[i]));
            WriteXmlLine(stream, inner, "<V name=\"slope%d\" value=\"%.23g\"/>", i,
                         static_cast<double>(flex.slopes[i]));
        }
        WriteXmlNoteValue(stream, inner, "notevalue_grid", flex.gridNote);
        break;
    }
    case EnvelopeSettings::DBD:
        WriteXmlValueFloat(stream, inner, "decay1", envelope.dbd.decay1);
        // The key is "break", but since that is a C++ keyword the field is called breakLevel.
        WriteXmlValueFloat(stream, inner, "break", envelope.dbd.breakLevel);
        WriteXmlValueFloat(stream, inner, "decay2", envelope.dbd.decay2);
        WriteXmlNoteValue(stream, inner, "notevalue_decay1", envelope.dbd.decay1Note);
        WriteXmlNoteValue(stream, inner, "notevalue_decay2", envelope.dbd.decay2Note);
        break;
    default:
        break;
    }
    WriteXmlEndTag(stream, level, "Envelope");
    return 1;
}

int32_t WriteStepModulator(const StepModSettings& step, FileStream& stream, int32_t level)
{
    // The word is that of subtype 0 whatever the record holds. A record of another subtype is
    // written as an element without values and reads back as subtype 0.
    WriteXmlTypedTag(stream, level, "Arpegg", GetStepTypeWord(0), STEP_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    if (step.subtype == 0)
    {
        WriteXmlValueFlag(stream, inner, "snapTo12", step.snapTo12);
        WriteXmlValueInt(stream, inner, "numSteps", step.numSteps);
        WriteXmlValueFlag(stream, inner, "singleTrigger", step.singleTrigger);
        // Writes the whole array and not just numSteps entries, so values behind the last step in
        // use survive saving and loading.
        for (int32_t i = 0; i < StepModSettings::MAX_STEPS; ++i)
            WriteXmlLine(stream, inner, "<V name=\"step_%d\" value=\"%.23g\"/>", i,
                         static_cast<double>(step.steps[i]));
    }
    WriteXmlEndTag(stream, level, "Arpegg");
    return 1;
}

// --- XML readers --------------------------------------------------------------------

int32_t ReadLfoXml(LfoSettings& lfo, const ParameterSource& list)
{
    return ApplyXmlEntries(list, lfo.version, [&lfo](const char* name, const char* value) {
        if (Is(name, "type"))
            return ApplyTypeWord(lfo.subtype, LFO_WORDS, value);
        // The levels are accepted whatever the subtype is, so it does not matter whether the type
        // comes before or after them in the list.
        return ApplyLfoDelay(lfo, name, value) || ApplyLfoLevel(lfo, name, value);
    });
}

int32_t ReadGlideXml(GlideSettings& glide, const ParameterSource& list)
{
    return ApplyXmlEntries(list, glide.version, [&glide](const char* name, const char* value) {
        if (Is(name, "type"))
            return ApplyTypeWord(glide.subtype, GLIDE_WORDS, value);
        return ApplyGlideKey(glide, name, value);
    });
}

int32_t ReadEnvFollowXml(EnvFollowSettings& follower, const ParameterSource& list)
{
    return ApplyXmlEntries(list, follower.version, [&follower](const char* name, const char* value) {
        if (Is(name, "type"))
            return ApplyTypeWord(follower.subtype, ENV_FOLLOW_WORDS, value);
        // Taken for either type, so the result does not depend on where the type pair stands in
        // the list.
        if (Is(name, "adaptionSpeed"))
        {
            follower.adaptionSpeed = ReadXmlFloat(value);
            return true;
        }
        return ApplyFollowerTimes(follower, name, value);
    });
}

int32_t ReadEnvelopeXml(EnvelopeSettings& envelope, const ParameterSource& list)
{
    return ApplyXmlEntries(list, envelope.version, [&envelope](const char* name, const char* value) {
        if (Is(name, "type"))
            return ApplyTypeWord(envelope.subtype, ENVELOPE_WORDS, value);
        // All three groups are tried regardless of the subtype, and the first match ends the
        // chain: "loopStart" misses the first two and is stored by ApplyFlexKey. Values of a form
        // that is not selected are therefore stored too.
        return ApplyAhdsrKey(envelope.ahdsr, name, value) || ApplyDbdKey(envelope.dbd, name, value) ||
               ApplyFlexKey(envelope.flex, name, value);
    });
}

int32_t ReadStepModulatorXml(StepModSettings& step, const ParameterSource& list)
{
    // Comes before the test for an empty list, so that an empty element also leaves subtype 0; its
    // other fields stay as they were.
    step.subtype = 0;
    if (list.Count() == 0)
        return 0;
    return ApplyXmlEntries(list, step.version, [&step](const char* name, const char* value) {
        if (Is(name, "type"))
            return ApplyTypeWord(step.subtype, STEP_WORDS, value);
        return ApplyStepKey(step, name, value, true);
    });
}

// --- Older format readers -------------------------------------------------------------

int32_t ReadLfoLegacy(LfoSettings& lfo, const ParameterSource& list, const char* subtypeWord)
{
    // Must come before the list is applied, since the function below checks the subtype for each
    // level key. An unknown word keeps the subtype the caller had set, and that one then decides.
    ApplyTypeWord(lfo.subtype, LFO_WORDS, subtypeWord);
    // A list without a note value key leaves the defaults, not what the record held before.
    lfo.delayNote.SetDefaults();
    return ApplyParameters(list, [&lfo](const char* name, const char* value) {
        // Unlike in ReadLfoXml, level keys count only for MULTI; with "sine" a levelSine pair is
        // passed over and not counted.
        return ApplyLfoDelay(lfo, name, value) ||
               (lfo.subtype == LfoSettings::MULTI && ApplyLfoLevel(lfo, name, value));
    });
}

int32_t ReadGlideLegacy(GlideSettings& glide, const ParameterSource& list, const char* subtypeWord)
{
    ApplyTypeWord(glide.subtype, GLIDE_WORDS, subtypeWord);
    // Resets only the note value; a list without "coef" keeps the coefficient the record already
    // has.
    glide.coefNote.SetDefaults();
    return ApplyParameters(list,
                           [&glide](const char* name, const char* value) { return ApplyGlideKey(glide, name, value); });
}

int32_t ReadEnvFollowLegacy(EnvFollowSettings& follower, const ParameterSource& list, const char* subtypeWord)
{
    ApplyTypeWord(follower.subtype, ENV_FOLLOW_WORDS, subtypeWord);
    return ApplyParameters(list, [&follower](const char* name, const char* value) {
        // For the other type the key goes on to ApplyFollowerTimes, which does not know it, so the
        // pair is not counted.
        if (follower.subtype == EnvFollowSettings::TYPE_A && Is(name, "adaptionSpeed"))
        {
            follower.adaptionSpeed = ReadXmlFloat(value);
            return true;
        }
        return ApplyFollowerTimes(follower, name, value);
    });
}

int32_t ReadEnvelopeLegacy(EnvelopeSettings& envelope, const ParameterSource& list, const char* subtypeWord)
{
    ApplyTypeWord(envelope.subtype, ENVELOPE_WORDS, subtypeWord);
    // Resets the note values of all the forms, not just the selected one, so that no old setting
    // stays behind in a form that is not in use.
    for (NoteValue* note : {&envelope.ahdsr.attackNote, &envelope.ahdsr.holdNote, &envelope.ahdsr.decayNote,
                            &envelope.ahdsr.releaseNote, &envelope.dbd.decay1Note, &envelope.dbd.decay2Note})
        note->SetDefaults();
    // The grid has defaults of its own and so is kept out of the loop above.
    envelope.flex.gridNote.SetGridDefaults();
    return ApplyParameters(list, [&envelope](const char* name, const char* value) {
        // Counted as applied for every subtype, but its value is stored nowhere.
        if (Is(name, "noteOffLessMode"))
            return true;
        // Only the keys of the selected form are taken, unlike in ReadEnvelopeXml: "decay" is
        // stored for AHDSR but passed over for DBD, which knows only decay1 and decay2. The
        // subtype is settled before the list is applied and does not change during it.
        switch (envelope.subtype)
        {
        case EnvelopeSettings::AHDSR:
            return ApplyAhdsrKey(envelope.ahdsr, name, value);
        case EnvelopeSettings::FLEXIBLE:
            return ApplyFlexKey(envelope.flex, name, value);
        case EnvelopeSettings::DBD:
            return ApplyDbdKey(envelope.dbd, name, value);
        default:
            return false;
        }
    });
}

int32_t ReadStepModulatorLegacy(StepModSettings& step, const ParameterSource& list, const char* subtypeWord,
                                uint16_t fileVersion)
{
    // The version comes from the caller because the keys applied below include none for it.
    step.version = fileVersion;
    ApplyTypeWord(step.subtype, STEP_WORDS, subtypeWord);
    return ApplyParameters(list, [&step](const char* name, const char* value) {
        // The subtype is not reset to 0 here as the XML reader does. If the caller left another
        // one and the word is unknown, all pairs are refused and the count is 0. The false leaves
        // out snapTo12, which then keeps its earlier value.
        return step.subtype == 0 && ApplyStepKey(step, name, value, false);
    });
}

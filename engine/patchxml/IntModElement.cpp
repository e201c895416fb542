/*
 * Writes a group's internal modulators as Z2_IntMod elements and fills their records from XML or
 * from the older format's lists. A record holds the settings of several kinds side by side, and
 * its kind decides which of them is written and supplies the subtype word. In XML the targets, the
 * common values and one child element are separate, and the child's code sets the kind. In the
 * older format everything stands in one flat list, and a kind word given beside it sets the kind.
 * WriteInternalModulator does not check its record, so callers need IsInternalModulatorWritable
 * first.
 */
#include "engine/patchxml/IntModElement.h"

#include "engine/model/Group.h"
#include "engine/patchxml/ModTargetsElement.h"
#include "engine/patchxml/ModulatorChildElements.h"
#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>

namespace
{
bool Is(const char* name, const char* key)
{
    return std::strcmp(name, key) == 0;
}

// The older format's kind words by kind.
constexpr const char* KIND_WORDS[] = {nullptr, "LFO", "Envelope", "Arpegg", "EnvFollow", "Glide", "XSync"};

// The type word of the record's subtype for its kind; null without one.
const char* SubtypeWord(const InternalModulator& record) noexcept
{
    // Each kind keeps its own subtype in its own settings, so the kind has to be known before a
    // subtype can be turned into a word.
    switch (record.kind)
    {
    case ModulatorKind::LFO:
        return GetLfoTypeWord(record.lfo.subtype);
    case ModulatorKind::ENVELOPE:
        return GetEnvelopeTypeWord(record.envelope.subtype);
    case ModulatorKind::STEP:
        return GetStepTypeWord(record.step.subtype);
    case ModulatorKind::ENV_FOLLOWER:
        return GetEnvFollowTypeWord(record.follower.subtype);
    case ModulatorKind::GLIDE:
        return GetGlideTypeWord(record.glide.subtype);
    // XSYNC ends here too; without a word, IsInternalModulatorWritable turns such a record down.
    default:
        return nullptr;
    }
}

// Divides the pitch amounts of an older dbd envelope by three.
void ScaleOlderDbdPitch(InternalModulator& record) noexcept
{
    if (record.envelope.subtype != EnvelopeSettings::DBD || record.envelope.version >= DBD_PITCH_SCALE_VERSION)
        return;
    // The amounts are changed in place, so this may run only once per reading: 12 becomes 4, and a
    // second run would make it about 1.33. Entries with other targets stay as they are.
    for (ModTarget& entry : record.targets.entries)
        if (entry.target == ModTargetId::PITCH)
            entry.intensity *= 1.0f / 3.0f;
}
} // namespace

bool IsInternalModulatorWritable(const InternalModulator& record) noexcept
{
    // The subtype test makes sure there is a child element with a type to write; the last test
    // asks for a target that can be written.
    return record.HasAssignments() && SubtypeWord(record) != nullptr && HasWritableModTarget(record.targets);
}

int32_t WriteInternalModulator(const InternalModulator& record, FileStream& stream, int32_t index, int32_t level)
{
    WriteXmlIndexTag(stream, level, "Z2_IntMod", index, INT_MOD_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    WriteModTargets(record.targets, stream, inner);
    WriteXmlValueFlag(stream, inner, "routersOpen", record.routersOpen);
    WriteXmlValueFlag(stream, inner, "bypass", record.bypass);
    WriteXmlValueFlag(stream, inner, "retrigger", record.retrigger);
    WriteXmlValueFlag(stream, inner, "legacyVolumeEnvBehaviour", record.legacyVolumeEnvBehaviour);
    WriteXmlValueInt(stream, inner, "classID", record.classID);
    // The name is free text and may hold characters that mean something in XML, so it is escaped;
    // the other values here are flags and numbers.
    WriteXmlValueEscaped(stream, inner, "name", record.name);
    // Only these two kinds store a frequency; one held by an envelope record is not written.
    if (record.kind == ModulatorKind::LFO || record.kind == ModulatorKind::STEP)
    {
        WriteXmlValueFloat(stream, inner, "frequency", record.frequency);
        WriteXmlNoteValue(stream, inner, "noteValue_frequency", record.frequencyNote);
    }
    if (record.kind == ModulatorKind::LFO)
        WriteXmlValueFloat(stream, inner, "pulseWidth", record.pulseWidth);
    // At most one child is written. The child is also the only place where the element tells its
    // kind, as no value line above names it.
    switch (record.kind)
    {
    case ModulatorKind::LFO:
        WriteLfo(record.lfo, stream, inner);
        break;
    case ModulatorKind::ENVELOPE:
        WriteEnvelope(record.envelope, stream, inner);
        break;
    case ModulatorKind::STEP:
        WriteStepModulator(record.step, stream, inner);
        break;
    case ModulatorKind::ENV_FOLLOWER:
        WriteEnvFollow(record.follower, stream, inner);
        break;
    case ModulatorKind::GLIDE:
        WriteGlide(record.glide, stream, inner);
        break;
    default:
        break;
    }
    WriteXmlEndTag(stream, level, "Z2_IntMod");
    return 1;
}

int32_t ReadInternalModulatorXml(InternalModulator& record, const ParameterSource& targets,
                                 const ParameterSource& values, const ParameterSource* child, int32_t childCode)
{
    // The targets have to be in place before the child is read, because an older dbd envelope
    // changes their pitch amounts further down.
    int32_t applied = ReadModTargetsXml(record.targets, targets);
    // Frequency and pulse width are accepted for any kind, since the kind is known only once the
    // child's code is looked at below. The version entry goes to record.version, which is separate
    // from the envelope's own version.
    applied += ApplyXmlEntries(values, record.version, [&record](const char* name, const char* value) {
        if (Is(name, "routersOpen"))
            record.routersOpen = ReadXmlFlag(value);
        else if (Is(name, "bypass"))
            record.bypass = ReadXmlFlag(value);
        else if (Is(name, "retrigger"))
            record.retrigger = ReadXmlFlag(value);
        else if (Is(name, "legacyVolumeEnvBehaviour"))
            record.legacyVolumeEnvBehaviour = ReadXmlFlag(value);
        else if (Is(name, "classID"))
            record.classID = ReadXmlInt(value);
        else if (Is(name, "name"))
            record.name = String(value);
        else if (Is(name, "frequency"))
            record.frequency = ReadXmlFloat(value);
        else if (Is(name, "pulseWidth"))
            record.pulseWidth = ReadXmlFloat(value);
        else if (Is(name, "noteValue_frequency"))
            ReadXmlNoteValue(record.frequencyNote, value);
        else
            return false;
        return true;
    });
    // Without a child the record keeps the kind the caller gave it.
    if (child == nullptr)
        return applied;
    switch (childCode)
    {
    case XML_CHILD_LFO:
        record.kind = ModulatorKind::LFO;
        applied += ReadLfoXml(record.lfo, *child);
        break;
    case XML_CHILD_ENVELOPE:
        record.kind = ModulatorKind::ENVELOPE;
        applied += ReadEnvelopeXml(record.envelope, *child);
        // Has to follow ReadEnvelopeXml, which supplies the subtype and version that decide
        // whether the pitch amounts are scaled.
        ScaleOlderDbdPitch(record);
        break;
    case XML_CHILD_ARPEGG:
        record.kind = ModulatorKind::STEP;
        applied += ReadStepModulatorXml(record.step, *child);
        break;
    case XML_CHILD_ENV_FOLLOW:
        record.kind = ModulatorKind::ENV_FOLLOWER;
        applied += ReadEnvFollowXml(record.follower, *child);
        break;
    case XML_CHILD_GLIDE:
        record.kind = ModulatorKind::GLIDE;
        applied += ReadGlideXml(record.glide, *child);
        break;
    // An unknown child code leaves the kind alone and adds nothing to the count.
    default:
        break;
    }
    return applied;
}

int32_t ReadInternalModulatorLegacy(InternalModulator& record, const ParameterSource& list, const char* kindWord,
                                    const char* subtypeWord, uint16_t version, uint16_t fileVersion)
{
    // Keeps a synced frequency from an earlier use of the record from surviving a list without
    // noteValue_frequency.
    record.frequencyNote.SetDefaults();
    record.version = version;
    int32_t applied = ReadModTargetsLegacy(record.targets, list);
    // Cleared before the list is applied, so a bypass entry in it can still switch it on.
    record.bypass = false;
    // The same list goes to the targets reader, to this lambda and to the reader of the kind's
    // settings. Each picks out the keys it knows, and the counts are added up.
    applied += ApplyParameters(list, [&record](const char* name, const char* value) {
        if (Is(name, "noteValue_frequency"))
            ReadXmlNoteValue(record.frequencyNote, value);
        else if (Is(name, "frequency"))
            record.frequency = ReadXmlFloat(value);
        else if (Is(name, "pulseWidth"))
            record.pulseWidth = ReadXmlFloat(value);
        else if (Is(name, "retrigger"))
            record.retrigger = ReadXmlFlag(value);
        else if (Is(name, "bypass"))
            record.bypass = ReadXmlFlag(value);
        else
            return false;
        return true;
    });
    // The place in KIND_WORDS is the number of the kind, so the table has to stay in the order of
    // ModulatorKind: "LFO" at index 1 gives kind 1. A word that is not found becomes kind 0, which
    // has no word of its own.
    const int32_t kind = FindXmlWord(KIND_WORDS, kindWord);
    record.kind = static_cast<ModulatorKind>(kind < 0 ? 0 : kind);
    switch (record.kind)
    {
    case ModulatorKind::LFO:
        applied += ReadLfoLegacy(record.lfo, list, subtypeWord);
        break;
    case ModulatorKind::ENVELOPE:
        applied += ReadEnvelopeLegacy(record.envelope, list, subtypeWord);
        break;
    case ModulatorKind::STEP:
        // Of the settings readers, this one alone also takes the file's version; the record's
        // version was stored from the separate argument above.
        applied += ReadStepModulatorLegacy(record.step, list, subtypeWord, fileVersion);
        break;
    case ModulatorKind::ENV_FOLLOWER:
        applied += ReadEnvFollowLegacy(record.follower, list, subtypeWord);
        break;
    case ModulatorKind::GLIDE:
        applied += ReadGlideLegacy(record.glide, list, subtypeWord);
        break;
    case ModulatorKind::XSYNC:
        // This kind has no settings reader; modIdx, the one key it adds, is taken from the same
        // list.
        applied += ApplyParameters(list, [&record](const char* name, const char* value) {
            if (!Is(name, "modIdx"))
                return false;
            record.modIdx = ReadXmlInt(value);
            return true;
        });
        break;
    default:
        break;
    }
    // The common keys above include neither this flag nor a name, so both are set here, whatever
    // the list held.
    record.legacyVolumeEnvBehaviour = true;
    record.SetDefaultName();
    return applied;
}

int32_t ReadGroupInternalModulatorLegacy(Group& group, const ParameterSource& list, int32_t slot,
                                         const char* kindWord, const char* subtypeWord, uint16_t version,
                                         uint16_t fileVersion)
{
    InternalModulator* record = group.EnsureInternalModulator(slot);
    // Without a record there is nowhere to put the list, so nothing is read and the answer is 0.
    if (record == nullptr)
        return 0;
    // The reader changes little beyond what the list names, so without this reset settings from an
    // earlier modulator in the slot could stay behind.
    record->SetDefaults();
    return ReadInternalModulatorLegacy(*record, list, kindWord, subtypeWord, version, fileVersion);
}

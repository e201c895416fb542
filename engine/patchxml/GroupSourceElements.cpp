/*
 * Converts a group's playback mode, start conditions and offsets from their records to XML, and
 * fills the same records from XML lists or the older format's lists. Each writer first decides
 * whether its record has something to store, then puts out the opening tag, the value lines one
 * level deeper and the end tag. Each reader passes its list to ApplyXmlEntries or ApplyParameters
 * with a lambda that takes one name and value and answers whether it knew them. The lambdas share
 * the Apply helpers below, so a key common to both formats is handled in one place. Steps that
 * depend on more than one entry wait until the whole list has been applied.
 */
#include "engine/patchxml/GroupSourceElements.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>

namespace
{
// The threshold below which an offset or a note value counts as none, in
// single precision.
constexpr float NONE_THRESHOLD = 1e-9f;

// An exact, case-sensitive match; strcmp needs both texts to be non-null and terminated.
bool Is(const char* name, const char* key)
{
    return std::strcmp(name, key) == 0;
}

// --- PlaybackMode

// The keys both playback readers share (not "legato", not "version");
// retrigger receives the "retrigger" entry.
bool ApplyPlaybackKey(PlaybackMode& mode, const char* name, const char* value, bool& retrigger)
{
    // No key here is tied to the mode: a grainLength entry is stored even when the type names a
    // slice mode. So it makes no difference whether the type entry comes before or after the keys
    // that belong to it.
    if (Is(name, "type"))
    {
        int32_t id = GetPlaybackModeByWord(value);
        // An unknown word leaves before the assignment, so the record keeps the mode it had and
        // the entry is not counted.
        if (id < 0)
            return false;
        mode.mode = id;
    }
    else if (Is(name, "speed"))
        mode.speed = ReadXmlFloat(value);
    else if (Is(name, "smooth"))
        mode.smooth = ReadXmlFloat(value);
    else if (Is(name, "retrigger"))
        retrigger = ReadXmlFlag(value);
    else if (Is(name, "noteValue_speed"))
        ReadXmlNoteValue(mode.speedNote, value);
    else if (Is(name, "formantShift"))
        mode.formantShift = ReadXmlFloat(value);
    else if (Is(name, "grainLength"))
        mode.grainLength = ReadXmlFloat(value);
    else if (Is(name, "dcFilter"))
        mode.dcFilter = ReadXmlFlag(value);
    else if (Is(name, "hiQuality"))
        mode.hiQuality = ReadXmlFlag(value);
    else if (Is(name, "sliceAttack"))
        mode.sliceAttack = ReadXmlFloat(value);
    else if (Is(name, "sliceRelease"))
        mode.sliceRelease = ReadXmlFloat(value);
    else if (Is(name, "sliceAutoPlay"))
        mode.sliceAutoPlay = ReadXmlFlag(value);
    else if (Is(name, "transientCopy"))
        mode.transientCopy = ReadXmlFlag(value);
    else if (Is(name, "transientSize"))
        mode.transientSize = ReadXmlInt(value);
    else if (Is(name, "analysisGrainSize"))
        mode.analysisGrainSize = ReadXmlInt(value);
    else
        return false;
    // Apart from type, the branches do not judge the value, so a known name is enough for the
    // entry to count.
    return true;
}

// --- StartCriteria

// The integer keys every version of both readers knows.
bool ApplyCriteriaInt(StartCriteria& criteria, const char* name, const char* value)
{
    struct IntKey
    {
        const char* name;
        // The pointer to member ties a key to its field, so one loop serves them all and a further
        // integer key needs only a row in the table.
        int32_t StartCriteria::*field;
    };
    // key_min and key_max are left out because the older format accepts them only from version
    // 0x60 on; each reader deals with them before it turns to this table.
    static constexpr IntKey KEYS[] = {
        {"controller", &StartCriteria::controller},     {"cc_min", &StartCriteria::cc_min},
        {"cc_max", &StartCriteria::cc_max},             {"cycleClass", &StartCriteria::cycleClass},
        {"sliceZoneIdx", &StartCriteria::sliceZoneIdx}, {"sliceZoneSliceIdx", &StartCriteria::sliceZoneSliceIdx},
    };
    for (const IntKey& key : KEYS)
        if (Is(name, key.name))
        {
            criteria.*key.field = ReadXmlInt(value);
            return true;
        }
    // A false answer is what sends the readers on to ApplyCriteriaWords, through the || that joins
    // the two calls.
    return false;
}

// mode, sequencerOnly and nextCriteria; unknownNextCounts makes a
// nextCriteria entry with an unknown word count as recognised.
bool ApplyCriteriaWords(StartCriteria& criteria, const char* name, const char* value, bool unknownNextCounts)
{
    if (Is(name, "mode"))
    {
        int32_t mode = GetStartModeByWord(value);
        // As with the playback type, an unknown word changes nothing and is not counted, whichever
        // format the list came from.
        if (mode < 0)
            return false;
        criteria.mode = mode;
    }
    else if (Is(name, "sequencerOnly"))
        criteria.sequencerOnly = ReadXmlFlag(value);
    else if (Is(name, "nextCriteria"))
    {
        int32_t next = GetNextCriteriaByWord(value);
        // The record keeps its nextCriteria in both formats when the word is unknown; only the
        // count differs. The XML reader passes false and does not count the entry, the older
        // format's reader passes true and does.
        if (next < 0)
            return unknownNextCounts;
        criteria.nextCriteria = next;
    }
    else
        return false;
    return true;
}

// --- Offsets

bool ApplyPlayPosKey(PlayPosOffset& offset, const char* name, const char* value)
{
    // The plain offset and its note value go to separate fields, so the two entries may come in
    // either order without overwriting each other.
    if (Is(name, "offset"))
        offset.offset = ReadXmlFloat(value);
    else if (Is(name, "snapToZero"))
        offset.snapToZero = ReadXmlFlag(value);
    else if (Is(name, "noteValue_offset"))
        ReadXmlNoteValue(offset.offsetNote, value);
    else
        return false;
    return true;
}

// snapToZero is spelled as in ApplyPlayPosKey, but each element's list reaches only its own
// helper, so the two flags stay apart.
bool ApplyLoopOffsetKey(LoopOffset& offset, const char* name, const char* value)
{
    if (Is(name, "offsetLoopStart"))
        offset.offsetLoopStart = ReadXmlFloat(value);
    else if (Is(name, "offsetLoopLength"))
        offset.offsetLoopLength = ReadXmlFloat(value);
    else if (Is(name, "snapToZero"))
        offset.snapToZero = ReadXmlFlag(value);
    else if (Is(name, "noteValue_offsetLoopStart"))
        ReadXmlNoteValue(offset.loopStartNote, value);
    else if (Is(name, "noteValue_offsetLoopLength"))
        ReadXmlNoteValue(offset.loopLengthNote, value);
    else
        return false;
    return true;
}

} // namespace

// --- PlaybackMode ---------------------------------------------------------------

int32_t WritePlaybackMode(const PlaybackMode& mode, FileStream& stream, int32_t indent)
{
    const char* word = GetPlaybackModeWord(mode.mode);
    // The empty form closes itself, so this path has to return before the end tag is written.
    if (word == nullptr)
    {
        WriteXmlVersionTag(stream, indent, "PlaybackMode", PLAYBACK_MODE_ELEMENT_VERSION, true);
        return 0;
    }
    WriteXmlVersionTag(stream, indent, "PlaybackMode", PLAYBACK_MODE_ELEMENT_VERSION, false);
    const int32_t level = indent + 1;
    WriteXmlValueText(stream, level, "type", word);
    WriteXmlValueFloat(stream, level, "speed", mode.speed);
    WriteXmlValueFlag(stream, level, "legato", mode.legato);
    WriteXmlNoteValue(stream, level, "noteValue_speed", mode.speedNote);
    // Only the current mode's keys are written. A formantShift held by a record in TIME_MACHINE
    // mode is not stored, and after reading back that field has whatever the receiving record held
    // before.
    switch (static_cast<PlaybackModeId>(mode.mode))
    {
    case PlaybackModeId::TONE_MACHINE:
        WriteXmlValueFloat(stream, level, "smooth", mode.smooth);
        WriteXmlValueFloat(stream, level, "formantShift", mode.formantShift);
        WriteXmlValueFlag(stream, level, "dcFilter", mode.dcFilter);
        break;
    case PlaybackModeId::TIME_MACHINE:
        WriteXmlValueFloat(stream, level, "smooth", mode.smooth);
        WriteXmlValueFloat(stream, level, "grainLength", mode.grainLength);
        WriteXmlValueFlag(stream, level, "hiQuality", mode.hiQuality);
        break;
    case PlaybackModeId::SLICE_MACHINE:
        WriteXmlValueFloat(stream, level, "sliceAttack", mode.sliceAttack);
        WriteXmlValueFloat(stream, level, "sliceRelease", mode.sliceRelease);
        WriteXmlValueFlag(stream, level, "sliceAutoPlay", mode.sliceAutoPlay);
        break;
    case PlaybackModeId::TIME_MACHINE2:
        WriteXmlValueFlag(stream, level, "transientCopy", mode.transientCopy);
        WriteXmlValueInt(stream, level, "transientSize", mode.transientSize);
        WriteXmlValueInt(stream, level, "analysisGrainSize", mode.analysisGrainSize);
        break;
    // A mode that has a word but no case here is complete with the common lines above.
    default:
        break;
    }
    WriteXmlEndTag(stream, indent, "PlaybackMode");
    return 1;
}

int32_t ReadPlaybackModeXml(PlaybackMode& mode, const ValueList& list)
{
    bool retrigger = false;
    auto apply = [&mode, &retrigger](const char* name, const char* value) {
        if (Is(name, "legato"))
        {
            // Handled here and not in ApplyPlaybackKey, so that the older format's reader, which
            // shares that helper, goes on treating the name as unknown.
            mode.legato = ReadXmlFlag(value);
            return true;
        }
        return ApplyPlaybackKey(mode, name, value, retrigger);
    };
    const int32_t recognised = ApplyXmlEntries(list, mode.version, apply);
    // This test has to wait for the whole list, because the version entry that decides it may come
    // after the others. From 0x90 on, a retrigger entry is still read and counted, but its value
    // is dropped.
    if (mode.version < PLAYBACK_LEGATO_VERSION)
        mode.legato = retrigger;
    return recognised;
}

int32_t ReadPlaybackModeLegacy(PlaybackMode& mode, const ParameterSource& list, uint16_t formatVersion,
                               float sampleRate)
{
    // Without this reset, a synced speed already in the record would outlive a list that has no
    // noteValue_speed entry. The other fields read from the list keep what the record held when
    // their key is missing.
    mode.speedNote.SetDefaults();
    // Starts on, so a list without the entry ends with legato off.
    bool retrigger = true;
    int32_t recognised = ApplyParameters(list, [&mode, &retrigger](const char* name, const char* value) {
        return ApplyPlaybackKey(mode, name, value, retrigger);
    });
    // Turns samples into milliseconds: 441 samples at 44100 Hz give 441 * 1000 / 44100 = 10.
    // Without a positive rate there is nothing to divide by and the number stays as read. This has
    // to come before the range check below, which expects the converted length.
    if (formatVersion < LEGACY_GRAIN_MS_VERSION && sampleRate > 0.0f)
        mode.grainLength = mode.grainLength * 1000.0f / sampleRate;
    // The mode is looked at only after the list has been applied, so the type entry may stand
    // anywhere in it. A smooth of 1.0 becomes 0.99; TONE_MACHINE uses smooth as well but is not
    // scaled.
    if (formatVersion < LEGACY_SMOOTH_VERSION && mode.mode == static_cast<int32_t>(PlaybackModeId::TIME_MACHINE))
        mode.smooth *= 0.99f;
    // A length outside the range is replaced by 6, not moved to the nearer limit: both 0.1 and 150
    // become 6, while 0.3 and 100 themselves are kept. The negated comparison also catches NaN,
    // which fails every ordered comparison and would slip through a plain "below 0.3" test.
    if (mode.grainLength > 100.0f || !(mode.grainLength >= 0.3f))
        mode.grainLength = 6.0f;
    // Comes after the list, when retrigger has its final value; a retrigger entry that is off
    // turns legato on.
    mode.legato = !retrigger;
    return recognised;
}

// --- StartCriteria ----------------------------------------------------------------

int32_t WriteStartCriteria(const StartCriteria& criteria, FileStream& stream, int32_t index, int32_t indent)
{
    const char* word = GetStartModeWord(criteria.mode);
    // Leaves before the opening tag, so a record that is off puts no trace in the stream.
    if (word == nullptr)
        return 0;
    WriteXmlIndexTag(stream, indent, "StartCriteria", index, START_CRITERIA_ELEMENT_VERSION);
    const int32_t level = indent + 1;
    WriteXmlValueText(stream, level, "mode", word);
    // Only the fields the mode uses are stored; key limits held by a record in ON_CONTROLLER mode
    // are not written.
    switch (static_cast<StartMode>(criteria.mode))
    {
    case StartMode::ON_KEY:
        WriteXmlValueInt(stream, level, "key_min", criteria.key_min);
        WriteXmlValueInt(stream, level, "key_max", criteria.key_max);
        break;
    case StartMode::ON_CONTROLLER:
        WriteXmlValueInt(stream, level, "controller", criteria.controller);
        WriteXmlValueInt(stream, level, "cc_min", criteria.cc_min);
        WriteXmlValueInt(stream, level, "cc_max", criteria.cc_max);
        break;
    case StartMode::CYCLE_ROUND_ROBIN:
        WriteXmlValueInt(stream, level, "cycleClass", criteria.cycleClass);
        break;
    case StartMode::SLICE_TRIGGER:
        WriteXmlValueInt(stream, level, "sliceZoneIdx", criteria.sliceZoneIdx);
        WriteXmlValueInt(stream, level, "sliceZoneSliceIdx", criteria.sliceZoneSliceIdx);
        WriteXmlValueFlag(stream, level, "sequencerOnly", criteria.sequencerOnly);
        break;
    default:
        break;
    }
    const char* next = GetNextCriteriaWord(criteria.nextCriteria);
    // Written whatever the mode. The word for code 0 steps in when the record's code has none, so
    // the writer gets a usable text as long as code 0 itself has a word.
    WriteXmlValueText(stream, level, "nextCriteria", next != nullptr ? next : GetNextCriteriaWord(0));
    WriteXmlEndTag(stream, indent, "StartCriteria");
    return 1;
}

void WriteGroupStart(const StartCriteria (&criteria)[START_CRITERIA_COUNT], FileStream& stream, int32_t indent)
{
    bool any = false;
    // The same test as in WriteStartCriteria, so the long form is chosen exactly when at least one
    // record will write itself. The two tests have to change together, or an opened GroupStart
    // could end up with nothing inside.
    for (const StartCriteria& c : criteria)
        any = any || GetStartModeWord(c.mode) != nullptr;
    if (!any)
    {
        WriteXmlLine(stream, indent, "<GroupStart/>");
        return;
    }
    WriteXmlLine(stream, indent, "<GroupStart>");
    // The index passed is the record's place in the array, not a running count: with only records
    // 0 and 2 in use, the elements carry the indices 0 and 2.
    for (int32_t i = 0; i < START_CRITERIA_COUNT; ++i)
        WriteStartCriteria(criteria[i], stream, i, indent + 1);
    WriteXmlEndTag(stream, indent, "GroupStart");
}

int32_t ReadStartCriteriaXml(StartCriteria& criteria, const ValueList& list)
{
    return ApplyXmlEntries(list, criteria.version, [&criteria](const char* name, const char* value) {
        // The key limits are tried first, then the integer table, then the words; the || stops at
        // the first helper that knows the name. The version entry goes to criteria.version, but no
        // later step here depends on it.
        if (Is(name, "key_min"))
            criteria.key_min = ReadXmlInt(value);
        else if (Is(name, "key_max"))
            criteria.key_max = ReadXmlInt(value);
        else
            return ApplyCriteriaInt(criteria, name, value) || ApplyCriteriaWords(criteria, name, value, false);
        return true;
    });
}

int32_t ReadStartCriteriaLegacy(StartCriteria& criteria, const ParameterSource& list, uint16_t formatVersion)
{
    // The flag picks one set of key names, and the other set counts as unknown: key_min in a list
    // below 0x60 falls through to the helpers, which do not know it either, and is not counted.
    const bool singleKey = formatVersion < LEGACY_GRAIN_MS_VERSION;
    return ApplyParameters(list, [&criteria, singleKey](const char* name, const char* value) {
        bool known = true;
        if (singleKey && Is(name, "key"))
            criteria.key_min = ReadXmlInt(value);
        else if (!singleKey && Is(name, "key_min"))
            criteria.key_min = ReadXmlInt(value);
        else if (!singleKey && Is(name, "key_max"))
            criteria.key_max = ReadXmlInt(value);
        else
            known = ApplyCriteriaInt(criteria, name, value) || ApplyCriteriaWords(criteria, name, value, true);
        // Keeps the range one key wide: "key" with 36 gives 36 to 36. The copy is made after each
        // entry, so it holds wherever "key" stands in the list.
        if (singleKey)
            criteria.key_max = criteria.key_min;
        return known;
    });
}

// --- Offsets ----------------------------------------------------------------------

int32_t WritePlayPosOffset(const PlayPosOffset& offset, FileStream& stream, int32_t indent)
{
    // The note value takes no part in this test; it is stored only beside an offset that reaches
    // the threshold or a snap flag that is set.
    const bool empty = offset.offset < NONE_THRESHOLD && !offset.snapToZero;
    WriteXmlVersionTag(stream, indent, "PlayPosOffset", OFFSET_ELEMENT_VERSION, empty);
    // The tag above was written with the same flag, so a closed tag never gets value lines or an
    // end tag after it.
    if (empty)
        return 0;
    const int32_t level = indent + 1;
    WriteXmlValueFloat(stream, level, "offset", offset.offset);
    WriteXmlValueFlag(stream, level, "snapToZero", offset.snapToZero);
    WriteXmlNoteValue(stream, level, "noteValue_offset", offset.offsetNote);
    WriteXmlEndTag(stream, indent, "PlayPosOffset");
    return 1;
}

int32_t WriteLoopOffset(const LoopOffset& offset, FileStream& stream, int32_t indent)
{
    // One value is enough for the full element: a start of 0 with a length of 0.25 writes both
    // numbers, the start as 0.
    const bool empty =
        offset.offsetLoopStart < NONE_THRESHOLD && offset.offsetLoopLength < NONE_THRESHOLD && !offset.snapToZero;
    WriteXmlVersionTag(stream, indent, "LoopOffset", OFFSET_ELEMENT_VERSION, empty);
    if (empty)
        return 0;
    const int32_t level = indent + 1;
    WriteXmlValueFloat(stream, level, "offsetLoopStart", offset.offsetLoopStart);
    WriteXmlValueFloat(stream, level, "offsetLoopLength", offset.offsetLoopLength);
    WriteXmlValueFlag(stream, level, "snapToZero", offset.snapToZero);
    WriteXmlNoteValue(stream, level, "noteValue_offsetLoopStart", offset.loopStartNote);
    WriteXmlNoteValue(stream, level, "noteValue_offsetLoopLength", offset.loopLengthNote);
    WriteXmlEndTag(stream, indent, "LoopOffset");
    return 1;
}

int32_t ReadPlayPosOffsetXml(PlayPosOffset& offset, const ValueList& list)
{
    // The note value is not reset first here, unlike in the older format's reader: a list without
    // noteValue_offset leaves the record's own in place.
    return ApplyXmlEntries(list, offset.version,
                           [&offset](const char* name, const char* value) {
                               return ApplyPlayPosKey(offset, name, value);
                           });
}

int32_t ReadLoopOffsetXml(LoopOffset& offset, const ValueList& list)
{
    // The two note values are independent; an entry for the loop start leaves that of the loop
    // length as it was.
    return ApplyXmlEntries(list, offset.version, [&offset](const char* name, const char* value) {
        return ApplyLoopOffsetKey(offset, name, value);
    });
}

// The format version is ignored, since these keys are read the same way whatever it is.
int32_t ReadPlayPosOffsetLegacy(PlayPosOffset& offset, const ParameterSource& list, uint16_t)
{
    offset.offsetNote.SetDefaults();
    return ApplyParameters(list,
                           [&offset](const char* name, const char* value) {
                               return ApplyPlayPosKey(offset, name, value);
                           });
}

int32_t ReadLoopOffsetLegacy(LoopOffset& offset, const ParameterSource& list, uint16_t)
{
    // Both resets have to come before the list is applied; afterwards they would wipe the note
    // values just read.
    offset.loopStartNote.SetDefaults();
    offset.loopLengthNote.SetDefaults();
    return ApplyParameters(list, [&offset](const char* name, const char* value) {
        return ApplyLoopOffsetKey(offset, name, value);
    });
}

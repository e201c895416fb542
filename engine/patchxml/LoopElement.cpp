/*
 * Saves one zone loop as a Loop element and fills one from a name/value list in either format.
 * Both readers send their pairs through ApplyLoopKey and then call LimitCrossfade, which needs the
 * final loopStart and so runs after the last pair. Fields whose keys are absent keep what the
 * caller had, apart from the mode and the crossfade length, which are preset before the list is
 * applied (in ReadLoop the length only for a non-empty list).
 */
#include "engine/patchxml/LoopElement.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlNumbers.h"

#include <algorithm>
#include <cstring>

namespace
{
// The keys both readers share; false for a name it does not know or a mode
// word that is none of the three.
bool ApplyLoopKey(ZoneLoop& loop, const char* name, const char* value)
{
    if (std::strcmp(name, "loopStart") == 0)
        loop.loopStart = ReadXmlInt(value);
    else if (std::strcmp(name, "loopLength") == 0)
        loop.loopLength = ReadXmlInt(value);
    else if (std::strcmp(name, "loopCount") == 0)
        loop.loopCount = ReadXmlInt(value);
    else if (std::strcmp(name, "xfadeLength") == 0)
        loop.xfadeLength = ReadXmlInt(value);
    else if (std::strcmp(name, "alternatingLoop") == 0)
        loop.alternatingLoop = ReadXmlFlag(value) ? 1 : 0;
    else if (std::strcmp(name, "loopTuning") == 0)
        loop.loopTuning = ReadXmlFloat(value);
    else if (std::strcmp(name, "mode") == 0)
    {
        int32_t mode = GetLoopModeByWord(value);
        // The negative result has to be caught before the cast: -1 as uint8_t would be stored as
        // mode 255.
        if (mode < 0)
            return false;
        loop.mode = static_cast<uint8_t>(mode);
    }
    else
        return false;
    return true;
}

void LimitCrossfade(ZoneLoop& loop)
{
    // With loopStart 100, an xfadeLength of 250 becomes 100 and one of 40 stays 40.
    loop.xfadeLength = std::min(loop.xfadeLength, loop.loopStart);
}
} // namespace

int32_t WriteLoop(const ZoneLoop& loop, FileStream& stream, int32_t index, int32_t indent)
{
    WriteXmlIndexTag(stream, indent, "Loop", index, LOOP_ELEMENT_VERSION);
    const int32_t level = indent + 1;
    WriteXmlValueInt(stream, level, "loopStart", loop.loopStart);
    WriteXmlValueInt(stream, level, "loopLength", loop.loopLength);
    WriteXmlValueInt(stream, level, "loopCount", loop.loopCount);
    // A mode without a word gets no line, so reading the element back leaves the preset UNTIL_END.
    if (const char* word = GetLoopModeWord(loop.mode))
        WriteXmlValueText(stream, level, "mode", word);
    WriteXmlValueFlag(stream, level, "alternatingLoop", loop.alternatingLoop != 0);
    WriteXmlValueFloat(stream, level, "loopTuning", loop.loopTuning);
    WriteXmlValueInt(stream, level, "xfadeLength", loop.xfadeLength);
    WriteXmlEndTag(stream, indent, "Loop");
    return 1;
}

int32_t ReadLoopXml(ZoneLoop& loop, const ValueList& list)
{
    loop.mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    loop.xfadeLength = 0;
    int32_t applied = ApplyXmlEntries(list, loop.version, [&loop](const char* name, const char* value) {
        return ApplyLoopKey(loop, name, value);
    });
    LimitCrossfade(loop);
    return applied;
}

int32_t ReadLoop(ZoneLoop& loop, const ParameterSource& list)
{
    loop.mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    // An empty list keeps the caller's xfadeLength, though the limit below still applies to it.
    if (list.Count() > 0)
        loop.xfadeLength = 0;
    ApplyParameters(list,
                    [&loop](const char* name, const char* value) { return ApplyLoopKey(loop, name, value); });
    LimitCrossfade(loop);
    return 0;
}

/*
 * Turns a voice-group record into its element lines and applies name and value pairs back onto
 * one. Both readers end in the same key function, so a key behaves alike in either format. They
 * differ in two things: the code stored for "kill_any", and "version", which the XML walk takes
 * out before the shared function sees the pair.
 */
#include "engine/patchxml/VoiceGroupElement.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>

namespace
{
// The keys both readers share; killAnyCode is the code "kill_any" gives.
bool ApplyVoiceGroupKey(VoiceGroup& group, const char* name, const char* value, int32_t killAnyCode)
{
    if (std::strcmp(name, "name") == 0)
        group.name = String(value);
    else if (std::strcmp(name, "mode") == 0)
    {
        // A negative result means an unknown word; returning before the assignment leaves the old
        // mode in place.
        int32_t mode = GetKillModeByWord(value);
        if (mode < 0)
            return false;
        // Only the ANY code is swapped for the caller's. A patch of version 0x5F passes OLDEST, so
        // its "kill_any" is stored as 1.
        group.mode = static_cast<uint16_t>(mode == static_cast<int32_t>(KillMode::ANY) ? killAnyCode : mode);
    }
    else if (std::strcmp(name, "preferReleased") == 0)
        group.preferReleased = ReadXmlFlag(value) ? 1 : 0;
    else if (std::strcmp(name, "maxNumVoices") == 0)
        group.maxNumVoices = ReadXmlInt(value);
    else if (std::strcmp(name, "msFadeTime") == 0)
        group.msFadeTime = ReadXmlInt(value);
    else if (std::strcmp(name, "exclusionGroup") == 0)
        group.exclusionGroup = ReadXmlInt(value);
    else
        return false;
    return true;
}
} // namespace

int32_t WriteVoiceGroup(const VoiceGroup& group, FileStream& stream, int32_t index, int32_t indent)
{
    WriteXmlIndexTag(stream, indent, "VoiceGroup", index, VOICE_GROUP_ELEMENT_VERSION);
    const int32_t level = indent + 1;
    if (!group.name.IsNull())
        WriteXmlValueEscaped(stream, level, "name", group.name);
    // A code that has no word is written with the word of code 0, so the line still names a mode
    // the reader can look up.
    const char* mode = GetKillModeWord(group.mode);
    WriteXmlValueText(stream, level, "mode", mode != nullptr ? mode : GetKillModeWord(0));
    WriteXmlValueFlag(stream, level, "preferReleased", group.preferReleased != 0);
    WriteXmlValueInt(stream, level, "maxNumVoices", group.maxNumVoices);
    WriteXmlValueInt(stream, level, "msFadeTime", group.msFadeTime);
    WriteXmlValueInt(stream, level, "exclusionGroup", group.exclusionGroup);
    WriteXmlEndTag(stream, indent, "VoiceGroup");
    return 1;
}

int32_t ReadVoiceGroupXml(VoiceGroup& group, const ValueList& list)
{
    return ApplyXmlEntries(list, group.version, [&group](const char* name, const char* value) {
        return ApplyVoiceGroupKey(group, name, value, static_cast<int32_t>(KillMode::ANY));
    });
}

int32_t ReadVoiceGroup(VoiceGroup& group, const ParameterSource& list, uint16_t patchVersion)
{
    const KillMode killAnyMode = patchVersion >= LEGACY_KILL_ANY_VERSION ? KillMode::ANY : KillMode::OLDEST;
    const int32_t killAny = static_cast<int32_t>(killAnyMode);
    return ApplyParameters(list, [&group, killAny](const char* name, const char* value) {
        return ApplyVoiceGroupKey(group, name, value, killAny);
    });
}

/*
 * Builds XML text by joining strings from the inside out: groups and zones go into a program,
 * programs into a container, and containers into a bank, each passed on as finished text. The
 * functions share no state and check nothing, so a wrong argument shows up only when the document
 * is read. None of the element builders writes the declaration, so a caller puts Declaration() in
 * front once. Zones refer to their group by number, which has to fit the groups given to the same
 * program.
 */
#pragma once

// Small patch documents for the loader tests, built from their elements in
// the order the grammar requires. Each builder takes the children that a
// test wants to vary and fills in the required rest with empty forms.

#include "engine/content/Path.h"
#include "engine/content/String.h"

#include <string>

namespace patchdoc
{

inline std::string Declaration()
{
    return "<?xml version=\"1.0\"?>\n";
}

// The stored form of a relative file name, escaped for a value.
inline std::string Stored(const char* fileName)
{
    // Escaping happens in place on the serialized text, so a character such as an ampersand in the
    // file name ends up as an entity inside the quoted value.
    String text = Path(String(fileName), false).Serialize();
    text.XmlEscape();
    return text.CStr();
}

// Neither argument is escaped here, so a value with special characters has to arrive ready, as
// Stored delivers it. The name is written first because the grammar rejects a value before a name.
inline std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

inline std::string Parameters(const std::string& values = "")
{
    return values.empty() ? "<Parameters/>\n" : "<Parameters>\n" + values + "</Parameters>\n";
}

// A null file keeps the file_ex2 element and leaves its value empty, since a Sample without any
// value element is a syntax error. loops is a whole element, while parameters holds only the V
// elements inside one.
inline std::string ZoneXml(int groupIdx, const char* file, const std::string& loops = "<Loops/>\n",
                        const std::string& parameters = "")
{
    return "<Z2_Zone index=\"0\" groupIdx=\"" + std::to_string(groupIdx) + "\" version=\"0.60\">\n" +
           Parameters(parameters) + loops + "<Sample>\n" + V("file_ex2", file != nullptr ? Stored(file) : "") +
           "</Sample>\n<Slices/>\n</Z2_Zone>\n";
}

// parameters holds bare V elements that GroupXml wraps. The other members are whole elements, so a
// replacement must bring its own tags.
struct GroupParts
{
    std::string parameters;
    std::string playPos = "<PlayPosOffset version=\"0.50\"/>\n";
    std::string groupStart = "<GroupStart/>\n";
    std::string playback = "<PlaybackMode version=\"0.90\"/>\n";
    std::string insertFx = "<GroupInsertFX/>\n";
    std::string intMods = "<IntModulators/>\n";
};

inline std::string GroupXml(const std::string& name, const GroupParts& parts = {})
{
    return "<Z2_Group index=\"0\" name=\"" + name + "\" version=\"0.60\">\n" + Parameters(parts.parameters) +
           parts.playPos + "<LoopOffset version=\"0.50\"/>\n" + parts.groupStart + parts.playback + parts.insertFx +
           parts.intMods + "<ExtModulators/>\n</Z2_Group>\n";
}

// A heavy voice chain: `envelopes` slow-attack envelopes (200 ms to full
// level) on the volume, and one insert of each named filter type with its
// cutoff wide open, so a constant level passes.
template <typename Filters>
GroupParts SlowAttackFilterChain(int envelopes, const Filters& filters, GroupParts group = {})
{
    // Both lists are replaced whole, whatever the group passed in held there; its other parts are
    // kept.
    group.intMods = "<IntModulators>\n";
    for (int i = 0; i < envelopes; ++i)
        group.intMods += "<Z2_IntMod index=\"" + std::to_string(i) +
                         "\" version=\"0.60\">\n<Targets>\n<Target index=\"0\">\n" + V("target", "volume") +
                         V("intensity", "1") + "</Target>\n</Targets>\n" + V("bypass", "no") +
                         "<Envelope type=\"ahdsr\" version=\"0.70\">\n" + V("attack", "200") +
                         V("atkCurving", "0") + V("sustain", "1") + "</Envelope>\n</Z2_IntMod>\n";
    group.intMods += "</IntModulators>\n";
    group.insertFx = "<GroupInsertFX>\n";
    int slot = 0;
    for (const char* filter : filters)
        group.insertFx += "<Z2_Effect index=\"" + std::to_string(slot++) + "\" version=\"0.50\">\n" +
                          V("bypass", "no") + "<Filter type=\"" + filter + "\" version=\"0.70\">\n" +
                          V("cutoff", "1") + "</Filter>\n</Z2_Effect>\n";
    group.insertFx += "</GroupInsertFX>\n";
    return group;
}

inline std::string VoiceGroupXml(int index, int voices)
{
    return "<VoiceGroup index=\"" + std::to_string(index) + "\" version=\"0.60\">\n" +
           V("maxNumVoices", std::to_string(voices)) + "</VoiceGroup>\n";
}

// scripts, insertFx and sendFx are whole elements; the other members hold only children, which
// ProgramXml wraps. polyphony must keep at least one voice group, as the grammar rejects an empty
// Polyphony.
struct ProgramParts
{
    std::string parameters;
    std::string scripts = "<Scripts/>\n";
    std::string polyphony = VoiceGroupXml(0, 64);
    std::string insertFx = "<ProgramInsertFX/>\n";
    std::string sendFx = "<ProgramSendFX/>\n";
    std::string groups;
    std::string zones;
};

inline std::string ProgramXml(int index, const std::string& name, const ProgramParts& parts)
{
    return "<Z2_Program index=\"" + std::to_string(index) + "\" name=\"" + name + "\" version=\"0.60\">\n" +
           Parameters(parts.parameters) + parts.scripts + "<Polyphony>\n" + parts.polyphony + "</Polyphony>\n" +
           parts.insertFx + parts.sendFx + (parts.groups.empty() ? "<Groups/>\n" : "<Groups>\n" + parts.groups + "</Groups>\n") +
           (parts.zones.empty() ? "<Zones/>\n" : "<Zones>\n" + parts.zones + "</Zones>\n") + "</Z2_Program>\n";
}

// A program of one sampler group and one zone per file.
inline std::string SimpleProgram(int index, const std::string& name, std::initializer_list<const char*> files)
{
    ProgramParts parts;
    // This is group 0, the one that each zone below names.
    parts.groups = GroupXml("Group 1");
    for (const char* file : files)
        parts.zones += ZoneXml(0, file);
    return ProgramXml(index, name, parts);
}

inline std::string ContainerXml(int index, const std::string& name, const std::string& type,
                             const std::string& programs, const std::string& polyphony = VoiceGroupXml(0, 32))
{
    return "<Z2_Container index=\"" + std::to_string(index) + "\" name=\"" + name + "\" type=\"" + type +
           "\" version=\"0.60\">\n" + Parameters() + "<Polyphony>\n" + polyphony + "</Polyphony>\n" +
           (programs.empty() ? "<Programs/>\n" : "<Programs>\n" + programs + "</Programs>\n") + "</Z2_Container>\n";
}

// Without containers Slots has to be self-closed, because the grammar rejects its empty open and
// close pair.
inline std::string BankXml(const std::string& name, const std::string& containers)
{
    return "<Z2_Bank name=\"" + name + "\" version=\"0.60\">\n" + Parameters() + "<Outputs/>\n" +
           (containers.empty() ? "<Slots/>\n" : "<Slots>\n" + containers + "</Slots>\n") + "</Z2_Bank>\n";
}

// The child text is used for the opening and the closing tag, so it must be a bare element name
// such as Reverb, without attributes.
inline std::string EffectXml(int index, const std::string& child)
{
    return "<Z2_Effect index=\"" + std::to_string(index) + "\" version=\"0.50\">\n" + V("bypass", "no") + "<" + child +
           " version=\"0.60\">\n" + V("unused", "0") + "</" + child + ">\n</Z2_Effect>\n";
}

} // namespace patchdoc

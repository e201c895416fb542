/*
 * Writes containers, programs, groups and zones as nested XML elements into a FileStream. Each
 * object writer puts out its start tag, its children one level deeper and its end tag, and calls
 * the writer of the objects it holds, so control runs from the container down to the zone. The
 * path mode and base are handed down to where sample paths and a program's effects are written.
 * Two thread-local counters, moved by the scoped classes at the end, change how zones come out
 * without appearing in a signature, so a scope has to live on the thread that writes.
 */
#include "engine/patchxml/XmlObjectWriter.h"

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/patchxml/AutObjElement.h"
#include "engine/patchxml/EffectElement.h"
#include "engine/patchxml/ExtModElement.h"
#include "engine/patchxml/GroupSourceElements.h"
#include "engine/patchxml/IntModElement.h"
#include "engine/patchxml/LoopElement.h"
#include "engine/patchxml/SampleElement.h"
#include "engine/patchxml/ScriptElement.h"
#include "engine/patchxml/SliceElement.h"
#include "engine/patchxml/VoiceGroupElement.h"
#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <vector>

namespace
{
// Escapes a copy, so the object keeps its plain name. Callers take CStr() of the returned
// temporary inside the WriteXmlLine call, which is as long as that pointer holds; do not store it.
String EscapedName(const String& name)
{
    String escaped(name);
    escaped.XmlEscape();
    return escaped;
}

// The version word carries the major part in its high byte and the minor part in its low byte. The
// tags print both in hexadecimal: 0x0110 comes out as "1.10", not "1.16".
uint32_t Major(uint16_t version)
{
    return version >> 8;
}

uint32_t Minor(uint16_t version)
{
    return version & 0xFFu;
}

// Works for any object with a WriteParameters that fills a line sink. The sink gathers the values
// first and then writes the whole element at the given level.
void WriteParametersOf(const auto& object, FileStream& stream, int32_t level)
{
    XmlLineSink sink;
    object.WriteParameters(sink);
    sink.WriteElement(stream, level);
}

// The stored path of a zone's sample by path mode; empty without a sample.
Path SamplePathFor(const Sample* sample, SamplePathMode mode, const Path& base)
{
    if (sample == nullptr)
        return Path();
    switch (mode)
    {
    case SamplePathMode::RELATIVE:
    {
        // The saver's path wins over the sample's own one. MakeRelative changes its object, so it
        // runs on a copy and the sample keeps its absolute path.
        Path path = sample->savePath.IsEmpty() ? sample->path : sample->savePath;
        path.MakeRelative(base);
        return path;
    }
    case SamplePathMode::COLLECTED:
    {
        // Only the file name of the source survives: base "Samples" and a source ending in
        // "kick.wav" give "Samples/kick.wav". Two sources with equal file names therefore get the
        // same stored path.
        const Path& source = sample->savePath.IsEmpty() ? sample->path : sample->savePath;
        Path path = base;
        path.Append(source.GetName());
        return path;
    }
    // A mode value outside the enum also ends here and stores the sample's own path.
    case SamplePathMode::AS_STORED:
    default:
        return sample->path;
    }
}

// Depths rather than flags, so that scopes can nest: the effect lasts until the outermost one
// ends. Being thread-local, they leave a save on another thread unaffected.
thread_local int32_t savedLoopScaleDepth = 0;
thread_local int32_t skipVolatileDepth = 0;

void WriteLoops(const Zone& zone, FileStream& stream, int32_t level)
{
    bool any = false;
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        any = any || zone.loops[i].IsInUse();
    if (!any)
    {
        WriteXmlLine(stream, level, "<Loops/>");
        return;
    }
    // Scaled positions go into a copy: the live zone, which the audio thread
    // reads, never changes for a save.
    const ZoneLoop* loops = zone.loops;
    // Declared outside the condition because loops may point into it until the last WriteLoop
    // below.
    Zone scaled;
    // A factor of exactly 1.0 would leave the positions as they are, so the copy is spared.
    if (savedLoopScaleDepth > 0 && zone.sample != nullptr && zone.sample->loopScaleFactor != 1.0)
    {
        std::copy(std::begin(zone.loops), std::end(zone.loops), std::begin(scaled.loops));
        scaled.ScaleLoops(zone.sample->loopScaleFactor, true);
        loops = scaled.loops;
    }
    WriteXmlLine(stream, level, "<Loops>");
    // The index written is the loop's slot, not a running number: with slots 0 and 3 in use the
    // elements carry 0 and 3, and each loop keeps its place.
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        if (loops[i].IsInUse())
            WriteLoop(loops[i], stream, i, level + 1);
    WriteXmlEndTag(stream, level, "Loops");
}

void WriteScripts(Program& program, FileStream& stream, int32_t level)
{
    // The slots are gathered before anything is written, because the choice between the empty
    // element and a start tag has to be made first.
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < SAVED_SCRIPT_SLOTS; ++i)
        if (!program.scriptSources[i].sourceText.IsEmpty())
            slots.push_back(i);
    if (slots.empty())
    {
        WriteXmlLine(stream, level, "<Scripts/>");
        return;
    }
    WriteXmlLine(stream, level, "<Scripts>");
    for (int32_t i : slots)
        WriteScript(program.scriptSources[i], stream, i, level + 1);
    WriteXmlEndTag(stream, level, "Scripts");
}

void WriteProgramPolyphony(const Program& program, FileStream& stream, int32_t level)
{
    // A voice group with default settings serves as the yardstick for what may be left out below.
    VoiceGroup fresh;
    fresh.SetDefaults();
    WriteXmlLine(stream, level, "<Polyphony>");
    // Group 0 is written even when it equals the defaults, so the element is never empty. The
    // others keep their own index: if only group 5 was changed, the elements are 0 and 5.
    for (int32_t i = 0; i < PROGRAM_VOICE_GROUPS; ++i)
        if (i == 0 || !program.voiceGroups[i].SameSettings(fresh))
            WriteVoiceGroup(program.voiceGroups[i], stream, i, level + 1);
    WriteXmlEndTag(stream, level, "Polyphony");
}
} // namespace

void WriteZoneXml(const Zone& zone, FileStream& stream, int32_t index, int32_t indent, SamplePathMode pathMode,
                  const Path& base)
{
    WriteXmlLine(stream, indent, "<Z2_Zone index=\"%d\" groupIdx=\"%d\" version=\"%x.%x\">", index, zone.groupIdx,
                 Major(Zone::VERSION), Minor(Zone::VERSION));
    WriteParametersOf(zone, stream, indent + 1);
    WriteLoops(zone, stream, indent + 1);
    // The element is written for a zone without a sample too, then with an empty path and purged
    // false.
    WriteSampleElement(stream, indent + 1, SamplePathFor(zone.sample, pathMode, base),
                       zone.sample != nullptr && zone.sample->purged != 0);
    WriteZoneSlices(zone, stream, indent + 1);
    WriteXmlEndTag(stream, indent, "Z2_Zone");
}

namespace
{
// The group's modulator lists: the modulators in use that read back.
void WriteModulatorList(const Group& group, FileStream& stream, int32_t level)
{
    WriteXmlRecordList(group.internalModulators, INTERNAL_MODULATOR_SLOTS, stream, level, "IntModulators",
                       IsInternalModulatorWritable, WriteInternalModulator);
    WriteXmlRecordList(group.externalModulators, EXTERNAL_MODULATOR_SLOTS, stream, level, "ExtModulators",
                       IsExternalModulatorWritable, WriteExternalModulator);
}
} // namespace

void WriteGroupXml(const Group& group, FileStream& stream, int32_t index, int32_t indent)
{
    WriteXmlLine(stream, indent, "<Z2_Group index=\"%d\" name=\"%s\" version=\"%x.%x\">", index,
                 EscapedName(group.name).CStr(), Major(Group::VERSION), Minor(Group::VERSION));
    const int32_t level = indent + 1;
    WriteParametersOf(group, stream, level);
    WriteAutomationList(group.automation, stream, level);
    WritePlayPosOffset(group.playPosOffset, stream, level);
    WriteLoopOffset(group.loopOffset, stream, level);
    WriteGroupStart(group.startCriteria, stream, level);
    WritePlaybackMode(group.playback, stream, level);
    // A group's writer receives neither path mode nor base, so its chain gets mode 0 and an empty
    // path, unlike the program's chains.
    WriteEffectChain(group.insertEffects, GROUP_INSERT_SLOTS, stream, level, "GroupInsertFX", 0, Path());
    WriteModulatorList(group, stream, level);
    WriteXmlEndTag(stream, indent, "Z2_Group");
}

void WriteProgramXml(Program& program, FileStream& stream, int32_t indent, SamplePathMode pathMode,
                     const Path& base)
{
    // A program without a global index (negative) is written under number 0; NumberOfProgram is
    // asked only for a valid one.
    const int32_t number = program.globalIndex >= 0 ? NumberOfProgram(program.globalIndex) : 0;
    WriteXmlLine(stream, indent, "<Z2_Program index=\"%d\" name=\"%s\" version=\"%x.%x\">", number,
                 EscapedName(program.name).CStr(), Major(Program::VERSION), Minor(Program::VERSION));
    const int32_t level = indent + 1;
    WriteParametersOf(program, stream, level);
    WriteScripts(program, stream, level);
    WriteAutomationList(program.automation, stream, level);
    WriteProgramPolyphony(program, stream, level);
    const auto saveMode = static_cast<int32_t>(pathMode);
    WriteEffectChain(program.insertEffects, PROGRAM_INSERT_SLOTS, stream, level, "ProgramInsertFX", saveMode, base);
    WriteEffectChain(program.sendEffects, PROGRAM_SEND_SLOTS, stream, level, "ProgramSendFX", saveMode, base);
    if (program.GetGroupCount() == 0)
        WriteXmlLine(stream, level, "<Groups/>");
    else
    {
        WriteXmlLine(stream, level, "<Groups>");
        // No group is skipped, so the index written is the group's position in the program.
        for (int32_t g = 0; g < program.GetGroupCount(); ++g)
            WriteGroupXml(*program.GetGroup(g), stream, g, level + 1);
        WriteXmlEndTag(stream, level, "Groups");
    }
    if (program.GetZoneCount() == 0)
        WriteXmlLine(stream, level, "<Zones/>");
    else
    {
        WriteXmlLine(stream, level, "<Zones>");
        // Counts the zones written, not those visited. With zones 0, 1 and 2 and zone 1 skipped,
        // the elements are numbered 0 and 1. If every zone is skipped, the start and end tags
        // still appear, with nothing between them.
        int32_t written = 0;
        for (int32_t z = 0; z < program.GetZoneCount(); ++z)
        {
            const Zone& zone = *program.GetZone(z);
            if (skipVolatileDepth > 0 && zone.sample != nullptr && zone.sample->volatileMark != 0)
                continue;
            WriteZoneXml(zone, stream, written++, level + 1, pathMode, base);
        }
        WriteXmlEndTag(stream, level, "Zones");
    }
    WriteXmlEndTag(stream, indent, "Z2_Program");
}

void WriteContainerXml(Container& container, FileStream& stream, int32_t indent, SamplePathMode pathMode,
                       const Path& base, int32_t programNumber)
{
    // Any state other than SINGLE is written as "multi_program".
    const bool single = container.state == static_cast<int32_t>(SlotState::SINGLE);
    WriteXmlLine(stream, indent, "<Z2_Container index=\"%d\" name=\"%s\" type=\"%s\" version=\"%x.%x\">",
                 container.GetSlot(), EscapedName(container.name).CStr(), single ? "single_program" : "multi_program",
                 Major(Container::VERSION), Minor(Container::VERSION));
    const int32_t level = indent + 1;
    WriteParametersOf(container, stream, level);
    WriteAutomationList(container.automation, stream, level);
    WriteXmlLine(stream, level, "<Polyphony>");
    WriteVoiceGroup(container.polyphony, stream, 0, level + 1);
    WriteXmlEndTag(stream, level, "Polyphony");
    std::vector<int16_t> numbers = container.GetProgramNumbers();
    // Sorting makes the order in the file depend on the program numbers alone, not on the order in
    // which the container lists them.
    std::sort(numbers.begin(), numbers.end());
    // Keeps just the program asked for: 5 out of 2, 5, 9 leaves 5, while 4 leaves nothing and
    // leads to the empty element below.
    if (programNumber >= 0)
        std::erase_if(numbers, [programNumber](int16_t n) { return n != programNumber; });
    if (numbers.empty())
        WriteXmlLine(stream, level, "<Programs/>");
    else
    {
        WriteXmlLine(stream, level, "<Programs>");
        for (int16_t n : numbers)
            WriteProgramXml(*container.GetProgram(n), stream, level + 1, pathMode, base);
        WriteXmlEndTag(stream, level, "Programs");
    }
    WriteXmlEndTag(stream, indent, "Z2_Container");
}

ScopedSavedLoopScale::ScopedSavedLoopScale() noexcept
{
    // Takes effect for zones written from here on by this thread; the destructor must run on the
    // same thread to balance it.
    ++savedLoopScaleDepth;
}

ScopedSavedLoopScale::~ScopedSavedLoopScale()
{
    --savedLoopScaleDepth;
}

ScopedSkipVolatileZones::ScopedSkipVolatileZones(bool active) noexcept : active(active)
{
    // An inactive scope touches nothing, so a caller can declare one unconditionally and pass its
    // choice. The member remembers that choice for the destructor, which keeps the depth balanced.
    if (active)
        ++skipVolatileDepth;
}

ScopedSkipVolatileZones::~ScopedSkipVolatileZones()
{
    if (active)
        --skipVolatileDepth;
}

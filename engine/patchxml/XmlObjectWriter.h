#pragma once

// The object elements of a patch, written: Z2_Container, Z2_Program,
// Z2_Group and Z2_Zone with their children in the order the grammar
// (PatchXmlGrammar.h) requires, through the line writer (XmlLineWriter.h)
// and the element writers of the loops, voice groups, scripts and the
// group's source elements. A patch saver writes the declaration
// (WriteXmlHeader) and then one root element with these.
//
// What each object writes:
//   - Z2_Container: Parameters, Automation, Polyphony with the slot's own voice group
//     (index 0), Programs with every program in number order (or the one
//     asked for), "<Programs/>" when none.
//   - Z2_Program: Parameters, Scripts with every saved slot (0 to 4) whose
//     source text is not empty and the persistent values its record holds,
//     Automation, Polyphony with voice group 0 and every other voice group that differs
//     from a new program's, ProgramInsertFX and ProgramSendFX, Groups, Zones.
//   - Z2_Group: Parameters, Automation, PlayPosOffset, LoopOffset, GroupStart,
//     PlaybackMode, GroupInsertFX, IntModulators, ExtModulators.
//   - Z2_Zone: Parameters, Loops (the loops in use), Sample ("file_ex2", the
//     stored path of the sample by path mode, and "purged"), Slices (one
//     Slice per boundary with its "position" and "flags").
// The effect chains hold every slot record that exists and can be written
// (EffectElement.h; a program's chains take the path mode as the
// convolution's save mode and base, a group's mode 0), the modulator lists
// every modulator in use that reads back (IntModElement.h, ExtModElement.h),
// the Automation elements the objects whose parameter has a patch name
// (AutObjElement.h; left out for a list without any).
//
// Names are escaped; versions are the objects' current ones. Sample paths:
// mode 0 the sample's own path; mode 1 the path the saver gave the sample
// (else its own), relative to base; mode 2 base followed by that path's
// file name.
//
// Control thread, with the slot suspended; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"

#include <cstdint>

class Container;
class Group;
class Program;
class Zone;

enum class SamplePathMode : int32_t
{
    AS_STORED = 0,
    RELATIVE = 1,
    COLLECTED = 2,
};

// While one lives on the calling thread, the zone writer stores each loop's
// start and length multiplied by its sample's loopScaleFactor (positions in
// the sample file's own frames, as a patch that refers to the files keeps
// them). The zones are not touched: the writer scales a copy.
class ScopedSavedLoopScale
{
public:
    ScopedSavedLoopScale() noexcept;
    ~ScopedSavedLoopScale();
    ScopedSavedLoopScale(const ScopedSavedLoopScale&) = delete;
    ScopedSavedLoopScale& operator=(const ScopedSavedLoopScale&) = delete;
};

// While an active one lives on the calling thread, the program writer
// leaves out every zone whose sample is volatile (imported data that exist
// in no file of their own); the zones written are numbered without gaps.
class ScopedSkipVolatileZones
{
public:
    explicit ScopedSkipVolatileZones(bool active) noexcept;
    ~ScopedSkipVolatileZones();
    ScopedSkipVolatileZones(const ScopedSkipVolatileZones&) = delete;
    ScopedSkipVolatileZones& operator=(const ScopedSkipVolatileZones&) = delete;

private:
    bool active;
};

void WriteZoneXml(const Zone& zone, FileStream& stream, int32_t index, int32_t indent, SamplePathMode pathMode,
                  const Path& base);
void WriteGroupXml(const Group& group, FileStream& stream, int32_t index, int32_t indent);
// The program is written under its program number (its index in the
// slot). Writing closes the source editors of password-locked scripts.
void WriteProgramXml(Program& program, FileStream& stream, int32_t indent, SamplePathMode pathMode,
                     const Path& base);
// programNumber -1: every program of the slot; 0..127: only that one (none
// when the slot does not hold it).
void WriteContainerXml(Container& container, FileStream& stream, int32_t indent, SamplePathMode pathMode,
                       const Path& base, int32_t programNumber);

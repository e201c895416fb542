#pragma once

// The Loop element: one of a zone's eight loop records (ZoneLoop.h) inside
// the zone's Loops element, and the same record read from the older text
// format's value list.
//
// Written (zone writer, for loops of mode 1, 3 or 4 only) as
//   <Loop index="i" version="0.60"> with the V lines loopStart, loopLength,
//   loopCount, mode (its word; only for modes 1, 3 and 4), alternatingLoop,
//   loopTuning, xfadeLength, then </Loop>.
// Both readers start from mode 3 ("until_end"), take the keys they know in
// list order (a key twice keeps its last value, an unknown name or mode
// word is passed over), and finally limit xfadeLength to loopStart, so a
// crossfade never reaches before the sample start.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/ParameterList.h"
#include "engine/model/ZoneLoop.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>

// The version the writer puts on every Loop element.
inline constexpr uint16_t LOOP_ELEMENT_VERSION = 0x60;

// Writes the element at level indent (its values one level deeper); 1.
int32_t WriteLoop(const ZoneLoop& loop, FileStream& stream, int32_t index, int32_t indent);

// The element's list: mode 3 and xfadeLength 0 first, then loopStart,
// loopLength, loopCount, xfadeLength (integers), mode (word), alternatingLoop
// (flag), loopTuning (float) and version. Answers the entries applied.
int32_t ReadLoopXml(ZoneLoop& loop, const ValueList& list);

// The older text format's list: mode 3, and xfadeLength 0 when the list
// holds any pair; the same keys without "version". Answers 0.
int32_t ReadLoop(ZoneLoop& loop, const ParameterSource& list);

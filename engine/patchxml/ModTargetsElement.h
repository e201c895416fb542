#pragma once

// The Targets sub-element that both modulator elements begin with, and the
// target keys of the older text format's modulator lists: a modulator's
// ModTargetList (engine/params/ModTarget.h) in patches.
//
// Written, right below the modulator's opening line, as
//   <Targets>
//     <Target index="i"> with the V lines target (the id's name), intensity
//       and, for the ids 16..19, 22..67 and 73 and up, targetObjIdx
//     </Target> for every entry i in use whose id has a name
//   </Targets>
// and "<Targets/>" for a list without entries in use. An entry whose id has
// no name is left out, so such an entry reads back at its reset values. The
// grammar knows no empty Targets element, so the group writers write only
// modulators that have an entry with a named id (HasWritableModTarget).
//
// Read from the flat list the grammar hands over: ("index", i) of each
// Target followed by its V pairs. "index" selects entry i (0..15; another
// number selects none), "target", "intensity" and "targetObjIdx" (low 16
// bits) set the selected entry, and the count becomes 1 + the last index
// accepted in list order (0 when none). Unknown target names leave the id.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/ParameterList.h"
#include "engine/params/ModTarget.h"

#include <cstdint>

// Whether a modulator entry with this target id stores its module index.
bool WritesModTargetObjectIndex(int32_t targetId) noexcept;

// Whether one of the entries in use has a target id with a name.
bool HasWritableModTarget(const ModTargetList& targets) noexcept;

// Writes the sub-element at level (its Target elements one level deeper).
void WriteModTargets(const ModTargetList& targets, FileStream& stream, int32_t level);

// Applies the XML list to a list at its reset values; answers the pairs
// applied.
int32_t ReadModTargetsXml(ModTargetList& targets, const ParameterSource& list);

// The older format's target keys in a modulator's whole list: "target",
// "intensity" and "targetModIdx" set entry 0; "target_N", "intensity_N" and
// "targetModIdx_N" (prefixes in any letter case) set entry N (0..15). A
// send-level target (59..66) also sets the entry's module index to 7. The
// count becomes 1 + the largest N of a "target_N" with a known name (at
// least 1). Other pairs are left to the caller. Answers the pairs applied.
int32_t ReadModTargetsLegacy(ModTargetList& targets, const ParameterSource& list);

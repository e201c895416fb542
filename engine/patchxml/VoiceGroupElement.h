#pragma once

// The VoiceGroup element: one voice-group record (VoiceGroup.h) inside a
// program's or a container's Polyphony element, and the same record read
// from the older text format's value list.
//
// Written as <VoiceGroup index="i" version="0.60"> with the V lines name
// (only when the record holds a name text, escaped), mode (its word),
// preferReleased, maxNumVoices, msFadeTime, exclusionGroup, then
// </VoiceGroup>. The readers reset nothing: a field keeps its value unless
// an entry sets it; a key twice keeps its last value; an unknown name or
// mode word is passed over and not counted.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/ParameterList.h"
#include "engine/model/VoiceGroup.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>

// The version the writer puts on every VoiceGroup element.
inline constexpr uint16_t VOICE_GROUP_ELEMENT_VERSION = 0x60;
// From this patch version of the older text format on, "kill_any" means
// kill any (0); before it, it meant kill oldest (1).
inline constexpr uint16_t LEGACY_KILL_ANY_VERSION = 0x60;

// Writes the element at level indent; 1.
int32_t WriteVoiceGroup(const VoiceGroup& group, FileStream& stream, int32_t index, int32_t indent);

// The element's list: name, mode, preferReleased, maxNumVoices, msFadeTime,
// exclusionGroup and version. Answers the entries applied.
int32_t ReadVoiceGroupXml(VoiceGroup& group, const ValueList& list);

// The older text format's list with the patch's version word: the same keys
// without "version"; "kill_any" gives 1 below version 0x60. Answers the
// entries applied.
int32_t ReadVoiceGroup(VoiceGroup& group, const ParameterSource& list, uint16_t patchVersion);

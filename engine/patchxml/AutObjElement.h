#pragma once

// The AutObj element: one automation object (AutObj.h) inside the
// Automation element of a container, program or group.
//
// Written as <AutObj version="0.60"> with the V lines adressMode (its word,
// "unknown", "midi_ctrl" or "host_par"), softTakeOver,
// programSendFXIsInInsertChain, adress, parTag (the tag's patch name),
// objIdx, rangeFrom and rangeTo, then </AutObj>. An object whose tag has no
// patch name would not read back as its parameter, so it is not written;
// the program and group it addresses follow from where the element stands.
// The Automation element holds the writable objects of a list in list
// order and is left out for a list without any.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/AutObj.h"

#include <cstdint>

inline constexpr uint16_t AUT_OBJ_ELEMENT_VERSION = AutObj::VERSION;

// Writes the element at level indent; index is the object's place in its
// list and is not written. False (nothing written) for an object that is
// not writable.
bool WriteAutObj(const AutObj& object, FileStream& stream, int32_t index, int32_t indent);
// The Automation element of a list at level; nothing for a list without a
// writable object.
void WriteAutomationList(const AutomationList& list, FileStream& stream, int32_t level);

#pragma once

// The frame of the Z2_Effect element: the slot's record prepared
// (ResetEffectSlot), the element's common keys and the effect type its typed
// child names (ReadEffect), and the element and chain writers.
//
// Written as <Z2_Effect index="i" version="0.50">, the V lines routersOpen,
// classID, bypass, outLevel, outLevelDry, sendFXOutPartition, the typed child
// of the record's type (EffectChildElements.h) and </Z2_Effect>.
//
// The common keys: routersOpen and bypass (flags), classID (integer),
// outLevel and outLevelDry (floats), sendFXOutPartition (read as a float and
// truncated toward zero) and version (consumed). The type comes from the
// child's tag (Compressor 2, Limiter 3, ..., VOV 19, Gainer 20); the child's
// parameter block is read into the block of that type by the effect
// parameter readers, and the blocks of the other types stay as they were.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>

inline constexpr uint16_t EFFECT_ELEMENT_VERSION = 0x50;

// The effect type of a child code of the grammar (XmlChildCode); NONE for a
// code that names no effect.
EffectType GetEffectTypeOfChild(int32_t childCode) noexcept;

// The record of slot index of a chain of count slots, created (from the
// model's memory) when the slot holds none, then reset to its defaults
// (type NONE). Null for an index outside 0..count - 1 or without storage.
EffectSlotParams* ResetEffectSlot(EffectSlotParams** slots, int32_t count, int32_t index);

// Applies the element's own list and its child's list to the record.
// base is the folder against which a convolution makes its file absolute.
void ReadEffect(EffectSlotParams& record, const ValueList& own, const ValueList* child, const Path& base);

// Writes the element for slot index at level; 1. saveMode and base go to the
// convolution child (IrSaveMode, EffectChildElements.h).
int32_t WriteEffect(const EffectSlotParams& record, FileStream& stream, int32_t index, int32_t level,
                    int32_t saveMode, const Path& base);

// A chain element (GroupInsertFX, ProgramInsertFX, ProgramSendFX, FXChain):
// "<Tag>", the element of every record that exists and can be written
// (IsEffectWritable) with its slot index, "</Tag>"; "<Tag/>" when there is
// none. Answers the elements written.
int32_t WriteEffectChain(const EffectSlotParams* const* records, int32_t count, FileStream& stream, int32_t level,
                         const char* tag, int32_t saveMode, const Path& base);

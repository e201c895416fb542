#pragma once

// The Z2_IntMod element: one of a group's 16 internal modulators
// (engine/params/InternalModulator.h) as a frame of its targets, the
// settings every kind shares and one typed child with the kind's own block
// (ModulatorChildElements.h); and the older text format's list of the same
// record.
//
// Written as <Z2_IntMod index="i" version="0.60">, the Targets sub-element,
// the V lines routersOpen, bypass, retrigger, legacyVolumeEnvBehaviour,
// classID, name, for LFOs and the step modulator frequency (and
// noteValue_frequency while synced), for LFOs pulseWidth, then the child
// (LFO, Envelope, Arpegg, EnvFollow or Glide) and </Z2_IntMod>.
//
// The group writer stores only records that read back
// (IsInternalModulatorWritable): a kind with a child element (not XSYNC,
// which exists in older text patches only), a subtype with a type word, and
// a target whose id has a name.
//
// Pitch amounts of decay-break-decay envelopes: an Envelope child of the
// dbd form with a version below 0.70 comes from patches whose pitch targets
// held three times the amount; after reading it, the intensity of every
// pitch target entry is multiplied by 1/3 (single precision). The writer
// always writes the child with version 0.70, so a patch the system wrote
// reads back with the amounts it was written with.
//
// The readers run on a record its caller has set to its defaults
// (InternalModulator::SetDefaults); keys are matched exactly, a key twice
// keeps its last value, unknown names and words are passed over. Both
// answer the pairs applied.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/ParameterList.h"
#include "engine/params/InternalModulator.h"

#include <cstdint>

class Group;

inline constexpr uint16_t INT_MOD_ELEMENT_VERSION = 0x60;
// Envelope children below this version hold the older dbd pitch amounts.
inline constexpr uint16_t DBD_PITCH_SCALE_VERSION = 0x70;

bool IsInternalModulatorWritable(const InternalModulator& record) noexcept;

// Writes the element at level; 1.
int32_t WriteInternalModulator(const InternalModulator& record, FileStream& stream, int32_t index, int32_t level);

// The element's lists: targets, own values (with "version"), and the child
// with its grammar code (XmlChildCode: LFO 17, Envelope 18, EnvFollow 19,
// Arpegg 20, Glide 21), which sets the kind; a null child or another code
// leaves the kind.
int32_t ReadInternalModulatorXml(InternalModulator& record, const ParameterSource& targets,
                                 const ParameterSource& values, const ParameterSource* child, int32_t childCode);

// The older format's list of one modulator, with its kind word ("LFO",
// "Envelope", "Arpegg", "EnvFollow", "Glide", "XSync"; any other gives kind
// 0), subtype word, modulator version and the patch's file version: the
// frequency note value reset and the version stored, the older target keys,
// bypass off, then "noteValue_frequency", "frequency", "pulseWidth",
// "retrigger", "bypass", the kind's own list ("modIdx" for XSYNC),
// legacyVolumeEnvBehaviour on and the kind's default name.
int32_t ReadInternalModulatorLegacy(InternalModulator& record, const ParameterSource& list, const char* kindWord,
                                    const char* subtypeWord, uint16_t version, uint16_t fileVersion);

// The older format's group operation: a slot outside 0..15 reads nothing
// (0); otherwise the slot's record is created when missing (0 without
// storage), set to its defaults and read.
int32_t ReadGroupInternalModulatorLegacy(Group& group, const ParameterSource& list, int32_t slot,
                                         const char* kindWord, const char* subtypeWord, uint16_t version,
                                         uint16_t fileVersion);

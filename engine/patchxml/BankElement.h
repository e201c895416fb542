#pragma once

// The Z2_Bank element (the whole multi: its slot settings, multi scripts,
// outputs and the instruments of the slots in use) and the Outputs element
// (the 64 output records with their insert chains and the physical output
// mapping), which an output configuration file also holds alone.
//
// Z2_Bank name="..." version="0.60":
//   Parameters: loadPurged, then per slot s (three digits, 000..063)
//     midiChannel_slot<s>, solo_slot<s>, mute_slot<s> (bits 1 and 0 of the
//     slot's flag word), auxSendLevel0_slot<s> .. auxSendLevel3_slot<s>
//   Scripts: the multi scripts of slots 0..4 whose source is not empty
//     (slots 5..7 are generated and never stored); the pair of lines is
//     written even when it holds none
//   Outputs
//   Slots: every container in use, in slot order; "<Slots/>" for none
// Outputs:
//   Parameters: physOutMapping_0 .. physOutMapping_63
//   Output index="i" name="..." version="0.60" for every output before the
//     first one with fewer than one channel: Parameters (numChannels,
//     auxIdx, volume) and FXChain (its effects in use; "<FXChain/>" for none)
//
// The readers take keys in any order, pass unknown ones over, keep the last
// of a key given twice and leave a missing key's field; integers are stored
// in the field's width, unlimited. Only the bits a present solo or mute key
// names change.
//
// Control thread, with the engine's slots suspended; never on the audio
// thread.

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/model/ParameterList.h"

#include <cstdint>

class Output;
class Rack;

inline constexpr uint16_t BANK_ELEMENT_VERSION = 0x60;

// Writes the bank element at level and clears the rack's changed flag; 1.
// saveMode is the path mode of the containers' samples and the convolutions'
// save mode (SamplePathMode, IrSaveMode), base their base path.
int32_t WriteBank(Rack& rack, FileStream& stream, int32_t level, int32_t saveMode, const Path& base);
// Writes the Outputs element at level; 1.
int32_t WriteOutputs(const Rack& rack, FileStream& stream, int32_t level, int32_t saveMode, const Path& base);

// The bank's Parameters list; a name of zero length becomes no name.
int32_t ReadBankParameters(Rack& rack, const ParameterSource& list);
// The Outputs element's Parameters list.
int32_t ReadOutputMapping(Rack& rack, const ParameterSource& list);
// One Output element's list (its Parameters, then "name" and "version").
int32_t ReadOutput(Output& output, const ParameterSource& list);

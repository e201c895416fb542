#pragma once

// The typed children of the Z2_IntMod element, one per modulator kind, and
// the older text format's lists of the same settings blocks
// (engine/params/ModulatorSettings.h):
//
//   LFO       <LFO type="sine|rectangle|triangle|sawtooth|random|multi"
//             version="0.50">: delay, noteValue_delay (while synced), and for
//             multi levelSine, levelRectangle, levelTriangle, levelSawtooth,
//             levelRandom.
//   Glide     <Glide type="speed|time" version="0.50">: coef, notevalue_coef
//             (while synced).
//   EnvFollow <EnvFollow type="typeA|typeB" version="0.50">: attack, decay,
//             gain, and for typeA adaptionSpeed.
//   Envelope  <Envelope type="ahdsr|rowel|dbd" version="0.70">: the keys of
//             its form: AHDSR atkCurving, attack, decay, hold, release,
//             sustain and the synced notevalue_attack/_decay/_hold/_release;
//             flexible releaseEnd, loopStart, loopEnd, then time<i>, level<i>,
//             slope<i> for the points 0..releaseEnd (at most 31) and
//             notevalue_grid; DBD decay1, break, decay2 and the synced
//             notevalue_decay1/_decay2.
//   Arpegg    <Arpegg type="_32step" version="0.70">: snapTo12, numSteps,
//             singleTrigger and all 32 step_<i>, whatever numSteps is.
// The writers write the versions above, not the blocks' version fields.
//
// The XML readers take every key of their element whatever the subtype (an
// AHDSR element's "decay1" is stored too), a type word of their table sets
// the subtype (another word is passed over), "version" is stored in the
// block. The older format's readers take the subtype word as an argument,
// reset the block's note values first and know only the keys of the
// subtype given. Keys are matched exactly; a key twice keeps its last value;
// counts and point indexes are stored unchecked (the module set-up and the
// writers limit them where they are used). Every reader answers the number
// of pairs it applied.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/ParameterList.h"
#include "engine/params/ModulatorSettings.h"

#include <cstdint>

inline constexpr uint16_t LFO_ELEMENT_VERSION = 0x50;
inline constexpr uint16_t GLIDE_ELEMENT_VERSION = 0x50;
inline constexpr uint16_t ENV_FOLLOW_ELEMENT_VERSION = 0x50;
inline constexpr uint16_t ENVELOPE_ELEMENT_VERSION = 0x70;
inline constexpr uint16_t STEP_ELEMENT_VERSION = 0x70;

// The type words of each child; null for a subtype without one.
const char* GetLfoTypeWord(int32_t subtype) noexcept;
const char* GetGlideTypeWord(int32_t subtype) noexcept;
const char* GetEnvFollowTypeWord(int32_t subtype) noexcept;
const char* GetEnvelopeTypeWord(int32_t subtype) noexcept;
const char* GetStepTypeWord(int32_t subtype) noexcept;

// Writers: the element at level, its values one level deeper; 1.
int32_t WriteLfo(const LfoSettings& lfo, FileStream& stream, int32_t level);
int32_t WriteGlide(const GlideSettings& glide, FileStream& stream, int32_t level);
int32_t WriteEnvFollow(const EnvFollowSettings& follower, FileStream& stream, int32_t level);
int32_t WriteEnvelope(const EnvelopeSettings& envelope, FileStream& stream, int32_t level);
int32_t WriteStepModulator(const StepModSettings& step, FileStream& stream, int32_t level);

// XML readers: the child's list (V pairs, then "type" and "version").
int32_t ReadLfoXml(LfoSettings& lfo, const ParameterSource& list);
int32_t ReadGlideXml(GlideSettings& glide, const ParameterSource& list);
int32_t ReadEnvFollowXml(EnvFollowSettings& follower, const ParameterSource& list);
int32_t ReadEnvelopeXml(EnvelopeSettings& envelope, const ParameterSource& list);
// Sets the subtype to 0 first; an empty list reads nothing (0).
int32_t ReadStepModulatorXml(StepModSettings& step, const ParameterSource& list);

// Older format readers, with the modulator's subtype word. The LFO reads
// the five levels only for "multi", the envelope follower adaptionSpeed
// only for typeA, the envelope only the keys of its form (and
// "noteOffLessMode", accepted and ignored). The step modulator stores the
// patch's file version in its version field and reads its keys only for
// "_32step" (the only subtype); it has no "snapTo12".
int32_t ReadLfoLegacy(LfoSettings& lfo, const ParameterSource& list, const char* subtypeWord);
int32_t ReadGlideLegacy(GlideSettings& glide, const ParameterSource& list, const char* subtypeWord);
int32_t ReadEnvFollowLegacy(EnvFollowSettings& follower, const ParameterSource& list, const char* subtypeWord);
int32_t ReadEnvelopeLegacy(EnvelopeSettings& envelope, const ParameterSource& list, const char* subtypeWord);
int32_t ReadStepModulatorLegacy(StepModSettings& step, const ParameterSource& list, const char* subtypeWord,
                                uint16_t fileVersion);

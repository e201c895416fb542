#pragma once

// The typed children of the Z2_Effect element: one element per effect type
// holding the parameter block of that type (engine/effects/EffectBlocks.h).
//
//   Compressor 0.60  model (classic|enhanced|pro), threshold, ratio, attack,
//                    release, stereoLink
//   Limiter    0.50  inGain, rlsTime
//   Inverter   0.60  phase, panorama
//   Shaper     0.60  shape
//   LoFi       0.70  bits, downSample, shIsInteger, noiseLevel, noiseColor
//   Stereo     0.70  spread, pan, pseudo
//   Distortion 0.60  type (tube|transistor), drive, damping
//   SendLevels 0.50  level_0 .. level_7
//   Phaser     0.50  depth, feedback, speed, phase, noteValue_speed
//   Flanger    0.50  depth, feedback, speed, phase, color, noteValue_speed
//   Chorus     0.50  depth, speed, phase, noteValue_speed
//   Reverb     0.50  preDelay, roomsize, stereo, color, filter
//   Delay      0.50  time, feedback, panning, damping, noteValue_time
//   Gainer     0.50  gain
//   Filter     0.70  <Filter type="word">: cutoff and resonance for the
//                    filter models, then for the versatile filter its ten
//                    stage keys and gain; the equalisers write their bands
//                    (freq_n, bandWidth_n, gain_n) instead
//   SurroundPanner 0.60  speakers and sources (spk_NN_x/_y/_role,
//                    src_NN_...), counts, levels, the volume algorithm word,
//                    switches, offsets and presetSpeakerSetup
//   VOV        0.50  the convolution: irFile (stored path form, chosen by the
//                    save mode), its levels, switches and eight envelope pairs
//
// Note-value keys are written only while their value is synced and read as
// the value, synced exactly when above 1e-9. Word keys compare exactly; a
// word outside the table leaves the field. Keys are taken whatever their
// order; a key twice keeps its last value; unknown names are passed over.
// "version" entries are stored in the block.
//
// The panner reader limits the speaker and source counts to 0..16 and then
// loads the layout presetSpeakerSetup names into the speakers (a number
// without a layout keeps the speakers read). The convolution reader makes a
// stored file reference absolute against the patch folder and normalises it,
// and limits the block size (negative: 256, 1024 or more: 1024).
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/model/ParameterList.h"

#include <cstdint>

// How the convolution writer stores its file reference: as it stands, relative
// to the base path (the saver's copy when there is one), or by file name into
// the folder "IR Samples" of the base path, where the saver collects copies.
enum class IrSaveMode : int32_t
{
    AS_STORED = 0,
    RELATIVE = 1,
    COLLECTED = 2,
};

// The child tag of an effect type; null for NONE and the ids without one.
const char* GetEffectChildTag(EffectType type) noexcept;
// The word of a filter model id; null for ids without one.
const char* GetFilterTypeWord(int32_t filterId) noexcept;

// Whether the record's child can be written: a type with a child and, for a
// filter, a model with a word. The chain writers write only such records,
// since the grammar takes no Z2_Effect without a child.
bool IsEffectWritable(const EffectSlotParams& record) noexcept;

// Writes the child of the record's type at level; 1, or 0 without writing
// for a type or filter model without a child.
int32_t WriteEffectChild(const EffectSlotParams& record, FileStream& stream, int32_t level, int32_t saveMode,
                         const Path& base);

// Applies a child's list to the block of type; answers the pairs applied.
int32_t ReadEffectChild(EffectSlotParams& record, EffectType type, const ParameterSource& list, const Path& base);

// The path the convolution writer stores for a save mode; empty for another
// mode, and for mode 2 when the file name is empty, "." or "..", or holds a
// separator (such a name could point out of the collecting folder).
Path GetStoredIrPath(const ConvolutionParams& convolution, int32_t saveMode, const Path& base);

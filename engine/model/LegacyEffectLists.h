#pragma once

// The effect lists of the older text patch format: the readers of the
// effect parameter blocks, of a group's send levels, and the frame that
// Program::ReadLegacyEffect, Group::ReadLegacyElement and
// Rack::ReadLegacyOutputEffect share.
//
// Design note. The older format's loader collects each element's name/value
// texts into a list (a ParameterSource, ParameterList.h) and hands it over
// with a kind code, a version and a slot. The kind says what the element is
// (LegacyElementKind); the effect kinds choose an effect settings record
// (EffectSlotParams), the frame reads the keys every effect list shares
// (placement, bypass, level), sets the record's type and hands the list to
// the block reader of that type. An effect list carries no slot number: an
// insert effect asks for a slot by its "executionOrder" and takes the first
// free one from there, a send effect has the fixed slot of its kind.
//
// Block readers apply the pairs in list order; a name matches a key exactly
// (case counts), other names are passed over, the last of repeated keys
// decides, a missing key leaves its field. Floats read as atof reads decimal
// text (ParseParameterFloat: no hexadecimal, infinity or NaN), flags are set
// only by "yes", word keys compare exactly with their words and a word
// outside the table leaves the field. Each block's keys form one table
// (ParameterKeys.h); the older format differs from the XML children in a few
// keys and conversions, noted at each reader.
//
// Indexes never address memory outside the arrays: an explicit slot of 8 or
// more, an output outside 0..63 or an output record outside 0..3, and a slot
// whose record the memory pool cannot supply skip the list.
//
// Control thread of the load (the engine or the program's slot suspended).

#include "engine/effects/EffectSlotParams.h"
#include "engine/params/ModuleIdentity.h"

#include <cstdint>

class ParameterSource;
struct GroupSendLevels;
struct LoopOffset;
struct PlaybackMode;
struct PlayPosOffset;
struct StartCriteria;

// The kind codes of the older format's group, program and output lists.
// Kinds 6 and 9 to 15 are the insert kinds, 16 to 20 the send kinds; every
// other code changes nothing.
enum LegacyElementKind : int32_t
{
    LEGACY_KIND_SEND_LEVELS = 1,
    LEGACY_KIND_PLAY_POS_OFFSET = 4,
    LEGACY_KIND_LOOP_OFFSET = 5,
    LEGACY_KIND_FILTER = 6,
    LEGACY_KIND_PLAYBACK_MODE = 7,
    LEGACY_KIND_START_CRITERIA = 8,
    LEGACY_KIND_COMPRESSOR = 9,
    LEGACY_KIND_INVERTER = 10,
    LEGACY_KIND_LOFI = 11,
    LEGACY_KIND_SHAPER = 12,
    LEGACY_KIND_STEREO = 13,
    LEGACY_KIND_DISTORTION = 14,
    LEGACY_KIND_FX_FILTER = 15,
    LEGACY_KIND_DELAY = 16,
    LEGACY_KIND_CHORUS = 17,
    LEGACY_KIND_FLANGER = 18,
    LEGACY_KIND_PHASER = 19,
    LEGACY_KIND_REVERB = 20,
};

bool IsLegacyInsertKind(int32_t kind) noexcept;
bool IsLegacySendKind(int32_t kind) noexcept;
// The effect type an effect kind sets; NONE for the other kinds.
EffectType LegacyKindEffectType(int32_t kind) noexcept;

// The block readers, one per parameter block. Those of the compressor,
// inverter, shaper, distortion, stereo modeller, lo-fi and filter blocks
// store the version in the block; delay, chorus, flanger, phaser and reverb
// leave the block's version as it is. The tempo-synced blocks reset their
// NoteValue first (not synced, 1.0), so a list without the note-value key
// leaves tempo sync off.
void ReadLegacyValues(DelayParams& block, const ParameterSource& list, uint16_t version);
void ReadLegacyValues(ChorusParams& block, const ParameterSource& list, uint16_t version);
void ReadLegacyValues(FlangerParams& block, const ParameterSource& list, uint16_t version);
void ReadLegacyValues(PhaserParams& block, const ParameterSource& list, uint16_t version);
void ReadLegacyValues(ReverbParams& block, const ParameterSource& list, uint16_t version);
// "model": "classic" 0, "enhanced" 1 (the older format has no word for 2);
// "makeup" is accepted and ignored.
void ReadLegacyValues(CompressorParams& block, const ParameterSource& list, uint16_t version);
void ReadLegacyValues(InverterParams& block, const ParameterSource& list, uint16_t version);
void ReadLegacyValues(ShaperParams& block, const ParameterSource& list, uint16_t version);
void ReadLegacyValues(DistortionParams& block, const ParameterSource& list, uint16_t version);
// Only "spread"; below version 0x70 the spread then becomes 2 x spread - 1,
// whether or not the list held it.
void ReadLegacyValues(StereoParams& block, const ParameterSource& list, uint16_t version);
// "bits" and "downSample" are stored as counts (bits, hertz) and become
// fractions after the pairs: bits / 16 and downSample / 16000, each 1.0 when
// below 1e-12 and at most 1.0; shIsInteger is always set.
void ReadLegacyValues(LoFiParams& block, const ParameterSource& list, uint16_t version);
// The filter and equaliser block: its float keys whatever the model, and
// "type", a word that sets the model ("sampleAndHold" gives the two-pole
// low-pass); words without a model here leave it.
void ReadLegacyValues(FilterParams& block, const ParameterSource& list, uint16_t version);
// The five send levels of a group (delay, chorus, flanger, phaser, reverb):
// each starts from 1.0, so a level whose key is missing becomes 1.0. The
// version is not used.
void ReadLegacyValues(GroupSendLevels& levels, const ParameterSource& list, uint16_t version);

// Reads the list into the block of the type (which the record's type need
// not be); a type without an older-format block reads nothing.
void ReadLegacyEffectBlock(EffectSlotParams& record, EffectType type, const ParameterSource& list,
                           uint16_t version);

// The readers of a group's source records in the older format, which live
// with those records' XML readers in the patch library: the loader supplies
// them to Group::ReadLegacyElement, which picks the record. Each answers its
// reader's result.
class LegacyGroupRecordReader
{
public:
    virtual ~LegacyGroupRecordReader() = default;
    virtual int32_t ReadPlayPosOffset(PlayPosOffset& record, const ParameterSource& list, uint16_t version) = 0;
    virtual int32_t ReadLoopOffset(LoopOffset& record, const ParameterSource& list, uint16_t version) = 0;
    // sampleRateHz: the rate of the engine that owns the group (0 without).
    virtual int32_t ReadPlaybackMode(PlaybackMode& record, const ParameterSource& list, uint16_t version,
                                     float sampleRateHz) = 0;
    virtual int32_t ReadStartCriteria(StartCriteria& record, const ParameterSource& list, uint16_t version) = 0;
};

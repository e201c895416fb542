// The effect lists of the older text patch format: the block readers and
// the placement of effect lists into program, group and output records
// (Program::ReadLegacyEffect, Group::ReadLegacyElement,
// Rack::ReadLegacyOutputEffect, Rack::ReadLegacyEngineValues).

#include "engine/model/LegacyEffectLists.h"

#include "engine/model/Group.h"
#include "engine/model/GroupRecords.h"
#include "engine/model/ModelServices.h"
#include "engine/model/ParameterKeys.h"
#include "engine/model/ParameterList.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"

#include <algorithm>
#include <span>

namespace
{
// --- Block key tables ------------------------------------------------------

constexpr ParameterKey<DelayParams> DELAY_KEYS[] = {
    {.name = "time", .floatField = &DelayParams::time},
    {.name = "feedback", .floatField = &DelayParams::feedback},
    {.name = "panning", .floatField = &DelayParams::panning},
    {.name = "damping", .floatField = &DelayParams::damping},
    {.name = "noteValue_time", .noteField = &DelayParams::timeNote},
};

// "noteValue_speed" goes to the tempo-sync note while "speed" stays a plain float; the two keys
// are independent, so a list may hold either or both.
constexpr ParameterKey<ChorusParams> CHORUS_KEYS[] = {
    {.name = "depth", .floatField = &ChorusParams::depth},
    {.name = "speed", .floatField = &ChorusParams::speed},
    {.name = "phase", .floatField = &ChorusParams::phase},
    {.name = "noteValue_speed", .noteField = &ChorusParams::speedNote},
};

// Shares its depth, speed, phase and note keys with the chorus and phaser by name only: each table
// points into its own block, so a change here does not reach the others.
constexpr ParameterKey<FlangerParams> FLANGER_KEYS[] = {
    {.name = "depth", .floatField = &FlangerParams::depth},
    {.name = "feedback", .floatField = &FlangerParams::feedback},
    {.name = "speed", .floatField = &FlangerParams::speed},
    {.name = "phase", .floatField = &FlangerParams::phase},
    {.name = "color", .floatField = &FlangerParams::color},
    {.name = "noteValue_speed", .noteField = &FlangerParams::speedNote},
};

constexpr ParameterKey<PhaserParams> PHASER_KEYS[] = {
    {.name = "depth", .floatField = &PhaserParams::depth},
    {.name = "feedback", .floatField = &PhaserParams::feedback},
    {.name = "speed", .floatField = &PhaserParams::speed},
    {.name = "phase", .floatField = &PhaserParams::phase},
    {.name = "noteValue_speed", .noteField = &PhaserParams::speedNote},
};

// No note key here, so the reverb reader has no tempo sync to reset.
constexpr ParameterKey<ReverbParams> REVERB_KEYS[] = {
    {.name = "preDelay", .floatField = &ReverbParams::preDelay},
    {.name = "roomsize", .floatField = &ReverbParams::roomsize},
    {.name = "stereo", .floatField = &ReverbParams::stereo},
    {.name = "color", .floatField = &ReverbParams::color},
    {.name = "filter", .floatField = &ReverbParams::filter},
};

// The words are matched against the text of the "model" key; the number beside the word is what
// lands in the block.
constexpr ParameterWord COMPRESSOR_MODELS[] = {
    {"classic", CompressorParams::MODEL_CLASSIC},
    {"enhanced", CompressorParams::MODEL_ENHANCED},
};

// "makeup" names no field: the entry keeps the key known without storing anything. "model" needs
// both its field and its word table.
constexpr ParameterKey<CompressorParams> COMPRESSOR_KEYS[] = {
    {.name = "threshold", .floatField = &CompressorParams::threshold},
    {.name = "ratio", .floatField = &CompressorParams::ratio},
    {.name = "attack", .floatField = &CompressorParams::attack},
    {.name = "release", .floatField = &CompressorParams::release},
    {.name = "makeup"},
    {.name = "stereoLink", .flagField = &CompressorParams::stereoLink},
    {.name = "model", .wordField = &CompressorParams::model, .words = COMPRESSOR_MODELS},
};

// Here "phase" is a yes/no flag, unlike the float key of the same name in the chorus, flanger and
// phaser tables.
constexpr ParameterKey<InverterParams> INVERTER_KEYS[] = {
    {.name = "phase", .flagField = &InverterParams::phase},
    {.name = "panorama", .flagField = &InverterParams::panorama},
};

constexpr ParameterKey<ShaperParams> SHAPER_KEYS[] = {
    {.name = "shape", .floatField = &ShaperParams::shape},
};

constexpr ParameterWord DISTORTION_TYPES[] = {
    {"transistor", DistortionParams::TYPE_TRANSISTOR},
    {"tube", DistortionParams::TYPE_TUBE},
};

// This "type" chooses the kind of distortion inside the block. The record's own effect type comes
// from the kind code, not from a key.
constexpr ParameterKey<DistortionParams> DISTORTION_KEYS[] = {
    {.name = "drive", .floatField = &DistortionParams::drive},
    {.name = "damping", .floatField = &DistortionParams::damping},
    {.name = "type", .wordField = &DistortionParams::type, .words = DISTORTION_TYPES},
};

constexpr ParameterKey<StereoParams> STEREO_KEYS[] = {
    {.name = "spread", .floatField = &StereoParams::spread},
};

// "bits" and "downSample" land in the block as the raw counts of the format; the lo-fi reader
// scales them once all pairs are in.
constexpr ParameterKey<LoFiParams> LOFI_KEYS[] = {
    {.name = "bits", .floatField = &LoFiParams::bits},
    {.name = "downSample", .floatField = &LoFiParams::downSample},
    {.name = "noiseLevel", .floatField = &LoFiParams::noiseLevel},
    {.name = "noiseColor", .floatField = &LoFiParams::noiseColor},
};

// The filter models the older format names; "sampleAndHold" has no model of
// its own and reads as the two-pole low-pass.
constexpr ParameterWord FILTER_MODELS[] = {
    {"lp1pole", 2},   {"hp1pole", 3},   {"bp2pole", 4},        {"lp2pole", 6},    {"hp2pole", 7},
    {"lp4pole", 8},   {"hp4pole", 9},   {"bp4pole", 10},       {"br4pole", 11},   {"lp6pole", 12},
    {"phaser", 13},   {"vowelA", 14},   {"vowelB", 15},        {"sampleAndHold", 6}, {"versatile", 19},
    {"eq1band", 22},  {"eq2band", 23},  {"eq3band", 24},
};

// "type" writes the filter model into subtype, not the record's effect type. "lp4pole" stores 8,
// and "sampleAndHold" stores 6, the same as "lp2pole".
constexpr ParameterKey<FilterParams> FILTER_KEYS[] = {
    {.name = "cutoff", .floatField = &FilterParams::cutoff},
    {.name = "resonance", .floatField = &FilterParams::resonance},
    {.name = "freq_1", .floatField = &FilterParams::freq_1},
    {.name = "bandWidth_1", .floatField = &FilterParams::bandWidth_1},
    {.name = "gain_1", .floatField = &FilterParams::gain_1},
    {.name = "freq_2", .floatField = &FilterParams::freq_2},
    {.name = "bandWidth_2", .floatField = &FilterParams::bandWidth_2},
    {.name = "gain_2", .floatField = &FilterParams::gain_2},
    {.name = "freq_3", .floatField = &FilterParams::freq_3},
    {.name = "bandWidth_3", .floatField = &FilterParams::bandWidth_3},
    {.name = "gain_3", .floatField = &FilterParams::gain_3},
    {.name = "shiftB", .floatField = &FilterParams::shiftB},
    {.name = "shiftC", .floatField = &FilterParams::shiftC},
    {.name = "resB", .floatField = &FilterParams::resB},
    {.name = "resC", .floatField = &FilterParams::resC},
    {.name = "typeA", .floatField = &FilterParams::typeA},
    {.name = "typeB", .floatField = &FilterParams::typeB},
    {.name = "typeC", .floatField = &FilterParams::typeC},
    {.name = "bypA", .floatField = &FilterParams::bypA},
    {.name = "bypB", .floatField = &FilterParams::bypB},
    {.name = "bypC", .floatField = &FilterParams::bypC},
    {.name = "gain", .floatField = &FilterParams::gain},
    {.name = "type", .wordField = &FilterParams::subtype, .words = FILTER_MODELS},
};

// These keys fill the group's own send levels, not an effect record; the delay, chorus, flanger,
// phaser and reverb effects themselves have separate tables above.
constexpr ParameterKey<GroupSendLevels> SEND_LEVEL_KEYS[] = {
    {.name = "delay", .floatField = &GroupSendLevels::delay},
    {.name = "chorus", .floatField = &GroupSendLevels::chorus},
    {.name = "flanger", .floatField = &GroupSendLevels::flanger},
    {.name = "phaser", .floatField = &GroupSendLevels::phaser},
    {.name = "reverb", .floatField = &GroupSendLevels::reverb},
};

// The table's length is deduced from the array, so a key added to a table is picked up without a
// count to update. Block must match in both arguments, so a table of another block does not
// compile.
template <typename Block, size_t N>
void Apply(Block& block, const ParameterSource& list, const ParameterKey<Block> (&keys)[N])
{
    ApplyParameterKeys(block, list, std::span<const ParameterKey<Block>>(keys));
}

// --- The keys every effect list shares ---------------------------------------

struct CommonKeys
{
    int32_t executionOrder = 1; // 1..8, the first insert slot asked for
    bool bypass = false;
    float level = 1.0f; // stored as the record's outLevel
};

// The shared keys are read in a pass of their own over the same list. The block tables do not hold
// these names, so the block pass skips them, and the other way round.
constexpr ParameterKey<CommonKeys> INSERT_KEYS[] = {
    {.name = "executionOrder", .intField = &CommonKeys::executionOrder},
    {.name = "bypass", .flagField = &CommonKeys::bypass},
    {.name = "outLevel", .floatField = &CommonKeys::level},
};

// A send list has no "executionOrder" entry because its kind fixes the slot. Its level is called
// "returnLevel" but ends up in the same outLevel field as an insert's.
constexpr ParameterKey<CommonKeys> SEND_KEYS[] = {
    {.name = "bypass", .flagField = &CommonKeys::bypass},
    {.name = "returnLevel", .floatField = &CommonKeys::level},
};

// An output's lists carry their placement and bypass only as keys without
// effect.
constexpr ParameterKey<CommonKeys> OUTPUT_INSERT_KEYS[] = {
    {.name = "outLevel", .floatField = &CommonKeys::level},
    {.name = "dummyExecutionOrder"},
    {.name = "dummyBypass"},
};

// A plain "bypass" matches nothing in either output table, so an output list cannot change the
// bypass of its record.
constexpr ParameterKey<CommonKeys> OUTPUT_SEND_KEYS[] = {
    {.name = "returnLevel", .floatField = &CommonKeys::level},
    {.name = "dummyBypass"},
};

// A slot is free both when it has no record yet and when its record exists but holds no effect.
bool IsOccupied(const EffectSlotParams* record) noexcept
{
    return record != nullptr && record->type != EffectType::NONE;
}

// Resets the record, sets the kind's type, reads the block and the shared
// keys.
void ReadIntoRecord(EffectSlotParams& record, int32_t kind, const CommonKeys& common, const ParameterSource& list,
                    uint16_t version)
{
    // The reset has to come first: it would otherwise wipe the type, the block values and the
    // shared keys written below. After it, a key missing from the list means the default, not a
    // leftover of the previous effect.
    record.SetDefaults();
    record.type = LegacyKindEffectType(kind);
    ReadLegacyEffectBlock(record, record.type, list, version);
    record.bypass = common.bypass;
    record.outLevel = common.level;
}

// An insert effect list into one of the owner's (program's or group's) 8
// insert slots: the first free slot from the one its execution order asks
// for, or the explicit slot when there is one (the search still runs first,
// so a full chain drops the list either way). Always 0.
template <typename Owner>
int32_t ReadInsertEffect(Owner& owner, const ParameterSource& list, int32_t kind, uint16_t version, int32_t slot)
{
    // The shared search uses the group's slot count for programs too, which holds only while both
    // counts are equal.
    static_assert(PROGRAM_INSERT_SLOTS == GROUP_INSERT_SLOTS);
    CommonKeys common;
    Apply(common, list, INSERT_KEYS);
    // An order outside 1..8 counts as 1, so 0 or 9 starts the search at the first slot.
    if (common.executionOrder < 1 || common.executionOrder > GROUP_INSERT_SLOTS)
        common.executionOrder = 1;
    // Orders count from 1, slots from 0. Order 3 starts at slot 2; with slots 2 and 3 taken, the
    // effect goes to slot 4.
    int32_t candidate = common.executionOrder - 1;
    while (candidate < GROUP_INSERT_SLOTS && IsOccupied(owner.GetInsertEffect(candidate)))
        ++candidate;
    // The search does not wrap round. Order 8 with slot 7 taken drops the list even if slot 0 is
    // free.
    if (candidate >= GROUP_INSERT_SLOTS)
        return 0; // no free slot from there on
    // The explicit slot replaces the search result without an occupancy check, so an effect
    // already there is overwritten. A negative slot means none was given.
    if (slot >= 0)
        candidate = slot;
    // Null for a slot of 8 or more, or when the pool has no room.
    EffectSlotParams* record = owner.EnsureInsertEffect(candidate);
    // Nothing was changed in the slot's record before this point, so a list that finds no record
    // leaves the owner's existing effects as they were.
    if (record != nullptr)
        ReadIntoRecord(*record, kind, common, list, version);
    return 0;
}
} // namespace

// Kind 6 stands apart because 7 and 8 are the playback mode and the start criteria. The rest is a
// range test, so a code placed between 9 and 15 becomes an insert kind.
bool IsLegacyInsertKind(int32_t kind) noexcept
{
    return kind == LEGACY_KIND_FILTER || (kind >= LEGACY_KIND_COMPRESSOR && kind <= LEGACY_KIND_FX_FILTER);
}

// Relies on the send codes being consecutive, 16 to 20. Program::ReadLegacyEffect also derives the
// fixed slot from their order.
bool IsLegacySendKind(int32_t kind) noexcept
{
    return kind >= LEGACY_KIND_DELAY && kind <= LEGACY_KIND_REVERB;
}

// Both filter kinds give the same effect type, so the record no longer tells which of the two
// codes it was read from. A new effect kind needs a case here, its place in the kind tests above
// and a block in ReadLegacyEffectBlock.
EffectType LegacyKindEffectType(int32_t kind) noexcept
{
    switch (kind)
    {
    case LEGACY_KIND_FILTER:
    case LEGACY_KIND_FX_FILTER:
        return EffectType::FILTER;
    case LEGACY_KIND_COMPRESSOR:
        return EffectType::COMPRESSOR;
    case LEGACY_KIND_INVERTER:
        return EffectType::INVERTER;
    case LEGACY_KIND_LOFI:
        return EffectType::LOFI;
    case LEGACY_KIND_SHAPER:
        return EffectType::SHAPER;
    case LEGACY_KIND_STEREO:
        return EffectType::STEREO;
    case LEGACY_KIND_DISTORTION:
        return EffectType::DISTORTION;
    case LEGACY_KIND_DELAY:
        return EffectType::DELAY;
    case LEGACY_KIND_CHORUS:
        return EffectType::CHORUS;
    case LEGACY_KIND_FLANGER:
        return EffectType::FLANGER;
    case LEGACY_KIND_PHASER:
        return EffectType::PHASER;
    case LEGACY_KIND_REVERB:
        return EffectType::REVERB;
    default:
        return EffectType::NONE;
    }
}

// --- Block readers -------------------------------------------------------------

void ReadLegacyValues(DelayParams& block, const ParameterSource& list, uint16_t)
{
    // Must run before the pairs are applied, or it would erase a note value just read. It matters
    // for output records, which are not reset beforehand: an old note value would otherwise
    // survive a list without the key.
    block.timeNote.SetDefaults();
    Apply(block, list, DELAY_KEYS);
}

void ReadLegacyValues(ChorusParams& block, const ParameterSource& list, uint16_t)
{
    // Same order as in the delay reader: reset the note, then let the list set it again.
    block.speedNote.SetDefaults();
    Apply(block, list, CHORUS_KEYS);
}

void ReadLegacyValues(FlangerParams& block, const ParameterSource& list, uint16_t)
{
    // Only the note is reset; the float fields keep what they held when their keys are missing.
    block.speedNote.SetDefaults();
    Apply(block, list, FLANGER_KEYS);
}

void ReadLegacyValues(PhaserParams& block, const ParameterSource& list, uint16_t)
{
    block.speedNote.SetDefaults();
    Apply(block, list, PHASER_KEYS);
}

void ReadLegacyValues(ReverbParams& block, const ParameterSource& list, uint16_t)
{
    // With no reset at all in this reader, the starting values are whatever the caller left in the
    // block: defaults for inserts and sends, the present contents for outputs.
    Apply(block, list, REVERB_KEYS);
}

void ReadLegacyValues(CompressorParams& block, const ParameterSource& list, uint16_t version)
{
    // The version is only stored; unlike the stereo and lo-fi readers, this one converts no
    // values.
    block.version = version;
    Apply(block, list, COMPRESSOR_KEYS);
}

void ReadLegacyValues(InverterParams& block, const ParameterSource& list, uint16_t version)
{
    block.version = version;
    Apply(block, list, INVERTER_KEYS);
}

void ReadLegacyValues(ShaperParams& block, const ParameterSource& list, uint16_t version)
{
    block.version = version;
    Apply(block, list, SHAPER_KEYS);
}

void ReadLegacyValues(DistortionParams& block, const ParameterSource& list, uint16_t version)
{
    block.version = version;
    Apply(block, list, DISTORTION_KEYS);
}

void ReadLegacyValues(StereoParams& block, const ParameterSource& list, uint16_t version)
{
    // The conversion below tests the version passed in and must follow the pairs. A stored 0.75
    // becomes 0.5, 0.5 becomes 0 and 0 becomes -1; from version 0x70 on the value is taken as it
    // stands.
    block.version = version;
    Apply(block, list, STEREO_KEYS);
    // Older versions stored the spread as 0..1 for -1..1.
    if (version < 0x70)
        block.spread = 2.0f * block.spread - 1.0f;
}

void ReadLegacyValues(LoFiParams& block, const ParameterSource& list, uint16_t version)
{
    // The scaling below must run after the pairs and once only: 8 bits become 8 x 0.0625 = 0.5,
    // and a second run would scale the fraction again.
    block.version = version;
    Apply(block, list, LOFI_KEYS);
    // The older format stores a bit count and a rate in hertz; the block
    // holds fractions of 16 bits and of 16 kHz.
    block.bits = block.bits >= 1e-12f ? block.bits * 0.0625f : 1.0f;
    // A rate of 8000 becomes 8000 x 0.0000625 = 0.5. Zero, negative and tiny values become 1.0,
    // the full rate, instead of a fraction near zero.
    block.downSample = block.downSample >= 1e-12f ? block.downSample * 6.25e-05f : 1.0f;
    // Counts above the reference are capped: 24 bits give 1.5 and a rate of 44100 gives about
    // 2.76, and both end as 1.0.
    block.bits = std::min(block.bits, 1.0f);
    block.downSample = std::min(block.downSample, 1.0f);
    block.shIsInteger = true;
}

void ReadLegacyValues(FilterParams& block, const ParameterSource& list, uint16_t version)
{
    // Every model shares this one block, so the keys of a model other than the one named are
    // stored too.
    block.version = version;
    Apply(block, list, FILTER_KEYS);
}

void ReadLegacyValues(GroupSendLevels& levels, const ParameterSource& list, uint16_t)
{
    levels.SetDefaults(); // every level starts from 1.0
    Apply(levels, list, SEND_LEVEL_KEYS);
}

void ReadLegacyEffectBlock(EffectSlotParams& record, EffectType type, const ParameterSource& list, uint16_t version)
{
    // The type of the member passed selects the reader by overload, and with it the key table. The
    // cases cover the types that LegacyKindEffectType can return apart from NONE.
    switch (type)
    {
    case EffectType::COMPRESSOR:
        ReadLegacyValues(record.compressor, list, version);
        break;
    case EffectType::INVERTER:
        ReadLegacyValues(record.inverter, list, version);
        break;
    case EffectType::SHAPER:
        ReadLegacyValues(record.shaper, list, version);
        break;
    case EffectType::FILTER:
        ReadLegacyValues(record.filter, list, version);
        break;
    case EffectType::LOFI:
        ReadLegacyValues(record.lofi, list, version);
        break;
    case EffectType::STEREO:
        ReadLegacyValues(record.stereo, list, version);
        break;
    case EffectType::DISTORTION:
        ReadLegacyValues(record.distortion, list, version);
        break;
    case EffectType::PHASER:
        ReadLegacyValues(record.phaser, list, version);
        break;
    case EffectType::FLANGER:
        ReadLegacyValues(record.flanger, list, version);
        break;
    case EffectType::CHORUS:
        ReadLegacyValues(record.chorus, list, version);
        break;
    case EffectType::REVERB:
        ReadLegacyValues(record.reverb, list, version);
        break;
    case EffectType::DELAY:
        ReadLegacyValues(record.delay, list, version);
        break;
    default:
        break;
    }
}

// --- Placement -------------------------------------------------------------------

int32_t Program::ReadLegacyEffect(const ParameterSource& list, int32_t kind, uint16_t version, int32_t slot)
{
    // Insert kinds search for a free slot, send kinds do not; other kinds leave here without
    // touching the program.
    if (IsLegacyInsertKind(kind))
        return ReadInsertEffect(*this, list, kind, version, slot);
    if (!IsLegacySendKind(kind))
        return 0;
    CommonKeys common;
    Apply(common, list, SEND_KEYS);
    // The kind's fixed slot (delay 0 .. reverb 4) unless one is given; no
    // search: whatever the slot held is replaced.
    EffectSlotParams* record = EnsureSendEffect(slot >= 0 ? slot : kind - LEGACY_KIND_DELAY);
    // Without an explicit slot, a flanger (kind 18) goes to slot 18 - 16 = 2. A null record skips
    // the list.
    if (record != nullptr)
        ReadIntoRecord(*record, kind, common, list, version);
    return 0;
}

// The meaning of index depends on the kind: an insert slot for the effects, a record number for
// the start criteria, unused for the rest. Kinds read here return 0; the source records return
// what their reader answers. Send effect kinds fall through to the default, so a group ignores
// them.
int32_t Group::ReadLegacyElement(const ParameterSource& list, int32_t kind, uint16_t version, int32_t index,
                                 LegacyGroupRecordReader* records)
{
    if (IsLegacyInsertKind(kind))
        return ReadInsertEffect(*this, list, kind, version, index);
    switch (kind)
    {
    // Handled without the records reader, so the send levels are read even when that pointer is
    // null.
    case LEGACY_KIND_SEND_LEVELS:
        ReadLegacyValues(sendLevels, list, version);
        return 0;
    case LEGACY_KIND_PLAY_POS_OFFSET:
        return records != nullptr ? records->ReadPlayPosOffset(playPosOffset, list, version) : 0;
    case LEGACY_KIND_LOOP_OFFSET:
        return records != nullptr ? records->ReadLoopOffset(loopOffset, list, version) : 0;
    case LEGACY_KIND_PLAYBACK_MODE:
        // The only record reader that also gets the engine's sample rate; the services are not
        // asked for it when there is no reader.
        return records != nullptr ? records->ReadPlaybackMode(playback, list, version, Services().GetSampleRate()) : 0;
    case LEGACY_KIND_START_CRITERIA:
    {
        // A criterion number outside the four records reads into the first.
        StartCriteria& record = startCriteria[index >= 0 && index < START_CRITERIA_COUNT ? index : 0];
        // With four records, an index of -1 or 4 selects record 0. Several such lists therefore
        // read into the same record, one over the other.
        return records != nullptr ? records->ReadStartCriteria(record, list, version) : 0;
    }
    default:
        return 0;
    }
}

int32_t Rack::ReadLegacyOutputEffect(const ParameterSource& list, int32_t kind, uint16_t version, int32_t outputIndex,
                                     int32_t slotIndex)
{
    // Inserts and sends share the output's record array here. The kind decides only which shared
    // keys are read; slotIndex alone picks the record, with no search for a free one.
    const bool insert = IsLegacyInsertKind(kind);
    // Leaving early keeps an unknown kind from setting the record's type to NONE below.
    if (!insert && !IsLegacySendKind(kind))
        return 0;
    // The format names no record; a list without a valid output and record
    // reads nowhere.
    Output* output = GetOutput(outputIndex);
    if (output == nullptr || slotIndex < 0 || slotIndex >= OUTPUT_INSERT_SLOTS)
        return 0;
    EffectSlotParams& record = output->effects[slotIndex];
    CommonKeys common;
    // Overrides the 1.0 that inserts and sends start from: an output list without its level key
    // sets the record's outLevel to 0.
    common.level = 0.0f;
    if (insert)
        Apply(common, list, OUTPUT_INSERT_KEYS);
    else
        Apply(common, list, OUTPUT_SEND_KEYS);
    // Read in place: no reset, and the bypass is kept.
    record.type = LegacyKindEffectType(kind);
    // Since nothing was reset, block fields without a key in the list keep their present values,
    // apart from what the block reader itself resets or converts.
    ReadLegacyEffectBlock(record, record.type, list, version);
    // The level is written whether or not the list named it, unlike the block fields.
    record.outLevel = common.level;
    return 0;
}

int32_t Rack::ReadLegacyEngineValues(const ParameterSource&, uint16_t)
{
    // The multi's engine list ("numOutStereo", "numOutMono" and, below
    // version 0x60, "streamingBufferSize" and "numStreamingVoices") sets
    // nothing: outputs and streaming come from this engine's own settings.
    return 0;
}

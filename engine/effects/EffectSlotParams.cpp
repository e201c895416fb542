/*
 * Creates and resets a slot's settings record and answers questions about the effect it describes.
 * The blocks of types not in use keep their old values, so each query goes by the type first and
 * lets only the matching block count.
 */
#include "engine/effects/EffectSlotParams.h"

#include "engine/params/ModTarget.h"
#include "engine/params/PoolRecord.h"

namespace
{

bool InRange(int32_t value, int32_t first, int32_t last) noexcept
{
    return value >= first && value <= last;
}

} // namespace

EffectSlotParams* EffectSlotParams::CreateInPool(MemoryPool& pool)
{
    return CreateRecordInPool<EffectSlotParams>(pool);
}

void EffectSlotParams::DestroyInPool(MemoryPool& pool, EffectSlotParams* record) noexcept
{
    DestroyRecordInPool(pool, record);
}

// Assigns each member except classID. A member or block added to the record needs a line here too,
// or a reset record would keep its old value.
void EffectSlotParams::SetDefaults()
{
    type = EffectType::NONE;
    outLevel = 1.0f;
    outLevelDry = 1.0f;
    bypass = false;
    sendFXOutPartition = -1;
    routersOpen = false;
    delay.SetDefaults();
    chorus.SetDefaults();
    flanger.SetDefaults();
    phaser.SetDefaults();
    gainer.SetDefaults();
    reverb.SetDefaults();
    convolution.SetDefaults();
    limiter.SetDefaults();
    compressor.SetDefaults();
    inverter.SetDefaults();
    surroundPanner.SetDefaults();
    lofi.SetDefaults();
    shaper.SetDefaults();
    stereo.SetDefaults();
    distortion.SetDefaults();
    filter.SetDefaults();
    sendLevels.SetDefaults();
    version = 0x50;
}

ModuleIdentity EffectSlotParams::GetModuleIdentity() const noexcept
{
    if (type == EffectType::NONE)
        return NO_MODULE;
    // A slot switched from a filter to another type still holds the old model in filter.subtype;
    // using 0 keeps that leftover out of the identity.
    const int32_t subtype = type == EffectType::FILTER ? filter.subtype : 0;
    return MakeModuleIdentity(ModuleFamily::EFFECT, static_cast<int32_t>(type), subtype);
}

ModuleIdentity EffectSlotParams::ModuleIdentityOf(const EffectSlotParams* record) noexcept
{
    return record != nullptr ? record->GetModuleIdentity() : NO_MODULE;
}

bool EffectSlotParams::AcceptsTarget(int32_t targetId) const noexcept
{
    using namespace ModTargetId;
    // Read whatever the type is, so each test on it below is joined with isFilter.
    const int32_t model = filter.subtype;
    const bool isFilter = type == EffectType::FILTER;

    if (targetId == FILTER_CUTOFF || targetId == FILTER_Q)
        return isFilter && InRange(model, 2, FILTER_VERSATILE);
    if (InRange(targetId, EQ_FREQ_1, EQ_GAIN_3))
    {
        // Three targets per band; a model of n bands takes the first n.
        const int32_t band = (targetId - EQ_FREQ_1) / 3 + 1;
        // With targetId at EQ_FREQ_1 + 4 the band is 4 / 3 + 1 = 2: FILTER_EQ_1 allows 1 band and
        // refuses it, the next model allows 2 and accepts it. This relies on the equaliser models
        // and the band targets being numbered consecutively.
        return isFilter && InRange(model, FILTER_EQ_1, FILTER_EQ_3) && band <= model - FILTER_EQ_1 + 1;
    }
    if (InRange(targetId, VF_SHIFT, VF_BYPASS))
        return isFilter && model == FILTER_VERSATILE;
    if (targetId == DISTORTION_INTENSITY)
        return type == EffectType::DISTORTION;
    if (targetId == STEREO_SPREAD_INTENSITY)
        return type == EffectType::STEREO;
    if (targetId == SHAPER)
        return type == EffectType::SHAPER;
    if (InRange(targetId, BIT_DEPTH, NOISE_LEVEL))
        return type == EffectType::LOFI;
    if (InRange(targetId, OFF_DISTANCE, OFF_Y))
        return type == EffectType::SURROUND_PANNER;
    if (InRange(targetId, SEND_LEVEL_0, SEND_LEVEL_7))
        return type == EffectType::SEND_LEVELS;
    return false;
}

bool EffectSlotParams::IsTempoSynced() const noexcept
{
    // Only the note of the type in the slot is looked at, so a synced delay left behind in a
    // chorus slot does not count.
    switch (type)
    {
    case EffectType::DELAY:
        return delay.timeNote.synced;
    case EffectType::CHORUS:
        return chorus.speedNote.synced;
    case EffectType::FLANGER:
        return flanger.speedNote.synced;
    case EffectType::PHASER:
        return phaser.speedNote.synced;
    default:
        return false;
    }
}

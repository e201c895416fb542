/*
 * Exercises the record that describes one effect slot: its defaults, copying, module identity,
 * modulation targets, tempo sync and life in a memory pool. The record holds the parameter blocks
 * of all effects side by side, and its type decides which block the identity, target and sync
 * queries consult. Several tests therefore fill blocks that the type does not select and check
 * that they have no influence. DirtyRecord supplies the altered record for the reset and copy
 * tests.
 */
#include "engine/effects/EffectSlotParams.h"

#include "engine/params/EngineParamTable.h"
#include "engine/params/ModTarget.h"
#include "engine/params/ModuleNames.h"
#include "engine/base/MemoryPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace
{

// A record with every header field and a spread of block fields moved away
// from their defaults.
EffectSlotParams DirtyRecord()
{
    EffectSlotParams r;
    r.type = EffectType::REVERB;
    r.classID = 77;
    r.outLevel = 0.2f;
    r.outLevelDry = 0.3f;
    r.bypass = true;
    r.sendFXOutPartition = 5;
    r.routersOpen = true;
    r.delay.time = 12.0f;
    r.delay.timeNote.synced = true;
    r.chorus.baseDelay = 3.0f;
    r.convolution.irFile = Path(String("hall.wav"), false);
    r.convolution.convolutionBlockSize = 4096;
    r.compressor.model = CompressorParams::MODEL_PRO;
    // The two lists and presetSpeakerSetup are separate fields, so each is moved on its own. A
    // reset has to rebuild the speaker list and empty the source list as well as restore the
    // number.
    r.surroundPanner.speakers.LoadLayout(41);
    r.surroundPanner.sources.LoadLayout(3);
    r.surroundPanner.presetSpeakerSetup = 41;
    r.surroundPanner.volumeAlgorithm = 2;
    r.filter.subtype = 8;
    r.filter.freq_2 = 99.0f;
    r.sendLevels.level[7] = 0.0f;
    r.version = 1;
    return r;
}

} // namespace

// SetDefaults works on a record already in use, so anything it forgets keeps the value DirtyRecord
// gave it and fails here. A new default has to be added to this list by hand.
TEST(EffectSlotParams, ResetGivesEveryDefaultButKeepsClassId)
{
    EffectSlotParams r = DirtyRecord();
    r.SetDefaults();

    EXPECT_EQ(r.type, EffectType::NONE);
    EXPECT_EQ(r.classID, 77) << "kept and written back unchanged";
    EXPECT_EQ(r.outLevel, 1.0f);
    EXPECT_EQ(r.outLevelDry, 1.0f);
    EXPECT_FALSE(r.bypass);
    EXPECT_EQ(r.sendFXOutPartition, -1);
    EXPECT_FALSE(r.routersOpen);
    // The slot record and some of its blocks carry version numbers of their own: 0x50 here, 0x60
    // in the compressor, 0x70 in lofi and filter. A reset puts back each one separately, replacing
    // the 1 set by DirtyRecord.
    EXPECT_EQ(r.version, 0x50);

    EXPECT_EQ(r.delay.time, 500.0f);
    EXPECT_FALSE(r.delay.timeNote.synced);
    EXPECT_TRUE(r.delay.timeNote.roundToWhole);
    EXPECT_EQ(r.chorus.baseDelay, 20.0f);
    // DirtyRecord leaves the flanger, phaser and reverb alone, so these lines pin the default
    // values themselves and not the act of restoring them.
    EXPECT_EQ(r.flanger.color, 1.5f);
    EXPECT_EQ(r.phaser.speed, 0.6f);
    EXPECT_EQ(r.reverb.preDelay, 25.0f);
    EXPECT_TRUE(r.convolution.irFile.IsEmpty());
    EXPECT_EQ(r.convolution.convolutionBlockSize, 256);
    EXPECT_EQ(r.convolution.envLevel[7], -79.375f);
    EXPECT_EQ(r.limiter.rlsTime, 200.0f);
    EXPECT_EQ(r.compressor.model, CompressorParams::MODEL_CLASSIC);
    EXPECT_EQ(r.compressor.version, 0x60);
    EXPECT_EQ(r.lofi.version, 0x70);
    EXPECT_EQ(r.distortion.drive, 0.25f);
    EXPECT_EQ(r.sendLevels.level[7], 1.0f);

    const SurroundPannerParams& p = r.surroundPanner;
    EXPECT_EQ(p.presetSpeakerSetup, 16);
    // Stops the test on a wrong count, since the loop below reads six entries from both lists. The
    // speakers must be those of layout 16, the number checked just above, so that list and number
    // agree.
    ASSERT_EQ(p.speakers.count, 6) << "\"5.1 cinema\"";
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(p.speakers.speakers[i], GetSpeakerLayout(16)->speakers[i]);
    EXPECT_EQ(p.sources.count, 0);
    EXPECT_EQ(p.volumeAlgorithm, SurroundPannerParams::VOLUME_SINUSOID);
    EXPECT_TRUE(p.useAirAbsorption);
    EXPECT_EQ(p.divergence, 0.75f);

    const FilterParams& f = r.filter;
    EXPECT_EQ(f.subtype, 0);
    EXPECT_EQ(f.cutoff, 0.4f);
    EXPECT_EQ(f.gain, 0.5f);
    EXPECT_EQ(f.freq_1, 250.0f);
    EXPECT_EQ(f.freq_2, 1450.0f);
    EXPECT_EQ(f.freq_3, 7500.0f);
    EXPECT_EQ(f.bandWidth_3, 0.5f);
    EXPECT_EQ(f.version, 0x70);
}

// Construction alone must give what SetDefaults restores, so a record can be used without a reset.
// The exception is classID: it starts at -1 here, while the reset record still holds its 77.
TEST(EffectSlotParams, ANewRecordAlreadyHoldsTheDefaults)
{
    EffectSlotParams fresh;
    EffectSlotParams reset = DirtyRecord();
    reset.SetDefaults();
    EXPECT_EQ(fresh.classID, -1);
    EXPECT_EQ(fresh.type, reset.type);
    EXPECT_EQ(fresh.surroundPanner.speakers.count, 6);
    EXPECT_EQ(fresh.surroundPanner.sources.count, 0);
    EXPECT_EQ(fresh.filter.freq_2, reset.filter.freq_2);
    EXPECT_EQ(fresh.GetModuleIdentity(), NO_MODULE);
}

// A change to the copy must not reach the original. The path is the delicate member because it
// holds text: if both records shared it, clearing the copy's path would empty the original's too.
TEST(EffectSlotParams, CopiesAreIndependent)
{
    EffectSlotParams original = DirtyRecord();
    EffectSlotParams copy = original;
    EXPECT_TRUE(copy.convolution.irFile.Equals(original.convolution.irFile));
    copy.convolution.irFile.Clear();
    copy.filter.freq_2 = 5.0f;
    EXPECT_FALSE(original.convolution.irFile.IsEmpty());
    EXPECT_EQ(original.filter.freq_2, 99.0f);
}

// CopySettings is not a plain assignment: it takes over the source's settings but leaves irFile as
// it was in the target. The values set on the source here are all asserted again after the copy,
// so a field dropped from CopySettings shows up.
TEST(EffectSlotParams, ConvolutionCopyKeepsTheTargetsFile)
{
    ConvolutionParams source;
    source.irFile = Path(String("source.wav"), false);
    source.reverse = true;
    source.autoGain = false;
    source.preserveLengthIR = false;
    source.bypassLatencyCompensation = true;
    source.envActive = true;
    source.convolutionBlockSize = 1024;
    source.freqLowPass_LR = 8000.0f;
    source.envTime[3] = 0.9f;
    source.envLevel[5] = -3.0f;

    ConvolutionParams target;
    target.irFile = Path(String("target.wav"), false);
    // Taken before the copy, so the later comparisons have a reference that CopySettings cannot
    // touch.
    const Path targetFile = target.irFile;
    target.CopySettings(source);

    EXPECT_TRUE(target.irFile.Equals(targetFile));
    EXPECT_TRUE(target.reverse);
    EXPECT_FALSE(target.autoGain);
    EXPECT_FALSE(target.preserveLengthIR);
    EXPECT_TRUE(target.bypassLatencyCompensation);
    EXPECT_TRUE(target.envActive);
    EXPECT_EQ(target.convolutionBlockSize, 1024);
    EXPECT_EQ(target.freqLowPass_LR, 8000.0f);
    EXPECT_EQ(target.envTime[3], 0.9f);
    EXPECT_EQ(target.envLevel[5], -3.0f);

    target.CopySettings(target); // copying onto itself changes nothing
    EXPECT_TRUE(target.irFile.Equals(targetFile));
    EXPECT_EQ(target.convolutionBlockSize, 1024);
}

TEST(EffectSlotParams, IdentityNamesTheLiveEffect)
{
    EffectSlotParams r;
    EXPECT_EQ(r.GetModuleIdentity(), NO_MODULE) << "an empty slot asks for no module";
    // The static form takes a pointer and answers NO_MODULE for null, so a caller without a record
    // needs no check of its own.
    EXPECT_EQ(EffectSlotParams::ModuleIdentityOf(nullptr), NO_MODULE);
    EXPECT_EQ(EffectSlotParams::ModuleIdentityOf(&r), NO_MODULE);

    r.type = EffectType::LIMITER;
    r.filter.subtype = 8; // ignored unless the slot holds a filter
    EXPECT_EQ(r.GetModuleIdentity(), 0x40300);
    EXPECT_STREQ(GetModuleCode(r.GetModuleIdentity()), "lim");
    // The identity also selects which engine parameters apply: parameter 66 belongs to a limiter,
    // parameter 60 does not.
    EXPECT_TRUE(IsEngineParamForModule(66, r.GetModuleIdentity()));
    EXPECT_FALSE(IsEngineParamForModule(60, r.GetModuleIdentity()));

    r.type = EffectType::CONVOLUTION;
    EXPECT_STREQ(GetModuleDisplayName(r.GetModuleIdentity(), true), "Conv.");

    r.type = EffectType::FILTER;
    // Replaces the 8 set earlier. Now that the slot holds a filter, the subtype counts, and the
    // identity and the module code are those of this filter model.
    r.filter.subtype = FILTER_VERSATILE;
    EXPECT_EQ(r.GetModuleIdentity(), 0x40713);
    EXPECT_STREQ(GetModuleCode(r.GetModuleIdentity()), "32");
    EXPECT_STREQ(GetModuleDisplayName(r.GetModuleIdentity(), false), "Filter");
}

namespace
{

// One question to AcceptsTarget and its expected answer. The model goes into the filter's subtype
// whatever the type is, so the distortion row with model 8 shows that a filter model alone does
// not open the filter targets.
struct TargetCase
{
    EffectType type;
    int32_t model;
    int32_t target;
    bool expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print a
// parameter, so it has to stay in the same namespace as TargetCase.
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << "type " << static_cast<int>(c.type) << " model " << c.model << " target " << c.target;
}

class EffectTarget : public testing::TestWithParam<TargetCase>
{
};

} // namespace

TEST_P(EffectTarget, BelongsToTheEffectInTheSlot)
{
    const TargetCase& c = GetParam();
    EffectSlotParams r;
    r.type = c.type;
    r.filter.subtype = c.model;
    EXPECT_EQ(r.AcceptsTarget(c.target), c.expected)
        << "type " << static_cast<int>(c.type) << " model " << c.model << " target " << c.target;
}

// Many rows sit on either side of a limit. Model 22 accepts target 25 but refuses 28, model 23
// accepts 30 but refuses 31, and model 24 accepts 31; send levels accept 66 but refuse 67. When a
// range of targets changes, both sides of its limit need a row.
INSTANTIATE_TEST_SUITE_P(
    Targets, EffectTarget,
    testing::Values(
        // Cutoff and resonance: plain filter models 2..19, not the equalisers.
        TargetCase{EffectType::FILTER, 2, ModTargetId::FILTER_CUTOFF, true},
        TargetCase{EffectType::FILTER, 19, ModTargetId::FILTER_CUTOFF, true},
        TargetCase{EffectType::FILTER, 22, ModTargetId::FILTER_CUTOFF, false},
        TargetCase{EffectType::FILTER, 24, ModTargetId::FILTER_Q, false},
        TargetCase{EffectType::FILTER, 1, ModTargetId::FILTER_Q, false},
        TargetCase{EffectType::DISTORTION, 8, ModTargetId::FILTER_CUTOFF, false},
        // Equaliser bands exist only on models with that many bands.
        TargetCase{EffectType::FILTER, 22, 25, true}, TargetCase{EffectType::FILTER, 22, 28, false},
        TargetCase{EffectType::FILTER, 23, 30, true}, TargetCase{EffectType::FILTER, 23, 31, false},
        TargetCase{EffectType::FILTER, 24, 31, true}, TargetCase{EffectType::FILTER, 24, 33, true},
        TargetCase{EffectType::FILTER, 19, 25, false},
        // The versatile filter's stages.
        TargetCase{EffectType::FILTER, 19, 34, true}, TargetCase{EffectType::FILTER, 17, 36, false},
        // One family per effect.
        TargetCase{EffectType::DISTORTION, 0, 39, true}, TargetCase{EffectType::STEREO, 0, 42, true},
        TargetCase{EffectType::SHAPER, 0, 45, true}, TargetCase{EffectType::SHAPER, 0, 42, false},
        TargetCase{EffectType::LOFI, 0, 50, true}, TargetCase{EffectType::SURROUND_PANNER, 0, 56, true},
        TargetCase{EffectType::SEND_LEVELS, 0, 59, true}, TargetCase{EffectType::SEND_LEVELS, 0, 66, true},
        TargetCase{EffectType::SEND_LEVELS, 0, 67, false},
        // Voice and modulator targets never belong to an effect.
        TargetCase{EffectType::FILTER, 8, ModTargetId::VOLUME, false},
        TargetCase{EffectType::REVERB, 0, 16, false}, TargetCase{EffectType::NONE, 0, 39, false}));

// All four sync flags are on at once, so only the type can make the answer differ. Types without a
// time or speed note must answer false although the flags are still set.
TEST(EffectSlotParams, TempoSyncFollowsTheSlotsType)
{
    EffectSlotParams r;
    r.delay.timeNote.synced = true;
    r.chorus.speedNote.synced = true;
    r.flanger.speedNote.synced = true;
    r.phaser.speedNote.synced = true;

    for (EffectType type : {EffectType::DELAY, EffectType::CHORUS, EffectType::FLANGER, EffectType::PHASER})
    {
        r.type = type;
        EXPECT_TRUE(r.IsTempoSynced()) << static_cast<int>(type);
    }
    for (EffectType type : {EffectType::REVERB, EffectType::NONE, EffectType::GAINER, EffectType::FILTER})
    {
        r.type = type;
        EXPECT_FALSE(r.IsTempoSynced()) << static_cast<int>(type);
    }

    // The opposite arrangement: the only flag set is in a block the type does not select.
    EffectSlotParams chorusOnly;
    chorusOnly.type = EffectType::DELAY;
    chorusOnly.chorus.speedNote.synced = true;
    EXPECT_FALSE(chorusOnly.IsTempoSynced()) << "a delay reads its own time note, not the chorus's";
}

TEST(EffectSlotParams, RecordsLiveInAMemoryPool)
{
    MemoryPool pool;
    EffectSlotParams* record = EffectSlotParams::CreateInPool(pool);
    ASSERT_NE(record, nullptr);
    // The pool has to return the record on a 16-byte boundary. The checks after this one show that
    // the record was also constructed there, not just given raw memory.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 16, 0u);
    EXPECT_EQ(record->type, EffectType::NONE);
    EXPECT_EQ(record->surroundPanner.speakers.count, 6);
    // Gives the record something to release, so DestroyInPool has to run the destructor and not
    // merely hand back the memory.
    record->convolution.irFile = Path(String("room.wav"), false); // owns text inside the pool record
    EffectSlotParams::DestroyInPool(pool, record);
    EffectSlotParams::DestroyInPool(pool, nullptr);
    EXPECT_EQ(pool.Verify(), "");

    // A pool that cannot grow makes creation return null, so callers must test the pointer before
    // they use it.
    MemoryPool full;
    full.fixed = true; // no chunk and not allowed to add one
    EXPECT_EQ(EffectSlotParams::CreateInPool(full), nullptr);
}

/*
 * Checks a Group's defaults, its packed output routing, copy naming, start criteria, copying and
 * modulator lookup. Each test builds its own Group on the stack, so no state passes from one to
 * the next. Parameterised fixtures feed the routing and naming cases, while small helpers further
 * down fill LFO slots and count the module rebuilds asked for through ModelServices. An effect or
 * modulator slot holds null until a record is made for it, so a null pointer stands for an empty
 * slot.
 */
#include "engine/model/Group.h"

#include "engine/model/ModelServices.h"

#include <gtest/gtest.h>

TEST(Group, NewGroupDefaults)
{
    Group group;
    EXPECT_EQ(group.volume, 0.5f);
    EXPECT_EQ(group.pan, 0.0f);
    EXPECT_EQ(group.tune, 1.0f);
    EXPECT_EQ(group.keyTracking, 1);
    EXPECT_EQ(group.midiChannel, -1);
    EXPECT_EQ(group.voiceGroup, -1);
    EXPECT_EQ(group.fxIdxAmpSplitPoint, 6);
    EXPECT_EQ(group.output, -1);

    const PlaybackMode& p = group.playback;
    EXPECT_EQ(p.mode, 0);
    EXPECT_EQ(p.smooth, 1.0f);
    EXPECT_EQ(p.speed, 1.0f);
    EXPECT_TRUE(p.hiQuality);
    EXPECT_FALSE(p.dcFilter);
    EXPECT_EQ(p.formantShift, 1.0f);
    EXPECT_EQ(p.grainLength, 6.0f);
    EXPECT_FALSE(p.legato);
    EXPECT_EQ(p.sliceAttack, 3.0f);
    EXPECT_EQ(p.sliceRelease, 12.5f);
    EXPECT_TRUE(p.sliceAutoPlay);
    EXPECT_FALSE(p.transientCopy);
    EXPECT_EQ(p.transientSize, 2048);
    EXPECT_EQ(p.analysisGrainSize, 0);
    EXPECT_EQ(p.version, 0x90);
    EXPECT_FALSE(p.speedNote.synced);

    for (const StartCriteria& c : group.startCriteria)
    {
        EXPECT_EQ(c.mode, 0);
        EXPECT_EQ(c.key_min, 24);
        EXPECT_EQ(c.key_max, 24);
        EXPECT_EQ(c.controller, 1);
        EXPECT_EQ(c.cc_min, 0);
        EXPECT_EQ(c.cc_max, 64);
        EXPECT_EQ(c.sliceZoneIdx, -1);
        EXPECT_EQ(c.sliceZoneSliceIdx, -1);
        EXPECT_EQ(c.nextCriteria, 0);
        EXPECT_EQ(c.version, 0x70);
    }
    EXPECT_EQ(group.playPosOffset.version, 0x50);
    EXPECT_EQ(group.loopOffset.version, 0x50);
    EXPECT_EQ(group.sendLevels.reverb, 1.0f);
    // Table n has n + 1 destination rows, so the table for a given row count sits at index count
    // minus one.
    for (int32_t n = 0; n < ROUTING_TABLE_COUNT; ++n)
        EXPECT_EQ(group.outRouting[n].RowCount(), n + 1);
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        EXPECT_EQ(group.insertEffects[i], nullptr);
}

// A level takes four bits. An even source sits in the low nibble of its byte and the odd one after
// it in the high nibble, so source 3 lands in byte 3 / 2 = 1, upper half. GetRow returns the same
// bytes as one integer with byte 1 at bits 8 to 15.
TEST(GroupOutRouting, LevelsAreNibblesOfTheRowBytes)
{
    GroupOutRouting table(2);
    // Only the low four bits of a level are kept: 0x1F is stored as 0xF and must not spill into a
    // neighbouring nibble.
    table.Set(3, 1, 0x1F);
    EXPECT_EQ(table.RowBytes(1)[1], 0xF0); // high nibble of byte 1 of row 1
    EXPECT_EQ(table.Get(3, 1), 0xF);
    // Source 2 shares byte 1 with source 3, and writing it must leave the high nibble alone: 0xF0
    // becomes 0xF5.
    table.Set(2, 1, 5);
    EXPECT_EQ(table.RowBytes(1)[1], 0xF5);
    EXPECT_EQ(table.GetRow(1), uint64_t(0xF5) << 8);
    EXPECT_EQ(table.GetRow(0), 0u);
    // Outside the table: nothing stored, level 0.
    table.Set(16, 0, 4);
    // Row 2 is one past the end of this two-row table.
    table.Set(0, 2, 4);
    table.Set(-1, 0, 4);
    EXPECT_EQ(table.Get(0, 2), 0);
    EXPECT_EQ(table.GetRow(0), 0u);
    table.Clear();
    EXPECT_EQ(table.GetRow(1), 0u);
}

// wantRow holds the packed value of each row, four bits per source. Entries at or beyond rows are
// padding and are not compared.
struct RoutingCase
{
    int32_t sampleChannels;
    int32_t rows;
    uint64_t wantRow[4];
};

class DefaultRouting : public testing::TestWithParam<RoutingCase>
{
};

// Row r takes source r modulo the channel count at level 4, which puts a 4 at bit 4 * (r %
// channels). With two channels, row 1 gives 4 << 4 = 0x40 and row 2 wraps round to 0x4.
TEST_P(DefaultRouting, DestinationRowsTakeSourcesCyclically)
{
    Group group;
    // Has to be set before the reset, which derives the routing from it.
    group.sampleChannelCount = GetParam().sampleChannels;
    group.ResetOutputRouting();
    const GroupOutRouting& table = group.outRouting[GetParam().rows - 1];
    for (int32_t r = 0; r < GetParam().rows; ++r)
        EXPECT_EQ(table.GetRow(r), GetParam().wantRow[r]) << "row " << r;
}

// In the six-channel case rows 0 and 1 take sources 0 and 1, and sources 2 to 5 stay unrouted.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultRouting,
                         testing::Values(RoutingCase{1, 3, {0x4, 0x4, 0x4, 0}},         // mono to every row
                                         RoutingCase{2, 4, {0x4, 0x40, 0x4, 0x40}},     // stereo alternates
                                         RoutingCase{0, 2, {0, 0, 0, 0}},               // no channels: clear
                                         RoutingCase{6, 2, {0x4, 0x40, 0, 0}}));

// ResetOutputRouting must do nothing while beingLoaded is set, or levels already in the table
// would be lost. Here the stereo default would turn the 9 at source 0, row 1 into 0.
TEST(Group, RoutingOfALoadingGroupStays)
{
    Group group;
    group.outRouting[1].Set(0, 1, 9);
    group.beingLoaded = 1;
    group.sampleChannelCount = 2;
    group.ResetOutputRouting();
    EXPECT_EQ(group.outRouting[1].Get(0, 1), 9);
}

struct NameCase
{
    const char* source;
    const char* copy;
};

class GroupCopyName : public testing::TestWithParam<NameCase>
{
};

// A number right after a final # is raised by one, and a bare # counts as number 0. A name without
// the sign gets " #1" added, even when it ends in a digit, as "Kick 2" does.
TEST_P(GroupCopyName, RunningNumberFollowsTheSign)
{
    EXPECT_STREQ(Group::MakeCopyName(String(GetParam().source)).CStr(), GetParam().copy);
}

// The last case has twenty nines, more than a 64-bit integer can hold, so the increment cannot go
// through one.
INSTANTIATE_TEST_SUITE_P(Cases, GroupCopyName,
                         testing::Values(NameCase{"Piano", "Piano #1"}, NameCase{"Piano #1", "Piano #2"},
                                         NameCase{"Pad#09", "Pad#10"}, NameCase{"Kick 2", "Kick 2 #1"},
                                         NameCase{"A #9", "A #10"}, NameCase{"", " #1"}, NameCase{"x#", "x#1"},
                                         NameCase{"big #99999999999999999999", "big #100000000000000000000"}));

// The source is cut to 63 characters before the suffix goes on. The suffix therefore survives, and
// the result is 66 characters long.
TEST(Group, CopyNameCutsLongNamesFirst)
{
    std::string seventy(70, 'a');
    String copy = Group::MakeCopyName(String(seventy.c_str()));
    EXPECT_EQ(std::string(copy.CStr()), std::string(63, 'a') + " #1");
}

// Criteria with a non-zero mode move to the front in their old order. Entries 1 and 3 land in 0
// and 1, and the places left over return to defaults.
TEST(Group, CompactStartCriteriaKeepsActiveOrder)
{
    Group group;
    group.startCriteria[1].mode = 2;
    group.startCriteria[1].controller = 11;
    group.startCriteria[3].mode = 1;
    group.startCriteria[3].key_min = 36;
    group.CompactStartCriteria();
    EXPECT_EQ(group.startCriteria[0].mode, 2);
    EXPECT_EQ(group.startCriteria[0].controller, 11);
    EXPECT_EQ(group.startCriteria[1].mode, 1);
    EXPECT_EQ(group.startCriteria[1].key_min, 36);
    // Comparing whole records catches leftovers of a moved entry in any field, such as the key_min
    // of 36 in entry 3.
    EXPECT_EQ(group.startCriteria[2], StartCriteria{});
    EXPECT_EQ(group.startCriteria[3], StartCriteria{});
}

namespace
{
// The slot must be in range, because the pointer from EnsureInternalModulator is used without a
// null check. The first target entry and the count are set together, and a target of 0 leaves the
// list empty.
InternalModulator* AddLfo(Group& group, int32_t slot, int16_t target)
{
    InternalModulator* lfo = group.EnsureInternalModulator(slot);
    lfo->kind = ModulatorKind::LFO;
    if (target != 0)
    {
        lfo->targets.entries[0].target = target;
        lfo->targets.count = 1;
    }
    return lfo;
}

// Records rebuild requests instead of building modules: how many came, and the reallocate flag of
// the last one.
class CountingServices : public ModelServices
{
public:
    void RebuildGroupModules(Group&, bool reallocate) override
    {
        ++rebuilds;
        lastReallocate = reallocate;
    }
    int32_t rebuilds = 0;
    bool lastReallocate = false;
};
} // namespace

// Plain settings are copied as they are, but the name goes through the copy-name rule. One rebuild
// with reallocation must be requested for the whole copy, not one per record.
TEST(Group, CopyFromTakesRecordsInUseAndRebuilds)
{
    Group source;
    source.name = String("Strings");
    source.volume = 0.25f;
    source.playback.mode = 4;
    source.startCriteria[2].mode = 3;
    AddLfo(source, 2, ModTargetId::PITCH)->frequency = 3.5f;
    AddLfo(source, 3, 0); // a record without targets is not in use
    EffectSlotParams* effect = source.EnsureInsertEffect(5);
    effect->type = EffectType::DELAY;
    effect->delay.feedback = 0.9f;
    effect->convolution.irFile = Path(String("a.wav"), false);
    source.EnsureInsertEffect(6); // type 0: not copied

    Group copy;
    CountingServices services;
    // Attached before the copy, since CopyFrom sends its rebuild request through these services.
    copy.AttachEngine(nullptr, &services);
    copy.CopyFrom(source);
    EXPECT_STREQ(copy.name.CStr(), "Strings #1");
    EXPECT_EQ(copy.volume, 0.25f);
    EXPECT_EQ(copy.playback.mode, 4);
    EXPECT_EQ(copy.startCriteria[2].mode, 3);
    ASSERT_NE(copy.internalModulators[2], nullptr);
    EXPECT_EQ(copy.internalModulators[2]->frequency, 3.5f);
    EXPECT_EQ(copy.internalModulators[3], nullptr);
    ASSERT_NE(copy.insertEffects[5], nullptr);
    EXPECT_EQ(copy.insertEffects[5]->type, EffectType::DELAY);
    EXPECT_EQ(copy.insertEffects[5]->delay.feedback, 0.9f);
    // The source had an irFile set on its delay slot. The copy's stays empty although the delay
    // values came across.
    EXPECT_TRUE(copy.insertEffects[5]->convolution.irFile.IsEmpty());
    EXPECT_EQ(copy.insertEffects[6], nullptr);
    EXPECT_EQ(services.rebuilds, 1);
    EXPECT_TRUE(services.lastReallocate);
}

// Out-of-range slots give null or false. The valid ranges are 0 to 7 for insert effects, 0 to 15
// for internal modulators and 0 to 31 for external ones.
TEST(Group, RecordSlotsAreRangeChecked)
{
    Group group;
    for (int32_t slot : {-1, 8, 1000})
    {
        EXPECT_EQ(group.EnsureInsertEffect(slot), nullptr);
        EXPECT_EQ(group.GetInsertEffect(slot), nullptr);
    }
    EXPECT_EQ(group.EnsureInternalModulator(16), nullptr);
    EXPECT_EQ(group.EnsureExternalModulator(32), nullptr);
    EXPECT_EQ(group.EnsureExternalModulator(-2), nullptr);
    EXPECT_FALSE(group.IsStaticExtModulator(40));
    EXPECT_FALSE(group.IsIntModulatorUsed(-1));
    EXPECT_NE(group.EnsureExternalModulator(31), nullptr);
}

// The search returns the slot index of a match, or -1. Internal modulators match by kind, and the
// probe's empty target list does not prevent a match. A MIDI CC source must also agree in
// controller number, so 1 does not find the 11 in slot 7.
TEST(Group, FindModulatorsBySourceAndKind)
{
    Group group;
    AddLfo(group, 4, ModTargetId::PAN);
    ExternalModulator* cc = group.EnsureExternalModulator(7);
    cc->source = ModSource::MIDI_CC;
    cc->ccNumber = 11;
    InternalModulator probe;
    probe.kind = ModulatorKind::LFO;
    EXPECT_EQ(group.FindInternalModulator(probe), 4);
    probe.kind = ModulatorKind::ENVELOPE;
    EXPECT_EQ(group.FindInternalModulator(probe), -1);
    ExternalModulator wanted;
    wanted.source = ModSource::MIDI_CC;
    wanted.ccNumber = 11;
    EXPECT_EQ(group.FindExternalModulator(wanted), 7);
    wanted.ccNumber = 1;
    EXPECT_EQ(group.FindExternalModulator(wanted), -1);
}

// Whether a modulator is static depends on its source and its target. Velocity on volume is static
// and MIDI CC on volume is not, but the same MIDI CC is static when it aims at the intensity of a
// modulator with no live module.
TEST(Group, StaticExternalModulators)
{
    Group group;
    ExternalModulator* velocity = group.EnsureExternalModulator(0);
    velocity->kind = EXTERNAL_MODULATOR_KIND;
    velocity->source = ModSource::VELOCITY;
    velocity->targets.entries[0].target = ModTargetId::VOLUME;
    velocity->targets.count = 1;
    ExternalModulator* wheel = group.EnsureExternalModulator(1);
    wheel->kind = EXTERNAL_MODULATOR_KIND;
    wheel->source = ModSource::MIDI_CC;
    wheel->targets.entries[0].target = ModTargetId::VOLUME;
    wheel->targets.count = 1;
    // Starts as a copy of wheel, so the target alone explains why slots 1 and 2 give different
    // answers.
    ExternalModulator* intensity = group.EnsureExternalModulator(2);
    *intensity = *wheel;
    intensity->targets.entries[0].target = ModTargetId::INTENSITY;
    intensity->targets.entries[0].targetObjIdx = 0; // an LFO without a live module
    EXPECT_TRUE(group.IsStaticExtModulator(0));
    EXPECT_FALSE(group.IsStaticExtModulator(1));
    EXPECT_TRUE(group.IsStaticExtModulator(2));
    EXPECT_TRUE(group.IsExtModulatorDirect(2));
    EXPECT_FALSE(group.IsStaticExtModulator(3)); // empty slot
}

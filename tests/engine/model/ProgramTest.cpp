/*
 * Exercises Program, whose groups and zones are addressed by plain indexes, and the key to zone
 * index derived from them. Adding, deleting and moving can renumber things, so many checks ask
 * whether zone-to-group links, zone counts, the master zone and the index still agree afterwards.
 * The helpers work out the same answers by scanning the zones and compare. Code that changes a key
 * range through a zone pointer must then call MarkZonesChanged or RebuildKeyZoneIndex, since
 * Program cannot see such a write. Other tests cover limits, bad indexes, sample accounting and
 * release, and the steps that finish a load.
 */
#include "engine/model/Program.h"

#include "engine/model/ModelServices.h"
#include "tests/engine/model/FakeSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace
{
// The zones the index lists for a key, filtered by velocity as note-on does.
std::vector<int32_t> IndexedZones(const Program& program, int32_t key, int32_t velocity)
{
    std::vector<int32_t> found;
    const KeyZoneIndex& index = program.GetKeyZoneIndex();
    // Head gives the position in Data() where the key's run starts, negative when the key has no
    // zones. The run is zone numbers ended by -1; the test against Length() keeps a lost end mark
    // from leading past the array.
    int32_t position = index.Head(key);
    if (position < 0)
        return found;
    for (; position < index.Length() && index.Data()[position] >= 0; ++position)
    {
        const Zone* zone = program.GetZone(index.Data()[position]);
        // EXPECT records a failure and carries on, so the null test below is still needed before
        // the zone is used.
        EXPECT_NE(zone, nullptr) << "index names a zone that does not exist";
        if (zone != nullptr && velocity >= zone->lowVelocity && velocity <= zone->highVelocity)
            found.push_back(index.Data()[position]);
    }
    return found;
}

// The result is in ascending zone order and whole vectors are compared, so the index must list a
// key's zones in that order too.
std::vector<int32_t> BruteForceZones(const Program& program, int32_t key, int32_t velocity)
{
    std::vector<int32_t> found;
    for (int32_t z = 0; z < program.GetZoneCount(); ++z)
        if (program.GetZone(z)->Covers(key, velocity))
            found.push_back(z);
    return found;
}

// Returns void because ASSERT macros leave with a plain return. A failure therefore ends this
// helper, not the test that called it.
void ExpectIndexMatchesBruteForce(const Program& program)
{
    const KeyZoneIndex& index = program.GetKeyZoneIndex();
    // This must hold even with groups but no zones, as at step 0 of the random test: once the
    // index is built it has its heads.
    ASSERT_FALSE(index.IsEmpty());
    // Stays -1 when no key has a zone, and LowestKey() must then say -1 as well.
    int32_t lowest = -1;
    for (int32_t key = 0; key < 128 && lowest < 0; ++key)
        if (index.Head(key) >= 0)
            lowest = key;
    EXPECT_EQ(index.LowestKey(), lowest);
    for (int32_t key = 0; key < 128; ++key)
        for (int32_t velocity = 1; velocity < 128; velocity += 9)
            ASSERT_EQ(IndexedZones(program, key, velocity), BruteForceZones(program, key, velocity))
                << "key " << key << " velocity " << velocity;
}

// zoneCount is stored apart from the zones, so adding, deleting and moving must keep it right;
// here it is held against the zones that ZonesOfGroup finds. Each zone must also name a group that
// exists.
void CheckGroupCounts(const Program& program)
{
    for (int32_t g = 0; g < program.GetGroupCount(); ++g)
        EXPECT_EQ(program.GetGroup(g)->zoneCount, static_cast<int32_t>(program.ZonesOfGroup(g).size()));
    for (int32_t z = 0; z < program.GetZoneCount(); ++z)
        ASSERT_NE(program.GetGroup(program.GetZone(z)->groupIdx), nullptr) << "zone " << z;
}
} // namespace

TEST(KeyZoneIndex, LayoutHasHeadsThenRunsEndedByMinusOne)
{
    Program program;
    program.AddGroup(-1);
    int32_t a = program.AddZone(0);
    int32_t b = program.AddZone(0);
    program.GetZone(a)->lowKey = 60;
    program.GetZone(a)->highKey = 61;
    program.GetZone(b)->lowKey = 61;
    program.GetZone(b)->highKey = 61;
    program.MarkZonesChanged();
    const KeyZoneIndex& index = program.GetKeyZoneIndex();
    const int32_t* data = index.Data();
    // 128 heads, then a and its end mark for key 60 (2), then a, b and an end mark for key 61 (3):
    // 133 in all. Heads count from the start of Data(), which is why data[data[60]] is the first
    // zone of key 60.
    ASSERT_EQ(index.Length(), 128 + 2 + 3);
    for (int32_t key = 0; key < 128; ++key)
        if (key != 60 && key != 61)
            EXPECT_EQ(data[key], -1) << key;
    EXPECT_EQ(index.LowestKey(), 60);
    EXPECT_EQ(data[data[60]], a);
    EXPECT_EQ(data[data[60] + 1], -1);
    EXPECT_EQ(data[data[61]], a);
    EXPECT_EQ(data[data[61] + 1], b);
    EXPECT_EQ(data[data[61] + 2], -1);
}

TEST(KeyZoneIndex, AgreesWithBruteForceAfterRandomEdits)
{
    // The fixed seed makes a failure repeatable with the same toolchain. The standard leaves open
    // how the distribution draws and in which order two pick calls in one argument list run, so
    // another build may perform other edits.
    std::mt19937 random(20240917);
    Program program;
    program.MarkZonesChanged(); // a loaded program keeps its index in step
    // Gives 0 to n - 1 and needs n above 0. The branch conditions below ensure that, the first by
    // adding a group whenever there is none.
    auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
    for (int32_t step = 0; step < 600; ++step)
    {
        int32_t action = pick(10);
        if (action < 2 || program.GetGroupCount() == 0)
        {
            // With groups present, one time in three an existing group's number is passed instead
            // of the -1 that appends.
            program.AddGroup(program.GetGroupCount() > 0 && pick(3) == 0 ? pick(program.GetGroupCount()) : -1);
        }
        else if (action < 6)
        {
            int32_t z = program.AddZone(pick(program.GetGroupCount()));
            ASSERT_GE(z, 0);
            Zone* zone = program.GetZone(z);
            // Low keys run from -6 to 133 and high keys from 3 below to 26 above the low one, so
            // ranges off the keyboard and reversed ranges occur: two picks of 0 give -6 to -9. The
            // index has to agree with Covers on these as well.
            zone->lowKey = static_cast<int16_t>(pick(140) - 6);
            zone->highKey = static_cast<int16_t>(zone->lowKey + pick(30) - 3);
            zone->lowVelocity = static_cast<int16_t>(1 + pick(100));
            zone->highVelocity = static_cast<int16_t>(zone->lowVelocity + pick(60));
            program.RebuildKeyZoneIndex(); // a key range edit
        }
        else if (action == 6 && program.GetZoneCount() > 0)
        {
            // No rebuild follows this or the edits below, so those methods must bring the index up
            // to date themselves.
            ASSERT_TRUE(program.DeleteZone(pick(program.GetZoneCount())));
        }
        else if (action == 7 && program.GetGroupCount() > 1)
        {
            ASSERT_TRUE(program.DeleteGroup(pick(program.GetGroupCount())));
        }
        else if (action == 8)
        {
            ASSERT_TRUE(program.MoveGroup(pick(program.GetGroupCount()), pick(program.GetGroupCount())));
        }
        else if (program.GetZoneCount() > 1)
        {
            // Reached by action 9, and also by action 7 when a single group is left, since the
            // last group is not deleted.
            ASSERT_TRUE(program.MoveZone(pick(program.GetZoneCount()), pick(program.GetZoneCount())));
        }
        if (step % 25 == 0)
        {
            ExpectIndexMatchesBruteForce(program);
            CheckGroupCounts(program);
        }
    }
    ExpectIndexMatchesBruteForce(program);
    CheckGroupCounts(program);
}

TEST(KeyZoneIndex, MovingAGroupKeepsEveryZoneWithItsGroup)
{
    Program program;
    for (int32_t g = 0; g < 4; ++g)
    {
        program.AddGroup(-1);
        program.GetGroup(g)->name = String(std::to_string(g).c_str());
        program.AddZone(g);
        // The root key repeats the number in the group's name, giving each zone a record of its
        // group that renumbering does not touch.
        program.GetZone(g)->rootKey = static_cast<int16_t>(g);
    }
    // The groups now stand in the order 1, 2, 3, 0. The zone of the moved group must change its
    // groupIdx from 0 to 3, and the other three must each go down by one.
    ASSERT_TRUE(program.MoveGroup(0, 3));
    for (int32_t z = 0; z < 4; ++z)
    {
        const Zone* zone = program.GetZone(z);
        EXPECT_EQ(std::string(program.GetGroup(zone->groupIdx)->name.CStr()), std::to_string(zone->rootKey));
    }
    ASSERT_TRUE(program.DeleteGroup(1)); // the group named "2"
    // The deleted group takes its one zone with it, leaving three of the four.
    EXPECT_EQ(program.GetZoneCount(), 3);
    for (int32_t z = 0; z < 3; ++z)
    {
        const Zone* zone = program.GetZone(z);
        EXPECT_NE(zone->rootKey, 2);
        EXPECT_EQ(std::string(program.GetGroup(zone->groupIdx)->name.CStr()), std::to_string(zone->rootKey));
    }
}

TEST(Program, AddGroupAndAddZoneRefuseAtTheLimit)
{
    Program program;
    for (int32_t g = 0; g < MAX_GROUPS; ++g)
        ASSERT_EQ(program.AddGroup(-1), g);
    EXPECT_EQ(program.AddGroup(-1), -1);
    EXPECT_EQ(program.AddGroup(0), -1);
    EXPECT_EQ(program.GetGroupCount(), MAX_GROUPS);
    for (int32_t z = 0; z < MAX_ZONES; ++z)
        ASSERT_EQ(program.AddZone(z % 7), z);
    EXPECT_EQ(program.AddZone(0), -1);
    program.MarkZonesChanged();
    // New zones cover key 64 without a key range being set, so this one run must hold all
    // MAX_ZONES zones, the longest a key can have.
    EXPECT_EQ(program.GetKeyZoneIndex().CountForKey(64), MAX_ZONES);
}

class ProgramBadIndex : public testing::TestWithParam<int32_t>
{
};

TEST_P(ProgramBadIndex, AddressesNothing)
{
    Program program;
    program.AddGroup(-1);
    program.AddZone(0);
    int32_t bad = GetParam();
    EXPECT_EQ(program.GetGroup(bad), nullptr);
    EXPECT_EQ(program.GetZone(bad), nullptr);
    EXPECT_EQ(program.AddZone(bad), -1);
    EXPECT_EQ(program.AddGroup(bad), -1);
    EXPECT_FALSE(program.DeleteZone(bad));
    EXPECT_FALSE(program.DeleteGroup(bad));
    EXPECT_FALSE(program.MoveGroup(bad, 0));
    EXPECT_FALSE(program.MoveZone(0, bad));
    EXPECT_FALSE(program.SetZoneGroup(0, bad));
    EXPECT_EQ(program.EnsureInsertEffect(bad), nullptr);
    EXPECT_EQ(program.CreateScript(bad), nullptr);
    EXPECT_EQ(program.GetSendEffectChannelBuffer(0, bad, 0), nullptr);
    EXPECT_EQ(program.GetGroupCount(), 1);
    EXPECT_EQ(program.GetZoneCount(), 1);
}

// -1 is absent because AddGroup(-1) is a valid call that appends. 9 is small but still past the
// single group and zone and past the effect, channel and script numbers tried above.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramBadIndex, testing::Values(-2, 9, 4096, INT32_MIN, INT32_MAX));

TEST(Program, EnsureGroupAddsOnlyOnce)
{
    Program program;
    program.EnsureGroup();
    program.EnsureGroup();
    EXPECT_EQ(program.GetGroupCount(), 1);
    EXPECT_EQ(program.GetGroup(0)->volume, 0.5f);
}

TEST(Program, DefaultKeySwitchFromOnKeyCriteria)
{
    Program program;
    program.AddGroup(-1);
    program.AddGroup(-1);
    program.GetGroup(0)->startCriteria[0] = StartCriteria{1, 36, 36};
    program.GetGroup(1)->startCriteria[2] = StartCriteria{1, 24, 25};
    program.GetGroup(1)->startCriteria[3] = StartCriteria{2, 3, 3}; // on_controller: ignored
    // The lowest key among criteria of kind 1 wins, across groups and criteria places: 36 and 24
    // give 24. The controller entry's 3 is lower still, so it would win if the kind were not
    // checked.
    program.InitDefaultKeySwitch();
    EXPECT_EQ(program.defaultKeyKeySwitch, 24);
    program.defaultKeyKeySwitch = 30;
    // A key that is already set stays, although the criteria would still give 24.
    program.InitDefaultKeySwitch();
    EXPECT_EQ(program.defaultKeyKeySwitch, 30);
    Program high;
    high.AddGroup(-1);
    high.GetGroup(0)->startCriteria[0] = StartCriteria{1, 200, 200};
    // 200 is not a MIDI key, so the field is left at -1, which means no key.
    high.InitDefaultKeySwitch();
    EXPECT_EQ(high.defaultKeyKeySwitch, -1);
}

TEST(Program, GroupZoneListSortsByLowKeyPerGroup)
{
    Program program;
    program.RebuildGroupZoneLists();
    EXPECT_TRUE(program.groupZoneList.empty());
    program.AddGroup(-1);
    program.AddGroup(-1);
    const int16_t lows[] = {50, 10, 30, 5, 20};
    const int32_t groupsOf[] = {0, 1, 0, 1, 0};
    for (int32_t z = 0; z < 5; ++z)
        program.GetZone(program.AddZone(groupsOf[z]))->lowKey = lows[z];
    program.RebuildGroupZoneLists();
    // Each group opens with 100000 plus its number, followed by its zones from the lowest low key
    // up. Group 0 has zones 4, 2 and 0 at keys 20, 30 and 50; group 1 has zones 3 and 1 at keys 5
    // and 10.
    EXPECT_EQ(program.groupZoneList, (std::vector<int32_t>{100000, 4, 2, 0, 100001, 3, 1}));
}

TEST(Program, GroupChannelMask)
{
    Program program;
    program.AddGroup(-1); // follows the slot: adds nothing
    program.AddGroup(-1);
    program.GetGroup(1)->midiChannel = 5;
    program.UpdateGroupChannelMask();
    // Group channels count from 1 and mask bits from 0, so channel 5 sets bit 4. Channel 0 means
    // all channels, which fills all 64 bits below.
    EXPECT_EQ(program.groupChannelMask, uint64_t(1) << 4);
    program.GetGroup(0)->midiChannel = 0;
    program.UpdateGroupChannelMask();
    EXPECT_EQ(program.groupChannelMask, ~uint64_t(0));
}

TEST(Program, SampleMemoryCountsSharedSamplesOnce)
{
    FakeSampleLink link;
    Sample shared;
    shared.bytes = 1000;
    Sample other;
    other.bytes = 24;
    other.isVolatile = true;
    Program program;
    program.AddGroup(-1);
    for (Sample* sample : {&shared, &other, &shared})
        program.GetZone(program.AddZone(0))->sample = sample;
    // 1000 + 24: the sample that zones 0 and 2 share is added once. The sum is also stored in
    // numBytesSamplesTotal.
    EXPECT_EQ(program.ComputeSampleMemory(false, false, false), 1024.0);
    EXPECT_EQ(program.numBytesSamplesTotal, 1024.0);
    // With the last argument true, the marks left by the call above still count, so this result
    // depends on that call having run.
    EXPECT_EQ(program.ComputeSampleMemory(false, false, true), 0.0); // all marked counted already
    EXPECT_TRUE(program.HasVolatileSample());
    // The samples are locals of this test, so the zones let go of them before the program is
    // destroyed.
    for (int32_t z = 0; z < program.GetZoneCount(); ++z)
        program.GetZone(z)->sample = nullptr;
}

namespace
{
// Records the order of releases and frees nothing, since the samples are locals of the test.
class ReleasingServices : public ModelServices
{
public:
    void ReleaseSample(Sample* sample) override { released.push_back(sample); }
    std::vector<Sample*> released;
};
} // namespace

TEST(Program, DeletingZonesReleasesTheirSamples)
{
    Sample a, b;
    // Declared outside the inner block so that it outlives the program, whose destructor still
    // calls ReleaseSample for b.
    ReleasingServices services;
    {
        Program program;
        program.AttachEngine(nullptr, &services);
        program.AddGroup(-1);
        program.GetZone(program.AddZone(0))->sample = &a;
        program.GetZone(program.AddZone(0))->sample = &b;
        program.masterZoneIdx = 1;
        ASSERT_TRUE(program.DeleteZone(0));
        EXPECT_EQ(services.released, std::vector<Sample*>{&a});
        // The master zone was number 1; with zone 0 gone the same zone is number 0, so the index
        // has to follow it.
        EXPECT_EQ(program.masterZoneIdx, 0);
        EXPECT_EQ(program.GetZone(0)->sample, &b);
    }
    EXPECT_EQ(services.released, (std::vector<Sample*>{&a, &b}));
}

TEST(Program, ClearEmptiesAndResets)
{
    Program program;
    program.AddGroup(-1);
    program.AddZone(0);
    program.name = String("Piano");
    program.EnsureSendEffect(2)->type = EffectType::REVERB;
    program.voiceGroups[3].maxNumVoices = 2;
    program.MarkZonesChanged();
    EXPECT_TRUE(program.IsLoaded());
    program.Clear();
    EXPECT_FALSE(program.IsLoaded());
    EXPECT_EQ(program.GetGroupCount(), 0);
    EXPECT_EQ(program.GetZoneCount(), 0);
    EXPECT_TRUE(program.name.IsEmpty());
    EXPECT_EQ(program.sendEffects[2], nullptr);
    EXPECT_EQ(program.voiceGroups[3].maxNumVoices, VoiceGroup::DEFAULT_VOICES);
    // A program that merely lacks zones can still have a built index with its heads; a cleared one
    // has none.
    EXPECT_TRUE(program.GetKeyZoneIndex().IsEmpty());
}

TEST(Program, LoadFinishingStepsClampLoopsAndSlices)
{
    FakeSampleLink link;
    Sample sample;
    sample.frames = 500;
    sample.channels = 1;
    Program program;
    program.AddGroup(-1);
    Zone* zone = program.GetZone(program.AddZone(0));
    zone->sample = &sample;
    // The loop starts at 400 and asks for 800 frames, but the sample has 500, so 500 - 400 = 100
    // remain. The slice at 9000 comes back to 500, the frame count itself, one past the last
    // frame.
    zone->loops[0] = ZoneLoop{400, 800, 0, 0, 3};
    zone->slices.Assign({{0, 0}, {300, 0}, {9000, 0}});
    // Only group 0 exists, so ValidateActiveGroup has to bring this back to 0.
    program.activeGroupIdx = 7;
    program.ApplyGroupSettingsToSamples();
    program.ValidateActiveGroup();
    EXPECT_EQ(zone->loops[0].loopLength, 100);
    EXPECT_EQ(zone->slices.Position(2), 500);
    EXPECT_EQ(program.GetGroup(0)->sampleChannelCount, 2) << "a mono sample counts as two channels";
    EXPECT_EQ(program.activeGroupIdx, 0);
    zone->sample = nullptr;
}

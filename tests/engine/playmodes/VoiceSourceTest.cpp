// The voice source base: segment search, starts and lengths over a mark
// list (also a damaged one), the cached speed factor, Start, the block's
// commit and restore, and the settings a voice copy takes from its group's
// object.

#include "GrainFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace grainfixture;

namespace
{
// Marks 0, 100, 200, 400, 600 over 700 frames: segments of 100, 100, 200,
// 200 frames, and frames 600..699 after the last mark.
Marks FiveMarks()
{
    return Marks(700, {{0, 0.1f}, {100, 0.2f}, {200, 0.3f}, {400, 0.4f}, {600, 0.5f}});
}

struct Source : testing::Test
{
    Source() : list(FiveMarks()), source(MakeSource<TimeMachine2Source>(list, *scratch)) {}

    std::unique_ptr<PlaybackScratch> scratch = std::make_unique<PlaybackScratch>();
    Marks list;
    std::unique_ptr<TimeMachine2Source> source;
};
} // namespace

TEST_F(Source, FindSegmentByContainingAndNearestMark)
{
    struct Case
    {
        int32_t pos;
        int32_t hint;
        int32_t containing;
        int32_t nearest;
    };
    for (const Case c : {
             Case{-50, 0, 0, 0},
             Case{0, 3, 0, 0},
             Case{50, 0, 0, 0}, // halfway between 0 and 100: the earlier mark
             Case{51, 0, 0, 1},
             Case{100, 0, 0, 1},  // on mark 1: the segment ending there, or the mark itself
             Case{200, 4, 1, 2},  // the same from a hint above
             Case{300, 0, 2, 2},  // halfway between 200 and 400
             Case{301, 99, 2, 3}, // a hint beyond the list
             Case{550, -7, 3, 3}, // nearer to 600, but never the last entry
             Case{650, 0, 4, 4},  // beyond the last mark, before the end: the last segment
             Case{700, 0, 4, 4},  // at the end
             Case{5000, 2, 4, 4},
         })
    {
        EXPECT_EQ(source->FindSegment(c.pos, c.hint, true), c.containing) << c.pos << " hint " << c.hint;
        EXPECT_EQ(source->FindSegment(c.pos, c.hint, false), c.nearest) << c.pos << " hint " << c.hint;
    }
}

TEST_F(Source, SegmentStartsAndLengthsClampAndStopAtThePlayableEnd)
{
    source->sampleEnd = 700;
    EXPECT_EQ(source->GetSegmentStart(-3), 0);
    EXPECT_EQ(source->GetSegmentStart(2), 200);
    EXPECT_EQ(source->GetSegmentStart(99), 600);
    EXPECT_EQ(source->GetSegmentLength(2), 200);
    EXPECT_EQ(source->GetSegmentLength(4), 0); // the last entry
    EXPECT_TRUE(source->IsLastSegment(4));
    EXPECT_FALSE(source->IsLastSegment(3));

    // A playable end inside segment 3 cuts it; starts never pass it.
    source->sampleEnd = 450;
    EXPECT_EQ(source->GetSegmentLength(3), 50);
    EXPECT_EQ(source->GetSegmentLength(2), 200);
    EXPECT_EQ(source->GetSegmentStart(4), 450);
}

TEST(SourceList, ListsWithoutStorageOrWithADamagedHeaderReadInsideTheirBlock)
{
    auto scratch = std::make_unique<PlaybackScratch>();
    TimeMachine2Source source;
    AlignedMemoryBlock empty;
    source.segmentList = &empty;
    EXPECT_FALSE(source.HasBuffer());
    source.Start(300.0);
    EXPECT_EQ(source.sampleEnd, 0);
    EXPECT_EQ(source.GetSegmentStart(5), 0);
    EXPECT_EQ(source.GetSegmentLength(5), 0);
    EXPECT_EQ(source.Marks().end, 0);

    // A count far beyond the block, and a negative one.
    Marks list(500, {{0, 0.0f}, {200, 0.0f}, {500, 0.0f}});
    int32_t count = 1000000;
    std::memcpy(list.block.GetData() + 4, &count, 4);
    source.segmentList = &list.block;
    EXPECT_EQ(source.Marks().count, 4); // three entries and the spare one
    EXPECT_EQ(source.GetSegmentStart(999999), 0);
    count = -5;
    std::memcpy(list.block.GetData() + 4, &count, 4);
    EXPECT_EQ(source.Marks().count, 0);
    EXPECT_EQ(source.FindSegment(100, 3, false), -1);
    EXPECT_TRUE(source.IsLastSegment(-1));
}

TEST_F(Source, SpeedFactorIsFourToTheSpeedTimesTheRateAndCachesThePower)
{
    struct Case
    {
        float speed;
        float rate;
        double factor;
    };
    for (const Case c :
         {Case{0.5f, 1.0f, 2.0}, Case{1.0f, 1.0f, 4.0}, Case{-1.0f, 2.0f, 0.5}, Case{0.0f, 0.25f, 0.25}})
    {
        source->SetRateFactor(c.rate);
        source->speed = c.speed;
        EXPECT_DOUBLE_EQ(source->GetSpeedFactor(), c.factor) << c.speed;
    }

    // A second call at the same speed multiplies the cached power: a power
    // planted in the cache is what it uses.
    source->SetRateFactor(1.0);
    source->speed = 0.5f;
    EXPECT_DOUBLE_EQ(source->GetSpeedFactor(), 2.0);
    source->cachedSpeedPower = 3.0f;
    EXPECT_DOUBLE_EQ(source->GetSpeedFactor(), 3.0);
    source->speed = 0.25f;
    EXPECT_NEAR(source->GetSpeedFactor(), std::sqrt(2.0), 1e-6);

    source->position = 10.0;
    source->speed = 0.5f;
    source->Advance(100);
    EXPECT_DOUBLE_EQ(source->position, 210.0);
}

TEST(SourceStart, StartsAtTheNearestMarkWithThePositionsFraction)
{
    auto scratch = std::make_unique<PlaybackScratch>();
    Marks list(2000, {{0, 0.0f}, {990, 0.0f}, {1100, 0.0f}, {2000, 0.0f}});
    auto source = MakeSource<TimeMachineProcessor>(list, *scratch, 1000.5);
    EXPECT_EQ(source->segmentIndex, 1);
    EXPECT_EQ(source->grain[0].mainStart, 990);
    EXPECT_FLOAT_EQ(source->grain[0].mainFraction, 0.5f);
    EXPECT_EQ(source->grain[0].mainLength, 0.0f);
    EXPECT_EQ(source->grain[0].partnerLength, 0.0f);
    EXPECT_EQ(source->sampleEnd, 2000);
    EXPECT_EQ(source->loopStart, -1);
    EXPECT_EQ(source->loopEnd, -1);
    EXPECT_EQ(source->firstBlock, 1);
    EXPECT_EQ(source->started, 0);
    EXPECT_EQ(source->ended, 0);
    EXPECT_DOUBLE_EQ(source->GetPosition(), 1000.5);

    // Nearer to 1100; at or past the end: the last entry; before 0: 0.
    source->Start(1050.25);
    EXPECT_EQ(source->grain[0].mainStart, 1100);
    source->Start(2400.0);
    EXPECT_EQ(source->segmentIndex, 3);
    source->Start(-8.0);
    EXPECT_DOUBLE_EQ(source->position, 0.0);
    EXPECT_EQ(source->grain[0].mainStart, 0);
}

TEST_F(Source, RestoreGivesBackTheCommittedStateWithNoWrap)
{
    source->position = 321.5;
    source->segmentIndex = 2;
    source->grain[0] = GrainSlot{200, 0.25f, 150, 0.5f, 80.0f, 40.0f, 0.3f, 0.01f};
    source->firstBlock = 0;
    source->started = 1;
    source->wrapped = 1;
    source->CommitBlock();
    EXPECT_EQ(source->wrapped, 0);
    const GrainSlot committed = source->grain[0];

    source->position = 999.0;
    source->segmentIndex = 4;
    source->grain[0] = GrainSlot{};
    source->firstBlock = 1;
    source->started = 0;
    source->ended = 1;
    source->wrapped = 1;
    source->RestoreBlock();
    EXPECT_DOUBLE_EQ(source->position, 321.5);
    EXPECT_EQ(source->segmentIndex, 2);
    EXPECT_EQ(source->grain[0], committed);
    EXPECT_EQ(source->firstBlock, 0);
    EXPECT_EQ(source->started, 1);
    EXPECT_EQ(source->ended, 0);
    EXPECT_EQ(source->wrapped, 0);
}

TEST_F(Source, ResetClearsTheBlockOffsetsOnly)
{
    source->speedOffset = 0.4f;
    source->speed = 0.7f;
    const float speedValues[4] = {};
    source->speedArray = speedValues;
    source->position = 55.0;
    source->parametersChanged = 1;
    source->Reset();
    EXPECT_EQ(source->speedOffset, 0.0f);
    EXPECT_EQ(source->parametersChanged, 0);
    EXPECT_EQ(source->speed, 0.7f);
    EXPECT_EQ(source->speedArray, speedValues);
    EXPECT_DOUBLE_EQ(source->position, 55.0);

    TimeMachineProcessor machine;
    machine.grainSizeOffset = -0.3f;
    machine.speedOffset = 0.2f;
    machine.Reset();
    EXPECT_EQ(machine.grainSizeOffset, 0.0f);
    EXPECT_EQ(machine.speedOffset, 0.0f);
}

TEST(SourceSettings, AVoiceCopyTakesItsGroupsSettingsButKeepsItsState)
{
    // Time machine 2: the rate through its own rule, transient settings.
    TimeMachine2Source group;
    group.SetRateFactor(0.5);
    group.transientSize = 3000;
    group.transientCopy = 0;
    group.bypassed = 1;
    TimeMachine2Source voice;
    voice.position = 77.0;
    voice.CopySettings(group);
    EXPECT_EQ(voice.rateFactor, 0.5f);
    EXPECT_EQ(voice.transientSize, 3000);
    EXPECT_EQ(voice.transientCopy, 0);
    EXPECT_EQ(voice.bypassed, 1);
    EXPECT_DOUBLE_EQ(voice.position, 77.0);

    // Time machine: a changed grain length drops the cached modulated one;
    // fullSmooth stays the copy's own.
    TimeMachineProcessor machine;
    machine.SetSampleRate(RATE);
    machine.SetGrainLength(12.0f);
    machine.SetSmooth(0.5f);
    machine.hiQuality = 0;
    TimeMachineProcessor copy;
    copy.SetSampleRate(RATE);
    copy.SetGrainLength(6.0f);
    copy.cachedGrainLength = 300;
    copy.lastGrainModulation = 0.2f;
    copy.CopySettings(machine);
    EXPECT_EQ(copy.grainLength, 529);
    EXPECT_EQ(copy.cachedGrainLength, 529);
    EXPECT_EQ(copy.lastGrainModulation, 0.0f);
    EXPECT_FLOAT_EQ(copy.smooth, 0.5f * 1.0101010101010102f);
    EXPECT_EQ(copy.fullSmooth, 1);
    EXPECT_EQ(copy.hiQuality, 0);

    // The same length keeps the cache.
    copy.cachedGrainLength = 500;
    copy.CopySettings(machine);
    EXPECT_EQ(copy.cachedGrainLength, 500);
}

/*
 * Checks the defaults of a zone, the scaling and clamping of its loops, and the limits that
 * SetValue puts on keys, velocities, fades and levels. Clamping needs a sample length, which a
 * zone gets through its sample pointer and an installed link, so the tests that depend on it
 * create a FakeSampleLink first. SetValue takes each value as raw 32 bits and reports whether a
 * key or velocity range changed, not whether anything was stored. The table-driven tests set up
 * one zone per case, so no case sees the result of another.
 */
#include "engine/model/Zone.h"

#include "tests/engine/model/FakeSample.h"

#include <bit>
#include <limits>
#include <gtest/gtest.h>

TEST(Zone, NewZoneHasUnityLevelsAndNineLoopsOff)
{
    Zone zone(3);
    EXPECT_EQ(zone.groupIdx, 3);
    EXPECT_EQ(zone.zoneVolume, 1.0f);
    EXPECT_EQ(zone.zonePan, 0.0f);
    EXPECT_EQ(zone.zoneTune, 1.0f);
    EXPECT_EQ(zone.lowKey, 0);
    EXPECT_EQ(zone.highKey, 127);
    EXPECT_EQ(zone.lowVelocity, 1);
    EXPECT_EQ(zone.highVelocity, 127);
    for (const ZoneLoop& loop : zone.loops)
    {
        EXPECT_EQ(loop.mode, 0);
        EXPECT_FALSE(loop.IsEntered());
        EXPECT_EQ(loop.loopTuning, 1.0f);
        EXPECT_EQ(loop.version, 0x60);
        EXPECT_EQ(loop.loopStart, 0);
        EXPECT_EQ(loop.xfadeLength, 0);
    }
    EXPECT_EQ(zone.startSlice, -1);
    EXPECT_EQ(zone.endSlice, -1);
}

// The flag selects the direction: true multiplies by the factor and false divides by it. Starts
// and lengths get the same values in opposite order, so a mix-up between the two fields would
// show.
TEST(Zone, ScaleLoopsThereAndBackRestoresIntegerPositions)
{
    Zone zone;
    // 0x3FFFFFFF is chosen to fit exactly once: doubled it is 2147483646, one below INT32_MAX, so
    // the way back loses nothing.
    const int32_t starts[] = {0, 1, 7, 1000, 123457, 0x3FFFFFFF, -5, 44099};
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
    {
        zone.loops[i].loopStart = starts[i];
        zone.loops[i].loopLength = starts[ZONE_LOOPS - 1 - i];
    }
    zone.ScaleLoops(2.0, true);
    EXPECT_EQ(zone.loops[3].loopStart, 2000);
    zone.ScaleLoops(2.0, false);
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
    {
        EXPECT_EQ(zone.loops[i].loopStart, starts[i]);
        EXPECT_EQ(zone.loops[i].loopLength, starts[ZONE_LOOPS - 1 - i]);
    }
    // A scale that would leave the int32 range stops at its edge.
    zone.ScaleLoops(4.0, true);
    // 0x3FFFFFFF times 4 is 4294967292, which no int32 can hold.
    EXPECT_EQ(zone.loops[5].loopStart, INT32_MAX);
}

TEST(Zone, ScaleLoopsRoundsToNearestAndIgnoresUselessFactors)
{
    Zone zone;
    zone.loops[0].loopStart = 3;
    zone.loops[0].loopLength = 10;
    zone.ScaleLoops(1.5, true); // 4.5 and 15
    // 3 * 1.5 is 4.5, halfway between two integers, and the result is the even neighbour 4.
    EXPECT_EQ(zone.loops[0].loopStart, 4);
    EXPECT_EQ(zone.loops[0].loopLength, 15);
    // Zero, negative, infinite and NaN factors must leave the loop as it was, even in the dividing
    // direction, where 0.0 would otherwise be a divisor.
    for (double factor : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    {
        zone.ScaleLoops(factor, false);
        EXPECT_EQ(zone.loops[0].loopStart, 4) << factor;
        EXPECT_EQ(zone.loops[0].loopLength, 15) << factor;
    }
}

// Each case holds the loop before clamping and the loop expected after it, for a sample of 1000
// frames.
struct ClampCase
{
    int32_t start, length, xfade;
    uint8_t mode;
    int32_t wantStart, wantLength, wantXfade;
};

class ZoneLoopClamp : public testing::TestWithParam<ClampCase>
{
};

TEST_P(ZoneLoopClamp, ActiveLoopsStayInsideTheSample)
{
    // The link has to exist before the clamp runs, as the length of the sample is unknown without
    // one.
    FakeSampleLink link;
    Sample sample;
    sample.frames = 1000;
    Zone zone;
    zone.sample = &sample;
    const ClampCase& c = GetParam();
    zone.loops[2].loopStart = c.start;
    zone.loops[2].loopLength = c.length;
    zone.loops[2].xfadeLength = c.xfade;
    zone.loops[2].mode = c.mode;
    zone.ClampLoopsToSample();
    EXPECT_EQ(zone.loops[2].loopStart, c.wantStart);
    EXPECT_EQ(zone.loops[2].loopLength, c.wantLength);
    EXPECT_EQ(zone.loops[2].xfadeLength, c.wantXfade);
    EXPECT_GE(zone.loops[2].loopStart, 0);
    // The sum is taken in 64 bits so that the check itself cannot overflow. A loop with mode 0 is
    // exempt, which the limit INT64_MAX expresses: the last case ends at 5010.
    EXPECT_LE(int64_t(zone.loops[2].loopStart) + zone.loops[2].loopLength, c.mode ? 1000 : INT64_MAX);
}

// The start is limited to 0..1000 first, then the length to what is left after it, then the
// crossfade to the frames before the start. For start 10 and length INT32_MAX this gives 1000 - 10
// = 990. A start raised from -50 to 0 keeps its length of 200; the 50 frames are not taken off.
INSTANTIATE_TEST_SUITE_P(Cases, ZoneLoopClamp,
                         testing::Values(ClampCase{100, 200, 50, 3, 100, 200, 50},          // inside: unchanged
                                         ClampCase{-50, 200, 0, 3, 0, 200, 0},              // negative start
                                         ClampCase{900, 500, 0, 4, 900, 100, 0},            // runs past the end
                                         ClampCase{5000, 10, 0, 1, 1000, 0, 0},             // starts past the end
                                         ClampCase{10, INT32_MAX, 0, 3, 10, 990, 0},        // no overflow
                                         ClampCase{100, 10, 400, 3, 100, 10, 100},          // crossfade before start
                                         ClampCase{100, -20, -3, 3, 100, 0, 0},             // negative length
                                         ClampCase{5000, 10, 0, 0, 5000, 10, 0}));          // off: left alone

TEST(Zone, ClampWithoutKnownSampleLengthChangesNothing)
{
    Zone zone;
    zone.loops[0].mode = 3;
    zone.loops[0].loopStart = -7;
    zone.ClampLoopsToSample(); // no sample
    EXPECT_EQ(zone.loops[0].loopStart, -7);
    Sample sample;
    zone.sample = &sample;
    zone.ClampLoopsToSample(); // no link installed: length unknown
    EXPECT_EQ(zone.loops[0].loopStart, -7);
}

// rangeChanged is the expected return value of SetValue, while want is the value the field holds
// afterwards.
struct ValueCase
{
    ZoneValueKey key;
    int32_t value;
    int32_t want;
    bool rangeChanged;
};

class ZoneSetValue : public testing::TestWithParam<ValueCase>
{
};

TEST_P(ZoneSetValue, KeysAndVelocitiesKeepTheirLimits)
{
    // The starting ranges are 40..60 for keys and 10..100 for velocities; the expected limits in
    // the cases follow from these.
    Zone zone;
    zone.lowKey = 40;
    zone.highKey = 60;
    zone.lowVelocity = 10;
    zone.highVelocity = 100;
    const ValueCase& c = GetParam();
    EXPECT_EQ(zone.SetValue(static_cast<int32_t>(c.key), static_cast<uint32_t>(c.value)), c.rangeChanged);
    // The order must match the numbers of ZoneValueKey, as the key is used as the index below.
    const int16_t fields[] = {zone.lowKey,     zone.highKey,     zone.lowVelocity, zone.highVelocity, zone.rootKey,
                              zone.fadeLowKey, zone.fadeHighKey, zone.fadeLowVelo, zone.fadeHighVelo};
    EXPECT_EQ(fields[static_cast<int32_t>(c.key)], c.want);
}

// A low end stops at the high end and a high end at the low end, so 70 is stored as 60 and 20 as
// 40. Setting 40 over 40 returns false because nothing changed, and root key and fades return
// false even when stored. A key fade is at most the width of the range: 60 - 40 + 1 = 21.
INSTANTIATE_TEST_SUITE_P(Cases, ZoneSetValue,
                         testing::Values(ValueCase{ZoneValueKey::LOW_KEY, 70, 60, true},
                                         ValueCase{ZoneValueKey::LOW_KEY, -3, 0, true},
                                         ValueCase{ZoneValueKey::LOW_KEY, 40, 40, false},
                                         ValueCase{ZoneValueKey::HIGH_KEY, 200, 127, true},
                                         ValueCase{ZoneValueKey::HIGH_KEY, 20, 40, true},
                                         ValueCase{ZoneValueKey::LOW_VELOCITY, 0, 1, true},
                                         ValueCase{ZoneValueKey::HIGH_VELOCITY, 5, 10, true},
                                         ValueCase{ZoneValueKey::ROOT_KEY, 300, 127, false},
                                         ValueCase{ZoneValueKey::FADE_LOW_KEY, 50, 21, false},
                                         ValueCase{ZoneValueKey::FADE_HIGH_VELO, -4, 0, false},
                                         // Only the low 16 bits count, as a signed value.
                                         ValueCase{ZoneValueKey::LOW_KEY, 0x10000 + 45, 45, true}));

TEST(Zone, NarrowingARangeClampsItsFades)
{
    Zone zone;
    zone.highKey = 60;
    zone.fadeLowKey = 10;
    zone.fadeHighKey = 10;
    zone.SetValue(static_cast<int32_t>(ZoneValueKey::LOW_KEY), 70); // stores 60: a range of one key
    EXPECT_EQ(zone.lowKey, 60);
    // Fades may not overlap, so together they can cover at most the single key that remains.
    EXPECT_LE(zone.fadeLowKey + zone.fadeHighKey, 1);
    EXPECT_EQ(zone.fadeLowKey, 0);
    EXPECT_EQ(zone.fadeHighKey, 1);
}

TEST(Zone, LevelValuesAndUnknownKeys)
{
    Zone zone;
    // Level values travel as the bit pattern of a float, so a plain integer conversion of 1.5f
    // would pass a different number. Pan is limited to 1, while the tune factor 3.25 is kept.
    zone.SetValue(static_cast<int32_t>(ZoneValueKey::ZONE_PAN), std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(zone.zonePan, 1.0f);
    zone.SetValue(static_cast<int32_t>(ZoneValueKey::ZONE_TUNE), std::bit_cast<uint32_t>(3.25f));
    EXPECT_EQ(zone.zoneTune, 3.25f);
    zone.SetValue(static_cast<int32_t>(ZoneValueKey::ZONE_VOLUME), std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(zone.zoneVolume, 0.5f);
    // The copy is taken after the three valid changes, so the comparison below shows the effect of
    // the unknown keys alone.
    Zone before;
    before.CopySettingsFrom(zone);
    EXPECT_FALSE(zone.SetValue(12, 5));
    EXPECT_FALSE(zone.SetValue(-1, 5));
    EXPECT_TRUE(zone.SameSettings(before));
}

TEST(Zone, StartingAVoiceMarksTheSampleUsed)
{
    FakeSampleLink link;
    Sample sample;
    Zone zone;
    zone.NoteVoiceStarted(); // without a sample: nothing to mark
    zone.sample = &sample;
    zone.NoteVoiceStarted();
    EXPECT_TRUE(sample.used);
}

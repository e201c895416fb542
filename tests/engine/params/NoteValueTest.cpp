/*
 * Checks how a tempo-synced note value converts times, rates and playback speeds into counts of
 * notes and back into effective values. Note values are measured in quarters, so at tempo 120 a
 * value of 1 lasts 60000 / 120 = 500 ms, and most expected numbers follow from that. The synced
 * flag switches the conversion on, while two rounding flags decide whether counts become whole
 * numbers. Later tests cover the limits applied on the way back and the results for zero and
 * infinite input.
 */
#include "engine/params/NoteValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Builds a synced record; noRounding keeps its default of false, so roundToWhole alone decides the
// rounding.
NoteValue Synced(float noteValue, bool roundToWhole = true)
{
    NoteValue v;
    v.synced = true;
    v.noteValue = noteValue;
    v.roundToWhole = roundToWhole;
    return v;
}

} // namespace

TEST(NoteValue, DefaultsAndGridDefaults)
{
    NoteValue v;
    EXPECT_FALSE(v.synced);
    EXPECT_EQ(v.noteValue, 1.0f);
    EXPECT_TRUE(v.roundToWhole);
    EXPECT_FALSE(v.noRounding);
    // Changes every field checked above first, so that SetDefaults has something to reset.
    v = Synced(0.25f, false);
    v.noRounding = true;
    v.SetDefaults();
    EXPECT_EQ(v, NoteValue{});
    v.SetGridDefaults();
    EXPECT_FALSE(v.roundToWhole);
    EXPECT_FALSE(v.synced);
}

TEST(NoteValue, IndexesSelectNoteLengths)
{
    // Indexed by note index; entry 0 is a placeholder that the loop skips. From index 2 to 14 each
    // even entry is two thirds of the one before it, the triplet: 4 * 2/3 = 8/3.
    const float expected[] = {0,        4,     8.0f / 3, 2,      4.0f / 3,  1,       2.0f / 3,  0.5f,
                              1.0f / 3, 0.25f, 1.0f / 6, 0.125f, 1.0f / 12, 0.0625f, 1.0f / 24, 0.015625f};
    for (int32_t index = 1; index < NoteValue::NOTE_INDEX_COUNT; ++index)
    {
        NoteValue v;
        v.SetFromIndex(index);
        EXPECT_TRUE(v.synced) << index;
        EXPECT_FLOAT_EQ(v.noteValue, expected[index]) << index;
        EXPECT_EQ(v.noRounding, index == 15) << index;
        EXPECT_EQ(v.GetIndex(), index) << "index and note value agree";
    }
    // Index 0 and every index outside 1..15 only clear synced.
    for (int32_t index : {0, 16, -1, 1000})
    {
        NoteValue v;
        // Starts from a synced record, so the checks show that the second call clears synced but
        // leaves the old note value of 0.5 in place.
        v.SetFromIndex(7);
        v.SetFromIndex(index);
        EXPECT_FALSE(v.synced) << index;
        EXPECT_EQ(v.noteValue, 0.5f) << index;
        EXPECT_EQ(v.GetIndex(), 0) << index;
    }
    EXPECT_EQ(Synced(0.3f).GetIndex(), 5) << "an unlisted note value reads as a quarter";
}

TEST(NoteValue, TimesBecomeCountsOfNotes)
{
    const NoteValue quarter = Synced(1.0f);
    // Counts are time / 500 ms here: 700 ms is 1.4 and rounds to 1, 800 ms is 1.6 and rounds to 2,
    // and 10 ms is 0.02, which would round to 0 without the minimum.
    EXPECT_EQ(quarter.TimeToCount(500.0f, 120.0f), 1.0f);
    EXPECT_EQ(quarter.TimeToCount(700.0f, 120.0f), 1.0f);
    EXPECT_EQ(quarter.TimeToCount(800.0f, 120.0f), 2.0f);
    EXPECT_EQ(quarter.TimeToCount(10.0f, 120.0f), 1.0f) << "a rounded count is at least 1";
    EXPECT_EQ(quarter.TimeToCount(1000.0f, 0.0f), 2.0f) << "tempo 0 counts as 120";
    EXPECT_FLOAT_EQ(Synced(1.0f, false).TimeToCount(700.0f, 120.0f), 1.4f);
    EXPECT_FLOAT_EQ(Synced(0.5f, false).TimeToCount(1000.0f, 60.0f), 2.0f);
}

TEST(NoteValue, RatesBecomeCountsOfNotesPerCycle)
{
    const NoteValue quarter = Synced(1.0f);
    // A rate is first seen as a cycle length: 3 Hz lasts 333.3 ms, or 0.667 quarters, and 0.3 Hz
    // lasts 3333 ms, or 6.667 quarters, which rounds to 7.
    EXPECT_EQ(quarter.FrequencyToCount(2.0f, 120.0f), 1.0f);
    EXPECT_NEAR(Synced(1.0f, false).FrequencyToCount(3.0f, 120.0f), 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(quarter.FrequencyToCount(3.0f, 120.0f), 1.0f);
    EXPECT_NEAR(Synced(1.0f, false).FrequencyToCount(0.3f, 120.0f), 6.6667f, 1e-3f);
    EXPECT_EQ(quarter.FrequencyToCount(0.3f, 120.0f), 7.0f);
}

TEST(NoteValue, SpeedsFollowTheSampleLength)
{
    const NoteValue quarter = Synced(1.0f);
    // At speed 1 a sample of 1500 ms lasts three quarters. The way back divides the sample length
    // by the length of the notes: 2000 / (2 * 500) = 2, and 50000 / 1000 = 50 is held to the
    // maximum of 8.
    EXPECT_EQ(quarter.SpeedToCount(1.0f, 120.0f, 1500.0f), 3.0f);
    EXPECT_FLOAT_EQ(quarter.SpeedFromCount(2.0f, 120.0f, 2000.0f, 0.125f, 8.0f), 2.0f);
    EXPECT_EQ(quarter.SpeedFromCount(2.0f, 120.0f, 50000.0f, 0.125f, 8.0f), 8.0f);
    EXPECT_EQ(quarter.SpeedFromCount(0.2f, 120.0f, 500.0f, 0.0f, 8.0f), 1.0f) << "count raised to 1";

    NoteValue unrounded = Synced(1.0f);
    // noRounding wins although roundToWhole is still true: 1250 / 500 stays 2.5.
    unrounded.noRounding = true;
    EXPECT_FLOAT_EQ(unrounded.SpeedToCount(1.0f, 120.0f, 1250.0f), 2.5f);
    EXPECT_EQ(quarter.SpeedToCount(1.0f, 120.0f, 0.0f), 0.0f) << "no sample, no count";
}

TEST(NoteValue, UnsyncedRecordsPassValuesThrough)
{
    const NoteValue plain;
    EXPECT_EQ(plain.TimeToCount(123.0f, 90.0f), 123.0f);
    EXPECT_EQ(plain.FrequencyToCount(4.5f, 90.0f), 4.5f);
    EXPECT_EQ(plain.SpeedToCount(1.7f, 90.0f, 3000.0f), 1.7f);
    // Even without sync, a sample length this close to zero counts as no sample and gives 0.
    EXPECT_EQ(plain.SpeedToCount(1.7f, 90.0f, 1e-12f), 0.0f);
    EXPECT_EQ(plain.SpeedFromCount(9.0f, 90.0f, 3000.0f, 0.125f, 8.0f), 9.0f) << "not clamped";
    EXPECT_EQ(plain.ToTime(30000.0f, 90.0f, 0.0f, 25000.0f), 30000.0f) << "not clamped";
    EXPECT_EQ(plain.ToFrequency(500.0f, 90.0f, 0.02f, 210.0f), 500.0f);
}

TEST(NoteValue, StoredCountsGiveEffectiveValues)
{
    const NoteValue quarter = Synced(1.0f);
    EXPECT_FLOAT_EQ(quarter.ToTime(2.0f, 120.0f, 0.0f, 25000.0f), 1000.0f);
    EXPECT_FLOAT_EQ(quarter.ToTime(0.5f, 120.0f, 0.0f, 25000.0f), 500.0f) << "count raised to 1";
    EXPECT_FLOAT_EQ(Synced(1.0f, false).ToTime(0.5f, 120.0f, 0.0f, 25000.0f), 250.0f);
    // 100 quarters last 50000 ms, so a synced result is held to the upper limit, unlike the
    // unsynced one above.
    EXPECT_EQ(quarter.ToTime(100.0f, 120.0f, 0.0f, 25000.0f), 25000.0f);
    EXPECT_FLOAT_EQ(quarter.ToFrequency(1.0f, 120.0f, 0.02f, 210.0f), 2.0f);
    EXPECT_FLOAT_EQ(Synced(4.0f).ToFrequency(1.0f, 0.0f, 0.02f, 210.0f), 0.5f) << "tempo 0 counts as 120";

    // The setter's conversion and the set-up's conversion undo each other.
    const NoteValue eighthTriplet = Synced(1.0f / 3.0f);
    // An eighth triplet lasts 166.67 ms at 120, so these times are 1, 2 and 6 notes. Whole counts
    // are needed here, since rounding would keep any other time from coming back unchanged.
    for (float ms : {166.6667f, 333.3333f, 1000.0f})
    {
        const float count = eighthTriplet.TimeToCount(ms, 120.0f);
        EXPECT_NEAR(eighthTriplet.ToTime(count, 120.0f, 0.0f, 25000.0f), ms, 0.01f);
    }
}

TEST(NoteValue, ZeroRatesAndSpeedsStayDefined)
{
    // A rate or speed of 0 means infinitely many notes per cycle; rounding
    // such a count must not turn into an undefined integer conversion.
    const NoteValue quarter = Synced(1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(quarter.FrequencyToCount(0.0f, 120.0f), inf);
    EXPECT_EQ(quarter.SpeedToCount(0.0f, 120.0f, 1000.0f), inf);
    // An infinite count means a rate of 0, which the lower limit lifts to 0.02.
    EXPECT_EQ(quarter.ToFrequency(inf, 120.0f, 0.02f, 210.0f), 0.02f);
    EXPECT_EQ(quarter.SpeedFromCount(0.0f, 120.0f, 1000.0f, 0.0f, 8.0f), 2.0f) << "count 0 raised to 1";
    // Without rounding the count stays 0, the speed becomes infinite and the maximum of 8 catches
    // it. The rounded case above gives 1000 / 500 = 2 instead.
    EXPECT_EQ(Synced(1.0f, false).SpeedFromCount(0.0f, 120.0f, 1000.0f, 0.0f, 8.0f), 8.0f);
}

/*
 * Checks how a slice list stores its boundaries, finds one near a position, turns loops into slice
 * ranges and limits positions to a sample length. The lists come from one helper that passes
 * positions on as given, so sorting and merging duplicates is left to Assign. Results of a search
 * are indexes into the sorted list, not frames.
 */
#include "engine/model/SliceList.h"

#include <gtest/gtest.h>

namespace
{
// The second value of an entry is a tenth of its position, so a stored pair can be recognised: 100
// brings 10. A failed Assign is reported, but the list is still returned.
SliceList MakeList(std::initializer_list<int32_t> positions)
{
    std::vector<SliceList::Entry> entries;
    for (int32_t p : positions)
        entries.push_back({p, p / 10});
    SliceList list;
    EXPECT_TRUE(list.Assign(entries));
    return list;
}
} // namespace

TEST(SliceList, StorageHasTheSliceMachineLayout)
{
    SliceList list = MakeList({300, 0, 100, 100, 200}); // unsorted, one duplicate
    ASSERT_EQ(list.Count(), 4);
    // Eight bytes for each of the 4 entries plus 16 for two leading integers and the spare entry
    // give 48 bytes, or 12 integers. Entry i starts at data[2 + 2 * i], which puts 300, entry 3,
    // at data[8].
    EXPECT_EQ(list.StorageBytes(), 4 * 8 + 16);
    const int32_t* data = list.Data();
    EXPECT_EQ(data[1], 4);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[4], 100);
    EXPECT_EQ(data[5], 10);
    EXPECT_EQ(data[8], 300);
    // The spare entry after the last one reads as position 0.
    EXPECT_EQ(data[10], 0);
    EXPECT_EQ(list.Position(4), 0);
    SliceList empty;
    EXPECT_FALSE(empty.HasData());
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.FindSlice(10, 0, SliceList::Search::NEAREST), -1);
}

struct FindCase
{
    int32_t position;
    int32_t hint;
    SliceList::Search mode;
    int32_t want;
};

class SliceFind : public testing::TestWithParam<FindCase>
{
};

TEST_P(SliceFind, ChoosesTheBoundaryByMode)
{
    SliceList list = MakeList({0, 100, 250, 400, 1000});
    const FindCase& c = GetParam();
    EXPECT_EQ(list.FindSlice(c.position, c.hint, c.mode), c.want);
}

using S = SliceList::Search;
// The hints 99 and -7 lie outside the five boundaries and must not change the answer. Position 175
// is 75 away from both 100 and 250.
INSTANTIATE_TEST_SUITE_P(Cases, SliceFind,
                         testing::Values(
                             // An exact hit in every mode, from any hint.
                             FindCase{250, 0, S::NEAREST, 2}, FindCase{250, 4, S::NEXT, 2},
                             FindCase{250, 99, S::PREVIOUS, 2}, FindCase{0, -7, S::NEXT, 0},
                             // Between 100 and 250.
                             FindCase{120, 0, S::NEAREST, 1}, FindCase{200, 4, S::NEAREST, 2},
                             FindCase{175, 1, S::NEAREST, 1}, // a tie takes the lower boundary
                             FindCase{120, 4, S::NEXT, 2}, FindCase{120, 0, S::PREVIOUS, 1},
                             // Outside the boundaries.
                             FindCase{5000, 0, S::NEXT, 4}, FindCase{5000, 0, S::NEAREST, 4},
                             FindCase{-10, 3, S::PREVIOUS, 0}, FindCase{-10, 3, S::NEXT, 0}));

TEST(SliceList, RangesFollowTheLoopsThatBoundariesReach)
{
    SliceList list = MakeList({0, 100, 250, 400, 1000});
    ZoneLoop loops[8];
    loops[0] = {100, 300, 2, 0, 3}; // 100..400: slices 1 to 3
    loops[1] = {90, 10, 0, 0, 4};   // 90..100: slice 1 only
    loops[2] = {500, 900, 0, 0, 3}; // ends past the last boundary: no slices
    loops[3] = {100, 300, 0, 0, 0}; // off
    loops[4] = {0, 1000, 0, 0, 1};  // oneshot over everything
    ZoneLoop ranges[8];
    ranges[3].mode = 4; // stale content is reset
    list.InitSliceSettings(loops, ranges);
    EXPECT_EQ(ranges[0].loopStart, 1);
    // The length counts slices between boundary indexes: 3 - 1 = 2, not the 300 frames of the
    // loop.
    EXPECT_EQ(ranges[0].loopLength, 2);
    EXPECT_EQ(ranges[0].loopCount, 2);
    EXPECT_EQ(ranges[0].mode, 3);
    // Only boundary 1 lies in 90..100, so the first and last index are equal and the length is 0.
    EXPECT_EQ(ranges[1].loopLength, 0);
    EXPECT_EQ(ranges[1].mode, 0); // no slice lies inside: the range stays off
    EXPECT_EQ(ranges[2].mode, 0);
    EXPECT_EQ(ranges[3].mode, 0);
    EXPECT_EQ(ranges[4].loopStart, 0);
    EXPECT_EQ(ranges[4].loopLength, 4);
    EXPECT_EQ(ranges[4].mode, 1);
    for (const ZoneLoop& range : ranges)
    {
        EXPECT_EQ(range.loopTuning, 1.0f);
        EXPECT_EQ(range.version, 0x60);
    }
}

TEST(SliceList, PositionsFromAPatchAreClampedToTheSample)
{
    SliceList list = MakeList({-40, 0, 500, 900, 1200, 5000});
    list.ClampToFrames(1000);
    // -40 becomes 0 and merges with the 0 already there; 1200 and 5000 both become 1000 and merge,
    // so six positions leave four.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Position(0), 0);
    EXPECT_EQ(list.Position(1), 500);
    EXPECT_EQ(list.Position(2), 900);
    EXPECT_EQ(list.Position(3), 1000);
    SliceList copy = list;
    EXPECT_TRUE(copy == list);
    copy.ClampToFrames(-1); // unknown length: unchanged
    EXPECT_TRUE(copy == list);
}

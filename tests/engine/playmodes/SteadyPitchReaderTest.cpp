// The steady cubic reader: a per-output pitch that holds one value for a
// whole call is read with one step, and must give exactly what the modulated
// reader gives for that pitch array (the voice takes one or the other by
// looking at the array, and a listener must not hear which).

#include "tests/engine/playmodes/ResampleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
template <class F> class SteadyPitchReader : public testing::Test
{
};
TYPED_TEST_SUITE(SteadyPitchReader, SampleFormats, FormatNames);

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reads count outputs from `position` with the modulated reader (every
// pitch factor `pitch`, scaled by `factor`) and with the steady reader (step
// pitch × factor) into outputs `misalign` floats past a 16-byte boundary,
// and expects the same outputs, the same count left and the same end
// position, which it stores in position; left takes the count not produced.
void ExpectSteadyReadsAsModulated(const FormatResamplers& set, const SampleReadSlot& slot, float& position,
                                  float pitch, float factor, int32_t count, int32_t limit, int32_t misalign,
                                  int32_t& left)
{
    const std::vector<float> pitches(static_cast<size_t>(count), pitch);
    OutputBuffer a(count, misalign), b(count, misalign);
    float pa = position, pb = position;
    int32_t na = count, nb = count;
    set.cubicModulated(slot, a.data(), pitches.data(), pa, factor, na, limit);
    set.cubicSteady(slot, b.data(), pb, pitch * factor, nb, limit);
    ASSERT_EQ(na, nb);
    ASSERT_TRUE(SameBits(pa, pb)) << pa << " " << pb;
    ASSERT_EQ(b.Written(), count - nb);
    for (int32_t k = 0; k < count - na; ++k)
        ASSERT_TRUE(SameBits(a[k], b[k])) << "output " << k << ": " << a[k] << " " << b[k];
    position = pa;
    left = na;
}

// Runs `cases` with the reader set of each path this processor has, the
// plain one first; a fatal failure ends the test. On a processor without
// the vector path the test reports a skip after the plain cases ran.
template <class F, class Cases> void OnEachPath(const Cases& cases)
{
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        cases(path, table->For(F::FORMAT));
        if (testing::Test::HasFatalFailure())
            return;
    }
    SkipIfVectorPathMissing();
}

// Steps that are not binary fractions (so that the positions' rounding
// matters), starts with and without a fraction, block lengths on both sides
// of the vector bodies' 32-output threshold and of multiples of eight,
// misaligned outputs, and limits that stop the read mid-block (a loop end), at
// the sample end, below 32 and beyond the block. Steps of 11/7 and just
// above it stand on either side of the reach of the vector body's batches
// that skip the range tests (a batch's lanes read at most 11 past its first;
// 1.75 would read 13 past it from some starts).
TYPED_TEST(SteadyPitchReader, GivesTheModulatedReadersOutputsBitForBit)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 6000;
    TestChannel<F> channel(FRAMES, Rough);
    struct Case
    {
        float pitch;
        float factor;
    };
    const Case cases[] = {{1.0f, 0.7331f}, {1.0594631f, 1.3789f}, {0.943874f, 2.917f},  {1.0f, 0.1234f},
                          {1.2f, 3.9f},    {0.5f, 1.0f},          {1.0f, 11.0f / 7.0f}, {1.0f, 1.5715f},
                          {1.0f, 1.75f},   {0.25f, 0.37f}};
    Random random(7);
    OnEachPath<F>(
        [&](Path path, const FormatResamplers& set)
        {
            for (const Case c : cases)
            {
                const float step = c.pitch * c.factor;
                for (int32_t count : {1, 7, 31, 32, 33, 64, 71, 200, 1024})
                {
                    for (int32_t misalign = 0; misalign < 4; ++misalign)
                    {
                        for (int32_t limit : {20, 40, 53, 54, 300, FRAMES - 2, FRAMES + 1})
                        {
                            const float start =
                                misalign == 0 ? 3.0f : static_cast<float>(random.Uniform(1.0, 9.0));
                            SCOPED_TRACE(testing::Message() << PathName(path) << " step " << step << " count "
                                                            << count << " misalign " << misalign << " limit "
                                                            << limit << " start " << start);
                            float position = start;
                            int32_t left = 0;
                            ASSERT_NO_FATAL_FAILURE(ExpectSteadyReadsAsModulated(set, channel.slot, position,
                                                                                 c.pitch, c.factor, count,
                                                                                 limit, misalign, left));
                        }
                    }
                }
            }
        });
}

// Every limit from 33 to 120, from starts with several fractions: the read
// stops at the limit exactly where the modulated reader stops, wherever the
// limit falls within or after a batch of eight (the vector body's batches
// without range tests end twelve elements before it).
TYPED_TEST(SteadyPitchReader, StopsAtEveryLimitWhereTheModulatedReaderStops)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 400;
    TestChannel<F> channel(FRAMES, Rough);
    OnEachPath<F>(
        [&](Path path, const FormatResamplers& set)
        {
            for (const float step : {1.5714f, 1.0594631f, 0.37f})
            {
                for (const float start : {3.0f, 3.3f, 3.55f, 3.9f, 3.97f})
                {
                    for (int32_t limit = 33; limit <= 120; ++limit)
                    {
                        SCOPED_TRACE(testing::Message() << PathName(path) << " step " << step << " start "
                                                        << start << " limit " << limit);
                        float position = start;
                        int32_t left = 0;
                        ASSERT_NO_FATAL_FAILURE(ExpectSteadyReadsAsModulated(
                            set, channel.slot, position, 1.0f, step, 200, limit, 0, left));
                    }
                }
            }
        });
}

// A read that continues over several calls (a voice's blocks) stays on the
// modulated reader's track: the end position of one call is the start of the
// next, so a difference would grow from block to block.
TYPED_TEST(SteadyPitchReader, StaysOnTheModulatedTrackAcrossManyBlocks)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 200000;
    TestChannel<F> channel(FRAMES, Rough);
    OnEachPath<F>(
        [&](Path path, const FormatResamplers& set)
        {
            const float factor = 1.4142135f;
            const float pitch = 1.0293022f; // a third of a semitone up
            float position = 1.25f;
            for (int32_t block = 0; block < 120; ++block)
            {
                SCOPED_TRACE(testing::Message() << PathName(path) << " block " << block);
                const int32_t count = block % 3 == 0 ? 1024 : 96 + block;
                int32_t left = 0;
                ASSERT_NO_FATAL_FAILURE(ExpectSteadyReadsAsModulated(set, channel.slot, position, pitch,
                                                                     factor, count, FRAMES, 0, left));
                if (left > 0)
                    break;
            }
        });
}

// Far into a long sample the positions' rounding grows: past 2^20 the vector
// body leaves its unchecked batches for the range-tested ones, and both must
// still give the modulated reader's outputs, in blocks that cross 2^20 and
// in blocks that start beyond it.
TYPED_TEST(SteadyPitchReader, KeepsTheModulatedTrackPastAMillionFrames)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = (1 << 20) + 6000;
    TestChannel<F> channel(FRAMES, Rough);
    OnEachPath<F>(
        [&](Path path, const FormatResamplers& set)
        {
            for (const float step : {0.61803f, 1.0594631f, 1.3789f, 1.5714f})
            {
                for (const float start : {1048000.37f, 1048575.5f, 1048600.25f})
                {
                    SCOPED_TRACE(testing::Message()
                                 << PathName(path) << " step " << step << " start " << start);
                    float position = start;
                    int32_t left = 0;
                    ASSERT_NO_FATAL_FAILURE(ExpectSteadyReadsAsModulated(set, channel.slot, position, 1.0f,
                                                                         step, 1024, FRAMES - 2, 0, left));
                    EXPECT_EQ(left, 0);
                }
            }
        });
}

// Long reads whose batches run without range tests for most of the call (the
// vector body counts ahead the batches certain to stay below their edge and
// tests only the last ones): every limit around the end of a 1024-output
// read, where the last batch's first or last lane lands on the edge or one
// element either side. Binary steps land lanes exactly on whole frames;
// starts far into the sample make the rounding of the carried positions
// coarse, and a start a few hundred frames below 2^20 ends the read at that
// edge instead of the limit.
TYPED_TEST(SteadyPitchReader, EndsLongUntestedRunsAtEveryNearbyLimit)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = (1 << 20) + 3000;
    TestChannel<F> channel(FRAMES, Rough);
    OnEachPath<F>(
        [&](Path path, const FormatResamplers& set)
        {
            for (const float step : {0.25f, 0.5f, 0.75f, 1.25f, 0.37f, 1.0594631f})
            {
                for (const float start : {3.0f, 2.5f, 262143.75f, 1048000.5f})
                {
                    const int32_t reach = static_cast<int32_t>(start + 1024.0f * step);
                    for (int32_t limit = reach - 24; limit <= reach + 4; ++limit)
                    {
                        SCOPED_TRACE(testing::Message() << PathName(path) << " step " << step << " start "
                                                        << start << " limit " << limit);
                        float position = start;
                        int32_t left = 0;
                        ASSERT_NO_FATAL_FAILURE(ExpectSteadyReadsAsModulated(
                            set, channel.slot, position, 1.0f, step, 1024, limit, 0, left));
                    }
                }
            }
        });
}
} // namespace

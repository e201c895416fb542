// The loop reader: a steady cubic read through a loop that repeats, in one
// call, must give exactly what reading it pass by pass gives (the memory
// loop reads such loops with it, and a listener must not hear which way the
// passes were read). Also the scalar rule inside the vector readers, which
// makes the passes' heads and tails: it must give the plain readers' bits.

#include "tests/engine/playmodes/ResampleFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
template <class F> class LoopReader : public testing::Test
{
};
TYPED_TEST_SUITE(LoopReader, SampleFormats, FormatNames);

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The passes as the memory loop reads them one segment at a time: a steady
// call from the voice's position with the loop's end as limit; at a stop
// with outputs left the voice moves on by the whole part, steps back by as
// many loop lengths as bring it below the loop's end, and keeps its
// fraction.
void ReadPassByPass(const FormatResamplers& set, const SampleReadSlot& slot, int32_t bytes, float* out,
                    float step, LoopPasses& passes)
{
    const int32_t loopEnd = passes.loopStart + passes.loopLength;
    for (;;)
    {
        SampleReadSlot pass = slot;
        pass.readPointer += static_cast<ptrdiff_t>(passes.start) * bytes;
        pass.readOffset += passes.start;
        const int32_t wanted = passes.remaining;
        set.cubicSteady(pass, out, passes.position, step, passes.remaining, loopEnd - passes.start + 1);
        out += wanted - passes.remaining;
        if (passes.remaining <= 0 || passes.wrapsLeft <= 0)
            return;
        const int32_t whole = static_cast<int32_t>(passes.position);
        const float u = passes.position - static_cast<float>(whole) + 1.0f;
        const float fraction = u - 1.0f;
        const int32_t position = passes.start + whole - 1;
        int32_t wraps = 1;
        if (position > loopEnd)
            wraps += (position - loopEnd) / passes.loopLength;
        passes.start = position - wraps * passes.loopLength;
        passes.position = 1.0f + fraction;
        --passes.wrapsLeft;
    }
}

// Loops from the shortest played (4 frames) to a few batches long, on both
// sides of the vector readers' 32-frame minimum; steps slow and fast (the
// narrow and wide batches, and a step longer than the loop, which wraps
// several lengths at once), non-binary so that the positions' rounding
// matters; the first pass from before the loop, inside it and beyond its
// end; blocks on both sides of 32 outputs; every output alignment; wraps
// running out before the block does.
TYPED_TEST(LoopReader, ReadsEveryPassAsTheSteadyReaderDoes)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 400;
    constexpr int32_t LOOP_START = 100;
    TestChannel<F> channel(FRAMES, Rough);
    const float steps[] = {0.37f, 0.7331f, 1.0594631f, 11.0f / 7.0f, 2.917f, 7.3f};
    Random random(11);
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        const FormatResamplers& set = table->For(F::FORMAT);
        for (int32_t loopLength : {4, 5, 13, 31, 32, 33, 47, 100})
        {
            for (const float step : steps)
            {
                for (int32_t start :
                     {LOOP_START - 20, LOOP_START + loopLength / 2, LOOP_START + loopLength + 9})
                {
                    for (int32_t count : {7, 33, 300})
                    {
                        for (int32_t misalign : {0, 3})
                        {
                            for (int32_t wraps : {0, 2, 100000})
                            {
                                const float first = static_cast<float>(random.Uniform(1.0, 2.0));
                                SCOPED_TRACE(testing::Message()
                                             << PathName(path) << " loop " << loopLength << " step " << step
                                             << " start " << start << " count " << count << " misalign "
                                             << misalign << " wraps " << wraps << " first " << first);
                                const LoopPasses begin{start, first, count, wraps, LOOP_START, loopLength};
                                LoopPasses a = begin, b = begin;
                                OutputBuffer oa(count, misalign), ob(count, misalign);
                                ReadPassByPass(set, channel.slot, F::BYTES, oa.data(), step, a);
                                set.cubicSteadyLoop(channel.slot, ob.data(), step, b);
                                ASSERT_EQ(a.remaining, b.remaining);
                                ASSERT_EQ(a.start, b.start);
                                ASSERT_TRUE(SameBits(a.position, b.position))
                                    << a.position << " " << b.position;
                                ASSERT_EQ(a.wrapsLeft, b.wrapsLeft);
                                ASSERT_EQ(ob.Written(), count - b.remaining);
                                for (int32_t k = 0; k < count - a.remaining; ++k)
                                    ASSERT_TRUE(SameBits(oa[k], ob[k]))
                                        << "output " << k << ": " << oa[k] << " " << ob[k];
                            }
                        }
                    }
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}

// Passes long enough that most of their batches run without the edge test
// (the vector body counts ahead the batches certain to stay below the loop's
// end and tests only the last ones): loops of a few hundred to a few
// thousand frames far into a sample, where the carried positions round
// coarsely, binary steps that land lanes exactly on the loop's end and
// non-binary ones, every pass ending where reading pass by pass ends it.
TYPED_TEST(LoopReader, ReadsLongPassesAsTheSteadyReaderDoes)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 300000;
    constexpr int32_t LOOP_START = 290000;
    TestChannel<F> channel(FRAMES, Rough);
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        const FormatResamplers& set = table->For(F::FORMAT);
        for (int32_t loopLength : {300, 301, 777, 2048})
        {
            for (const float step : {0.25f, 0.5f, 0.75f, 1.25f, 0.37f, 1.0594631f})
            {
                for (const float first : {1.0f, 1.5f, 1.8125f})
                {
                    for (int32_t misalign : {0, 3})
                    {
                        constexpr int32_t COUNT = 4096;
                        SCOPED_TRACE(testing::Message()
                                     << PathName(path) << " loop " << loopLength << " step " << step
                                     << " first " << first << " misalign " << misalign);
                        const LoopPasses begin{LOOP_START + 3, first, COUNT, 100000, LOOP_START, loopLength};
                        LoopPasses a = begin, b = begin;
                        OutputBuffer oa(COUNT, misalign), ob(COUNT, misalign);
                        ReadPassByPass(set, channel.slot, F::BYTES, oa.data(), step, a);
                        set.cubicSteadyLoop(channel.slot, ob.data(), step, b);
                        ASSERT_EQ(a.remaining, b.remaining);
                        ASSERT_EQ(a.start, b.start);
                        ASSERT_TRUE(SameBits(a.position, b.position)) << a.position << " " << b.position;
                        ASSERT_EQ(a.wrapsLeft, b.wrapsLeft);
                        for (int32_t k = 0; k < COUNT - a.remaining; ++k)
                            ASSERT_TRUE(SameBits(oa[k], ob[k]))
                                << "output " << k << ": " << oa[k] << " " << ob[k];
                    }
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}

// Short loops at the ends of the sample's frames: a loop from frame 0 (its
// first pass reads the guard frame before it) and one ending at the last
// frame (the rows and batches load up to 13 frames past the loop's end, into
// the guards), each read from its start, from inside and from before it.
// Steps whose eight outputs lie within eight, within sixteen and beyond
// sixteen elements; blocks that end inside a group of eight; every output
// alignment. The channel is its exact size, so a read past a guard shows
// under AddressSanitizer, and the outputs must match reading pass by pass
// bit for bit, with nothing written past them.
TYPED_TEST(LoopReader, ReadsShortLoopsAtTheSampleEdgesAsTheSteadyReaderDoes)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 120;
    TestChannel<F> channel(FRAMES, Rough, [](int32_t k) { return Rough(k + 1000); });
    Random random(23);
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        const FormatResamplers& set = table->For(F::FORMAT);
        for (int32_t loopLength : {4, 7, 13, 31, 40, 64})
        {
            for (const int32_t loopStart : {0, FRAMES - loopLength})
            {
                for (const float step : {0.37f, 0.7331f, 1.3789f, 2.917f})
                {
                    for (const int32_t start : {loopStart, loopStart + loopLength / 3, loopStart - 9})
                    {
                        if (start < 0)
                            continue;
                        for (const int32_t count : {5, 37, 301})
                        {
                            for (int32_t misalign = 0; misalign < 4; ++misalign)
                            {
                                const float first = static_cast<float>(random.Uniform(1.0, 2.0));
                                SCOPED_TRACE(testing::Message()
                                             << PathName(path) << " loop " << loopStart << "+" << loopLength
                                             << " step " << step << " start " << start << " count " << count
                                             << " misalign " << misalign << " first " << first);
                                const LoopPasses begin{start, first, count, 100000, loopStart, loopLength};
                                LoopPasses a = begin, b = begin;
                                OutputBuffer oa(count, misalign), ob(count, misalign);
                                ReadPassByPass(set, channel.slot, F::BYTES, oa.data(), step, a);
                                set.cubicSteadyLoop(channel.slot, ob.data(), step, b);
                                ASSERT_EQ(b.remaining, 0);
                                ASSERT_EQ(a.start, b.start);
                                ASSERT_TRUE(SameBits(a.position, b.position))
                                    << a.position << " " << b.position;
                                ASSERT_EQ(a.wrapsLeft, b.wrapsLeft);
                                ASSERT_EQ(ob.Written(), count);
                                for (int32_t k = 0; k < count; ++k)
                                    ASSERT_TRUE(SameBits(oa[k], ob[k]))
                                        << "output " << k << ": " << oa[k] << " " << ob[k];
                            }
                        }
                    }
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}

// Calls under 32 outputs, or with a limit under 32, are the scalar rule on
// the vector path too, at any step (the positions taken one by one, the
// arithmetic in double lanes four outputs at a time): every length up to 31,
// every output alignment, limits that stop the read inside the first four
// outputs, at a group's edge or not at all.
TYPED_TEST(LoopReader, VectorReadersGiveThePlainBitsWhereTheScalarRuleReads)
{
    using F = TypeParam;
    const ResamplerTable* vector = VectorResamplers();
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int32_t FRAMES = 300;
    TestChannel<F> channel(FRAMES, Rough);
    const FormatResamplers& plain = PlainResamplers().For(F::FORMAT);
    const FormatResamplers& simd = vector->For(F::FORMAT);
    Random random(5);
    std::vector<float> pitch(64);
    for (float& v : pitch)
        v = static_cast<float>(random.Uniform(0.6, 1.7));
    for (const float step : {0.2931f, 0.7331f, 1.3789f, 3.1f})
    {
        for (int32_t count = 1; count < 32; ++count)
        {
            for (int32_t misalign = 0; misalign < 4; ++misalign)
            {
                for (int32_t limit : {3, 5, 11, 31, FRAMES - 2})
                {
                    const float start = static_cast<float>(random.Uniform(1.0, 3.0));
                    SCOPED_TRACE(testing::Message() << "step " << step << " count " << count << " misalign "
                                                    << misalign << " limit " << limit << " start " << start);
                    for (int32_t kind = 0; kind < 3; ++kind)
                    {
                        OutputBuffer a(count, misalign), b(count, misalign);
                        float pa = start, pb = start;
                        int32_t na = count, nb = count;
                        if (kind == 0)
                        {
                            plain.cubicConstant(channel.slot, a.data(), pa, step, na, limit);
                            simd.cubicConstant(channel.slot, b.data(), pb, step, nb, limit);
                        }
                        else if (kind == 1)
                        {
                            plain.cubicSteady(channel.slot, a.data(), pa, step, na, limit);
                            simd.cubicSteady(channel.slot, b.data(), pb, step, nb, limit);
                        }
                        else
                        {
                            plain.cubicModulated(channel.slot, a.data(), pitch.data(), pa, step, na, limit);
                            simd.cubicModulated(channel.slot, b.data(), pitch.data(), pb, step, nb, limit);
                        }
                        ASSERT_EQ(na, nb) << "kind " << kind;
                        ASSERT_TRUE(SameBits(pa, pb)) << "kind " << kind;
                        ASSERT_EQ(b.Written(), count - nb);
                        for (int32_t k = 0; k < count - na; ++k)
                            ASSERT_TRUE(SameBits(a[k], b[k])) << "kind " << kind << " output " << k;
                    }
                }
            }
        }
    }
}
} // namespace

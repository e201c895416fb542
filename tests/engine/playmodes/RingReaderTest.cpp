// The streaming ring readers: reading across the ring's wrap point gives what
// reading the same frames from linear storage gives, and with wrapping off
// nothing is read across it.

#include "tests/engine/playmodes/ResampleFixture.h"

#include "engine/render/InterpolationTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Stands for guard frames that nothing wrote: a reader that weighs them shows.
template <class F> float Unwritten(int32_t)
{
    return F::FORMAT == SampleFormat::FLOAT32 ? 1000.0f : -0.875f;
}

// A ring of `size` frames in its own exact-size block with 16 guard frames
// each side; value(k) gives ring index k, guard(k) the guards (k < 0 or
// k >= size).
template <class F> class TestRing
{
public:
    TestRing(int32_t ringSize, const std::function<float(int32_t)>& value,
             const std::function<float(int32_t)>& guard = Unwritten<F>)
        : size(ringSize), storage(ringSize, value, guard)
    {
    }

    // The share's slot as the streamed path sets it for a read at ring index w.
    SampleReadSlot SlotAt(int32_t w, bool noWrap) const
    {
        SampleReadSlot slot = storage.slot;
        slot.ringIndex = w;
        slot.noWrap = noWrap ? 1 : 0;
        return slot;
    }

    const int32_t size;
    TestChannel<F> storage;
};

template <class F> class RingReaders : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK); }
    static void TearDownTestSuite() { FreeInterpolationTables(); }
    void SetUp() override { work = std::make_unique<KernelWorkBuffers>(); }

    std::unique_ptr<KernelWorkBuffers> work;
};
TYPED_TEST_SUITE(RingReaders, SampleFormats, FormatNames);

// Unity-pitch copies: the contiguous stretch through the run copy, the rest
// frame by frame with the index taken modulo the ring size.
TYPED_TEST(RingReaders, CopyWrapsAtTheRingEnd)
{
    using F = TypeParam;
    struct Case
    {
        int32_t size, w, position, remaining, limit;
        std::vector<int32_t> indices; // ring indices expected in the output
        int32_t positionAfter;
    };
    auto run = [](int32_t from, int32_t count, int32_t size)
    {
        std::vector<int32_t> v;
        for (int32_t k = 0; k < count; ++k)
            v.push_back(((from + k) % size + size) % size);
        return v;
    };
    std::vector<int32_t> head;
    for (int32_t k = -5; k < 24; ++k)
        head.push_back(k); // a head read before frame 0 reads the guard frames
    const Case cases[] = {
        {8, 6, 1, 5, 10, {6, 7, 0, 1, 2}, 6},
        {8, 6, 1, 5, 3, {6, 7}, 3},
        {8, 6, 3, 4, 100, {0, 1, 2, 3}, 7},
        {8, 0, 1, 20, 100, run(0, 20, 8), 21},
        {64, 10, 1, 60, 100, run(10, 60, 64), 61},
        {64, 50, 2, 45, 40, run(51, 38, 64), 40},
        {64, -5, 1, 40, 30, head, 30},
    };
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << PathName(path) << " ring " << c.size << " w " << c.w << " position " << c.position
                         << " remaining " << c.remaining << " limit " << c.limit);
            auto value = [](int32_t k) { return static_cast<float>(k + 20) / 1024.0f; };
            TestRing<F> ring(c.size, value, value);
            SampleReadSlot slot = ring.SlotAt(c.w, false);
            OutputBuffer out(c.remaining, 2);
            int32_t position = c.position;
            int32_t remaining = c.remaining;
            table->For(F::FORMAT).copyRingBlock(slot, out.data(), position, remaining, c.limit);
            ASSERT_EQ(out.Written(), static_cast<int32_t>(c.indices.size()));
            for (size_t k = 0; k < c.indices.size(); ++k)
                EXPECT_EQ(out[k], static_cast<float>(c.indices[k] + 20) / 1024.0f) << "output " << k;
            EXPECT_EQ(position, c.positionAfter);
            EXPECT_EQ(remaining, c.remaining - static_cast<int32_t>(c.indices.size()));
            EXPECT_EQ(slot.readPointer, ring.storage.slot.readPointer);
            EXPECT_EQ(slot.readOffset, 0);
        }
    }
    SkipIfVectorPathMissing();
}

enum class RingKind
{
    CONSTANT,
    MODULATED,
};

// A pitch-shifted read of a ring whose frames continue a linear sample across
// the wrap point equals the read of the same frames from the linear sample:
// for the cubic and both kernel pairs, for reads that start in the margin
// after the ring's start (history from the ring's end), in the middle, and
// across the ring's end. Steps and pitch factors are binary fractions so both
// reads visit the same positions. The slot comes back as it was.
TYPED_TEST(RingReaders, PitchedReadAcrossTheWrapEqualsLinearRead)
{
    using F = TypeParam;
    constexpr int32_t RING = 512;
    constexpr int32_t LINEAR_START = 400; // linear frame at ring index w
    constexpr int32_t HISTORY = 100;      // frames before the read point the ring holds
    constexpr int32_t OUTPUTS = 40;
    TestChannel<F> linear(1000, Smooth);
    std::vector<float> pitch(OUTPUTS);
    for (int32_t k = 0; k < OUTPUTS; ++k)
        pitch[k] = static_cast<float>(24 + (k * 7) % 40) / 32.0f;

    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        const FormatResamplers& set = table->For(F::FORMAT);
        const FormatResamplers& reference = PlainResamplers().For(F::FORMAT);
        for (int32_t quality : {0, 1, 2})
        {
            const SincTablePair tables = TablesForQuality(quality);
            for (RingKind kind : {RingKind::CONSTANT, RingKind::MODULATED})
            {
                for (float step : {0.75f, 1.25f, 2.5f})
                {
                    for (int32_t w : {0, 2, 5, 40, 470, 490, 505})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << PathName(path) << " quality " << quality
                                     << (kind == RingKind::CONSTANT ? " constant" : " modulated") << " step "
                                     << step << " w " << w);
                        TestRing<F> ring(RING,
                                         [&](int32_t k)
                                         {
                                             int32_t j = (((k - w) % RING) + RING) %
                                                         RING; // frames after the read point
                                             if (j >= RING - HISTORY)
                                                 j -= RING; // and before it
                                             return linear.At(LINEAR_START + j);
                                         });
                        SampleReadSlot slot = ring.SlotAt(w, false);
                        SampleReadSlot linearSlot = linear.slot;
                        PointSlotAt<F>(linearSlot, LINEAR_START);

                        OutputBuffer a(OUTPUTS, 1), b(OUTPUTS, 1);
                        float pa = 1.375f, pb = 1.375f;
                        int32_t na = OUTPUTS, nb = OUTPUTS;
                        const int32_t limit = 500;
                        if (kind == RingKind::CONSTANT)
                        {
                            set.readStreamConstant(slot, tables.above, tables.below, *this->work, a.data(),
                                                   pa, step, na, limit);
                            if (quality == 0)
                                reference.cubicConstant(linearSlot, b.data(), pb, step, nb, limit);
                            else
                                reference.kernelConstant(linearSlot, *tables.above, *tables.below,
                                                         *this->work, b.data(), pb, step, nb, limit);
                        }
                        else
                        {
                            set.readStreamModulated(slot, tables.above, tables.below, *this->work, a.data(),
                                                    pitch.data(), pa, step, na, limit);
                            if (quality == 0)
                                reference.cubicModulated(linearSlot, b.data(), pitch.data(), pb, step, nb,
                                                         limit);
                            else
                                reference.kernelModulated(linearSlot, *tables.above, *tables.below,
                                                          *this->work, b.data(), pitch.data(), pb, step, nb,
                                                          limit);
                        }
                        ASSERT_EQ(na, 0);
                        ASSERT_EQ(nb, 0);
                        EXPECT_EQ(pa, pb);
                        for (int32_t k = 0; k < OUTPUTS; ++k)
                            ASSERT_NEAR(a[k], b[k], 1e-6) << "output " << k;

                        const SampleReadSlot home = ring.SlotAt(w, false);
                        EXPECT_EQ(slot.readPointer, home.readPointer);
                        EXPECT_EQ(slot.readOffset, home.readOffset);
                        EXPECT_EQ(slot.storageBase, home.storageBase);
                        EXPECT_EQ(slot.frameCount, home.frameCount);
                        EXPECT_EQ(slot.ringIndex, w);
                        EXPECT_EQ(slot.noWrap, 0);
                    }
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}

// With wrapping off every reader stops when its read point reaches the ring's
// end (the caller's next pass starts again at ring index 0).
TYPED_TEST(RingReaders, WithoutWrapStopAtTheRingEnd)
{
    using F = TypeParam;
    constexpr int32_t RING = 100;
    TestRing<F> ring(RING, Smooth);
    const std::vector<float> pitch(60, 1.0f);
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (int32_t quality : {0, 2})
        {
            const SincTablePair tables = TablesForQuality(quality);
            for (RingKind kind : {RingKind::CONSTANT, RingKind::MODULATED})
            {
                SCOPED_TRACE(testing::Message() << PathName(path) << " quality " << quality
                                                << (kind == RingKind::CONSTANT ? " constant" : " modulated"));
                SampleReadSlot slot = ring.SlotAt(RING - 10, true);
                OutputBuffer out(40);
                float position = 1.0f;
                int32_t remaining = 40;
                if (kind == RingKind::CONSTANT)
                    table->For(F::FORMAT).readStreamConstant(slot, tables.above, tables.below, *this->work,
                                                             out.data(), position, 1.0f, remaining, 1000);
                else
                    table->For(F::FORMAT).readStreamModulated(slot, tables.above, tables.below, *this->work,
                                                              out.data(), pitch.data(), position, 1.0f,
                                                              remaining, 1000);
                EXPECT_EQ(remaining, 30);
                EXPECT_EQ(position, 11.0f); // ring index RING
                EXPECT_EQ(out.Written(), 10);
            }
        }
    }
    SkipIfVectorPathMissing();
}

// While a voice still reads its memory-resident head (wrapping off), the
// kernel's taps must not reach around to the other end of the head block:
// frames beyond the block's ends weigh nothing.
TYPED_TEST(RingReaders, WithoutWrapKernelTapsStayInsideTheBlock)
{
    using F = TypeParam;
    constexpr int32_t HEAD = 100;
    auto value = [](int32_t k) { return k >= 85 && k < HEAD ? 0.9f : 0.0f; };
    TestRing<F> head(HEAD, value, value);
    const std::vector<float> pitch(8, 1.0f);
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (int32_t quality : {1, 2})
        {
            const SincTablePair tables = TablesForQuality(quality);
            SampleReadSlot slot = head.SlotAt(0, true);
            float out[8];
            float position = 1.0f;
            int32_t remaining = 8;
            table->For(F::FORMAT).readStreamModulated(slot, tables.above, tables.below, *this->work, out,
                                                      pitch.data(), position, 1.0f, remaining, HEAD);
            ASSERT_EQ(remaining, 0);
            for (float v : out)
                EXPECT_EQ(v, 0.0f) << PathName(path) << " quality " << quality;
        }
    }
    SkipIfVectorPathMissing();
}
} // namespace

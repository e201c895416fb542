// No reader touches memory outside a channel's 16 guard frames, writes past
// the outputs it was asked for, reads past its pitch array or work buffers,
// or allocates. Every buffer here is its own exact-size heap block, so
// AddressSanitizer reports the first stray access; positions, steps, limits,
// ring indices and lengths are random within the readers' contract.

#include "tests/engine/playmodes/ResampleFixture.h"

#include "engine/render/InterpolationTables.h"

#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Random trials hunt for stray memory accesses by the resampling readers, once for each sample
// format. Each trial draws a channel or ring, a start, a step, a limit and an output count, then
// runs the same draw through the plain and the vector table. The exact-size blocks expose accesses
// outside them, while the checks after each call compare the outputs written with the count the
// reader reports as left. The interpolation tables must be built before a test asks for a kernel
// pair, so the suite builds them first and frees them after its last test.
template <class F> class ReaderBounds : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK); }
    static void TearDownTestSuite() { FreeInterpolationTables(); }
};
TYPED_TEST_SUITE(ReaderBounds, SampleFormats, FormatNames);

// Two draws in ten are extremes: a step of 100 to 2000, which leaves a short channel after one
// output, or one below 0.05, which stays on the same frames for many outputs. The other eight are
// ordinary steps.
float RandomStep(Random& random)
{
    switch (random.Int(0, 9))
    {
    case 0:
        return static_cast<float>(random.Uniform(100.0, 2000.0)); // beyond the kernel clamp
    case 1:
        return static_cast<float>(random.Uniform(0.001, 0.05));
    default:
        return static_cast<float>(random.Uniform(0.05, 6.0));
    }
}

TYPED_TEST(ReaderBounds, BlockReadersStayInsideTheGuards)
{
    using F = TypeParam;
    // The fixed seed makes a failing trial number repeatable. The misalignment below is drawn only
    // for a path that runs, so from the second trial on the draws differ between processors with
    // and without the vector path.
    Random random(2024);
    auto work = std::make_unique<KernelWorkBuffers>();
    for (int32_t trial = 0; trial < 3000; ++trial)
    {
        const int32_t frames = random.Int(1, 300);
        TestChannel<F> channel(frames, Smooth);
        // The first output reads down to index floor(position) - 2 >= -1, so
        // the offset may start 15 frames before frame 0; cubic reads reach the
        // limit's index, so it may go 15 frames past the last frame.
        const int32_t offset = random.Int(-15, frames - 1);
        const bool reverse = random.Int(0, 1) == 1;
        SampleReadSlot slot = channel.slot;
        if (reverse)
        {
            // With 10 frames and offset -15 this points at frame 24, and index -1 is then frame
            // 25, the last guard frame.
            slot.readPointer = channel.Element(frames - 1 - offset); // element -k is frame frames-1-offset-k
            slot.readOffset = offset;
        }
        else
        {
            PointSlotAt<F>(slot, offset);
        }
        // The highest index that still lies in the block, in both directions. With 10 frames and
        // offset 4 it is 21: forward that is frame 25, the last guard, and in reverse frame 9 - 4
        // - 21 = -16, the first.
        const int32_t reach = frames + 15 - offset;
        const int32_t count = random.Int(0, 200);
        const float position = static_cast<float>(random.Uniform(1.0, reach > 1 ? reach : 1.0));
        const float step = RandomStep(random);
        // Quality 0 selects the cubic in the ring readers; the block kernel readers take both
        // tables by reference, so it is not drawn here.
        const int32_t quality = random.Int(1, 2);
        const SincTablePair tables = TablesForQuality(quality);
        const bool kernel = random.Int(0, 1) == 1;
        const bool modulated = random.Int(0, 1) == 1;
        // Kernel readers check their range themselves: any limit will do.
        const int32_t limit = kernel ? random.Int(0, frames + 400) : random.Int(0, reach);
        // Exactly one pitch value for each output asked for, so reading one step ahead of the last
        // output leaves the block.
        std::unique_ptr<float[]> pitch(new float[count]);
        for (int32_t k = 0; k < count; ++k)
            pitch[k] = RandomStep(random);
        for (Path path : {Path::PLAIN, Path::VECTOR})
        {
            const ResamplerTable* table = TableFor(path);
            if (!table)
                continue;
            const FormatResamplers& set = table->For(F::FORMAT);
            SCOPED_TRACE(testing::Message() << "trial " << trial << " " << PathName(path));
            OutputBuffer out(count, random.Int(0, 3));
            // The reader advances position and count in place, so each path starts from its own
            // copies.
            float p = position;
            int32_t remaining = count;
            // Opened after the trace and the output buffer, which allocate, and closed before they
            // are destroyed, so their heap work stays outside the scope.
            platform::RealtimeScope audio;
            if (kernel && modulated)
                (reverse ? set.kernelModulatedReverse
                         : set.kernelModulated)(slot, *tables.above, *tables.below, *work, out.data(),
                                                pitch.get(), p, 1.0f, remaining, limit);
            else if (kernel)
                (reverse ? set.kernelConstantReverse : set.kernelConstant)(
                    slot, *tables.above, *tables.below, *work, out.data(), p, step, remaining, limit);
            else if (modulated)
                (reverse ? set.cubicModulatedReverse : set.cubicModulated)(slot, out.data(), pitch.get(), p,
                                                                           1.0f, remaining, limit);
            else
                (reverse ? set.cubicConstantReverse : set.cubicConstant)(slot, out.data(), p, step, remaining,
                                                                         limit);
            ASSERT_GE(remaining, 0);
            ASSERT_LE(remaining, count);
            // AddressSanitizer cannot see a write that stays within the count but lies past the
            // stopping point. This comparison catches a reader that runs on past its stop.
            ASSERT_EQ(out.Written(), count - remaining);
        }
    }
    SkipIfVectorPathMissing();
}

TYPED_TEST(ReaderBounds, RingReadersStayInsideTheRing)
{
    using F = TypeParam;
    Random random(77);
    auto work = std::make_unique<KernelWorkBuffers>();
    for (int32_t trial = 0; trial < 3000; ++trial)
    {
        const int32_t size = random.Int(1, 300);
        TestChannel<F> ring(size, Smooth);
        SampleReadSlot slot = ring.slot;
        // A negative index starts the read in the guard frames before the ring.
        slot.ringIndex = random.Int(-14, size - 1);
        slot.noWrap = static_cast<uint8_t>(random.Int(0, 1));
        const int32_t count = random.Int(0, 200);
        // Start and limit may lie beyond the ring's end: for size 100 the position goes up to 202
        // and the limit up to 350.
        const float position = static_cast<float>(random.Uniform(1.0, 2.0 * size + 2.0));
        const float step = RandomStep(random);
        const int32_t quality = random.Int(0, 2);
        const SincTablePair tables = TablesForQuality(quality);
        const int32_t kind = random.Int(0, 2);
        const int32_t limit = random.Int(0, 3 * size + 50);
        std::unique_ptr<float[]> pitch(new float[count]);
        for (int32_t k = 0; k < count; ++k)
            pitch[k] = RandomStep(random);
        for (Path path : {Path::PLAIN, Path::VECTOR})
        {
            const ResamplerTable* table = TableFor(path);
            if (!table)
                continue;
            const FormatResamplers& set = table->For(F::FORMAT);
            SCOPED_TRACE(testing::Message() << "trial " << trial << " " << PathName(path));
            // The reader works on a copy, so the original slot remains for the comparison below.
            SampleReadSlot s = slot;
            OutputBuffer out(count, random.Int(0, 3));
            int32_t remaining = count;
            platform::RealtimeScope audio;
            if (kind == 0)
            {
                // The unity-pitch copy counts in whole frames. The position is at least 1, so
                // truncation keeps it at least 1.
                int32_t q = static_cast<int32_t>(position);
                set.copyRingBlock(s, out.data(), q, remaining, limit);
            }
            else
            {
                float p = position;
                if (kind == 1)
                    set.readStreamConstant(s, tables.above, tables.below, *work, out.data(), p, step,
                                           remaining, limit);
                else
                    set.readStreamModulated(s, tables.above, tables.below, *work, out.data(), pitch.get(), p,
                                            1.0f, remaining, limit);
            }
            ASSERT_GE(remaining, 0);
            ASSERT_EQ(out.Written(), count - remaining);
            ASSERT_EQ(s.readPointer, slot.readPointer);
            ASSERT_EQ(s.readOffset, slot.readOffset);
        }
    }
    SkipIfVectorPathMissing();
}
} // namespace

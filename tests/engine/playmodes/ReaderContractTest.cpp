// The call contract every reader shares: outputs stop at the limit, the
// position and count come back for the first output not produced, and nothing
// is written beyond what was produced.

#include "tests/engine/playmodes/ResampleFixture.h"

#include "engine/render/InterpolationTables.h"

#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A reader under test: runs one call with a constant step (modulated readers
// get a pitch array of that step and factor 1).
struct ReaderCase
{
    const char* name;
    // Tells the test to point the slot at the last frame, because a reverse reader takes its
    // frames at falling addresses.
    bool reverse;
    // One signature for all readers, so each row ignores what its reader does not take: constant
    // readers the pitch array, modulated ones the step, cubic block readers the work buffers.
    // Position and remaining are references because they carry the results back.
    void (*run)(const FormatResamplers& set, SampleReadSlot& slot, KernelWorkBuffers& work, float* out,
                const float* pitch, float& position, float step, int32_t& remaining, int32_t limit);
};

const SincTablePair& Ultra()
{
    static const SincTablePair pair = TablesForQuality(2);
    return pair;
}

// Every row must pass every entry of CASES. That works because the expected results depend only on
// position, step, limit and count, not on how a reader interpolates. A captureless lambda converts
// to the plain function pointer in run.
const ReaderCase READERS[] = {
    {"cubicConstant", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers&, float* out, const float*,
        float& p, float step, int32_t& n, int32_t limit) { s.cubicConstant(slot, out, p, step, n, limit); }},
    {"cubicModulated", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers&, float* out, const float* pitch,
        float& p, float, int32_t& n, int32_t limit)
     { s.cubicModulated(slot, out, pitch, p, 1.0f, n, limit); }},
    {"cubicSteady", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers&, float* out, const float*,
        float& p, float step, int32_t& n, int32_t limit) { s.cubicSteady(slot, out, p, step, n, limit); }},
    {"cubicConstantReverse", true,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers&, float* out, const float*,
        float& p, float step, int32_t& n, int32_t limit)
     { s.cubicConstantReverse(slot, out, p, step, n, limit); }},
    {"cubicModulatedReverse", true,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers&, float* out, const float* pitch,
        float& p, float, int32_t& n, int32_t limit)
     { s.cubicModulatedReverse(slot, out, pitch, p, 1.0f, n, limit); }},
    {"kernelConstant", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float*,
        float& p, float step, int32_t& n, int32_t limit)
     { s.kernelConstant(slot, *Ultra().above, *Ultra().below, w, out, p, step, n, limit); }},
    {"kernelModulated", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float* pitch,
        float& p, float, int32_t& n, int32_t limit)
     { s.kernelModulated(slot, *Ultra().above, *Ultra().below, w, out, pitch, p, 1.0f, n, limit); }},
    {"kernelConstantReverse", true,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float*,
        float& p, float step, int32_t& n, int32_t limit)
     { s.kernelConstantReverse(slot, *Ultra().above, *Ultra().below, w, out, p, step, n, limit); }},
    {"kernelModulatedReverse", true,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float* pitch,
        float& p, float, int32_t& n, int32_t limit)
     { s.kernelModulatedReverse(slot, *Ultra().above, *Ultra().below, w, out, pitch, p, 1.0f, n, limit); }},
    // Ring readers on a slot that describes linear storage with wrapping off
    // behave as block readers.
    {"ringConstantCubic", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float*,
        float& p, float step, int32_t& n, int32_t limit)
     { s.readStreamConstant(slot, nullptr, nullptr, w, out, p, step, n, limit); }},
    {"ringConstantKernel", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float*,
        float& p, float step, int32_t& n, int32_t limit)
     { s.readStreamConstant(slot, Ultra().above, Ultra().below, w, out, p, step, n, limit); }},
    {"ringModulatedCubic", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float* pitch,
        float& p, float, int32_t& n, int32_t limit)
     { s.readStreamModulated(slot, nullptr, nullptr, w, out, pitch, p, 1.0f, n, limit); }},
    {"ringModulatedKernel", false,
     [](const FormatResamplers& s, SampleReadSlot& slot, KernelWorkBuffers& w, float* out, const float* pitch,
        float& p, float, int32_t& n, int32_t limit)
     { s.readStreamModulated(slot, Ultra().above, Ultra().below, w, out, pitch, p, 1.0f, n, limit); }},
};

// One call and its expected result. Neither format nor interpolation appears, since sample values
// are not compared here.
struct ContractCase
{
    float position;
    float step;
    // Exclusive: an output is produced only while its position is below the limit. From 8.5 in
    // steps of 0.5 that gives 8.5, 9.0 and 9.5, but not 10.0.
    int32_t limit;
    // Outputs asked for. Zero and negative counts are valid input and must come back unchanged.
    int32_t remaining;
    int32_t misalign; // output start, floats past a 16-byte boundary
    // The smaller of the count and (limit - position) / step rounded up, and 0 if nothing is
    // wanted. From 1.0 to 40 in steps of 0.75 that is 39 / 0.75 = 52 of the 100 wanted; from 1.25
    // to 150 in steps of 2.5 it would be 60, so the count of 40 decides.
    int32_t produced;
    // The start plus produced times step, as in 1.25 + 40 * 2.5 = 101.25. The next call can
    // continue from here without a gap or a repeated output.
    float positionAfter;
};

// Positions and steps are binary fractions, so every path lands on the same
// positions exactly.
const ContractCase CASES[] = {
    {8.5f, 0.5f, 10, 10, 0, 3, 10.0f},      // stops at the limit
    {3.0f, 1.0f, 3, 5, 0, 0, 3.0f},         // entry at the limit writes nothing
    {2.5f, 1.0f, 50, 0, 0, 0, 2.5f},        // nothing wanted
    {2.5f, 1.0f, 50, -3, 0, 0, 2.5f},       // nothing wanted
    {1.0f, 0.75f, 40, 100, 1, 52, 40.0f},   // long block, vector part ends at the limit
    {1.25f, 2.5f, 150, 40, 3, 40, 101.25f}, // whole block below the limit
    {4.0f, 1.0f, 100, 33, 2, 33, 37.0f},    // unity step
    {2.0f, 0.25f, 31, 200, 0, 116, 31.0f},  // limit below 32
};

template <class F> class ReaderContract : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK); }
    static void TearDownTestSuite() { FreeInterpolationTables(); }
};
TYPED_TEST_SUITE(ReaderContract, SampleFormats, FormatNames);

// Runs the full product of paths, readers and cases on one channel. The channel is only read, so
// it can be shared, while slot, output, pitch, position and count are made afresh for each call.
TYPED_TEST(ReaderContract, StopsAtLimitAndReturnsWhereItStopped)
{
    using F = TypeParam;
    // Larger than the highest limit in CASES, 150, so a reader stops because of the limit or the
    // count and not because the storage ends.
    constexpr int32_t FRAMES = 200;
    TestChannel<F> channel(FRAMES, Smooth);
    auto work = std::make_unique<KernelWorkBuffers>();
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (const ReaderCase& reader : READERS)
        {
            for (const ContractCase& c : CASES)
            {
                SCOPED_TRACE(testing::Message()
                             << PathName(path) << " " << reader.name << " position " << c.position << " step "
                             << c.step << " limit " << c.limit << " remaining " << c.remaining);
                SampleReadSlot slot = channel.slot;
                if (reader.reverse)
                    slot.readPointer = channel.Element(FRAMES - 1); // element -k is frame 199 - k
                // Matters to the ring rows, which would otherwise treat the channel as a ring and
                // continue at its start.
                slot.noWrap = 1;
                // A negative count is clamped to 0 here and for the pitch array, since -3
                // converted to an unsigned size would ask for an enormous block. The misalignment
                // makes the vector code start at addresses that are not multiples of 16 bytes.
                OutputBuffer out(c.remaining > 0 ? c.remaining : 0, c.misalign);
                // Filled with the case's step and read with factor 1, so modulated readers visit
                // the same positions as constant ones and share their expected results.
                const std::vector<float> pitch(c.remaining > 0 ? c.remaining : 0, c.step);
                float position = c.position;
                int32_t remaining = c.remaining;
                {
                    // The inner block closes the scope before the checks, whose failure messages
                    // may allocate.
                    platform::RealtimeScope audio;
                    reader.run(table->For(F::FORMAT), slot, *work, out.data(), pitch.data(), position, c.step,
                               remaining, c.limit);
                }
                // Counts outputs up to the first sentinel, so both a missing output and one
                // written just past the stop change the result.
                EXPECT_EQ(out.Written(), c.produced);
                // A count of -3 must still be -3 afterwards, not 0.
                EXPECT_EQ(remaining, c.remaining > 0 ? c.remaining - c.produced : c.remaining);
                // Exact comparison is valid because the sums of these binary fractions carry no
                // rounding error.
                EXPECT_EQ(position, c.positionAfter);
                // The slot is passed by reference, so a reader that moves its pointer or offset
                // while working has to restore both before it returns.
                EXPECT_EQ(slot.readPointer,
                          reader.reverse ? channel.Element(FRAMES - 1) : channel.slot.readPointer);
                EXPECT_EQ(slot.readOffset, 0);
            }
        }
    }
    SkipIfVectorPathMissing();
}
} // namespace

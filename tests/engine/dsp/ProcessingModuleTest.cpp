#include "engine/dsp/ProcessingModule.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/MixKernels.h"
#include "engine/base/VectorPath.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using dsptest::Channels;
using dsptest::ProcessingArea;

// An effect whose wet result is its input times `wetFactor`; it captures the
// dry signal first when asked, like the send-capable effects do.
class ScaleEffect : public ProcessingModule
{
public:
    void Process(int32_t set, bool replace) noexcept override
    {
        platform::RealtimeScope audio;
        if (captureDry)
            MixDryToBuffer(set, blockLength, replace, false);
        for (int32_t c = 0; c < outputCount; ++c)
            for (int32_t i = 0; i < blockLength; ++i)
                scratchSets[set][c][i] = inputs[c][i] * wetFactor;
        MixToOutputs(set, blockLength, replace);
    }

    float wetFactor = 1.0f;
    bool captureDry = false;
};

// Runs the test body on the vector path and on the forced plain path.
class BothPaths : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!GetParam())
            plain.emplace();
    }
    std::optional<ScopedPlainPath> plain;
};

INSTANTIATE_TEST_SUITE_P(Paths, BothPaths, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Vector" : "Plain"; });

// A module with scratch, writing into `out`, with every scratch buffer of
// set 0 holding `value`.
struct GainFixture
{
    GainFixture(int channels, float value) : out(channels)
    {
        module.SetBufferBase(area.data());
        module.SetChannelCount(channels);
        for (int c = 0; c < channels; ++c)
        {
            module.SetOutput(out[c], c);
            std::fill(module.scratchSets[0][c], module.scratchSets[0][c] + ProcessingModule::BLOCK_FRAMES,
                      value);
        }
    }
    void Mix(int count, bool replace = true)
    {
        platform::RealtimeScope audio;
        module.MixToOutputs(0, count, replace);
    }

    ProcessingArea area;
    ScaleEffect module;
    Channels out;
};

TEST_P(BothPaths, GainChangeRampsOneFifthThousandFourHundredthPerFrameAcrossChannels)
{
    GainFixture f(2, 1.0f);
    f.module.SetGain(0.5f);
    const int count = 300;
    f.Mix(count);

    // Channel 0 starts at the old gain; each later frame moves 1/5400 of the
    // remaining distance towards 0.5, and channel 1 carries on from there.
    EXPECT_FLOAT_EQ(f.out[0][0], 1.0f);
    EXPECT_NEAR(f.out[0][1], 0.99990741f, 2e-7f);
    double expected = 1.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
        {
            ASSERT_NEAR(f.out[c][i], expected, 2e-6) << "channel " << c << " frame " << i;
            expected += (0.5 - expected) / 5400.0;
        }
    EXPECT_NEAR(f.module.currentGain, expected, 2e-6);
}

// At unity the output stage writes what the scratch holds, bit for bit,
// whether it runs in place (outputs on the scratch buffers, the in-place
// effects' case) or into buffers of its own; a stage still gliding to unity
// scales in place as anywhere else.
TEST_P(BothPaths, UnityOutputStageKeepsEveryBitInPlaceAndCopiesElsewhere)
{
    const float values[] = {0.25f,    -0.0f,    0.0f,        std::numeric_limits<float>::min(),
                            -1.0e30f, 3.0e-20f, -0.7071068f, 1.0f};
    constexpr int valueCount = static_cast<int>(std::size(values));
    for (const bool inPlace : {true, false})
    {
        GainFixture f(2, 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < ProcessingModule::BLOCK_FRAMES; ++i)
                f.module.scratchSets[0][c][i] =
                    values[(i + c) % valueCount] * (1.0f + static_cast<float>(i) / 4096.0f);
            if (inPlace)
                f.module.SetOutput(f.module.scratchSets[0][c], c);
        }
        Channels before(2);
        for (int c = 0; c < 2; ++c)
            std::copy(f.module.scratchSets[0][c], f.module.scratchSets[0][c] + ProcessingModule::BLOCK_FRAMES,
                      before[c]);
        f.module.SetGain(1.0f);
        f.module.SettleRamps();
        f.Mix(ProcessingModule::BLOCK_FRAMES);
        for (int c = 0; c < 2; ++c)
        {
            const float* written = inPlace ? f.module.scratchSets[0][c] : f.out[c];
            for (int i = 0; i < ProcessingModule::BLOCK_FRAMES; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(written[i]), std::bit_cast<uint32_t>(before[c][i]))
                    << (inPlace ? "in place" : "elsewhere") << ", channel " << c << " frame " << i;
        }
    }

    GainFixture gliding(1, 1.0f);
    gliding.module.SetOutput(gliding.module.scratchSets[0][0], 0);
    gliding.module.SetGain(0.5f);
    gliding.module.SettleRamps();
    gliding.module.SetGain(1.0f);
    gliding.Mix(64);
    EXPECT_EQ(gliding.module.scratchSets[0][0][0], 0.5f);
    EXPECT_GT(gliding.module.scratchSets[0][0][63], 0.5f);
    EXPECT_LT(gliding.module.scratchSets[0][0][63], 1.0f);
}

struct ThresholdCase
{
    float target;
    bool ramps;
};

class GainThreshold : public testing::TestWithParam<ThresholdCase>
{
};

TEST_P(GainThreshold, ChangesWithinATenthPercentApplyAtOnce)
{
    GainFixture f(1, 1.0f);
    f.module.SetGain(GetParam().target);
    f.Mix(64);
    if (GetParam().ramps)
    {
        EXPECT_EQ(f.out[0][0], 1.0f);
        EXPECT_NE(f.out[0][63], GetParam().target);
    }
    else
    {
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(f.out[0][i], GetParam().target) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, GainThreshold,
                         testing::Values(ThresholdCase{1.0009f, false}, ThresholdCase{1.0011f, true},
                                         ThresholdCase{0.9991f, false}, ThresholdCase{0.9989f, true}));

TEST(ProcessingModule, SettledModuleStartsWithoutARampAndAddsWhenNotReplacing)
{
    GainFixture f(2, 2.0f);
    f.module.SetGain(0.3f);
    f.module.SettleRamps();
    f.out.Fill(1.0f);
    f.Mix(100, false);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_FLOAT_EQ(f.out[c][i], 1.6f);
    EXPECT_EQ(f.out[0][100], 1.0f); // past the count nothing is touched
}

TEST(ProcessingModule, CopySettingsTakesSettingsButNoRunningState)
{
    ScaleEffect live;
    live.identity = 0x40700;
    live.currentGain = 0.8f;
    live.framesSinceUpdate = 77;
    ScaleEffect temp;
    temp.bypassed = 1;
    temp.SetGain(0.25f);
    temp.dryLevel = 0.5f;
    temp.outputRouting = 3;
    temp.currentGain = 0.1f;
    temp.identity = 5;

    live.CopySettings(temp);
    EXPECT_EQ(live.bypassed, 1);
    EXPECT_EQ(live.gain, 0.25f);
    EXPECT_EQ(live.dryLevel, 0.5f);
    EXPECT_EQ(live.outputRouting, 3);
    EXPECT_EQ(live.currentGain, 0.8f);
    EXPECT_EQ(live.framesSinceUpdate, 77);
    EXPECT_EQ(live.identity, 0x40700);
}

TEST(ProcessingModule, BufferBaseDividesTheProcessingAreaWithoutOverlap)
{
    ProcessingArea area;
    ScaleEffect module;
    float* base = area.data();
    module.SetBufferBase(base);

    struct Span
    {
        const float* begin;
        size_t floats;
    };
    std::vector<Span> spans;
    for (int s = 0; s < ProcessingModule::SCRATCH_SETS; ++s)
        for (int c = 0; c < ProcessingModule::MAX_CHANNELS; ++c)
        {
            ASSERT_EQ(module.scratchSets[s][c], base + (s * 16 + c) * 1024) << s << "/" << c;
            spans.push_back({module.scratchSets[s][c], 1024});
        }
    const size_t privateFloats[5] = {1024, 1024, 1024, 4096, 4096};
    const int privateBytes[5] = {196608, 200704, 204800, 208896, 225280};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(module.scratch[i], base + privateBytes[i] / 4) << i;
        spans.push_back({module.scratch[i], privateFloats[i]});
    }
    // Every buffer lies inside the 241,664 bytes, on a 16-byte boundary, and
    // no two overlap.
    EXPECT_EQ(ProcessingModule::PROCESSING_AREA_BYTES, 241664);
    for (size_t a = 0; a < spans.size(); ++a)
    {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(spans[a].begin) % 16, 0u);
        EXPECT_LE(spans[a].begin + spans[a].floats, base + ProcessingModule::PROCESSING_AREA_BYTES / 4);
        for (size_t b = a + 1; b < spans.size(); ++b)
            EXPECT_TRUE(spans[a].begin + spans[a].floats <= spans[b].begin ||
                        spans[b].begin + spans[b].floats <= spans[a].begin);
    }

    module.SetBufferBase(nullptr);
    EXPECT_EQ(module.scratchSets[2][15], nullptr);
    EXPECT_EQ(module.scratch[4], nullptr);
}

// A module that owns its channel buffers (a send, or a send-capable effect
// in an insert slot) processes in place: inputs and outputs are channel
// block 0. The dry signal must survive that.
class InPlaceEffect : public testing::Test
{
protected:
    void SetUp() override
    {
        module.SetBufferBase(area.data());
        module.SetChannelCount(2);
        ASSERT_TRUE(module.AllocateChannelBuffers(0, 2));
        module.wetFactor = 0.25f;
        module.captureDry = true;
    }
    void FillInputs()
    {
        for (int c = 0; c < 2; ++c)
            std::fill(module.inputs[c], module.inputs[c] + 1024, c + 1.0f);
    }
    void Run(int32_t set, int32_t frames)
    {
        FillInputs();
        module.SetBlockLength(frames);
        module.Process(set, true);
    }

    ProcessingArea area;
    ScaleEffect module;
};

TEST_F(InPlaceEffect, DryAndWetBothReachTheOutputOfTheirOwnBuffer)
{
    ASSERT_EQ(module.inputs[0], module.outputs[0]);
    module.dryLevel = 0.5f;
    module.SettleRamps();
    Run(0, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ(module.outputs[c][i], 0.75f * (c + 1.0f)) << c << "/" << i;
}

TEST_F(InPlaceEffect, BlockWithoutDryCaptureAddsNoStaleDry)
{
    module.dryLevel = 0.5f;
    module.SettleRamps();
    Run(0, 128);
    module.dryLevel = 0.0f;
    module.SettleRamps();
    Run(0, 128);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_FLOAT_EQ(module.outputs[c][i], 0.25f * (c + 1.0f)) << c << "/" << i;
}

TEST_F(InPlaceEffect, EveryScratchSetCarriesTheDryPath)
{
    module.dryLevel = 0.5f;
    module.SettleRamps();
    for (int32_t set = 0; set < ProcessingModule::SCRATCH_SETS; ++set)
    {
        Run(set, 64);
        EXPECT_FLOAT_EQ(module.outputs[1][63], 1.5f) << "set " << set;
    }
}

TEST_F(InPlaceEffect, SendSlotTakesNoDry)
{
    module.usedAsSend = 1;
    module.dryLevel = 0.5f;
    module.SettleRamps();
    Run(0, 64);
    EXPECT_FLOAT_EQ(module.outputs[0][10], 0.25f);
}

TEST(ProcessingModule, SecondChannelBlockMergesIntoTheFirstAndBothClear)
{
    ScaleEffect module;
    ASSERT_TRUE(module.AllocateChannelBuffers(0, 3));
    float* const block0Channel2 = module.inputs[2];
    ASSERT_TRUE(module.AllocateChannelBuffers(1, 3));
    EXPECT_EQ(module.inputs[2], block0Channel2);
    EXPECT_EQ(module.outputs[2], block0Channel2);

    float* const block1Channel2 = ProcessingModule::BlockChannel(module.channelBlocks[1], 2);
    // Writers mark what they write; a clear zeroes the marked frames.
    module.MarkChannelFrames(0, 1024);
    module.MarkChannelFrames(1, 1024);
    std::fill(block0Channel2, block0Channel2 + 1024, 1.0f);
    std::fill(block1Channel2, block1Channel2 + 1024, 2.0f);
    {
        platform::RealtimeScope audio;
        module.MergeChannelBlocks(3, 1000);
    }
    EXPECT_EQ(block0Channel2[999], 3.0f);
    EXPECT_EQ(block0Channel2[1000], 1.0f);
    // The merge leaves what it took zero; the rest waits for the clear.
    EXPECT_EQ(block1Channel2[999], 0.0f);
    EXPECT_EQ(block1Channel2[1000], 2.0f);
    EXPECT_EQ(module.heldFrames[1], 1024);

    {
        platform::RealtimeScope audio;
        module.ClearChannelBuffers();
    }
    EXPECT_EQ(block0Channel2[0], 0.0f);
    EXPECT_EQ(block1Channel2[5], 0.0f);
    EXPECT_EQ(block1Channel2[1000], 0.0f);
}

// A merge that covers block 1's mark leaves every channel of block 1 zero,
// also the channels past the merged count (not added into block 0), and
// drops the mark: the next sub-block starts from a clear block 1 with no
// clear to run.
TEST(ProcessingModule, MergeCoveringTheMarkLeavesTheSecondBlockClear)
{
    ScaleEffect module;
    ASSERT_TRUE(module.AllocateChannelBuffers(0, 3));
    ASSERT_TRUE(module.AllocateChannelBuffers(1, 3));
    const auto channel = [&module](int32_t block, int32_t c)
    { return ProcessingModule::BlockChannel(module.channelBlocks[block], c); };
    module.MarkChannelFrames(1, 700);
    for (int32_t c = 0; c < 3; ++c)
        std::fill(channel(1, c), channel(1, c) + 700, 0.5f * static_cast<float>(c + 1));
    {
        platform::RealtimeScope audio;
        module.MergeChannelBlocks(2, 700);
    }
    EXPECT_EQ(module.heldFrames[0], 700);
    EXPECT_EQ(module.heldFrames[1], 0);
    EXPECT_EQ(channel(0, 0)[699], 0.5f);
    EXPECT_EQ(channel(0, 1)[699], 1.0f);
    EXPECT_EQ(channel(0, 2)[0], 0.0f) << "channel 2 is past the merged count";
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_TRUE(std::all_of(channel(1, c), channel(1, c) + 1024,
                                [](float v) { return std::bit_cast<uint32_t>(v) == 0u; }))
            << "channel " << c;
}

// A send processed in place gives its result to its last reader and is left
// clear: the outputs added at the gain (exactly added at 1), every channel of
// block 0 zero over those frames, the mark dropped once they cover it. A
// module whose outputs are not its own block, or a channel count other than
// its outputs', is left alone.
TEST(ProcessingModule, LastReadOfASendLeavesItsBlockClear)
{
    struct Case
    {
        const char* name;
        int32_t channels, frames;
        float gain;
        bool ownOutputs, done;
        int32_t markLeft;
    };
    const Case cases[] = {
        {"unity, whole block", 2, 1024, 1.0f, true, true, 0},
        {"scaled, short block", 2, 300, 0.5f, true, true, 0},
        {"shorter than the mark", 2, 200, 1.0f, true, true, 300},
        {"other channel count", 1, 300, 1.0f, true, false, 300},
        {"outputs elsewhere", 2, 300, 1.0f, false, false, 300},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ScaleEffect module;
        ASSERT_TRUE(module.AllocateChannelBuffers(0, 3));
        module.SetOutputCount(2);
        std::vector<float> elsewhere(1024, 0.0f);
        if (!test.ownOutputs)
            module.SetOutput(elsewhere.data(), 1);
        const auto channel = [&module](int32_t c) { return ProcessingModule::BlockChannel(module.channelBlocks[0], c); };
        const int32_t written = std::max(test.frames, 300);
        module.MarkChannelFrames(0, written);
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < written; ++i)
                channel(c)[i] = 0.001f * static_cast<float>(i) - 0.25f * static_cast<float>(c);
        std::vector<float> before;
        for (int32_t c = 0; c < 3; ++c)
            before.insert(before.end(), channel(c), channel(c) + 1024);
        std::vector<float> out[2] = {std::vector<float>(1024, 0.125f), std::vector<float>(1024, -0.5f)};
        float* dst[2] = {out[0].data(), out[1].data()};
        bool done = false;
        {
            platform::RealtimeScope audio;
            done = module.MixOutputsAndClear(dst, test.channels, test.frames, test.gain);
        }
        EXPECT_EQ(done, test.done);
        EXPECT_EQ(module.heldFrames[0], test.markLeft);
        for (int32_t c = 0; c < 2; ++c)
        {
            std::vector<float> expected(1024, c == 0 ? 0.125f : -0.5f);
            if (test.done)
                MixChannels(std::array<float*, 1>{expected.data()}.data(),
                            std::array<const float*, 1>{before.data() + c * 1024}.data(), 1, 1, test.frames,
                            test.gain);
            EXPECT_EQ(std::memcmp(out[c].data(), expected.data(), 1024 * sizeof(float)), 0)
                << "channel " << c;
        }
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < 1024; ++i)
            {
                const float want = test.done && i < test.frames ? 0.0f : before[c * 1024 + i];
                ASSERT_EQ(std::bit_cast<uint32_t>(channel(c)[i]), std::bit_cast<uint32_t>(want))
                    << "channel " << c << ", frame " << i;
            }
    }
}

// A send's share merge put off until its last read gives what the merge at
// once and the read after it give: the same sums in the destination, both
// blocks zero where the two leave them zero (and what they leave elsewhere),
// the same marks. The read takes the merge in its own pass at a gain of 1
// over every channel, and runs it first otherwise (another gain, a merge past
// the read's frames, a second block with other channels); every other
// reader takes it first (TakeDeferredMerge), and a clear drops it.
TEST(ProcessingModule, DeferredShareMergeGivesTheMergeAtOnce)
{
    struct Case
    {
        const char* name;
        int32_t frames; // the read's
        int32_t merge;  // frames of block 1 put off
        float gain;
        int32_t secondChannels;
        bool lastRead; // false: the return is read another way (TakeDeferredMerge)
    };
    const Case cases[] = {
        {"whole block", 1024, 1024, 1.0f, 2, true},
        {"merge shorter than the read", 1024, 300, 1.0f, 2, true},
        {"short block", 300, 300, 1.0f, 2, true},
        {"merge past the read", 300, 700, 1.0f, 2, true},
        {"scaled read", 1024, 1024, 0.5f, 2, true},
        {"second block with a third channel", 1024, 1024, 1.0f, 3, true},
        {"read another way", 1024, 1024, 1.0f, 2, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ScaleEffect modules[2]; // put off, at once
        std::vector<float> out[2][2];
        for (int32_t k = 0; k < 2; ++k)
        {
            ScaleEffect& module = modules[k];
            ASSERT_TRUE(module.AllocateChannelBuffers(0, 2));
            ASSERT_TRUE(module.AllocateChannelBuffers(1, test.secondChannels));
            module.SetOutputCount(2);
            for (int32_t c = 0; c < 2; ++c)
                module.SetOutput(ProcessingModule::BlockChannel(module.channelBlocks[0], c), c);
            module.MarkChannelFrames(0, 1024);
            module.MarkChannelFrames(1, test.merge);
            for (int32_t c = 0; c < test.secondChannels; ++c)
            {
                float* first = ProcessingModule::BlockChannel(module.channelBlocks[0], c);
                float* second = ProcessingModule::BlockChannel(module.channelBlocks[1], c);
                for (int32_t i = 0; i < 1024; ++i)
                {
                    if (c < 2)
                        first[i] = std::sin(0.02f * static_cast<float>(i + 7 * c)) * 0.5f;
                    second[i] = i < test.merge
                                    ? 0.001f * static_cast<float>(i % 97) - 0.03f * static_cast<float>(c)
                                    : 0.0f;
                }
                if (c < 2)
                    first[3] = -0.0f;
                if (test.merge > 3)
                    second[3] = -0.0f;
            }
            out[k][0].assign(1024, 0.125f);
            out[k][1].assign(1024, -0.75f);
            float* dst[2] = {out[k][0].data(), out[k][1].data()};
            platform::RealtimeScope audio;
            if (k == 0)
                module.deferredMerge = test.merge;
            else
                module.MergeChannelBlocks(2, test.merge);
            if (test.lastRead)
                EXPECT_TRUE(module.MixOutputsAndClear(dst, 2, test.frames, test.gain));
            else
            {
                module.TakeDeferredMerge();
                for (int32_t c = 0; c < 2; ++c)
                    MixAdd(dst[c], module.outputs[c], test.frames);
            }
            EXPECT_EQ(module.deferredMerge, 0);
        }
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 1024; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(out[0][c][i]), std::bit_cast<uint32_t>(out[1][c][i]))
                    << "output " << c << ", frame " << i;
        for (int32_t b = 0; b < 2; ++b)
        {
            EXPECT_EQ(modules[0].heldFrames[b], modules[1].heldFrames[b]) << "block " << b;
            for (int32_t c = 0; c < ProcessingModule::BlockChannelCount(modules[0].channelBlocks[b]); ++c)
            {
                const float* a = ProcessingModule::BlockChannel(modules[0].channelBlocks[b], c);
                const float* z = ProcessingModule::BlockChannel(modules[1].channelBlocks[b], c);
                for (int32_t i = 0; i < 1024; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(z[i]))
                        << "block " << b << ", channel " << c << ", frame " << i;
            }
        }
    }
    // A clear drops a merge still waiting: the next sub-block starts afresh.
    ScaleEffect module;
    ASSERT_TRUE(module.AllocateChannelBuffers(0, 2));
    ASSERT_TRUE(module.AllocateChannelBuffers(1, 2));
    module.MarkChannelFrames(1, 64);
    module.deferredMerge = 64;
    {
        platform::RealtimeScope audio;
        module.ClearChannelBuffers();
    }
    EXPECT_EQ(module.deferredMerge, 0);
}

// The kernels that read a buffer for the last time, on both paths, against
// the plain sum, the mix kernels' scaled sum and their peak, for all short
// lengths and misaligned starts: the sums equal dst + src (or MixAddGainRamp
// at a constant gain, or dst + (src + second) for the pair: the share merge's
// sum, then the mix's) bit for bit (-0 + -0 stays -0, a not-a-number stays
// one, infinities stay), the peak is PeakMagnitude's of what is added (a
// not-a-number never wins), the sources are left +0, and nothing past the
// count is touched.
TEST(ProcessingModule, ClearingMixKernelsMatchThePlainSumOnEveryPath)
{
    enum class Form
    {
        ADD,
        PEAK,
        SCALED,
        PAIR,
        PAIR_PEAK
    };
    struct Kernel
    {
        const char* name;
        Form form;
    };
    const float edgeValues[] = {-0.0f, 1.5f, -2.25f, 1e-39f, std::numeric_limits<float>::infinity(), 3e38f};
    for (const Kernel kernel :
         {Kernel{"AddAndClearSource", Form::ADD}, Kernel{"AddPeakAndClearSource", Form::PEAK},
          Kernel{"AddScaledAndClearSource", Form::SCALED}, Kernel{"AddPairAndClearSources", Form::PAIR},
          Kernel{"AddPairPeakAndClearSources", Form::PAIR_PEAK}})
        for (const bool plain : {true, false})
            for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 40, 1024})
                for (int32_t offset = 0; offset < 4; ++offset)
                {
                    SCOPED_TRACE(testing::Message() << kernel.name << (plain ? ", plain" : ", vector")
                                                    << ", count " << count << ", offset " << offset);
                    std::vector<float> dst(count + 8), src(count + 8), second(count + 8), expected(count + 8);
                    for (int32_t i = 0; i < count + 8; ++i)
                    {
                        dst[i] = i % 5 == 0 ? -0.0f : edgeValues[i % 6] * static_cast<float>(i % 3 + 1);
                        // The source's loudest sample moves through the block
                        // (the vector lanes and the tail); infinities come
                        // from the destination.
                        src[i] = static_cast<float>((i * 37) % 101) * (i % 2 == 0 ? 0.01f : -0.01f);
                        if (i % 11 == 6)
                            src[i] = -1e-39f;
                        if (i % 7 == 3)
                            src[i] = std::nanf("");
                        if (i % 5 == 0)
                            src[i] = -0.0f;
                        if (i == offset + (count * 5) / 7 && i % 7 != 3)
                            src[i] = -7.5f;
                        // The other share: sums that cancel, meet -0, carry
                        // a not-a-number of their own, a loudest sum
                        // elsewhere than the source's, or an infinity at
                        // the block's end.
                        // (Never two not-a-numbers in one sum: which one
                        // comes out is left to the processor.)
                        const bool sourceNan = std::isnan(src[i]);
                        second[i] =
                            i % 4 == 1 && !sourceNan ? -src[i] : static_cast<float>((i * 13) % 29) * -0.02f;
                        if (i % 10 == 5)
                            second[i] = -0.0f;
                        if (i % 13 == 8 && !sourceNan)
                            second[i] = std::nanf("");
                        if (i == offset + count / 3 && i % 7 != 3 && i % 13 != 8)
                            second[i] = 9.25f;
                        if (count % 3 == 0 && i == offset + count - 1)
                            second[i] = -std::numeric_limits<float>::infinity();
                        expected[i] = dst[i];
                    }
                    const float gain = 0.3f;
                    if (kernel.form == Form::SCALED)
                        MixAddGainRamp(expected.data() + offset, src.data() + offset, gain, nullptr, count);
                    else if (kernel.form == Form::PAIR || kernel.form == Form::PAIR_PEAK)
                        for (int32_t i = 0; i < count; ++i)
                            expected[offset + i] = dst[offset + i] + (src[offset + i] + second[offset + i]);
                    else
                        for (int32_t i = 0; i < count; ++i)
                            expected[offset + i] = dst[offset + i] + src[offset + i];
                    std::vector<float> pairSums(count);
                    for (int32_t i = 0; i < count; ++i)
                        pairSums[i] = src[offset + i] + second[offset + i];
                    const float expectedPeak = kernel.form == Form::PAIR_PEAK
                                                   ? PeakMagnitude(pairSums.data(), count)
                                                   : PeakMagnitude(src.data() + offset, count);
                    const std::vector<float> srcBefore = src;
                    const std::vector<float> secondBefore = second;
                    float peak = 0.0f;
                    {
                        std::optional<ScopedPlainPath> plainPath;
                        if (plain)
                            plainPath.emplace();
                        if (kernel.form == Form::PEAK)
                            peak = AddPeakAndClearSource(dst.data() + offset, src.data() + offset, count);
                        else if (kernel.form == Form::SCALED)
                            AddScaledAndClearSource(dst.data() + offset, src.data() + offset, gain, count);
                        else if (kernel.form == Form::PAIR)
                            AddPairAndClearSources(dst.data() + offset, src.data() + offset,
                                                   second.data() + offset, count);
                        else if (kernel.form == Form::PAIR_PEAK)
                            peak = AddPairPeakAndClearSources(dst.data() + offset, src.data() + offset,
                                                              second.data() + offset, count);
                        else
                            AddAndClearSource(dst.data() + offset, src.data() + offset, count);
                    }
                    if (kernel.form == Form::PEAK || kernel.form == Form::PAIR_PEAK)
                        EXPECT_EQ(std::bit_cast<uint32_t>(peak), std::bit_cast<uint32_t>(expectedPeak));
                    for (int32_t i = 0; i < count + 8; ++i)
                    {
                        const bool inside = i >= offset && i < offset + count;
                        ASSERT_EQ(std::bit_cast<uint32_t>(dst[i]), std::bit_cast<uint32_t>(expected[i]))
                            << "sample " << i;
                        ASSERT_EQ(std::bit_cast<uint32_t>(src[i]),
                                  inside ? 0u : std::bit_cast<uint32_t>(srcBefore[i]))
                            << "sample " << i;
                        const bool cleared =
                            inside && (kernel.form == Form::PAIR || kernel.form == Form::PAIR_PEAK);
                        ASSERT_EQ(std::bit_cast<uint32_t>(second[i]),
                                  cleared ? 0u : std::bit_cast<uint32_t>(secondBefore[i]))
                            << "second source, sample " << i;
                    }
                }
}

// ---- Input ring ----

class InputRing : public testing::Test
{
protected:
    InputRing() : in(2), source(2, 64)
    {
        module.SetChannelCount(2);
        for (int c = 0; c < 2; ++c)
        {
            module.SetInput(in[c], c);
            for (int i = 0; i < 64; ++i)
                source[c][i] = static_cast<float>((c + 1) * 100 + i + 1);
        }
        EXPECT_TRUE(module.EnableInputRing());
    }
    void Add(int delay, int count = 64)
    {
        platform::RealtimeScope audio;
        module.AddToInputRing(source.data(), delay, count);
    }
    void Take(int count)
    {
        platform::RealtimeScope audio;
        module.TakeFromInputRing(count);
    }
    float Source(int c, int i) { return source[c][i]; }

    ScaleEffect module;
    Channels in;
    Channels source;
};

TEST_F(InputRing, DelayedSignalArrivesAfterTheDelayAndTakenFramesAreCleared)
{
    module.SetInputRingLength(0);
    EXPECT_EQ(module.ringLength, 1024);
    Add(100);
    Take(64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(in[c][i], 0.0f);
    Take(64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(in[c][i], i < 36 ? 0.0f : Source(c, i - 36)) << c << "/" << i;

    // One whole lap later the same frames come round empty.
    for (int lap = 0; lap < 1024 / 64; ++lap)
    {
        Take(64);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(in[c][i], lap == 0 && i < 36 ? Source(c, i + 28) : 0.0f) << lap << "/" << i;
    }
}

TEST_F(InputRing, RunsThatCrossTheEndWrapToTheStart)
{
    module.SetInputRingLength(0);
    for (int i = 0; i < 1000 / 40; ++i)
        Take(40); // read position 1000
    Add(0);       // frames 1000..1023 and 0..39
    Add(10);      // overlapping, added on top
    Take(64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(in[c][i], Source(c, i) + (i >= 10 ? Source(c, i - 10) : 0.0f)) << c << "/" << i;
    Take(10);
    EXPECT_EQ(in[0][0], Source(0, 54));
    EXPECT_EQ(in[0][9], Source(0, 63));
}

TEST_F(InputRing, SameLengthKeepsContentsAndReadPositionAnotherLengthStartsEmpty)
{
    module.SetInputRingLength(200);
    Take(50);
    Add(30);
    module.SetInputRingLength(200);
    EXPECT_EQ(module.ringReadPosition, 50);
    Take(64);
    EXPECT_EQ(in[1][30], Source(1, 0));

    Add(0);
    module.SetInputRingLength(300);
    EXPECT_EQ(module.ringLength, 1324);
    EXPECT_EQ(module.ringReadPosition, 0);
    for (int lap = 0; lap < 21; ++lap)
    {
        Take(64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(in[0][i], 0.0f);
    }
}

TEST_F(InputRing, RingNeverServesMoreChannelsThanItWasSizedFor)
{
    module.SetInputRingLength(0);
    Channels wide(4), wideSource(4, 64);
    wideSource.Fill(5.0f);
    module.SetInputCount(4);
    for (int c = 0; c < 4; ++c)
        module.SetInput(wide[c], c);
    wide.Fill(-1.0f);
    EXPECT_EQ(module.GetRingChannelCount(), 2);
    {
        platform::RealtimeScope audio;
        module.AddToInputRing(wideSource.data(), 0, 64);
        module.TakeFromInputRing(64);
    }
    EXPECT_EQ(wide[1][63], 5.0f);
    EXPECT_EQ(wide[2][0], -1.0f);
    EXPECT_EQ(wide[3][63], -1.0f);

    // Sized again for four, the ring takes all four.
    module.SetInputRingLength(0);
    EXPECT_EQ(module.GetRingChannelCount(), 4);
    {
        platform::RealtimeScope audio;
        module.AddToInputRing(wideSource.data(), 0, 64);
        module.TakeFromInputRing(64);
    }
    EXPECT_EQ(wide[3][63], 5.0f);
}

TEST_F(InputRing, OutOfRangeDelaysAndCountsStayInsideTheRing)
{
    module.SetInputRingLength(0);
    Add(5000);  // wraps round more than once
    Add(-20);   // counts as 0
    Take(5000); // at most one block
    EXPECT_EQ(module.ringReadPosition, 1024);
    EXPECT_EQ(in[0][0], Source(0, 0));
    EXPECT_EQ(in[0][5000 % 1024], Source(0, 0));
}

TEST(InputRingOff, WithoutEnableOrLengthNothingMoves)
{
    ScaleEffect module;
    Channels in(2), source(2, 64);
    source.Fill(1.0f);
    in.Fill(7.0f);
    module.SetInput(in[0], 0);
    module.SetInput(in[1], 1);
    module.SetInputRingLength(0); // not enabled: ignored
    EXPECT_EQ(module.ringLength, 0);
    module.AddToInputRing(source.data(), 0, 64);
    module.TakeFromInputRing(64);
    EXPECT_EQ(in[0][0], 7.0f);

    ASSERT_TRUE(module.EnableInputRing());
    module.TakeFromInputRing(64); // enabled, but no length yet
    EXPECT_EQ(in[1][63], 7.0f);
}

// Two render threads feed the ring while the audio thread takes from it: the
// ring lock must keep every added frame, so what was taken plus what is left
// equals what was added.
TEST(InputRingThreads, ConcurrentFeedersAndConsumerLoseNothing)
{
    ScaleEffect module;
    Channels in(2);
    module.SetInput(in[0], 0);
    module.SetInput(in[1], 1);
    ASSERT_TRUE(module.EnableInputRing());
    module.SetInputRingLength(300);

    constexpr int rounds = 3000;
    std::atomic<bool> go{false};
    auto feeder = [&](float value, int delay)
    {
        Channels block(2, 64);
        block.Fill(value);
        while (!go.load())
            std::this_thread::yield();
        platform::RealtimeScope audio;
        for (int r = 0; r < rounds; ++r)
            module.AddToInputRing(block.data(), delay, 64);
    };
    double taken = 0.0;
    std::thread a(feeder, 1.0f, 0);
    std::thread b(feeder, 2.0f, 250);
    std::thread consumer(
        [&]
        {
            while (!go.load())
                std::this_thread::yield();
            platform::RealtimeScope audio;
            for (int r = 0; r < rounds; ++r)
            {
                module.TakeFromInputRing(64);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                        taken += in[c][i];
            }
        });
    go.store(true);
    a.join();
    b.join();
    consumer.join();

    double left = 0.0;
    const auto* ring = reinterpret_cast<const float*>(module.inputRing.GetData());
    for (int i = 0; i < 2 * module.ringLength; ++i)
        left += ring[i];
    EXPECT_EQ(taken + left, 2.0 * 64 * rounds * (1.0 + 2.0));
}

// The control thread resizes the ring while feeders and the consumer run:
// their calls during the swap are dropped, never touching freed storage.
TEST(InputRingThreads, ResizingWhileRenderingDropsBlocksSafely)
{
    ScaleEffect module;
    Channels in(2);
    module.SetInput(in[0], 0);
    module.SetInput(in[1], 1);
    ASSERT_TRUE(module.EnableInputRing());
    module.SetInputRingLength(0);

    std::atomic<bool> stop{false};
    auto render = [&](bool feeds)
    {
        Channels block(2, 64);
        block.Fill(1.0f);
        platform::RealtimeScope audio;
        while (!stop.load())
        {
            if (feeds)
                module.AddToInputRing(block.data(), 900, 64);
            else
                module.TakeFromInputRing(64);
        }
    };
    std::thread feeder(render, true);
    std::thread consumer(render, false);
    for (int i = 0; i < 200; ++i)
        module.SetInputRingLength(i % 2 == 0 ? 2000 : 100);
    stop.store(true);
    feeder.join();
    consumer.join();
    EXPECT_EQ(module.ringLength, 1124);
    EXPECT_EQ(module.GetRingChannelCount(), 2);
}

// ---- Creation in the engine pool ----

class CountedModule : public ScaleEffect
{
public:
    explicit CountedModule(int* destroyed) noexcept : destroyed(destroyed) {}
    ~CountedModule() override { ++*destroyed; }
    int* destroyed;
};

TEST(ModuleInPool, CreateAndDestroyRunTheWholeChainAndReturnTheStorage)
{
    MemoryPool pool;
    int destroyed = 0;
    for (int i = 0; i < 100; ++i)
    {
        CountedModule* module = CreateModuleInPool<CountedModule>(pool, &destroyed);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->origin, module);
        ASSERT_TRUE(module->EnableInputRing());
        module->SetInputRingLength(100);
        DestroyModuleInPool(pool, module);
    }
    EXPECT_EQ(destroyed, 100);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.Verify(), "");
    DestroyModuleInPool(pool, nullptr);
}

} // namespace

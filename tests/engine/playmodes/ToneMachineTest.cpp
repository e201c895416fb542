// The tone machine: its grain trains (a period that repeats exactly when
// the position stands still, the partner read that continues into every
// grain, the second slot that looks whole grain steps ahead), grain spacing
// and slot search that cannot stall, its end, and its DC filter measured
// from its output.

#include "GrainFixture.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

using namespace grainfixture;

namespace
{
// `total` outputs through the unity driver in blocks of `block`, committing
// before each as the render head does.
std::vector<float> PlayUnity(ToneMachineSource& source, const Channel& channel, int32_t block, int32_t total)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(block));
    while (static_cast<int32_t>(out.size()) < total && !source.ended)
    {
        source.CommitBlock();
        int32_t remaining = std::min(block, total - static_cast<int32_t>(out.size()));
        const int32_t asked = remaining;
        source.RenderToneMachineUnity<SampleFloat32>(0, channel.record, buffer.data(), remaining);
        out.insert(out.end(), buffer.begin(), buffer.begin() + (asked - remaining));
    }
    return out;
}

struct ToneMachine : testing::Test
{
    std::unique_ptr<PlaybackScratch> scratch = std::make_unique<PlaybackScratch>();
    Channel channel{20000, Noise};
    Marks list = Marks::Even(20000, 400, 0.3f);

    std::unique_ptr<ToneMachineSource> Tone(double position, double rate, float smooth, int32_t period = 100)
    {
        auto source = MakeSource<ToneMachineSource>(list, *scratch, position);
        source->grainPeriod = period;
        source->SetSmooth(smooth);
        source->SetRateFactor(rate);
        return source;
    }
};
} // namespace

TEST_F(ToneMachine, WithoutSpeedTheGrainTrainRepeatsItsPeriodExactly)
{
    // The position stands still: every grain restarts at the segment that
    // holds 1000 (starting at 800), its partner continues 100 frames into it.
    auto source = Tone(1000.0, 0.0, 0.5f);
    const std::vector<float> out = PlayUnity(*source, channel, 256, 2000);
    ASSERT_EQ(out.size(), 2000u);
    for (size_t n = 100; n + 100 < out.size(); ++n)
        ASSERT_EQ(out[n + 100], out[n]) << n;
    // The first grain fades in from silence over its partner length (50);
    // after that every grain is the segment's frames themselves.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NE(out[100], 0.0f);
    for (int32_t k = 50; k < 100; ++k)
        ASSERT_EQ(out[static_cast<size_t>(k)], channel.At(800 + k)) << k;
    EXPECT_EQ(source->GetPosition(), 1000.0);
}

TEST_F(ToneMachine, WithoutSmoothEveryGrainOpensWithItsPartnersSample)
{
    auto source = Tone(1000.0, 0.0, 0.0f);
    const std::vector<float> out = PlayUnity(*source, channel, 512, 400);
    EXPECT_EQ(source->grain[0].partnerLength, 0.0f) << "one partner output, used up";
    EXPECT_EQ(source->grain[0].crossfadeStep, 1.0f);
    for (int32_t grain = 1; grain < 4; ++grain)
    {
        const size_t start = static_cast<size_t>(grain) * 100;
        EXPECT_EQ(out[start], channel.At(900)) << "the partner continues 100 frames into the segment";
        for (int32_t k = 1; k < 100; ++k)
            ASSERT_EQ(out[start + static_cast<size_t>(k)], channel.At(800 + k)) << grain << " " << k;
    }
}

TEST_F(ToneMachine, TheSecondSlotLooksWholeGrainStepsAheadAndMorphsTowardIt)
{
    struct Case
    {
        double rate;     // speed factor
        int32_t spacing; // marks
        int32_t slot1;   // slot 1's segment start after the first step
        double ahead;    // where slot 1's segment was found, from position 0
    };
    // Speed 1 and grains of 100: the first step past the mark at 400 is 500.
    // Nearly the lowest speed over a segment of 100 000 frames: 50 000 501
    // steps of 0.002, found at once.
    const Channel wide(200001, Noise);
    for (const Case c :
         {Case{1.0, 400, 400, 500.0}, Case{0.25, 400, 400, 425.0}, Case{0.00002, 100000, 100000, 100001.0}})
    {
        SCOPED_TRACE(c.rate);
        Marks marks = Marks::Even(200000, c.spacing);
        auto source = MakeSource<ToneMachineSource>(marks, *scratch, 0.0);
        source->grainPeriod = 100;
        source->SetSmooth(0.5f);
        source->SetRateFactor(c.rate);
        std::vector<float> out = PlayUnity(*source, wide, 100, 100);
        ASSERT_EQ(out.size(), 100u);
        EXPECT_EQ(source->grain[1].mainStart - 100, c.slot1) << "slot 1 read on by its 100 outputs";
        EXPECT_NEAR(source->morphStep, 1.0 / c.ahead, 1e-6 / c.ahead);
        // Morph rises by speed x step per output and reaches 1 where the
        // second segment was found.
        EXPECT_NEAR(source->morph, std::min(1.0, c.rate * 100.0 / c.ahead), 1e-5);
    }
}

TEST_F(ToneMachine, GrainsOfAtLeastOneOutputKeepTheTrainMoving)
{
    // A grain rate of 1000 against a period of 16 asks for grains of 0.016
    // outputs; each grain still plays one, and the position moves on.
    auto source = Tone(0.0, 1.0, 0.5f, 16);
    std::vector<float> pitch(1024, 1000.0f);
    source->pitchArray = pitch.data();
    std::vector<float> out(1024);
    int32_t remaining = 1024;
    source->RenderToneMachineUnity<SampleFloat32>(0, channel.record, out.data(), remaining);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(source->ended, 0);
    EXPECT_EQ(source->grainSpacing, 1.0f);
    EXPECT_DOUBLE_EQ(source->GetPosition(), 1024.0);
}

TEST_F(ToneMachine, TheTrainEndsAtThePlayableEndOrTheLastSegment)
{
    struct Case
    {
        const char* what;
        double position;
        int32_t sampleEnd;
    };
    for (const Case c : {Case{"the last segment", 20000.0, 30000}, Case{"the playable end", 5000.0, 5000},
                         Case{"beyond the playable end", 6000.0, 5000}})
    {
        auto source = Tone(c.position, 1.0, 0.5f);
        source->sampleEnd = c.sampleEnd;
        std::vector<float> out(512);
        int32_t remaining = 512;
        source->RenderToneMachineUnity<SampleFloat32>(0, channel.record, out.data(), remaining);
        EXPECT_EQ(source->ended, 1) << c.what;
        EXPECT_EQ(remaining, 512) << c.what;
    }
    // Played from the start at speed 1, the train ends near the list's end.
    auto source = Tone(0.0, 1.0, 0.5f);
    const std::vector<float> out = PlayUnity(*source, channel, 512, 40000);
    EXPECT_EQ(source->ended, 1);
    EXPECT_NEAR(static_cast<double>(out.size()), 20000.0, 150.0);
}

TEST_F(ToneMachine, StartedAgainACopyPlaysAsANewOne)
{
    auto source = Tone(700.0, 0.8, 0.7f);
    const std::vector<float> first = PlayUnity(*source, channel, 333, 3000);
    source->Start(700.0);
    const std::vector<float> again = PlayUnity(*source, channel, 333, 3000);
    EXPECT_EQ(first, again);
}

// ---------------------------------------------------------------------------
// The DC filter, measured from the output of the source's block operation.

namespace
{
// The filter of a source at `rate` over `input` (one channel), in blocks.
std::vector<float> Filtered(float rate, std::vector<float> input, bool on = true)
{
    ToneMachineSource source;
    source.SetSampleRate(rate);
    source.dcFilter = on ? 1 : 0;
    for (size_t done = 0; done < input.size(); done += 512)
    {
        const auto n = static_cast<int32_t>(std::min<size_t>(512, input.size() - done));
        float* buffers[1] = {input.data() + done};
        source.ProcessEmbeddedModule(0, n, 1, buffers);
    }
    return input;
}

std::vector<float> Sine(float rate, double hz, int32_t frames)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int32_t k = 0; k < frames; ++k)
        v[static_cast<size_t>(k)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * k / rate));
    return v;
}
} // namespace

TEST(ToneMachineDcFilter, PassesFifteenHertzAtThreeDecibelsDownAtEveryRate)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        const auto frames = static_cast<int32_t>(rate * 3.0f);
        const std::vector<float> out = Filtered(rate, Sine(rate, 15.0, frames));
        // The level after two seconds of settling.
        const float peak = testsupport::Peak(std::span(out).subspan(static_cast<size_t>(2.0f * rate)));
        EXPECT_NEAR(peak, 0.709f, 0.004f) << rate;
        // An octave down falls with the slope of two poles, the audible
        // band passes whole.
        const std::vector<float> low = Filtered(rate, Sine(rate, 7.5, frames));
        EXPECT_NEAR(testsupport::Peak(std::span(low).subspan(static_cast<size_t>(2.0f * rate))), 0.24f, 0.02f)
            << rate;
        const std::vector<float> high = Filtered(rate, Sine(rate, 1000.0, frames / 3));
        EXPECT_NEAR(testsupport::Peak(std::span(high).subspan(static_cast<size_t>(0.5f * rate))), 1.0f, 0.002f)
            << rate;
    }
}

TEST(ToneMachineDcFilter, TakesTheOffsetOutAndLeavesNyquistWhole)
{
    const std::vector<float> constant = Filtered(44100.0f, std::vector<float>(8820, 1.0f));
    EXPECT_LT(testsupport::Peak(std::span(constant).subspan(4410)), 1e-3f) << "within 0.1 s";

    std::vector<float> alternating(8820);
    for (size_t k = 0; k < alternating.size(); ++k)
        alternating[k] = k % 2 == 0 ? 1.0f : -1.0f;
    const std::vector<float> nyquist = Filtered(44100.0f, alternating);
    for (size_t k = 1000; k < nyquist.size(); ++k) // after the start's transient
        ASSERT_NEAR(std::fabs(nyquist[k]), 1.0f, 1e-3f) << k;

    // Off, the block is not touched.
    std::vector<float> input = Sine(44100.0f, 15.0, 4000);
    for (float& v : input)
        v += 0.5f;
    EXPECT_EQ(Filtered(44100.0f, input, false), input);
}

TEST(ToneMachineDcFilter, EveryChannelKeepsItsOwnHistory)
{
    ToneMachineSource source;
    source.SetSampleRate(44100.0f);
    source.dcFilter = 1;
    std::vector<float> offset(8820, 1.0f);
    std::vector<float> silent(8820, 0.0f);
    for (size_t done = 0; done < offset.size(); done += 1024)
    {
        const auto n = static_cast<int32_t>(std::min<size_t>(1024, offset.size() - done));
        float* buffers[2] = {offset.data() + done, silent.data() + done};
        source.ProcessEmbeddedModule(1, n, 2, buffers);
    }
    EXPECT_LT(testsupport::Peak(silent), 1e-20f) << "only the filter's denormal guard";
    EXPECT_LT(testsupport::Peak(std::span(offset).subspan(4410)), 1e-3f);
    EXPECT_GT(offset[0], 0.9f);
}

TEST_F(ToneMachine, MarksBeyondTheChannelEndTheTrainWhereItsFramesEnd)
{
    // The segment list runs to 20000 but the channel holds 3000 frames: the
    // train plays them and ends where grains find nothing left to read, on
    // every driver (AddressSanitizer shows any read beyond the channel's
    // storage).
    const Channel shortChannel(3000, Noise);
    std::vector<float> formant(512, 1.3f);
    for (int32_t kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE(kind);
        auto source = Tone(0.0, 1.0, 0.5f);
        std::vector<float> out;
        std::vector<float> buffer(512);
        while (out.size() < 8000 && !source->ended)
        {
            source->CommitBlock();
            int32_t remaining = 512;
            if (kind == 0)
                source->RenderToneMachineUnity<SampleFloat32>(0, shortChannel.record, buffer.data(), remaining);
            else if (kind == 1)
                source->RenderToneMachineConstant<SampleFloat32>(0, shortChannel.record, buffer.data(), 1.7f,
                                                                 remaining);
            else
                source->RenderToneMachineModulated<SampleFloat32>(0, shortChannel.record, buffer.data(),
                                                                  formant.data(), 1.0f, remaining);
            out.insert(out.end(), buffer.begin(), buffer.begin() + (512 - remaining));
        }
        EXPECT_EQ(source->ended, 1);
        EXPECT_GT(out.size(), 2000u);
        EXPECT_LT(out.size(), 3600u);
        EXPECT_GT(testsupport::Peak(std::span(out).first(2000)), 0.1f);
        for (const float v : out)
            ASSERT_TRUE(std::isfinite(v));
    }
}

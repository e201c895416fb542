// Time machine 2: the rate floor, segment grains repeating and skipping
// with the speed, transient grains and their lengths, the stretched grain
// before a transient, segments of no length, and the sample unchanged at
// speed 1.

#include "GrainFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace grainfixture;

namespace
{
struct Machine2 : testing::Test
{
    std::unique_ptr<PlaybackScratch> scratch = std::make_unique<PlaybackScratch>();
};

// Marks every 100 frames over 2000 frames; strengths by mark index.
Marks Segments(std::vector<std::pair<int32_t, float>> strengths = {})
{
    std::vector<MarkEntry> entries;
    for (int32_t k = 0; k < 2000; k += 100)
        entries.push_back(MarkEntry{k, 0.0f});
    entries.push_back(MarkEntry{2000, 0.0f});
    for (auto [index, strength] : strengths)
        entries[static_cast<size_t>(index)].value = strength;
    return Marks(2000, std::move(entries));
}
} // namespace

TEST_F(Machine2, TheRateFactorNeverDropsBelowAHundredth)
{
    TimeMachine2Source source;
    for (auto [given, kept] :
         {std::pair{0.0, 0.009999999776482582}, std::pair{-3.0, 0.009999999776482582},
          std::pair{0.005, 0.009999999776482582}, std::pair{0.5, 0.5}, std::pair{2.0, 2.0}})
    {
        source.SetRateFactor(given);
        EXPECT_EQ(static_cast<double>(source.rateFactor), kept) << given;
    }
}

TEST_F(Machine2, AtHalfSpeedEverySegmentPlaysTwice)
{
    Channel channel(2000, Noise);
    Marks list = Segments();
    auto source = MakeSource<TimeMachine2Source>(list, *scratch);
    source->SetRateFactor(0.5);
    std::vector<int32_t> starts;
    std::vector<float> out(100);
    for (int32_t grain = 0; grain < 8; ++grain)
    {
        int32_t remaining = 100; // one grain per call
        source->RenderTimeMachine2Unity<SampleFloat32>(0, channel.record, out.data(), remaining);
        ASSERT_EQ(remaining, 0);
        starts.push_back(source->grain[0].mainStart - 100);
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 0, 100, 100, 200, 200, 300, 300}));

    // At double speed every other segment is skipped.
    source->Start(0.0);
    source->SetRateFactor(2.0);
    starts.clear();
    for (int32_t grain = 0; grain < 4; ++grain)
    {
        int32_t remaining = 100;
        source->RenderTimeMachine2Unity<SampleFloat32>(0, channel.record, out.data(), remaining);
        starts.push_back(source->grain[0].mainStart - 100);
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 200, 400, 600}));
}

TEST_F(Machine2, ATransientGrainEndsAtTheNextTransientOrAfterItsSize)
{
    Marks list = Segments({{3, 0.9f}, {6, 0.8f}, {12, 0.69f}});
    auto source = MakeSource<TimeMachine2Source>(list, *scratch);
    struct Case
    {
        int32_t segment;
        int32_t size;
        uint8_t copy;
        int32_t length;
    };
    for (const Case c : {
             Case{3, 1000, 1, 300},                        // the transient at 600 comes first
             Case{3, 250, 1, 300},                         // 250 frames reach into the segment ending at 600
             Case{3, 100, 1, 100}, Case{6, 5000, 1, 1400}, // to the list's end (0.69 is no transient)
             Case{6, 1000, 0, 100},                        // transients not copied: one segment
             Case{5, 1000, 1, 100},                        // no transient
         })
    {
        source->transientSize = c.size;
        source->transientCopy = c.copy;
        EXPECT_EQ(source->TransientGrainLength(c.segment), c.length) << c.segment << " " << c.size;
    }
    source->transientCopy = 1;
    EXPECT_TRUE(source->IsTransient(3));
    EXPECT_FALSE(source->IsTransient(12));
}

TEST_F(Machine2, ATransientIsReadWholeWithAShortCrossfade)
{
    Marks list = Segments({{3, 0.9f}, {6, 0.8f}});
    auto source = MakeSource<TimeMachine2Source>(list, *scratch, 300.0);
    ASSERT_TRUE(source->NextGrain());
    const GrainSlot& g = source->grain[0];
    EXPECT_EQ(g.mainStart, 300);
    EXPECT_EQ(g.mainLength, 300.0f);
    EXPECT_EQ(g.partnerLength, 6.0f); // a sixteenth of the segment
    EXPECT_FLOAT_EQ(g.crossfadeStep, 1.0f / 6.0f);

    // Two segments before a transient the previous grain is not continued.
    source->Start(100.0);
    source->grain[0].mainStart = 150;
    ASSERT_TRUE(source->NextGrain());
    EXPECT_EQ(source->grain[0].partnerStart, 100);
}

TEST_F(Machine2, ATransientSegmentUnderSixteenFramesStartsWithoutCrossfade)
{
    Channel channel(2000, Noise);
    Marks list(2000, {{0, 0.0f}, {500, 0.0f}, {1000, 0.9f}, {1010, 0.0f}, {1500, 0.0f}, {2000, 0.0f}});
    auto source = MakeSource<TimeMachine2Source>(list, *scratch, 1000.0);
    source->transientSize = 10;
    source->started = 1;
    source->firstBlock = 0;
    source->grain[0].mainStart = 1700; // where a previous grain stopped
    ASSERT_TRUE(source->NextGrain());
    EXPECT_EQ(source->grain[0].partnerLength, 0.0f);
    EXPECT_EQ(source->grain[0].crossfadeStep, 0.0f);

    std::vector<float> out(10);
    int32_t remaining = 10;
    source->RenderTimeMachine2Unity<SampleFloat32>(0, channel.record, out.data(), remaining);
    for (int32_t k = 0; k < 10; ++k)
        EXPECT_EQ(out[static_cast<size_t>(k)], channel.At(1000 + k)) << k;
}

TEST_F(Machine2, TheGrainBeforeATransientIsStretchedToReachIt)
{
    struct Case
    {
        double rate;
        std::vector<std::pair<int32_t, float>> strengths;
        int32_t start; // of the grain placed at position 200
        float length;
    };
    for (const Case& c : {
             // Speed 1: one grain of segment 2 still to come, then the
             // transient at 300 (300 frames to the next transient at 600).
             Case{1.0, {{3, 0.9f}, {6, 0.9f}}, 200, 400.0f},
             // Speed 0.5: two grains, so 200 frames before the transient.
             Case{0.5, {{3, 0.9f}, {6, 0.9f}}, 100, 500.0f},
             // An earlier transient within reach: half the distance to it.
             Case{0.5, {{1, 0.9f}, {3, 0.9f}, {6, 0.9f}}, 250, 350.0f},
         })
    {
        Marks list = Segments(c.strengths);
        auto source = MakeSource<TimeMachine2Source>(list, *scratch, 200.0);
        source->SetRateFactor(c.rate);
        ASSERT_TRUE(source->NextGrain());
        EXPECT_EQ(source->grain[0].mainStart, c.start) << c.rate;
        EXPECT_EQ(source->grain[0].mainLength, c.length) << c.rate;
    }
}

TEST_F(Machine2, SegmentsOfNoLengthArePassedOverAndNeverHoldTheSource)
{
    Channel channel(2000, Noise);
    // Three equal marks at 200 before a transient at 300.
    Marks list(2000, {{0, 0.0f},
                      {100, 0.0f},
                      {200, 0.0f},
                      {200, 0.0f},
                      {200, 0.0f},
                      {300, 0.9f},
                      {1000, 0.0f},
                      {2000, 0.0f}});
    auto source = MakeSource<TimeMachine2Source>(list, *scratch, 200.0);
    ASSERT_TRUE(source->NextGrain());
    EXPECT_EQ(source->segmentIndex, 4);
    EXPECT_EQ(source->grain[0].mainStart, 200);
    EXPECT_GT(source->grain[0].mainLength, 100.0f);

    // A playable end on the mark before the transient leaves that segment
    // no length: the source ends instead of stretching it.
    source->Start(150.0);
    std::vector<float> out(1024);
    int32_t remaining = 1024;
    source->sampleEnd = 200;
    source->grain[0].mainLength = 0.0f;
    source->position = 199.0;
    source->RenderTimeMachine2Constant<SampleFloat32>(0, channel.record, out.data(), 1.5f, remaining);
    EXPECT_EQ(source->ended, 1);
    EXPECT_GT(remaining, 0);
}

TEST_F(Machine2, AtSpeedOneWithoutTransientsTheSamplePassesUnchanged)
{
    Channel channel(20000, Noise);
    Marks list = Marks::Even(20000, 264);
    auto source = MakeSource<TimeMachine2Source>(list, *scratch);
    std::vector<float> out;
    std::vector<float> block(700);
    while (out.size() < 8192)
    {
        source->CommitBlock();
        int32_t remaining = 700;
        source->RenderTimeMachine2Unity<SampleFloat32>(0, channel.record, block.data(), remaining);
        ASSERT_EQ(remaining, 0);
        out.insert(out.end(), block.begin(), block.end());
    }
    for (size_t k = 264; k < out.size(); ++k)
        ASSERT_NEAR(out[k], channel.At(static_cast<int32_t>(k)), 1e-6f) << k;
}

// Behaviour every filter class of the family shares: both processing paths
// give one sound, the block split does not matter, a filter keeps its owner
// processing while it rings and then drains, settings handed over from a
// temporary glide, and the display curve is the response that is heard.
#include "tests/engine/dsp/FilterRig.h"

#include "engine/base/VectorPath.h"

#include <gtest/gtest.h>

#include "tests/support/Signal.h"

#include <cstring>
#include <optional>
#include <span>

namespace
{

using namespace dsptest;

std::string ParamName(const testing::TestParamInfo<FilterKind>& info)
{
    return NameOf(info.param);
}

class EveryFilter : public testing::TestWithParam<FilterKind>
{
};

// Quarter-scale noise through five channels (one four-lane group and one
// plain channel on the vector path) while the cutoff glides to a new target.
// The paths differ by float rounding in the recursions.
std::vector<std::vector<float>> RenderGlidingNoise(FilterKind kind, bool vectorPath)
{
    const int channels = 5, blocks = 12, frames = 256;
    FilterRig rig(kind, 0.35f, 0.5f, channels);
    if (auto* block = dynamic_cast<BlockFilter*>(rig.filter.get()))
        block->SetCutoffAndResonance(0.6f, 0.5f);
    Channels noise(channels, frames * blocks);
    noise.FillNoise(11);
    std::vector<std::vector<float>> out(channels);
    std::optional<ScopedPlainPath> plain;
    if (!vectorPath)
        plain.emplace();
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                rig.buffers[c][i] = 0.25f * noise[c][b * frames + i];
        rig.Block(frames);
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(), rig.buffers[c],
                                               rig.buffers[c] + frames);
    }
    return out;
}

TEST_P(EveryFilter, VectorAndPlainPathsAgree)
{
    const auto vector = RenderGlidingNoise(GetParam(), true);
    const auto plain = RenderGlidingNoise(GetParam(), false);
    for (size_t c = 0; c < vector.size(); ++c)
        for (size_t i = 0; i < vector[c].size(); ++i)
            ASSERT_NEAR(vector[c][i], plain[c][i], 1e-5f) << NameOf(GetParam()) << " channel " << c << " frame " << i;
}

TEST_P(EveryFilter, TwoBlocksOfThirtyTwoEqualOneOfSixtyFour)
{
    for (bool vectorPath : {true, false})
    {
        std::optional<ScopedPlainPath> plain;
        if (!vectorPath)
            plain.emplace();
        FilterRig whole(GetParam(), 0.4f, 0.6f, 3), halves(GetParam(), 0.4f, 0.6f, 3);
        // Both glide, so the halves also meet a control step in the middle.
        for (FilterRig* rig : {&whole, &halves})
            if (auto* block = dynamic_cast<BlockFilter*>(rig->filter.get()))
                block->SetCutoffAndResonance(0.5f, 0.6f);
        Channels noise(3, 64);
        noise.FillNoise(5);
        for (int c = 0; c < 3; ++c)
        {
            std::copy(noise[c], noise[c] + 64, whole.buffers[c]);
            std::copy(noise[c], noise[c] + 64, halves.buffers[c]);
        }
        whole.Block(64);
        for (int c = 0; c < 3; ++c)
            halves.filter->SetInput(halves.buffers[c], c), halves.filter->SetOutput(halves.buffers[c], c);
        halves.Block(32);
        for (int c = 0; c < 3; ++c)
        {
            halves.filter->SetInput(halves.buffers[c] + 32, c);
            halves.filter->SetOutput(halves.buffers[c] + 32, c);
        }
        halves.Block(32);
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(std::memcmp(whole.buffers[c], halves.buffers[c], 64 * sizeof(float)), 0)
                << NameOf(GetParam()) << (vectorPath ? " vector" : " plain") << " channel " << c;
    }
}

// A channel without buffers inside a group of channels is skipped without
// disturbing its neighbours.
TEST_P(EveryFilter, ChannelWithoutBuffersLeavesItsNeighboursAlone)
{
    FilterRig full(GetParam(), 0.45f, 0.5f, 4), gap(GetParam(), 0.45f, 0.5f, 4);
    Channels noise(4, 256);
    noise.FillNoise(13);
    for (int c = 0; c < 4; ++c)
    {
        std::copy(noise[c], noise[c] + 256, full.buffers[c]);
        std::copy(noise[c], noise[c] + 256, gap.buffers[c]);
    }
    gap.filter->SetInput(nullptr, 1);
    gap.filter->SetOutput(nullptr, 1);
    full.Block(256);
    gap.Block(256);
    for (int c : {0, 2, 3})
        ASSERT_EQ(std::memcmp(full.buffers[c], gap.buffers[c], 256 * sizeof(float)), 0)
            << NameOf(GetParam()) << " channel " << c;
    // Its own buffer was never touched.
    ASSERT_EQ(std::memcmp(gap.buffers[1], noise[1], 256 * sizeof(float)), 0) << NameOf(GetParam());
}

TEST_P(EveryFilter, KeepsItsOwnerProcessingWhileItRingsThenDrains)
{
    FilterRig rig(GetParam(), 0.3f, 0.6f, 2);
    rig.buffers.FillNoise(9);
    rig.Block(1024);
    EXPECT_TRUE(rig.filter->IsActive()) << NameOf(GetParam());
    int blocks = 0;
    while (rig.filter->IsActive() && blocks < 400)
    {
        rig.buffers.Fill(0.0f);
        rig.Block(1024);
        ++blocks;
    }
    EXPECT_FALSE(rig.filter->IsActive()) << NameOf(GetParam()) << " still active after " << blocks << " blocks";
    // Once it says so, going on would write nothing audible.
    rig.buffers.Fill(0.0f);
    rig.Block(1024);
    EXPECT_LT(testsupport::Peak(std::span<const float>(rig.buffers[0], 1024)), 1e-5f) << NameOf(GetParam());
    rig.filter->SetActive(true);
    EXPECT_TRUE(rig.filter->IsActive()) << NameOf(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Filters, EveryFilter, testing::ValuesIn(AllFilterKinds()), ParamName);

// ---- settings hand-over of the cutoff filters ----

class CutoffFilter : public testing::TestWithParam<FilterKind>
{
};

TEST_P(CutoffFilter, NewCutoffGlidesTheSameCutoffTakesTheCoefficientsAtOnce)
{
    const FilterKind kind = GetParam();
    std::unique_ptr<FilterModule> temp = MakeFilter(kind);
    temp->SetSampleRate(44100.0f);
    auto& tempFilter = dynamic_cast<BlockFilter&>(*temp);
    tempFilter.SetCutoffAndResonance(0.7f, 0.4f);

    // Another cutoff: the live filter sounds as before, heads for the new
    // target and glides there.
    FilterRig live(kind, 0.3f, 0.2f);
    auto& liveFilter = live.As<BlockFilter>();
    double before[16], after[16], source[16];
    live.filter->GetMagnitudeResponse(before, 16);
    live.filter->CopySettings(*temp);
    live.filter->GetMagnitudeResponse(after, 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(before[k], after[k]) << NameOf(kind) << " point " << k;
    EXPECT_EQ(liveFilter.targetCutoff, 0.7f);
    EXPECT_EQ(liveFilter.resonance, 0.4f);
    live.Run(std::vector<float>(64, 0.0f));
    EXPECT_EQ(live.filter->gliding, 1) << NameOf(kind);
    EXPECT_GT(liveFilter.currentCutoff, 0.3f);
    EXPECT_LT(liveFilter.currentCutoff, 0.32f);

    // The same cutoff: the coefficients come over as they are.
    FilterRig still(kind, 0.7f, 0.1f);
    still.filter->CopySettings(*temp);
    still.filter->GetMagnitudeResponse(after, 16);
    temp->GetMagnitudeResponse(source, 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(after[k], source[k]) << NameOf(kind) << " point " << k;

    // Not while a change is pending: the next update designs for it anyway.
    FilterRig pending(kind, 0.7f, 0.1f);
    pending.filter->GetMagnitudeResponse(before, 16);
    pending.filter->parametersChanged = 1;
    pending.filter->CopySettings(*temp);
    pending.filter->GetMagnitudeResponse(after, 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(before[k], after[k]) << NameOf(kind) << " point " << k;
}

INSTANTIATE_TEST_SUITE_P(Filters, CutoffFilter,
                         testing::Values(FilterKind::LP4, FilterKind::HP4, FilterKind::BP4, FilterKind::BR4,
                                         FilterKind::VOWEL_A, FilterKind::VOWEL_B, FilterKind::LP6,
                                         FilterKind::BRINDLE, FilterKind::LADDER),
                         ParamName);

// ---- the display curve ----

class LinearResponse : public testing::TestWithParam<FilterKind>
{
};

TEST_P(LinearResponse, CurveMatchesTheGainMeasuredOnTheDisplayGrid)
{
    const FilterKind kind = GetParam();
    FilterRig reference(kind, 0.55f, 0.5f);
    const int points = 12;
    double curve[points];
    reference.filter->GetMagnitudeResponse(curve, points);
    for (int k = 0; k < points; k += 2)
    {
        const double hz = std::pow(2.0, 4.4285 + 10.0 * k / points);
        // A quiet tone keeps the knees out of play.
        FilterRig rig(kind, 0.55f, 0.5f);
        const double measured = MeasureGain(rig, hz, 0.02f);
        EXPECT_NEAR(curve[k], measured, 3e-3 * std::max(1.0, curve[k])) << NameOf(kind) << " at " << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, LinearResponse,
                         testing::Values(FilterKind::LP4, FilterKind::HP4, FilterKind::BP4, FilterKind::BR4,
                                         FilterKind::VOWEL_A, FilterKind::VOWEL_B, FilterKind::LP6, FilterKind::EQ1,
                                         FilterKind::EQ2, FilterKind::EQ3),
                         ParamName);

} // namespace

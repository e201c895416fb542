#include "engine/dsp/BlockFilter.h"

#include "engine/dsp/ControlRate.h"
#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{

// A filter that records what the driver asks of it: every ProcessRange as
// "R offset+count" and every coefficient update as "U" with the values it
// was given and the frame count at which it came.
class RecordingFilter : public BlockFilter
{
public:
    struct CoefficientUpdate
    {
        float cutoff;
        float resonance;
        int32_t atFrame;
    };

    RecordingFilter()
    {
        calls.reserve(256);
        updates.reserve(256);
    }

    void ProcessRange(int32_t, int32_t offset, int32_t count, bool) noexcept override
    {
        calls.push_back({offset, count});
    }
    void UpdateCoefficients(float cutoff, float res) noexcept override
    {
        calls.push_back({-1, 0});
        updates.push_back({cutoff, res, framesSinceUpdate});
    }

    void Run(int32_t frames)
    {
        calls.clear();
        updates.clear();
        SetBlockLength(frames);
        platform::RealtimeScope audio;
        Process(0, true);
    }
    std::string Calls() const
    {
        std::string text;
        for (const Call& c : calls)
        {
            if (!text.empty())
                text += ' ';
            if (c.offset < 0)
                text += 'U';
            else
                text += 'R' + std::to_string(c.offset) + '+' + std::to_string(c.count);
        }
        return text;
    }

    struct Call
    {
        int32_t offset; // -1: a coefficient update
        int32_t count;
    };
    std::vector<Call> calls;
    std::vector<CoefficientUpdate> updates;
};

TEST(BlockFilterDriver, RestingCutoffProcessesTheBlockInOneCall)
{
    RecordingFilter f;
    f.targetCutoff = 0.5f;
    f.currentCutoff = 0.500005f;
    f.Run(100);
    EXPECT_EQ(f.Calls(), "R0+100");
    EXPECT_EQ(f.gliding, 0);
    EXPECT_EQ(f.framesSinceUpdate, 100);
}

struct GlideCase
{
    int32_t startFrame;
    int32_t frames;
    const char* calls;
};

class Glide : public testing::TestWithParam<GlideCase>
{
};

TEST_P(Glide, ChunksEndOnControlStepsWithAnUpdateAfterEach)
{
    RecordingFilter f;
    f.targetCutoff = 1000.0f;
    f.currentCutoff = 0.0f;
    f.resonance = 0.3f;
    f.framesSinceUpdate = GetParam().startFrame;
    f.Run(GetParam().frames);
    EXPECT_EQ(f.Calls(), GetParam().calls);
    EXPECT_EQ(f.gliding, 1);
    // Each update moves the cutoff 1.5 % of the remaining distance and
    // passes it without offsets.
    float expected = 0.0f;
    for (const auto& u : f.updates)
    {
        expected += (1000.0f - expected) * 0.015f;
        EXPECT_FLOAT_EQ(u.cutoff, expected);
        EXPECT_EQ(u.resonance, 0.3f);
    }
    EXPECT_EQ(f.currentCutoff, expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Glide,
                         testing::Values(GlideCase{0, 100, "R0+32 U R32+32 U R64+32 U R96+4 U"},
                                         GlideCase{20, 100, "R0+12 U R12+32 U R44+32 U R76+24 U"},
                                         GlideCase{64, 32, "R0+32 U"}));

TEST(BlockFilterDriver, CutoffModulationUpdatesOnTheRunningGridWithOneEntryPerUpdate)
{
    RecordingFilter f;
    f.targetCutoff = f.currentCutoff = 0.4f;
    f.resonance = 0.2f;
    f.cutoffModulationOffset = 0.05f;
    f.resonanceModulationOffset = 0.5f;
    const std::vector<float> modulation = {0.1f, 0.2f, 0.3f};
    f.cutoffModulation = modulation.data();
    f.framesSinceUpdate = 16;
    f.Run(64);
    // The first 16 frames finish the step with the old coefficients.
    EXPECT_EQ(f.Calls(), "R0+16 U R16+32 U R48+16");
    ASSERT_EQ(f.updates.size(), 2u);
    EXPECT_EQ(f.updates[0].atFrame, 32);
    EXPECT_EQ(f.updates[1].atFrame, 64);
    EXPECT_FLOAT_EQ(f.updates[0].cutoff, 0.4f + 0.1f + 0.05f);
    EXPECT_FLOAT_EQ(f.updates[1].cutoff, 0.4f + 0.2f + 0.05f);
    // Only the cutoff is modulated: the resonance passes as set.
    EXPECT_EQ(f.updates[0].resonance, 0.2f);
    EXPECT_FLOAT_EQ(f.effectiveCutoff, 0.65f);
    EXPECT_EQ(f.gliding, 0);
}

TEST(BlockFilterDriver, ResonanceModulationLeavesTheCutoffAsSet)
{
    RecordingFilter f;
    f.targetCutoff = f.currentCutoff = 0.4f;
    f.resonance = 0.2f;
    f.cutoffModulationOffset = 0.05f;
    f.resonanceModulationOffset = 0.01f;
    const std::vector<float> modulation = {0.3f, 0.4f, 0.5f};
    f.resonanceModulation = modulation.data();
    f.Run(64);
    EXPECT_EQ(f.Calls(), "U R0+32 U R32+32");
    EXPECT_EQ(f.updates[1].cutoff, 0.4f);
    EXPECT_FLOAT_EQ(f.updates[1].resonance, 0.2f + 0.4f + 0.01f);
}

TEST(BlockFilterDriver, PendingChangeUpdatesOnceWithBothOffsetsThenTheBlockRunsWhole)
{
    RecordingFilter f;
    f.targetCutoff = f.currentCutoff = 0.4f;
    f.resonance = 0.2f;
    f.cutoffModulationOffset = 0.1f;
    f.resonanceModulationOffset = 0.3f;
    f.parametersChanged = 1;
    f.framesSinceUpdate = 7;
    f.Run(100);
    EXPECT_EQ(f.Calls(), "U R0+100");
    EXPECT_FLOAT_EQ(f.updates[0].cutoff, 0.5f);
    EXPECT_FLOAT_EQ(f.updates[0].resonance, 0.5f);
    EXPECT_EQ(f.parametersChanged, 0);

    // A pending change while the cutoff glides: the update also takes one
    // glide step, and no glide follows in this block.
    f.targetCutoff = 1.0f;
    f.parametersChanged = 1;
    f.Run(40);
    EXPECT_EQ(f.Calls(), "U R0+40");
    EXPECT_FLOAT_EQ(f.currentCutoff, 0.4f + 0.6f * 0.015f);
    EXPECT_EQ(f.gliding, 0);
}

// A whole block that starts mid-step with a pending change needs
// ceil(1024 / 32) + 1 = 33 entries; the driver reads exactly those (the
// array is sized to them, so reading further is an error the sanitizer
// catches) and an array of fewer entries ends on its last.
TEST(BlockFilterDriver, ModulationArraysHoldOneEntryPerTickPlusOne)
{
    EXPECT_EQ(ModulationTickCount(1024), 33);
    EXPECT_EQ(ModulationTickCount(100), 5);
    EXPECT_EQ(ModulationTickCount(0), 1);

    RecordingFilter f;
    f.targetCutoff = f.currentCutoff = 0.0f;
    std::vector<float> modulation(static_cast<size_t>(ModulationTickCount(1024)));
    for (size_t i = 0; i < modulation.size(); ++i)
        modulation[i] = static_cast<float>(i) * 0.01f;
    f.cutoffModulation = modulation.data();
    f.parametersChanged = 1;
    f.framesSinceUpdate = 16;
    f.Run(1024);
    ASSERT_EQ(f.updates.size(), 33u);
    EXPECT_FLOAT_EQ(f.updates[0].cutoff, 0.0f);
    EXPECT_FLOAT_EQ(f.updates[32].cutoff, 0.32f);

    // A shorter block reads no further than its own count.
    f.framesSinceUpdate = 16;
    f.parametersChanged = 1;
    const std::vector<float> shortModulation(static_cast<size_t>(ModulationTickCount(40)), 0.5f);
    f.cutoffModulation = shortModulation.data();
    f.Run(40);
    EXPECT_EQ(f.Calls(), "U R0+16 U R16+24");
}

// Modulated blocks over several blocks in a row: every update takes the
// modulation entry of its control step, a glide step while the cutoff is
// away from its target, and the settings formed as the driver has always
// formed them (the cutoff, then the entry, then the offset with one array;
// the offset, then the entry with both), bit for bit: the rendered bytes
// depend on them. Covers a cutoff that rests from the start, one that
// glides into rest during the blocks, a pending change at the first block,
// and blocks that start off the control grid.
struct ModulatedCase
{
    const char* name;
    bool cutoffArray;
    bool resonanceArray;
    float startCutoff; // the target is 0.6
    bool pending;
    int32_t startFrame;
};

void PrintTo(const ModulatedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModulatedPlan : public testing::TestWithParam<ModulatedCase>
{
};

TEST_P(ModulatedPlan, EachUpdateTakesItsEntryAndGlideStepAsTheRuleFormsThem)
{
    const ModulatedCase& c = GetParam();
    RecordingFilter f;
    f.targetCutoff = 0.6f;
    f.currentCutoff = c.startCutoff;
    f.cutoffGlide = 0.5f; // glides into rest within a few blocks
    f.resonance = 0.25f;
    f.cutoffModulationOffset = 0.0625f;
    f.resonanceModulationOffset = 0.03125f;
    f.framesSinceUpdate = c.startFrame;
    f.parametersChanged = c.pending ? 1 : 0;
    std::vector<float> cutoffs(static_cast<size_t>(ModulationTickCount(1024)));
    std::vector<float> resonances(cutoffs.size());
    for (size_t i = 0; i < cutoffs.size(); ++i)
    {
        cutoffs[i] = 0.1f + 0.0137f * static_cast<float>(i);
        resonances[i] = 0.3f - 0.0071f * static_cast<float>(i);
    }
    f.cutoffModulation = c.cutoffArray ? cutoffs.data() : nullptr;
    f.resonanceModulation = c.resonanceArray ? resonances.data() : nullptr;

    float current = c.startCutoff;
    bool pending = c.pending;
    for (const int32_t frames : {1024, 1000, 1024, 77, 1024})
    {
        const int32_t before = f.framesSinceUpdate;
        f.Run(frames);
        const bool firstUpdates = (before & (CONTROL_STEP_FRAMES - 1)) == 0 || pending;
        const int32_t toStep = CONTROL_STEP_FRAMES - (before & (CONTROL_STEP_FRAMES - 1));
        const int32_t expectedUpdates = (firstUpdates ? 1 : 0) + (frames - toStep + CONTROL_STEP_FRAMES - 1) /
                                                                   CONTROL_STEP_FRAMES;
        ASSERT_EQ(static_cast<int32_t>(f.updates.size()), expectedUpdates) << c.name;
        for (size_t u = 0; u < f.updates.size(); ++u)
        {
            if (std::fabs(0.6f - current) > BlockFilter::GLIDE_REST)
                current = current + (0.6f - current) * 0.5f;
            const size_t entry = std::min(u, cutoffs.size() - 1);
            float cutoff = current;
            float res = 0.25f;
            if (c.cutoffArray && !c.resonanceArray && !pending)
                cutoff = current + cutoffs[entry] + 0.0625f;
            else if (c.resonanceArray && !c.cutoffArray && !pending)
                res = 0.25f + resonances[entry] + 0.03125f;
            else
            {
                cutoff = current + 0.0625f;
                if (c.cutoffArray)
                    cutoff += cutoffs[entry];
                res = 0.25f + 0.03125f;
                if (c.resonanceArray)
                    res += resonances[entry];
            }
            pending = false;
            EXPECT_EQ(f.updates[u].cutoff, cutoff) << c.name << " update " << u;
            EXPECT_EQ(f.updates[u].resonance, res) << c.name << " update " << u;
        }
        EXPECT_EQ(f.currentCutoff, current) << c.name;
        EXPECT_EQ(f.effectiveCutoff, f.updates.back().cutoff) << c.name;
        EXPECT_EQ(f.effectiveResonance, f.updates.back().resonance) << c.name;
        EXPECT_EQ(f.parametersChanged, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ModulatedPlan,
                         testing::Values(ModulatedCase{"cutoff, resting", true, false, 0.6f, false, 0},
                                         ModulatedCase{"cutoff, gliding", true, false, 0.1f, false, 16},
                                         ModulatedCase{"resonance, gliding", false, true, 0.9f, false, 0},
                                         ModulatedCase{"resonance, resting", false, true, 0.6f, false, 5},
                                         ModulatedCase{"both, resting", true, true, 0.6f, false, 0},
                                         ModulatedCase{"both, gliding, pending", true, true, 0.2f, true, 9},
                                         ModulatedCase{"cutoff, resting, pending", true, false, 0.6f, true, 0}));

TEST(BlockFilterDriver, ControlGridStaysAlignedWhenTheFrameCountWraps)
{
    RecordingFilter f;
    f.targetCutoff = 1.0f;
    f.currentCutoff = 0.0f;
    f.framesSinceUpdate = INT32_MAX - 15; // 16 frames to a multiple of 32
    f.Run(100);
    EXPECT_EQ(f.Calls(), "R0+16 U R16+32 U R48+32 U R80+20 U");
    EXPECT_EQ(f.framesSinceUpdate, INT32_MIN + 84);
}

TEST(BlockFilterDriver, SetCutoffUpdatesAtOnceThenGlidesFromTheOldCutoff)
{
    RecordingFilter f;
    f.targetCutoff = f.currentCutoff = 0.2f;
    f.SetCutoffAndResonance(0.8f, 0.1f);
    ASSERT_EQ(f.updates.size(), 1u);
    EXPECT_EQ(f.updates[0].cutoff, 0.8f);
    f.Run(32);
    EXPECT_EQ(f.Calls(), "R0+32 U");
    EXPECT_FLOAT_EQ(f.updates[0].cutoff, 0.2f + 0.6f * 0.015f);

    // Update puts the cutoff on its target and restarts the grid.
    f.Update();
    EXPECT_EQ(f.currentCutoff, 0.8f);
    EXPECT_EQ(f.framesSinceUpdate, 0);
}

TEST(BlockFilterDriver, ResetClearsTheBlocksModulation)
{
    RecordingFilter f;
    f.cutoffModulationOffset = 0.2f;
    f.resonanceModulationOffset = 0.3f;
    f.parametersChanged = 1;
    f.Reset();
    EXPECT_EQ(f.cutoffModulationOffset, 0.0f);
    EXPECT_EQ(f.resonanceModulationOffset, 0.0f);
    EXPECT_EQ(f.parametersChanged, 0);
    EXPECT_EQ(f.bufferedModulation, 0);
}

TEST(BlockFilterDriver, SampleRateSetsTheRateFactorAfterUpdate)
{
    RecordingFilter f;
    f.targetCutoff = 0.7f;
    f.framesSinceUpdate = 9;
    f.SetSampleRate(88200.0f);
    EXPECT_EQ(f.framesSinceUpdate, 0);
    EXPECT_EQ(f.currentCutoff, 0.7f);
    EXPECT_FLOAT_EQ(f.rateFactor, 0.998003991921352f / 2.0f);
    f.SetSampleRateNoUpdate(44100.0f);
    EXPECT_FLOAT_EQ(f.rateFactor, 0.998003991921352f);
}

} // namespace

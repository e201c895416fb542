/*
 * Checks the shaping curve point by point and the way its amount changes over time. Each curve
 * point runs once as usual and once with the plain path forced, so both ways of computing must
 * agree with the same table. The later tests write the modulation fields and the pending-change
 * flag straight into the effect, run blocks through the rig and read back the effective amount.
 * That amount is the settings' amount plus half the modulation, taken up on a 32-frame grid.
 */
#include "engine/effects/ShaperEffect.h"

#include "tests/engine/effects/EffectRig.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

namespace
{

using namespace effecttest;

struct ShaperRig : Rig<ShaperEffect>
{
    explicit ShaperRig(float shape) : Rig(1)
    {
        ShaperParams settings;
        settings.shape = shape;
        fx->ApplySettings(settings);
    }
};

struct CurveCase
{
    float shape;
    float x;
    float y;
    // A tolerance of 0 demands the exact float, not merely a close one.
    double tolerance;
};

void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << "shape " << c.shape << ", x " << c.x;
}

class ShaperAmounts : public testing::TestWithParam<std::tuple<CurveCase, bool>>
{
};

TEST_P(ShaperAmounts, SamplesFollowTheCurveOfTheAmount)
{
    const auto [c, vector] = GetParam();
    // Declared outside the branch so that the plain path stays in force until the test ends, and
    // set before the rig is built.
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    ShaperRig rig(c.shape);
    // Eight copies so the vector body sees whole groups and a leftover.
    const Signal out = rig.RunMono(Constant(c.x, 9));
    for (float y : out)
        EXPECT_NEAR(y, c.y, c.tolerance) << "shape " << c.shape << " x " << c.x;
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, ShaperAmounts,
    testing::Combine(testing::Values(CurveCase{0.0f, 0.3f, 0.3f, 0.0}, CurveCase{0.0f, -0.77f, -0.77f, 0.0},
                                     CurveCase{0.125f, 0.5f, 0.75f, 1e-7},
                                     CurveCase{0.125f, -0.5f, -0.75f, 1e-7},
                                     CurveCase{0.125f, 1.0f, 1.0f, 0.0}, CurveCase{0.5f, 0.25f, 1.0f, 0.0},
                                     CurveCase{0.5f, -0.3f, -1.0f, 0.0}, CurveCase{0.5f, 0.1f, 0.64f, 1e-6},
                                     CurveCase{-0.5f, 0.5f, 0.175f / 1.1f, 1e-6},
                                     CurveCase{-0.5f, 1.0f, 1.0f, 1e-7}, CurveCase{-0.5f, -1.0f, -1.0f, 1e-7},
                                     // Just below 0 a quiet signal is lowered by about 0.8.
                                     CurveCase{-0.001f, 0.001f, 0.0007997f, 2e-7},
                                     // Halfway into the blend region.
                                     CurveCase{0.0625f, 0.5f, 0.625f, 1e-7}),
                     testing::Bool()));

// The amount 0.4 plus half of 1.0 would be 0.9, which the clamp brings down to 0.5. At that amount
// an input of 0.25 already comes out as 1.
TEST(ShaperModulation, AnOffsetIsHalvedAndClampedToTheRange)
{
    ShaperRig rig(0.4f);
    rig.fx->Reset();
    rig.fx->modulationOffset = 1.0f;
    rig.fx->parametersChanged = 1;
    const Signal out = rig.RunMono(Constant(0.25f, 64), 64);
    EXPECT_EQ(rig.fx->effectiveShape, 0.5f);
    EXPECT_EQ(out.back(), 1.0f);
    EXPECT_EQ(rig.fx->parametersChanged, 0);

    // Without modulation the last amount stays until the next settings copy.
    rig.fx->Reset();
    rig.RunMono(Constant(0.25f, 64), 64);
    EXPECT_EQ(rig.fx->effectiveShape, 0.5f);
}

TEST(ShaperModulation, ABufferStepsTheAmountOnTheThirtyTwoFrameGrid)
{
    ShaperRig rig(0.0f);
    rig.RunMono(Constant(0.5f, 16), 16); // framesSinceUpdate 16
    // The 16 frames already run put the next grid steps at frames 16 and 48 of this block. The
    // first entry gives 0 + 1.0 / 2 = 0.5, which turns the input 0.5 into 1; the second gives
    // -0.5, which turns it into about 0.159. Frames 0 to 15 still pass unchanged at amount 0.
    const float steps[] = {1.0f, -1.0f, 0.0f};
    rig.fx->modulationBuffer = steps;
    const Signal out = rig.RunMono(Constant(0.5f, 64), 64);
    for (int i = 0; i < 64; ++i)
    {
        const float expected = i < 16 ? 0.5f : i < 48 ? 1.0f : 0.175f / 1.1f;
        EXPECT_NEAR(out[static_cast<size_t>(i)], expected, 1e-6) << "frame " << i;
    }
}

// A block of no frames takes no step, so the flag has to survive it; clearing it here would lose
// the change for the next real block.
TEST(ShaperModulation, AnEmptyBlockLeavesThePendingChange)
{
    ShaperRig rig(0.0f);
    rig.fx->modulationOffset = 0.5f;
    rig.fx->parametersChanged = 1;
    rig.Block(0);
    EXPECT_EQ(rig.fx->parametersChanged, 1);
    EXPECT_EQ(rig.fx->effectiveShape, 0.0f);
}

TEST(ShaperSettings, AModulatedModuleKeepsItsAmountAcrossAHandOver)
{
    ShaperEffect temporary;
    temporary.ApplySettings(ShaperParams{0.3f});

    ShaperRig plainLive(0.0f);
    plainLive.fx->CopySettings(temporary);
    EXPECT_EQ(plainLive.fx->shape, 0.3f);
    EXPECT_EQ(plainLive.fx->effectiveShape, 0.3f);

    ShaperRig modulated(0.0f);
    const float steps[] = {0.0f, 0.0f};
    modulated.fx->modulationBuffer = steps;
    // With a buffer attached, the copy replaces only the base amount. The effective one waits for
    // the next grid step, so a running modulation doesn't jump to the bare setting.
    modulated.fx->CopySettings(temporary);
    EXPECT_EQ(modulated.fx->shape, 0.3f);
    EXPECT_EQ(modulated.fx->effectiveShape, 0.0f);
    modulated.RunMono(Constant(0.1f, 32), 32);
    EXPECT_EQ(modulated.fx->effectiveShape, 0.3f); // picked up at its next step
}

} // namespace

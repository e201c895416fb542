// The gain pass of a mono voice on a stereo pair when its pan is modulated
// per frame: the kernel against the separate steps it replaces, and the
// render head's output against the balance law, pan resting or moving.

#include "FakeModulators.h"
#include "RenderRig.h"

#include "engine/base/Clamp01.h"
#include "engine/base/MixKernels.h"
#include "engine/base/VectorPath.h"
#include "engine/render/VoiceGainKernels.h"
#include "tests/engine/base/KernelTestBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

using namespace rendertest;

namespace
{

// On both paths the passes give the bits of the step-by-step way: multiply
// by the gains, by the fixed gain, copy, scale each copy by its balance
// gain (fixed, or through the pan curve with the per-frame offsets), then
// add each side into its output as the routing's mix does (a plain add at
// level 1, a scaled add otherwise); for counts that leave tails, starts off
// the 16-byte grid, in place, on noise with extreme values and pan
// positions beyond both ends of the law.
struct PassCase
{
    const char* name;
    bool moving; // per-frame pan
    bool modulated;
    bool dry;
    float dryLeft, dryRight;
};

class VoicePanPassKernels : public testing::TestWithParam<PassCase>
{
};

TEST_P(VoicePanPassKernels, GiveTheStepByStepBits)
{
    const PassCase& c = GetParam();
    std::vector<int32_t> counts;
    for (int32_t n = 1; n <= 9; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {64, 1027});
    const float extremes[] = {0.0f, -0.0f, 1e-40f, -3e30f, INFINITY, NAN};
    const float centre = -0.15f;
    const float gain = 0.7f;
    const float leftGain = 0.35f, rightGain = 1.0f;
    for (const VoiceGainKernels* kernels : {&voiceGainVectorKernels, &voiceGainPlainKernels})
        for (int32_t count : counts)
            for (int32_t offset = 0; offset < 4; ++offset)
            {
                SCOPED_TRACE(testing::Message() << (kernels == &voiceGainPlainKernels ? "plain" : "vector")
                                                << ", count " << count << ", offset " << offset);
                OffsetBuffer x(count, offset, 21, -1.5f, 1.5f);
                OffsetBuffer gains(count, (offset + 1) % 4, 22, 0.0f, 1.0f);
                OffsetBuffer pan(count, (offset + 3) % 4, 23, -2.5f, 2.5f);
                OffsetBuffer outLeft(count, (offset + 2) % 4, 25), outRight(count, (offset + 1) % 4, 26);
                if (count > 10)
                    for (int32_t k = 0; k < 6; ++k)
                        x[3 + k] = extremes[k];
                if (count > 2)
                    outLeft[1] = -0.0f;

                OffsetBuffer left(x);
                OffsetBuffer right(count, offset, 24);
                OffsetBuffer expectLeft(outLeft), expectRight(outRight);
                const MixKernels& mix = mixPlainKernels;
                if (c.modulated)
                    mix.mixMultiply(left.data(), gains.data(), count);
                mix.applyGainRamp(left.data(), gain, nullptr, count);
                std::memcpy(right.data(), left.data(), sizeof(float) * static_cast<size_t>(count));
                if (c.moving)
                {
                    mix.applyPanCurveGain(left.data(), pan.data(), centre, false, count);
                    mix.applyPanCurveGain(right.data(), pan.data(), centre, true, count);
                }
                else
                {
                    mix.applyGainRamp(left.data(), leftGain, nullptr, count);
                    mix.applyGainRamp(right.data(), rightGain, nullptr, count);
                }
                if (c.dry)
                    for (auto [out, side, level] : {std::tuple{expectLeft.data(), left.data(), c.dryLeft},
                                                    std::tuple{expectRight.data(), right.data(), c.dryRight}})
                    {
                        if (level == 1.0f)
                            mix.mixAdd(out, side, count);
                        else
                            mix.mixAddGainRamp(out, side, level, nullptr, count);
                    }

                OffsetBuffer inPlace(x);
                OffsetBuffer other(count, offset, 24);
                const VoiceDryMix dry{outLeft.data(), outRight.data(), c.dryLeft, c.dryRight};
                const float* modulation = c.modulated ? gains.data() : nullptr;
                if (c.moving)
                    kernels->monoToPairPanned(inPlace.data(), modulation, gain, pan.data(), centre, inPlace.data(),
                                              other.data(), c.dry ? &dry : nullptr, count);
                else
                    kernels->monoToPair(inPlace.data(), modulation, gain, leftGain, rightGain, inPlace.data(),
                                        other.data(), c.dry ? &dry : nullptr, count);
                EXPECT_TRUE(inPlace.SameBits(left));
                EXPECT_TRUE(other.SameBits(right));
                EXPECT_TRUE(outLeft.SameBits(expectLeft));
                EXPECT_TRUE(outRight.SameBits(expectRight));
            }
}

INSTANTIATE_TEST_SUITE_P(Passes, VoicePanPassKernels,
                         testing::Values(PassCase{"moving", true, false, false, 1.0f, 1.0f},
                                         PassCase{"moving_modulated", true, true, false, 1.0f, 1.0f},
                                         PassCase{"moving_modulated_dry", true, true, true, 1.0f, 1.0f},
                                         PassCase{"moving_dry_scaled", true, false, true, 0.25f, 4.0f},
                                         PassCase{"fixed_modulated_dry", false, true, true, 1.0f, 1.0f},
                                         PassCase{"fixed_dry_scaled", false, false, true, 2.0f, 0.0625f}),
                         [](const testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// A mono voice (level 0.5) of a group at volume 0.8 and pan -0.25, with a
// volume modulation of 0.5 and a pan modulator: each side follows the
// balance law at every frame, left 1 - clamp(p, 0, 1) and right
// clamp(1 + p, 0, 1). The vector and plain paths give the same bits, and so
// does a context whose chain after the amplifier passes the signal on (the
// head then mixes the outputs in its gain pass).
struct PanMotion
{
    const char* name;
    float value; // the modulator's first entry
    float step;  // its change per frame
};

class PassingContext : public StandaloneRenderContext
{
public:
    bool VoiceChainPassesSignal(const Voice&, int32_t stage) noexcept override
    {
        ++asked;
        return passes && stage == 0;
    }

    bool passes = false;
    int32_t asked = 0;
};

class VoicePanPassRender : public testing::TestWithParam<PanMotion>
{
};

TEST_P(VoicePanPassRender, EachSideFollowsTheBalanceLawOnEveryPath)
{
    const PanMotion& motion = GetParam();
    std::vector<std::vector<float>> renders[4];
    for (int32_t variant = 0; variant < 4; ++variant)
    {
        const bool plainPath = (variant & 1) != 0;
        const bool passes = (variant & 2) != 0;
        SCOPED_TRACE(testing::Message() << (plainPath ? "plain" : "vector") << (passes ? ", mixed in the pass" : ""));
        std::optional<ScopedPlainPath> plain;
        if (plainPath)
            plain.emplace();
        FakeModulatorLink link;
        PassingContext context;
        context.passes = passes;
        RenderRig rig(&context);
        rig.LoadWav(WavFloat(1, 44100, std::vector<float>(20000, 0.5f)));
        rig.group.volume = rig.group.volumeStart = 0.8f;
        rig.group.pan = rig.group.panStart = -0.25f;
        rig.StartVoice();
        FakeModulator volume;
        volume.Aim(ModTargetId::VOLUME, 0.5f);
        FakeModulator pan;
        pan.Aim(ModTargetId::PAN, 1.0f);
        pan.value = motion.value;
        pan.step = motion.step;
        rig.voice.modulators[0] = volume.AsModule();
        rig.voice.modulators[1] = pan.AsModule();
        rig.voice.modulatorCount = 2;
        renders[variant] = rig.Render(301, 301);
        EXPECT_GT(context.asked, 0);
    }
    const std::vector<std::vector<float>>& out = renders[0];
    ASSERT_EQ(out.size(), 2u);
    const float level = 0.5f * 0.5f * 0.8f;
    for (int32_t i = 0; i < 301; ++i)
    {
        const double p = -0.25 + motion.value + static_cast<double>(i) * motion.step;
        EXPECT_NEAR(out[0][static_cast<size_t>(i)], level * (1.0 - std::clamp(p, 0.0, 1.0)), 1e-6) << i;
        EXPECT_NEAR(out[1][static_cast<size_t>(i)], level * std::clamp(1.0 + p, 0.0, 1.0), 1e-6) << i;
    }
    for (int32_t variant = 1; variant < 4; ++variant)
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ(renders[variant][c].size(), out[c].size());
            EXPECT_EQ(0, std::memcmp(out[c].data(), renders[variant][c].data(), sizeof(float) * out[c].size()))
                << "variant " << variant << ", channel " << c;
        }
}

INSTANTIATE_TEST_SUITE_P(Pans, VoicePanPassRender,
                         testing::Values(PanMotion{"resting_right", 0.75f, 0.0f},
                                         PanMotion{"resting_left", -0.4f, 0.0f},
                                         PanMotion{"sweeping_through_both_ends", -1.0f, 1.0f / 128.0f}),
                         [](const testing::TestParamInfo<PanMotion>& info) { return info.param.name; });

} // namespace

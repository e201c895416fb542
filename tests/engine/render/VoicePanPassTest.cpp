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
#include <vector>

using namespace rendertest;

namespace
{

// On both paths the pass gives the bits of the step-by-step way: multiply
// by the gains, by the fixed gain, copy, then each copy through the pan
// curve with the per-frame offsets; for counts that leave tails, starts off
// the 16-byte grid, in place, on noise with extreme values and pan
// positions beyond both ends of the law.
TEST(VoicePanPass, TheKernelGivesTheStepByStepBits)
{
    std::vector<int32_t> counts;
    for (int32_t n = 1; n <= 9; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {64, 1027});
    const float extremes[] = {0.0f, -0.0f, 1e-40f, -3e30f, INFINITY, NAN};
    for (const VoiceGainKernels* kernels : {&voiceGainVectorKernels, &voiceGainPlainKernels})
        for (bool modulated : {false, true})
            for (int32_t count : counts)
                for (int32_t offset = 0; offset < 4; ++offset)
                {
                    SCOPED_TRACE(testing::Message() << (kernels == &voiceGainPlainKernels ? "plain" : "vector")
                                                    << (modulated ? ", modulated" : "") << ", count " << count
                                                    << ", offset " << offset);
                    OffsetBuffer x(count, offset, 21, -1.5f, 1.5f);
                    OffsetBuffer gains(count, (offset + 1) % 4, 22, 0.0f, 1.0f);
                    OffsetBuffer pan(count, (offset + 3) % 4, 23, -2.5f, 2.5f);
                    if (count > 10)
                        for (int32_t k = 0; k < 6; ++k)
                            x[3 + k] = extremes[k];
                    const float centre = -0.15f;
                    const float gain = 0.7f;

                    OffsetBuffer left(x);
                    OffsetBuffer right(count, offset, 24);
                    const MixKernels& mix = mixPlainKernels;
                    if (modulated)
                        mix.mixMultiply(left.data(), gains.data(), count);
                    mix.applyGainRamp(left.data(), gain, nullptr, count);
                    std::memcpy(right.data(), left.data(), sizeof(float) * static_cast<size_t>(count));
                    mix.applyPanCurveGain(left.data(), pan.data(), centre, false, count);
                    mix.applyPanCurveGain(right.data(), pan.data(), centre, true, count);

                    OffsetBuffer inPlace(x);
                    OffsetBuffer other(count, offset, 24);
                    kernels->monoToPairPanned(inPlace.data(), modulated ? gains.data() : nullptr, gain, pan.data(),
                                              centre, inPlace.data(), other.data(), count);
                    EXPECT_TRUE(inPlace.SameBits(left));
                    EXPECT_TRUE(other.SameBits(right));
                }
}

// A mono voice (level 0.5) of a group at volume 0.8 and pan -0.25, with a
// volume modulation of 0.5 and a pan modulator: each side follows the
// balance law at every frame, left 1 - clamp(p, 0, 1) and right
// clamp(1 + p, 0, 1), and the vector and plain paths give the same bits.
struct PanMotion
{
    const char* name;
    float value; // the modulator's first entry
    float step;  // its change per frame
};

class VoicePanPassRender : public testing::TestWithParam<PanMotion>
{
};

TEST_P(VoicePanPassRender, EachSideFollowsTheBalanceLawOnBothPaths)
{
    const PanMotion& motion = GetParam();
    std::vector<std::vector<float>> paths[2];
    for (int32_t plainPath = 0; plainPath < 2; ++plainPath)
    {
        std::optional<ScopedPlainPath> plain;
        if (plainPath == 1)
            plain.emplace();
        FakeModulatorLink link;
        StandaloneRenderContext context;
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
        paths[plainPath] = rig.Render(301, 301);
    }
    const std::vector<std::vector<float>>& out = paths[0];
    ASSERT_EQ(out.size(), 2u);
    const float level = 0.5f * 0.5f * 0.8f;
    for (int32_t i = 0; i < 301; ++i)
    {
        const double p = -0.25 + motion.value + static_cast<double>(i) * motion.step;
        EXPECT_NEAR(out[0][static_cast<size_t>(i)], level * (1.0 - std::clamp(p, 0.0, 1.0)), 1e-6) << i;
        EXPECT_NEAR(out[1][static_cast<size_t>(i)], level * std::clamp(1.0 + p, 0.0, 1.0), 1e-6) << i;
    }
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(0, std::memcmp(out[c].data(), paths[1][c].data(), sizeof(float) * out[c].size()));
}

INSTANTIATE_TEST_SUITE_P(Pans, VoicePanPassRender,
                         testing::Values(PanMotion{"resting_right", 0.75f, 0.0f},
                                         PanMotion{"resting_left", -0.4f, 0.0f},
                                         PanMotion{"sweeping_through_both_ends", -1.0f, 1.0f / 128.0f}),
                         [](const testing::TestParamInfo<PanMotion>& info) { return info.param.name; });

} // namespace

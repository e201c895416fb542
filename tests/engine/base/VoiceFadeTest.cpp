/*
 * Runs ComputeVoiceFade on hand-made fade states and compares the gains it writes with a straight
 * line. The progress of a fade lives in the VoiceFade itself: a call first uses up the offset,
 * then ramps from fadeGain towards 0 or 1, and a later call picks up where the last one stopped.
 * It answers true when it wrote gains and false when it left the block alone, which is why some
 * tests can pass a null buffer.
 */
#include "engine/base/VoiceFade.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
VoiceFade StartFade(uint8_t stage, float timeMs, float fromGain, bool stop, int offset = 0)
{
    VoiceFade fade;
    fade.fadeStage = stage;
    fade.fadeTime = timeMs;
    fade.fadeGain = fromGain;
    fade.stopAtFadeEnd = stop ? 1 : 0;
    fade.fadeOffset = offset;
    // Kept at -1 so that the last test can see whether a call that must do nothing touched the
    // state.
    fade.fadeState = -1;
    return fade;
}
} // namespace

TEST(VoiceFade, TenMillisecondFadeOutAt44100)
{
    for (bool stop : {true, false})
    {
        VoiceFade fade = StartFade(VoiceFade::STAGE_FADING_OUT, 10.0f, 1.0f, stop);
        // Prefilled with a gain no fade here can produce, so a sample left unwritten shows up.
        std::vector<float> gains(1024, -1.0f);
        ASSERT_TRUE(ComputeVoiceFade(fade, 44100.0f, 1024, gains.data()));
        // 441 samples from 1.0 down to 0, falling by 1/440 per sample.
        EXPECT_EQ(gains[0], 1.0f);
        for (int i = 1; i <= 440; ++i)
            ASSERT_NEAR(gains[i], 1.0 - i / 440.0, 2e-6) << "sample " << i;
        for (int i = 441; i < 1024; ++i)
            ASSERT_EQ(gains[i], 0.0f) << "sample " << i;
        EXPECT_EQ(fade.fadeStage, stop ? VoiceFade::STAGE_FINISHED : VoiceFade::STAGE_NONE);
        EXPECT_EQ(fade.fadeGain, 0.0f);
        // A finished or idle fade writes nothing any more.
        EXPECT_FALSE(ComputeVoiceFade(fade, 44100.0f, 1024, nullptr));
    }
}

TEST(VoiceFade, RampStartsFromTheCurrentGainAndSpansBlocks)
{
    // A 50 ms fade in from 0.25 at 44100 Hz: 2205 samples over three blocks.
    VoiceFade fade = StartFade(VoiceFade::STAGE_FADING_IN, 50.0f, 0.25f, false);
    std::vector<float> all;
    // Two blocks take 2048 of the 2205 samples. The third takes the last 157 and holds 1.0 for its
    // other 867.
    for (int block = 0; block < 3; ++block)
    {
        std::vector<float> gains(1024);
        ASSERT_TRUE(ComputeVoiceFade(fade, 44100.0f, 1024, gains.data())) << "block " << block;
        all.insert(all.end(), gains.begin(), gains.end());
    }
    EXPECT_EQ(fade.fadeStage, VoiceFade::STAGE_NONE);
    // The gain is a running float sum, so it may wander by a few 1e-5 from
    // the exact line over thousands of samples; the step is 3.4e-4.
    const double step = 0.75 / 2204.0;
    // The tolerance is under a third of a step, so a ramp shifted by one sample would fail.
    for (int i = 0; i < 2205; ++i)
        ASSERT_NEAR(all[i], 0.25 + i * step, 1e-4) << "sample " << i;
    EXPECT_NEAR(all[2204], 1.0f, 1e-4);
    EXPECT_LT(all[2203], all[2204]);
    for (size_t i = 2205; i < all.size(); ++i)
        ASSERT_EQ(all[i], 1.0f) << "sample " << i;
}

TEST(VoiceFade, TooShortFadeStillTakesTwoSamples)
{
    // 0.01 ms at 44100 Hz is 0.441 samples. A ramp of n samples has n - 1 steps, so it needs at
    // least two: the first at the old gain, the second at 0.
    VoiceFade fade = StartFade(VoiceFade::STAGE_FADING_OUT, 0.01f, 0.6f, true);
    std::vector<float> gains(8, -1.0f);
    ASSERT_TRUE(ComputeVoiceFade(fade, 44100.0f, 8, gains.data()));
    EXPECT_FLOAT_EQ(gains[0], 0.6f);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(gains[i], 0.0f) << "sample " << i;
    EXPECT_EQ(fade.fadeStage, VoiceFade::STAGE_FINISHED);
}

TEST(VoiceFade, OffsetDelaysTheStartAcrossBlocks)
{
    VoiceFade fade = StartFade(VoiceFade::STAGE_FADING_OUT, 10.0f, 0.8f, true, 1500);
    std::vector<float> gains(1024, -1.0f);
    EXPECT_FALSE(ComputeVoiceFade(fade, 44100.0f, 1024, gains.data()));
    // 1500 - 1024 = 476 samples are still to wait.
    EXPECT_EQ(fade.fadeOffset, 476);
    EXPECT_EQ(gains[0], -1.0f);

    ASSERT_TRUE(ComputeVoiceFade(fade, 44100.0f, 1024, gains.data()));
    for (int i = 0; i <= 476; ++i) // 476 held samples, then the ramp's first
        ASSERT_EQ(gains[i], 0.8f) << "sample " << i;
    EXPECT_LT(gains[477], 0.8f);
    // The ramp starts at sample 476, so its 441st and last sample is 476 + 440 = 916. That lies
    // inside the block, and the same call ends the fade.
    EXPECT_NEAR(gains[476 + 440], 0.0f, 2e-6);
    EXPECT_EQ(fade.fadeStage, VoiceFade::STAGE_FINISHED);

    // An offset equal to the block: the fade begins at sample 0 of the next.
    VoiceFade exact = StartFade(VoiceFade::STAGE_FADING_OUT, 10.0f, 1.0f, false, 256);
    EXPECT_FALSE(ComputeVoiceFade(exact, 44100.0f, 256, gains.data()));
    EXPECT_EQ(exact.fadeOffset, 0);
    ASSERT_TRUE(ComputeVoiceFade(exact, 44100.0f, 256, gains.data()));
    EXPECT_EQ(gains[0], 1.0f);
    EXPECT_LT(gains[1], 1.0f);
}

TEST(VoiceFade, NoFadeOrEmptyBlockChangesNothing)
{
    for (uint8_t stage : {VoiceFade::STAGE_NONE, VoiceFade::STAGE_FINISHED})
    {
        VoiceFade fade = StartFade(stage, 10.0f, 0.5f, false);
        EXPECT_FALSE(ComputeVoiceFade(fade, 44100.0f, 64, nullptr));
        EXPECT_EQ(fade.fadeState, -1);
    }
    VoiceFade fade = StartFade(VoiceFade::STAGE_FADING_OUT, 10.0f, 0.5f, false, 10);
    EXPECT_FALSE(ComputeVoiceFade(fade, 44100.0f, 0, nullptr));
    EXPECT_FALSE(ComputeVoiceFade(fade, 44100.0f, -5, nullptr));
    EXPECT_EQ(fade.fadeOffset, 10);
    EXPECT_EQ(fade.fadeState, -1);
}

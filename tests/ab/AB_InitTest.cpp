#include "ab/src/AB_Init.h"

#include "dsp/src/DSP_Init.h"
#include "gp/src/Common/GP_Init.h"
#include "seq/src/SeqInit.h"
#include "tests/support/BuildMismatch.h"

#include <gtest/gtest.h>

TEST(Init_AB, StartsTheDspModuleAndStopsItAgain)
{
    ASSERT_TRUE(Init_AB(0x01030003, 0x00060031));
    EXPECT_TRUE(AB_IsStarted());
    EXPECT_TRUE(DSP_IsStarted());
    Exit_AB();
    EXPECT_FALSE(AB_IsStarted());
    EXPECT_FALSE(DSP_IsStarted());
    ASSERT_TRUE(Init_AB(AB_VERSION, GP_BUILD_FLAGS));
    Exit_AB();
}

TEST(Init_ABDeath, SecondStartAndBuildMismatchesAreFatalAtTheirLines)
{
    EXPECT_EXIT(
        {
            Init_AB(AB_VERSION, GP_BUILD_FLAGS);
            Init_AB(AB_VERSION, GP_BUILD_FLAGS);
        },
        testing::ExitedWithCode(1), "AB_Init\\.cpp:58");
    ExpectBuildMismatchesFatal(
        {
            {0x01030002, GP_BUILD_FLAGS, "AB_Init\\.cpp:110"},
            {AB_VERSION, 0x00060032, "AB_Init\\.cpp:113"},
            {AB_VERSION, 0x00050031, "AB_Init\\.cpp:116"},
        },
        Init_AB, AB_CheckVersion);
    // The DSP module already started is the DSP module's own fatal error.
    EXPECT_EXIT(
        {
            Init_DSP(DSP_VERSION, GP_BUILD_FLAGS);
            Init_AB(AB_VERSION, GP_BUILD_FLAGS);
        },
        testing::ExitedWithCode(1), "DSP_Init\\.cpp:53");
}

// While the audio base runs, the sequencer's start checks it with the audio
// base's own build check: the sequencer built against this audio base
// starts, and a sequencer built against another version would stop at the
// audio base's version line.
TEST(Init_ABDeath, TheSequencerChecksTheRunningAudioBase)
{
    EXPECT_EQ(SEQ_GetAudioBaseCheck(), nullptr);
    ASSERT_TRUE(Init_AB(AB_VERSION, GP_BUILD_FLAGS));
    EXPECT_EQ(Init_SEQ(SEQ_VERSION, SEQ_BUILD_FLAGS), 1);
    Exit_SEQ();
    const SEQ_BuildCheck check = SEQ_GetAudioBaseCheck();
    ASSERT_NE(check, nullptr);
    EXPECT_EXIT(check(0x01030002, SEQ_AUDIO_BASE_BUILD_FLAGS), testing::ExitedWithCode(1), "AB_Init\\.cpp:110");
    Exit_AB();
    EXPECT_EQ(SEQ_GetAudioBaseCheck(), nullptr);
}

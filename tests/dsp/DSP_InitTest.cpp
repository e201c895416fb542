/*
 * Checks that the DSP library can be started, stopped and started again, and that a second start
 * or a mismatched build ends the process.
 */
#include "dsp/src/DSP_Init.h"

#include "gp/src/Common/GP_Init.h"
#include "tests/support/BuildMismatch.h"

#include <gtest/gtest.h>

TEST(Init_DSP, StartsOnceAndAgainAfterExit)
{
    ASSERT_TRUE(Init_DSP(DSP_VERSION, GP_BUILD_FLAGS));
    EXPECT_TRUE(DSP_IsStarted());
    Exit_DSP();
    EXPECT_FALSE(DSP_IsStarted());
    // The second start passes literal numbers, which pins the accepted version and build flags
    // independently of the two macros.
    ASSERT_TRUE(Init_DSP(0x00070002, 0x00060031));
    Exit_DSP();
}

TEST(Init_DSPDeath, SecondStartAndBuildMismatchesAreFatalAtTheirLines)
{
    EXPECT_EXIT(
        {
            Init_DSP(DSP_VERSION, GP_BUILD_FLAGS);
            Init_DSP(DSP_VERSION, GP_BUILD_FLAGS);
        },
        testing::ExitedWithCode(1), "DSP_Init\\.cpp:53");
    ExpectBuildMismatchesFatal(
        {
            {0x00070001, GP_BUILD_FLAGS, "DSP_Init\\.cpp:95"},
            {DSP_VERSION, 0x00060030, "DSP_Init\\.cpp:98"},
            {DSP_VERSION, 0x00070031, "DSP_Init\\.cpp:101"},
        },
        Init_DSP, DSP_CheckVersion);
}

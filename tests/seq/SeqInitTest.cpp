/*
 * Checks how the sequencer module starts and stops. Init_SEQ returns 1 and sets the state that
 * SEQ_IsInitialised reports, and Exit_SEQ clears it. Starts that must fail end the process with
 * code 1, so they run in death-test child processes and leave the state of the test process alone.
 */
#include "seq/src/SeqInit.h"

#include "gp/src/Common/GP_Error.h"

#include <gtest/gtest.h>

TEST(SeqInit, StartsOnceWithItsOwnVersion)
{
    Exit_SEQ();
    EXPECT_FALSE(SEQ_IsInitialised());
    // Plain numbers pin the accepted version and flags themselves, not just the constants.
    EXPECT_EQ(Init_SEQ(0x01000000, 0x00060031), 1);
    EXPECT_TRUE(SEQ_IsInitialised());
    Exit_SEQ();
    EXPECT_FALSE(SEQ_IsInitialised());
    // Started again after an exit.
    EXPECT_EQ(Init_SEQ(SEQ_VERSION, SEQ_BUILD_FLAGS), 1);
    Exit_SEQ();
}

TEST(SeqInit, FailedChecksAreFatalAndNameTheirLine)
{
    struct Case
    {
        const char* name;
        uint32_t version;
        uint32_t flags;
        bool twice;
        // Regular expression for the child's stderr: GP_Error("AB_Init", 110, nullptr), for
        // instance, prints "Error AB_Init:110".
        const char* where;
    };
    // The flags are checked in halves: 0x00060030 differs from 0x00060031 only in the low 16 bits,
    // 0x00070031 only in the high ones.
    const Case cases[] = {
        {"second start", SEQ_VERSION, SEQ_BUILD_FLAGS, true, "Error Init_SEQ:52"},
        {"another version", 0x01000001, SEQ_BUILD_FLAGS, false, "Error Init_SEQ:112"},
        {"other low build flags", SEQ_VERSION, 0x00060030, false, "Error Init_SEQ:115"},
        {"other high build flags", SEQ_VERSION, 0x00070031, false, "Error Init_SEQ:118"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Exit_SEQ();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (c.twice)
                    Init_SEQ(c.version, c.flags);
                Init_SEQ(c.version, c.flags);
            },
            testing::ExitedWithCode(1), c.where);
    }
    EXPECT_FALSE(SEQ_IsInitialised());
}

namespace
{
// The check's lambda captures nothing, so it hands its results over through these globals.
uint32_t checkedVersion = 0;
uint32_t checkedFlags = 0;
int32_t checks = 0;
} // namespace

// The audio base installs its build check when it starts; Init_SEQ runs it
// with the audio base it was built against, and a failing check ends the
// start before the module counts as initialised.
TEST(SeqInit, RunsTheInstalledAudioBaseCheck)
{
    Exit_SEQ();
    SEQ_SetAudioBaseCheck([](uint32_t version, uint32_t flags) {
        ++checks;
        checkedVersion = version;
        checkedFlags = flags;
    });
    EXPECT_EQ(Init_SEQ(SEQ_VERSION, SEQ_BUILD_FLAGS), 1);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(checkedVersion, 0x01030003u);
    EXPECT_EQ(checkedFlags, 0x00060031u);
    Exit_SEQ();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SEQ_SetAudioBaseCheck([](uint32_t, uint32_t) { GP_Error("AB_Init", 110, nullptr); });
    EXPECT_EXIT(Init_SEQ(SEQ_VERSION, SEQ_BUILD_FLAGS), testing::ExitedWithCode(1), "Error AB_Init:110");
    // Without this the failing check would stay installed and end the process at a later start.
    SEQ_SetAudioBaseCheck(nullptr);
    EXPECT_FALSE(SEQ_IsInitialised());
}

#include "seq/src/SeqInit.h"

#include <gtest/gtest.h>

TEST(SeqInit, StartsOnceWithItsOwnVersion)
{
    Exit_SEQ();
    EXPECT_FALSE(SEQ_IsInitialised());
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
        const char* where;
    };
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

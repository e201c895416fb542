/*
 * Checks that Init_GP sets up the module's process-wide state, that Exit_GP takes it down again,
 * and that wrong versions, build flags or a repeated Init_GP are fatal. Each successful Init_GP in
 * the test process is paired with Exit_GP, as the next one would otherwise end the process.
 */
#include "gp/src/Common/GP_Init.h"

#include "gp/src/Common/GP_CriticalSection.h"
#include "gp/src/Common/GP_Memory.h"
#include "gp/src/Common/GP_SystemInfo.h"
#include "gp/src/Common/GP_Thread.h"
#include "tests/support/BuildMismatch.h"

#include <gtest/gtest.h>

#include <new>

TEST(Init_GPDeath, VersionAndBuildFlagMismatchesAreFatalAtTheirLines)
{
    // Each row gives a version, build flags and the place of the expected fatal error. The
    // patterns name exact positions in GP_Init.cpp, so moving code there means updating them.
    ExpectBuildMismatchesFatal(
        {
            {GP_VERSION, 0x00070031, "GP_Init\\.cpp:127"},
            {GP_VERSION, 0x00060030, "GP_Init\\.cpp:124"},
            {0x01040002, GP_BUILD_FLAGS, "GP_Init\\.cpp:121"},
        },
        Init_GP, GP_CheckVersion);
}

TEST(Init_GPDeath, SecondInitWithoutExitIsFatal)
{
    EXPECT_EXIT(
        {
            Init_GP(GP_VERSION, GP_BUILD_FLAGS);
            Init_GP(GP_VERSION, GP_BUILD_FLAGS);
        },
        testing::ExitedWithCode(1), "GP_Init\\.cpp:51");
}

TEST(Init_GP, InitExitInitSucceedsAndSetsUpTheModule)
{
    // Kept to show that Exit_GP puts back the handler it found.
    std::new_handler before = std::get_new_handler();
    ASSERT_EQ(Init_GP(GP_VERSION, GP_BUILD_FLAGS), 1);
    EXPECT_TRUE(GP_IsInitialised());
    EXPECT_NE(GP_GetMainThread(), nullptr);
    EXPECT_NE(GP_ProcessorCount, 0u);
    EXPECT_EQ(GP_OsVersionCode, 7); // the NT family after 2000
    EXPECT_NE(std::get_new_handler(), before);
    GP_CriticalSection lock;
    ASSERT_TRUE(lock.Create());
    lock.Destroy();

    EXPECT_EQ(Exit_GP(), 1);
    EXPECT_FALSE(GP_IsInitialised());
    EXPECT_EQ(GP_GetMainThread(), nullptr);
    EXPECT_EQ(std::get_new_handler(), before);

    // Would be fatal if Exit_GP had left the module marked as initialised.
    ASSERT_EQ(Init_GP(GP_VERSION, GP_BUILD_FLAGS), 1);
    EXPECT_NE(GP_GetMainThread(), nullptr);
    EXPECT_EQ(Exit_GP(), 1);
}

TEST(Init_GP, InstalledHandlerRetriesOnceFromTheReserveThenThrows)
{
    ASSERT_EQ(Init_GP(GP_VERSION, GP_BUILD_FLAGS), 1);
    GP_SetMemoryReserve(64);
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    // operator new tries again when its handler returns and gives up when the handler throws, so
    // calling the handler directly shows both outcomes without using up memory.
    EXPECT_NO_THROW(handler()); // frees the reserve: the allocation is retried
    EXPECT_FALSE(GP_HasMemoryReserve());
    EXPECT_THROW(handler(), std::bad_alloc);
    Exit_GP();
}

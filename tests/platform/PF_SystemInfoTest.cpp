#include "platform/kernel/PF_SystemInfo.h"

#include <gtest/gtest.h>

// The stand-in reports one fixed member of the NT family, whatever kernel
// release the machine runs: a version code read from the kernel would
// change with every kernel (a 4.x kernel would pass for NT 4).
TEST(PF_SystemInfo, TheOsVersionIsAFixedNtVersion)
{
    platform::OsVersion version;
    ASSERT_TRUE(platform::ReadOsVersion(version));
    EXPECT_EQ(version.platform, platform::OsPlatform::NT);
    EXPECT_EQ(version.major, 5u);
    EXPECT_EQ(version.minor, 1u);
}

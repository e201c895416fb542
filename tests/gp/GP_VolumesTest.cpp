#include "gp/src/Common/GP_Volumes.h"

#include "platform/kernel/PF_Files.h"
#include "platform/user/PF_DebugOutput.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
// A drive table of its own for each test: C: fixed, a floppy without a disk,
// a CD drive with and one without a disc, and a removable stick.
class Volumes : public testing::Test
{
protected:
    void SetUp() override
    {
        for (char c = 'A'; c <= 'Z'; ++c)
            platform::RemoveDrive(c);
        platform::SetDrive('A', (dir / "no-floppy").string(), platform::DriveType::REMOVABLE);
        platform::SetDrive('C', dir.Path().string(), platform::DriveType::FIXED);
        std::filesystem::create_directories(dir / "disc");
        platform::SetDrive('D', (dir / "disc").string(), platform::DriveType::CDROM);
        std::filesystem::create_directories(dir / "stick");
        platform::SetDrive('E', (dir / "stick").string(), platform::DriveType::REMOVABLE);
        platform::SetDrive('F', (dir / "empty-tray").string(), platform::DriveType::CDROM);
        GP_Volumes::Init();
    }
    void TearDown() override
    {
        GP_Volumes::Exit();
        platform::ResetDrives();
    }

    testsupport::TempDir dir;
};
} // namespace

TEST_F(Volumes, ListsDrivesWithMediaAndFloppiesAlways)
{
    EXPECT_EQ(GP_Volumes::Count(), 4);
    GP_Volume v;
    ASSERT_TRUE(GP_Volumes::Find("A:", v));
    EXPECT_EQ(v.kind, GP_Volume::FLOPPY);
    ASSERT_TRUE(GP_Volumes::Find("C:", v));
    EXPECT_EQ(v.kind, GP_Volume::FIXED);
    EXPECT_EQ(v.letter, 'C');
    EXPECT_FALSE(GP_Volumes::Find("c:", v)); // exact comparison
    ASSERT_TRUE(GP_Volumes::Find("D:", v));
    EXPECT_EQ(v.kind, GP_Volume::CDROM);
    ASSERT_TRUE(GP_Volumes::Find("E:", v));
    EXPECT_EQ(v.kind, GP_Volume::REMOVABLE);
    EXPECT_FALSE(GP_Volumes::Find("F:", v)); // no disc
}

TEST_F(Volumes, DeviceEventsRebuildOrRemove)
{
    GP_Volume e{"E:", GP_Volume::REMOVABLE, 'E'};
    GP_Volumes::OnDeviceChange(GP_Volumes::DEVICE_REMOVAL, e);
    GP_Volume v;
    EXPECT_FALSE(GP_Volumes::Find("E:", v));
    EXPECT_TRUE(GP_Volumes::Find("D:", v)); // only E: went
    EXPECT_EQ(GP_Volumes::Count(), 3);
    GP_Volumes::OnDeviceChange(7, e); // other events change nothing
    EXPECT_EQ(GP_Volumes::Count(), 3);
    // A disc arrives in F:.
    std::filesystem::create_directories(dir / "empty-tray");
    GP_Volumes::OnDeviceChange(GP_Volumes::DEVICE_ARRIVAL, GP_Volume{"F:", GP_Volume::CDROM, 'F'});
    EXPECT_TRUE(GP_Volumes::Find("F:", v));
    EXPECT_TRUE(GP_Volumes::Find("E:", v));
    EXPECT_EQ(GP_Volumes::Count(), 5);
}

TEST_F(Volumes, AfterExitTheListIsEmptyAndEventsAreIgnored)
{
    GP_Volumes::Exit();
    EXPECT_EQ(GP_Volumes::Count(), 0);
    GP_Volumes::OnDeviceChange(GP_Volumes::DEVICE_ARRIVAL, GP_Volume{"C:", 1, 'C'});
    EXPECT_EQ(GP_Volumes::Count(), 0);
    // A path lookup outside Init and Exit still builds the list.
    GP_Volume v;
    EXPECT_TRUE(GP_Volumes::Find("C:", v));
}

TEST(GP_VolumesHeadless, FindWorksWithoutInit)
{
    // No Init in this process: the lock exists and the first Find builds the list.
    GP_Volume v;
    EXPECT_TRUE(GP_Volumes::Find("C:", v));
    EXPECT_EQ(v.kind, GP_Volume::FIXED);
    EXPECT_FALSE(GP_Volumes::IsInitialised());
}

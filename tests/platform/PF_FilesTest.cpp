/*
 * Checks how drive-letter and backslash names become POSIX paths, how the table of drives is read
 * from an environment variable, and how files are created, deleted and opened. The drive table
 * outlives a single test, so the two tests that change it call ResetDrives before they end. The
 * last test stays inside a temporary folder of its own.
 */
#include "platform/kernel/PF_Files.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PF_Files, NamesMapOntoPosixFiles)
{
    platform::SetDrive('D', "/media/disc/", platform::DriveType::CDROM);
    struct Case
    {
        const char* text;
        bool mapped;
        const char* native;
    };
    const Case cases[] = {
        {"D:\\Songs\\a.mid", true, "/media/disc/Songs/a.mid"},
        {"d:\\x", true, "/media/disc/x"},
        {"D:", true, "/media/disc/"},
        {"D:rel.wav", true, "/media/disc/rel.wav"},
        {"\\home\\me\\a.wav", true, "/home/me/a.wav"},
        {"/home/me/a.wav", true, "/home/me/a.wav"},
        {"sub\\a.wav", true, "sub/a.wav"},
        {"\\\\srv\\share\\a.wav", false, ""},
        {"Z:\\nowhere", false, ""},
    };
    // Z must have no drive for the last case to fail, whatever the table held before.
    platform::RemoveDrive('Z');
    for (const Case& c : cases)
    {
        std::string native;
        EXPECT_EQ(platform::ToNativePath(c.text, native), c.mapped) << c.text;
        EXPECT_EQ(native, c.native) << c.text;
    }
    platform::ResetDrives();
}

TEST(PF_Files, DriveTableFromTheEnvironment)
{
    // The lower-case e is listed as E, a missing type means FIXED, and the entries bad and GG=/x
    // add no drive.
    setenv("QUAVERLY_DRIVES", "C=/;e=/mnt/stick,removable;F=/mnt/cd,cdrom;bad;GG=/x", 1);
    platform::ResetDrives();
    EXPECT_EQ(platform::ListDriveLetters(), (std::vector<char>{'C', 'E', 'F'}));
    EXPECT_EQ(platform::GetDriveType('E'), platform::DriveType::REMOVABLE);
    EXPECT_EQ(platform::GetDriveType('f'), platform::DriveType::CDROM);
    EXPECT_EQ(platform::GetDriveType('C'), platform::DriveType::FIXED);
    EXPECT_EQ(platform::GetDriveType('Q'), platform::DriveType::NO_ROOT_DIR);
    // Unset the variable before the reset, which reads it again.
    unsetenv("QUAVERLY_DRIVES");
    platform::ResetDrives();
    EXPECT_EQ(platform::ListDriveLetters(), std::vector<char>{'C'});
}

TEST(PF_Files, ExclusiveCreateNeverTouchesAnExistingFile)
{
    testsupport::TempDir dir;
    auto existing = dir.WriteFile("a.wav", "keep");
    EXPECT_EQ(platform::CreateFileExclusive(existing.string()), platform::CreateResult::ALREADY_EXISTS);
    EXPECT_EQ(testsupport::ReadFileBytes(existing), "keep");
    EXPECT_EQ(platform::CreateFileExclusive((dir / "b.wav").string()), platform::CreateResult::CREATED);
    // The folder no/such does not exist, and creating a file does not make it.
    EXPECT_EQ(platform::CreateFileExclusive((dir / "no/such/c.wav").string()), platform::CreateResult::FAILED);
    EXPECT_FALSE(platform::DeleteFile(dir.Path().string())); // folders are not files
    EXPECT_EQ(platform::OpenFile(dir.Path().string(), "rb"), nullptr);
}

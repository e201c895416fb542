/*
 * Checks how GP_Path splits a text into volume, folder, name and extension, rebuilds it after a
 * change, and reaches real files through both native and drive-letter paths. The parsing cases
 * come from a table and need no files. The file tests map a drive letter to a temporary folder.
 * The drive map and the volume list are shared by the whole process, so those tests remove their
 * drive at the end.
 */
#include "gp/src/Common/GP_Path.h"

#include "gp/src/Common/GP_FileStream.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_Volumes.h"
#include "platform/kernel/PF_Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
// One row of the parsing table: the text given to Set and what each getter must answer afterwards.
struct ParseCase
{
    const char* input;
    // The text after parsing, with forward slashes turned into backslashes.
    const char* text;
    const char* volume;
    const char* folder;
    const char* name;
    // Includes the dot, so a name that ends in a dot has the extension ".".
    const char* extension;
    // 0 is an empty path, 1 a file, 2 a folder and 3 a volume.
    int32_t kind;
    // What Set answers. A bare "a.mid" fails because it has neither volume nor folder, while a
    // path from the root passes without a volume.
    bool strict;
};

class PathParse : public testing::TestWithParam<ParseCase>
{
};
} // namespace

TEST_P(PathParse, SplitsIntoParts)
{
    const ParseCase& c = GetParam();
    // A new path for each case, because the kind found by one Set would influence the next.
    GP_Path path;
    EXPECT_EQ(path.Set(c.input), c.strict);
    EXPECT_EQ(path.GetText(), c.text);
    EXPECT_EQ(path.GetVolume(), c.volume);
    EXPECT_EQ(path.GetFolder(), c.folder);
    EXPECT_EQ(path.GetName(), c.name);
    EXPECT_EQ(path.GetExtension(), c.extension);
    EXPECT_EQ(path.GetKind(), c.kind);
}

// The extension starts at the last dot of the name: "a.b.c" gives "a.b" and ".c". A leading dot
// belongs to the name, so ".hidden" has no extension, and dots in folders do not count. In a
// network path, server and share together form the volume.
INSTANTIATE_TEST_SUITE_P(
    Texts, PathParse,
    testing::Values(ParseCase{"C:/Music/a.mid", "C:\\Music\\a.mid", "C:", "\\Music\\", "a", ".mid", 1, true},
                    ParseCase{"C:\\x\\a.b.c", "C:\\x\\a.b.c", "C:", "\\x\\", "a.b", ".c", 1, true},
                    ParseCase{"C:\\x\\name.", "C:\\x\\name.", "C:", "\\x\\", "name", ".", 1, true},
                    ParseCase{"C:\\x\\.hidden", "C:\\x\\.hidden", "C:", "\\x\\", ".hidden", "", 1, true},
                    ParseCase{"C:\\a.b\\", "C:\\a.b\\", "C:", "\\a.b\\", "", "", 2, true},
                    ParseCase{"\\\\srv\\share\\x\\y.wav", "\\\\srv\\share\\x\\y.wav", "\\\\srv\\share", "\\x\\", "y",
                              ".wav", 1, true},
                    ParseCase{"\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\share", "", "", "", 3, true},
                    ParseCase{"\\\\srv", "\\\\srv", "\\\\srv", "", "", "", 3, true},
                    ParseCase{"C:", "C:", "C:", "", "", "", 3, true},
                    ParseCase{"", "", "", "", "", "", 0, true},
                    ParseCase{"a.mid", "a.mid", "", "", "a", ".mid", 1, false},
                    ParseCase{"/home/me/song.wav", "\\home\\me\\song.wav", "", "\\home\\me\\", "song", ".wav", 1,
                              true}));

TEST(GP_Path, StrictAndLenientForms)
{
    GP_Path path;
    EXPECT_FALSE(path.Set("a.mid"));
    EXPECT_EQ(path.GetName(), "a"); // the parts are set all the same
    GP_Path lenient;
    EXPECT_TRUE(lenient.SetLenient("a.mid"));
    GP_Path volume;
    volume.SetKind(GP_Path::KIND_VOLUME);
    EXPECT_FALSE(volume.Set("C:song.wav")); // an extension on a volume
    GP_Path file;
    file.SetKind(GP_Path::KIND_FILE);
    EXPECT_FALSE(file.Set("C:\\x\\")); // a file without a name
}

TEST(GP_Path, KindIsStickyUntilClear)
{
    GP_Path path;
    path.Set("C:\\Songs\\");
    EXPECT_EQ(path.GetKind(), GP_Path::KIND_FOLDER);
    EXPECT_EQ(path.GetFileType(), GP_FileTypes::GetType(GP_FileTypes::DIRECTORY));
    path.Set("C:\\Songs\\a.mid");
    // The kind from the first Set is kept, so the text is read as a folder and gets a closing
    // separator.
    EXPECT_EQ(path.GetText(), "C:\\Songs\\a.mid\\"); // still a folder
    path.Clear();
    path.Set("C:\\Songs\\a.mid");
    EXPECT_EQ(path.GetKind(), GP_Path::KIND_FILE);
    EXPECT_EQ(path.GetPathString(), "C:\\Songs\\");

    GP_Path volume;
    volume.SetKind(GP_Path::KIND_VOLUME);
    volume.SetLenient("C:/x");
    EXPECT_EQ(volume.GetText(), "C:/x"); // volumes keep their slashes
    GP_Path drive;
    drive.Set("C:");
    EXPECT_EQ(drive.GetFileType(), GP_FileTypes::GetType(GP_FileTypes::VOLUME));
}

TEST(GP_Path, SettersRebuildTheText)
{
    GP_Path path("C:\\old\\a.mid");
    // A folder text with a drive replaces the volume too, and the missing separator before the
    // name is added.
    path.SetFolder("D:/new");
    EXPECT_EQ(path.GetText(), "D:\\new\\a.mid");
    // The dot is supplied when the caller leaves it out; an empty extension below removes the dot
    // as well.
    path.SetExtension("wav", false);
    EXPECT_EQ(path.GetText(), "D:\\new\\a.wav");
    path.SetExtension("", true);
    EXPECT_EQ(path.GetText(), "D:\\new\\a");
    GP_Path root;
    // The trailing separator is dropped, and a path with nothing but a volume becomes a volume by
    // itself.
    root.SetVolume("E:\\");
    EXPECT_EQ(root.GetVolume(), "E:");
    EXPECT_EQ(root.GetKind(), GP_Path::KIND_VOLUME);
    GP_Path copy(path);
    EXPECT_EQ(copy.GetName(), "a");
    // Assigning a path to itself must not clear the text before it is copied.
    copy.Assign(copy);
    EXPECT_EQ(copy.GetText(), "D:\\new\\a");
    // Answers whether the type changed, so setting the same type again gives false.
    EXPECT_TRUE(copy.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV)));
    EXPECT_FALSE(copy.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV)));
}

TEST(GP_Path, PosixAndDriveLetterPathsReachTheSameFile)
{
    testsupport::TempDir dir;
    platform::SetDrive('Q', dir.Path().string(), platform::DriveType::FIXED);
    // The volume list does not follow the drive map by itself here; the scan makes Q: known to
    // GP_PathExists.
    GP_Volumes::Rescan();
    auto native = dir.WriteFile("sub/take.wav", "RIFF");
    GP_Path posix(native.string());
    GP_Path lettered("Q:\\sub\\take.wav");
    EXPECT_TRUE(GP_PathExists(posix));
    EXPECT_TRUE(GP_PathExists(lettered));
    EXPECT_FALSE(GP_PathExists(GP_Path("q:\\sub\\take.wav"))); // the volume list holds upper case
    EXPECT_FALSE(GP_PathExists(GP_Path("Q:\\sub\\")));         // written with its trailing separator
    EXPECT_FALSE(GP_PathExists(GP_Path("Q:\\")));
    EXPECT_TRUE(GP_PathExists(GP_Path("Q:\\sub")));

    GP_FileStream stream;
    ASSERT_TRUE(stream.Open(lettered, GP_Stream::READ));
    char bytes[4];
    EXPECT_EQ(stream.Read(bytes, 4), 4u);
    stream.Close();

    // Both paths name one file, so deleting it through one makes it vanish for the other, and a
    // second delete fails.
    EXPECT_TRUE(GP_DeleteFile(posix));
    EXPECT_FALSE(GP_PathExists(lettered));
    EXPECT_FALSE(GP_DeleteFile(lettered));
    platform::RemoveDrive('Q');
    GP_Volumes::Rescan();
}

TEST(GP_Path, DriveMissingFromTheVolumeListDoesNotExist)
{
    testsupport::TempDir dir;
    dir.WriteFile("a.wav", "x");
    // The folder behind R: is never created, which imitates a drive without a disc.
    platform::SetDrive('R', (dir.Path() / "no-disc").string(), platform::DriveType::CDROM);
    GP_Volumes::Rescan();
    EXPECT_FALSE(GP_PathExists(GP_Path("R:\\a.wav")));
    platform::RemoveDrive('R');
    GP_Volumes::Rescan();
}

TEST(GP_Path, CreateFileIfMissingNeverTruncates)
{
    testsupport::TempDir dir;
    auto existing = dir.WriteFile("keep.wav", "data");
    GP_Path path(existing.string());
    // Without a file type the call is refused, even though the file is there.
    EXPECT_FALSE(GP_CreateFileIfMissing(path)); // no file type
    path.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV));
    EXPECT_TRUE(GP_CreateFileIfMissing(path));
    EXPECT_EQ(testsupport::ReadFileBytes(existing), "data");
    // Even when the existence test says no (the drive is not in the list),
    // the existing file keeps its bytes.
    platform::SetDrive('S', dir.Path().string(), platform::DriveType::CDROM);
    GP_Path lettered("S:\\keep.wav");
    lettered.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV));
    // Takes S: off the volume list while the platform still maps it to the folder, so the file can
    // be opened but is not reported as existing.
    GP_Volumes::OnDeviceChange(GP_Volumes::DEVICE_REMOVAL, GP_Volume{"S:", 2, 'S'});
    EXPECT_TRUE(GP_CreateFileIfMissing(lettered));
    EXPECT_EQ(testsupport::ReadFileBytes(existing), "data");
    // The ordinary case: nothing there yet, so a file is created.
    GP_Path fresh((dir / "fresh.wav").string());
    fresh.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV));
    EXPECT_TRUE(GP_CreateFileIfMissing(fresh));
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh.wav"));
    platform::RemoveDrive('S');
}

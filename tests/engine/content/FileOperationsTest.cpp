/*
 * These tests run the path-level file operations against real files in a temporary folder and
 * check both the returned code and what is left on disk. FilePath and FolderPath turn host paths
 * into engine paths, while Win builds them from backslash text. TempDir gives each test its own
 * folder, so no test depends on another. Within a test the order matters, because later calls work
 * on what earlier ones created, moved or removed.
 */
#include "engine/content/FileOperations.h"

#include "engine/content/FileStream.h"

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace contenttest;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(FileOperations, ExistsForFilesFoldersAndContainerMembers)
{
    TempDir dir;
    dir.WriteFile("a.wav", "x");
    fs::create_directory(dir / "sub");
    EXPECT_TRUE(FilePath(dir / "a.wav").Exists());
    EXPECT_TRUE(FolderPath(dir / "sub").Exists());
    EXPECT_FALSE(FolderPath(dir / "a.wav").Exists()) << "a file is not a folder";
    EXPECT_FALSE(FilePath(dir / "b.wav").Exists());
    EXPECT_FALSE(Path().Exists());

    // The same container at offset 0 and behind a 170-byte preamble: the
    // preamble decides where the root chunk lies, not the extension; 170
    // bytes that are no preamble count as container bytes.
    dir.WriteFile("lib.zqs", SmallContainer(0));
    dir.WriteFile("kit.zqm", PreambleBytes() + SmallContainer(170));
    dir.WriteFile("plain.zqm", SmallContainer(0));
    dir.WriteFile("pre.zqs", PreambleBytes() + SmallContainer(170));
    // The 170 filler bytes have the length of a preamble but not its content, so the root chunk is
    // looked for at offset 0 and the member is not found.
    dir.WriteFile("fake.zqm", std::string(170, 'p') + SmallContainer(170));
    struct Case
    {
        const char* container;
        const char* member;
        bool exists;
    };
    // Member lookup is case sensitive: "m\s.wav" exists and "M\s.wav" does not. A trailing
    // backslash names a folder inside the container, and an empty member name does not exist even
    // though the container does.
    const Case cases[] = {
        {"lib.zqs", "m\\s.wav", true},  {"lib.zqs", "top.wav", true},     {"lib.zqs", "m\\deep\\z.wav", true},
        {"lib.zqs", "m\\deep\\", true}, {"lib.zqs", "M\\s.wav", false},   {"lib.zqs", "m\\q.wav", false},
        {"lib.zqs", "", false},         {"kit.zqm", "m\\s.wav", true},    {"plain.zqm", "m\\s.wav", true},
        {"pre.zqs", "m\\s.wav", true},        {"fake.zqm", "m\\s.wav", false},
        {"none.zqs", "m\\s.wav", false},
    };
    for (const Case& c : cases)
    {
        Path p;
        p.MakeMonolithPath(FilePath(dir / c.container), Win(c.member));
        EXPECT_EQ(p.Exists(), c.exists) << c.container << " " << c.member;
    }
}

TEST(FileOperations, DeleteFile)
{
    TempDir dir;
    auto file = dir.WriteFile("ro.wav", "x");
    // Only the owner's read bit is left, so the deletion has to work on a file without write
    // permission.
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(DeleteFileAtPath(FilePath(file)), FILE_OK);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(DeleteFileAtPath(FilePath(file)), FILE_OK) << "nothing to delete";
    fs::create_directory(dir / "sub");
    // A folder addressed as a file is refused and stays, unlike the missing file above, which
    // counts as success.
    EXPECT_EQ(DeleteFileAtPath(FilePath(dir / "sub")), FILE_REFUSED);
    EXPECT_TRUE(fs::exists(dir / "sub"));
}

TEST(FileOperations, MoveFileTakesTheDestinationFirst)
{
    TempDir dir;
    dir.WriteFile("from", "1");
    dir.WriteFile("taken", "2");
    EXPECT_EQ(MoveFileAtPath(FilePath(dir / "to"), FilePath(dir / "from")), FILE_OK);
    EXPECT_EQ(ReadFileBytes(dir / "to"), "1");
    EXPECT_FALSE(fs::exists(dir / "from"));
    // "to" now holds "1" and "taken" holds "2"; the content check that follows shows that a
    // refused move leaves the destination's bytes alone.
    EXPECT_EQ(MoveFileAtPath(FilePath(dir / "taken"), FilePath(dir / "to")), FILE_REFUSED) << "never overwrites";
    EXPECT_EQ(ReadFileBytes(dir / "taken"), "2");
    EXPECT_EQ(MoveFileAtPath(FilePath(dir / "x"), FilePath(dir / "missing")), FILE_REFUSED);
}

TEST(FileOperations, CreateAndRemoveFolders)
{
    TempDir dir;
    // Three levels below an existing folder; a trailing file name counts as a folder.
    EXPECT_EQ(CreateFolderPath(FilePath(dir / "a" / "b" / "c")), FILE_OK);
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    // The call above already created "b" on its way down to "c", so this one has nothing to create
    // and reports failure. The relative path below gets the same code.
    EXPECT_EQ(CreateFolderPath(FolderPath(dir / "a" / "b")), FILE_SEEK_OR_FOLDER_FAILED) << "exists already";
    EXPECT_EQ(CreateFolderPath(Win("rel\\dir\\")), FILE_SEEK_OR_FOLDER_FAILED);

    // "a" still holds "b", so removal is not recursive. Only the innermost folder "c" can go.
    EXPECT_EQ(RemoveFolderPath(FolderPath(dir / "a")), FILE_SEEK_OR_FOLDER_FAILED) << "not empty";
    EXPECT_EQ(RemoveFolderPath(FolderPath(dir / "a" / "b" / "c")), FILE_OK);
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "c"));
    auto file = dir.WriteFile("f", "x");
    EXPECT_EQ(RemoveFolderPath(FilePath(file)), FILE_SEEK_OR_FOLDER_FAILED);
    EXPECT_TRUE(fs::exists(file)) << "a file is never removed as a folder";
}

TEST(FileOperations, ModificationTimeInFileTimeUnits)
{
    TempDir dir;
    auto file = dir.WriteFile("t", "x");
    // 2001-01-01 00:00:00 UTC is 126227808000000000 intervals of 100 ns
    // after 1601-01-01.
    std::chrono::sys_time<std::chrono::seconds> when = std::chrono::sys_days(std::chrono::year(2001) / 1 / 1);
    // The file clock may count from another epoch than the system clock, so the time is converted
    // with from_sys before it is set.
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(when));
    uint32_t high = 7;
    uint32_t low = 7;
    ASSERT_TRUE(GetFileModificationTime(FilePath(file), high, low));
    // The value splits into high 29389701 and low 3365781504. The low half has its top bit set, so
    // it must stay unsigned when the halves are joined.
    EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, 126227808000000000ULL);
    EXPECT_TRUE(GetFileModificationTime(FolderPath(dir.Path()), high, low)) << "folders too";
    // The successful folder call above left a real time in both halves, so the zeros checked below
    // prove that a failure clears them.
    EXPECT_FALSE(GetFileModificationTime(FilePath(dir / "missing"), high, low));
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
}

TEST(FileOperations, AudioAndContainerExtensions)
{
    struct Case
    {
        const char* name;
        bool audio;
        bool monolith;
    };
    // Only the text after the last dot counts, compared without regard to case: "a.wav.txt" is no
    // audio file, and neither is "wav", which has no dot. The whole extension must match, so
    // ".wave" fails although it begins with "wav".
    const Case cases[] = {
        {"a.wav", true, false},  {"a.WAV", true, false},   {"a.aif", true, false},  {"a.aiff", true, false},
        {"a.Sd2", true, false},  {"a.snd", true, false},   {"a.wave", false, false}, {"a.zqs", false, true},
        {"a.ZqS", false, true},  {"wav", false, false},    {"a.wav.txt", false, false},
    };
    for (const Case& c : cases)
    {
        Path p = Win((std::string("C:\\x\\") + c.name).c_str());
        EXPECT_EQ(IsAudioFileExtension(p), c.audio) << c.name;
        EXPECT_EQ(IsMonolithFile(p, false), c.monolith) << c.name;
    }
    // The extension comes back without its dot and in the spelling of the path, so callers that
    // compare it must handle case themselves.
    EXPECT_EQ(std::string(GetPathExtension(Win("C:\\x\\a.Sd2")).CStr()), "Sd2");
    EXPECT_FALSE(IsMonolithFile(Win("C:\\lib.zqs\\"), false)) << "a folder is not a container file";
}

TEST(FileOperations, DeleteNonAudioFilesKeepsAudioAndFolders)
{
    TempDir dir;
    TempDir outside;
    // A .txt file is exactly what the clean-up deletes, so it survives only if the walk does not
    // go through the link made below.
    outside.WriteFile("precious.txt", "keep");
    dir.WriteFile("a.wav", "w");
    dir.WriteFile("a.txt", "t");
    dir.WriteFile("sub/b.aiff", "w");
    dir.WriteFile("sub/b.xml", "t");
    fs::create_directory_symlink(outside.Path(), dir / "link");
    DeleteNonAudioFiles(FolderPath(dir.Path()));
    EXPECT_TRUE(fs::exists(dir / "a.wav"));
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "b.aiff"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "b.xml"));
    EXPECT_TRUE(fs::exists(outside / "precious.txt")) << "links are not followed";
}

/*
 * These tests list folders, container files and drives through the scanner and delete folder
 * trees, comparing the results with small trees built in a temporary folder. A scan starts with
 * Begin, each successful Next makes one entry available through GetName, GetPath and IsFolder, and
 * End frees the scanner for another Begin. The path of a folder or container entry can itself be
 * passed to Begin, which is how callers descend. ScanAll wraps one complete scan and returns a
 * map, so the tests do not depend on the order of entries.
 */
#include "engine/content/FolderScanner.h"

#include "platform/kernel/PF_Files.h"

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace contenttest;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace
{
// Every entry of a scan: name -> folder?
std::map<std::string, bool> ScanAll(const Path& folder, bool foldersOnly, bool includeContainers,
                                    int32_t* begun = nullptr)
{
    std::map<std::string, bool> seen;
    FolderScanner scanner;
    int32_t answer = scanner.Begin(folder, foldersOnly, includeContainers);
    // An empty map can mean an empty folder or a refused scan. Callers that need to tell them
    // apart pass begun.
    if (begun != nullptr)
        *begun = answer;
    if (answer != SCAN_OK)
        return seen;
    while (scanner.Next() == SCAN_OK)
        seen[scanner.GetName().CStr()] = scanner.IsFolder();
    // The loop stops on any answer other than SCAN_OK, so this further call checks that it stopped
    // at a regular end and that asking again is harmless.
    EXPECT_EQ(scanner.Next(), SCAN_NO_MORE) << "the end stays the end";
    return seen;
}
} // namespace

TEST(FolderScanner, DeliversVisibleFilesAndFolders)
{
    TempDir dir;
    dir.WriteFile("a.wav", "x");
    dir.WriteFile(".hidden", "x");
    fs::create_directory(dir / "x");
    dir.WriteFile("x/inner.wav", "x");
    // The dot file is left out, and inner.wav is missing because a scan covers one level only.
    const std::map<std::string, bool> expected = {{"a.wav", false}, {"x", true}};
    EXPECT_EQ(ScanAll(FolderPath(dir.Path()), false, false), expected);
    EXPECT_EQ(ScanAll(FolderPath(dir.Path()), true, false), (std::map<std::string, bool>{{"x", true}}));

    // The entry path is the folder and the name, a folder component for x.
    FolderScanner scanner;
    ASSERT_EQ(scanner.Begin(FolderPath(dir.Path()), true, false), SCAN_OK);
    ASSERT_EQ(scanner.Next(), SCAN_OK);
    // The trailing slash marks the entry as a folder, so the path can go straight into another
    // Begin.
    EXPECT_EQ(Native(scanner.GetPath()), (dir / "x").string() + "/");
}

TEST(FolderScanner, ContainerFilesAreFoldersYouCanEnter)
{
    TempDir dir;
    dir.WriteFile("lib.zqs", SmallContainer(0));
    dir.WriteFile("a.wav", "x");
    const Path folder = FolderPath(dir.Path());
    EXPECT_EQ(ScanAll(folder, false, false), (std::map<std::string, bool>{{"a.wav", false}, {"lib.zqs", true}}));
    EXPECT_TRUE(ScanAll(folder, true, false).empty()) << "folders only skips container files";
    EXPECT_EQ(ScanAll(folder, true, true), (std::map<std::string, bool>{{"lib.zqs", true}}));

    FolderScanner scanner;
    ASSERT_EQ(scanner.Begin(folder, true, true), SCAN_OK);
    // With folders only and containers included, a.wav is filtered out, so the first entry must be
    // the container.
    ASSERT_EQ(scanner.Next(), SCAN_OK);
    const Path inside = scanner.GetPath();
    EXPECT_EQ(inside.GetKind(), PathKind::InMonolith);
    scanner.End();

    // Descending into the container and into its folders.
    EXPECT_EQ(ScanAll(inside, false, false), (std::map<std::string, bool>{{"m", true}, {"top.wav", false}}));
    // The trailing backslash makes the appended part a folder. Its listing shows "deep" but not
    // the file inside it, so containers are also listed one level at a time.
    Path m(inside);
    m.Append(Win("m\\"));
    EXPECT_EQ(ScanAll(m, false, false), (std::map<std::string, bool>{{"s.wav", false}, {"deep", true}}));
    EXPECT_EQ(ScanAll(m, true, false), (std::map<std::string, bool>{{"deep", true}}));
    Path missing(inside);
    missing.Append(Win("nothere\\"));
    // The start value is the opposite of the expected answer, so SCAN_FAILED can only come from
    // Begin.
    int32_t begun = SCAN_OK;
    ScanAll(missing, false, false, &begun);
    EXPECT_EQ(begun, SCAN_FAILED);
}

// A patch saved with its samples holds its container behind the 170-byte
// preamble, whatever its patch extension; a sample container starts at 0.
// Every member the scanner lists inside is one that exists.
TEST(FolderScanner, ContainerMembersListedBehindAPreambleOrInTheOtherByteOrderExist)
{
    TempDir dir;
    dir.WriteFile("kit.zqm", PreambleBytes() + SmallContainer(170));
    dir.WriteFile("song.zqp", PreambleBytes(true) + SmallContainer(170));
    dir.WriteFile("be.zqs", SmallContainer(0, true));
    // The three files differ in where the container starts or in how its bytes are stored, yet
    // they have to give the same listing.
    for (const char* name : {"kit.zqm", "song.zqp", "be.zqs"})
    {
        SCOPED_TRACE(name);
        Path inside;
        inside.MakeMonolithPath(FilePath(dir / name), Win("m\\"));
        EXPECT_EQ(ScanAll(inside, false, false), (std::map<std::string, bool>{{"s.wav", false}, {"deep", true}}));
        FolderScanner scanner;
        ASSERT_EQ(scanner.Begin(inside, false, false), SCAN_OK);
        // Listing and Exists have to agree on where the root chunk lies and how it is read, or a
        // listed entry could not be found afterwards.
        while (scanner.Next() == SCAN_OK)
            EXPECT_TRUE(scanner.GetPath().Exists()) << scanner.GetName().CStr();
    }
}

TEST(FolderScanner, BeginAndNextAnswers)
{
    TempDir dir;
    auto file = dir.WriteFile("f.wav", "x");
    fs::create_directory(dir / "empty");
    FolderScanner scanner;
    EXPECT_EQ(scanner.Next(), SCAN_FAILED) << "no scan";
    EXPECT_EQ(scanner.Begin(FilePath(file), false, false), SCAN_FAILED);
    // A failed Begin leaves no scan running, so Next answers SCAN_FAILED and not SCAN_NO_MORE,
    // which is kept for a scan that has reached its end.
    EXPECT_EQ(scanner.Next(), SCAN_FAILED);
    EXPECT_EQ(scanner.Begin(Win("relative\\"), false, false), SCAN_FAILED);
    EXPECT_EQ(scanner.Begin(FolderPath(dir / "missing"), false, false), SCAN_FAILED);
    EXPECT_EQ(scanner.Begin(FolderPath(dir / "f.wav"), false, false), SCAN_FAILED) << "a file as folder";

    ASSERT_EQ(scanner.Begin(FolderPath(dir / "empty"), false, false), SCAN_OK);
    // The refused Begin must not disturb the running scan. The next answer is SCAN_NO_MORE, which
    // fits the empty folder; the other folder would have delivered an entry.
    EXPECT_EQ(scanner.Begin(FolderPath(dir.Path()), false, false), SCAN_ALREADY_RUNNING);
    EXPECT_EQ(scanner.Next(), SCAN_NO_MORE);
    scanner.End();
    ASSERT_EQ(scanner.Begin(FolderPath(dir.Path()), false, false), SCAN_OK) << "a new scan after End";
    EXPECT_EQ(scanner.Next(), SCAN_OK);
}

TEST(FolderScanner, DeleteFolderTree)
{
    TempDir dir;
    // The tree is filled twice because the first deletion removes a.wav, and the second run should
    // start from the complete tree.
    auto fill = [&]
    {
        dir.WriteFile("top/a.wav", "x");
        dir.WriteFile("top/s1/b.wav", "x");
        dir.WriteFile("top/s1/s2/c.txt", "x");
        dir.WriteFile("top/lib.zqs", SmallContainer(0));
    };
    fill();
    EXPECT_EQ(DeleteFolderTree(FolderPath(dir / "top"), false), 0);
    EXPECT_FALSE(fs::exists(dir / "top" / "a.wav"));
    EXPECT_TRUE(fs::exists(dir / "top" / "s1" / "s2" / "c.txt")) << "without descend sub-folders stay";
    EXPECT_TRUE(fs::exists(dir / "top" / "lib.zqs")) << "a container is a folder entry";

    fill();
    // With descend set, the container goes too. Scans report it as a folder, but on disk it is a
    // file and has to be deleted as one.
    EXPECT_EQ(DeleteFolderTree(FolderPath(dir / "top"), true), 0);
    EXPECT_TRUE(fs::is_directory(dir / "top"));
    EXPECT_TRUE(fs::is_empty(dir / "top")) << "only the top folder is left";

    EXPECT_EQ(DeleteFolderTree(FolderPath(dir / "nothing"), true), SCAN_FAILED);
}

TEST(FolderScanner, DeleteFolderTreeNeverFollowsLinks)
{
    TempDir dir;
    TempDir outside;
    outside.WriteFile("keep.wav", "x");
    outside.WriteFile("sub/keep2.wav", "x");
    auto file = outside.WriteFile("file.wav", "x");
    dir.WriteFile("top/a.wav", "x");
    // The three links cover a folder, a file and a missing target. The deletion has to remove each
    // link and leave the target alone; descending into dirlink would wipe the outside folder.
    fs::create_directory_symlink(outside.Path(), dir / "top" / "dirlink");
    fs::create_symlink(file, dir / "top" / "filelink.wav");
    // This target does not exist, so a check that follows links would report nothing here, and the
    // leftover link would keep the folder from being empty.
    fs::create_symlink(dir / "gone", dir / "top" / "dangling");

    EXPECT_EQ(DeleteFolderTree(FolderPath(dir / "top"), true), 0);
    EXPECT_TRUE(fs::is_empty(dir / "top")) << "the links themselves are gone";
    EXPECT_TRUE(fs::exists(outside / "keep.wav"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep2.wav"));
    EXPECT_TRUE(fs::exists(file));
}

TEST(FolderScanner, ListDrivesFollowsTheDriveTable)
{
    TempDir dir;
    fs::create_directory(dir / "cd");
    platform::SetDrive('C', "/", platform::DriveType::FIXED);
    platform::SetDrive('D', (dir / "cd").string(), platform::DriveType::CDROM);
    // No folder "nodisc" is created, which stands for a drive without a disc, whereas "cd" above
    // exists and has to be listed.
    platform::SetDrive('E', (dir / "nodisc").string(), platform::DriveType::CDROM);
    platform::SetDrive('Z', dir.Path().string(), platform::DriveType::REMOTE);
    std::vector<DriveEntry> drives;
    ListDrives(drives);
    // The drive table is shared by the process, so it is reset as soon as the list has been taken,
    // before any check runs.
    platform::ResetDrives();

    std::map<std::string, int32_t> kinds;
    for (const DriveEntry& d : drives)
    {
        EXPECT_TRUE(d.path.IsAbsolute());
        EXPECT_FALSE(d.path.IsFile());
        kinds[d.name.CStr()] = d.kind;
    }
    // A name consists of the host path with one trailing slash and the drive letter in brackets.
    // The root already ends in a slash and gets no second one.
    EXPECT_EQ(kinds["/ (C:)"], DriveEntry::FIXED);
    EXPECT_EQ(kinds[(dir / "cd").string() + "/ (D:)"], DriveEntry::CDROM);
    EXPECT_EQ(kinds[dir.Path().string() + "/ (Z:)"], DriveEntry::NETWORK);
    // Reading a missing key with the index operator adds it to the map. The sizes therefore differ
    // if an expected drive was not listed or if two drives share a name.
    EXPECT_EQ(drives.size(), kinds.size());
    // The lookup uses count because the index operator would insert the very key that should be
    // absent.
    EXPECT_FALSE(kinds.count((dir / "nodisc").string() + "/ (E:)")) << "an empty CD-ROM drive is left out";
}

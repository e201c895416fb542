/*
 * Checks how paths are resolved against other paths and against the folders in the settings.
 * MakeRelative, MakeAbsolute and Normalize change a path in place, so the tables copy the input
 * first and compare the copy with the expected path. MakeAbsolute leaves parent markers in the
 * result, and Normalize has to follow it to fold them away. The tests for library paths and
 * temporary folders change the shared settings and hold a guard object that puts the old values
 * back.
 */
#include "engine/content/InstallFolders.h"
#include "engine/content/Path.h"
#include "engine/content/Settings.h"

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/engine/content/PathTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace contenttest;
using namespace pathtest;

namespace
{
Path Posix(const char* text)
{
    Path p;
    p.ParseNative(text);
    return p;
}

// Restores the folder settings a test changes.
struct FolderSettings
{
    FolderSettings() : install(Settings::Values().installDir), content(Settings::Values().contentDir) {}
    ~FolderSettings()
    {
        Settings::Values().installDir = install;
        Settings::Values().contentDir = content;
    }
    std::string install;
    std::string content;
};
} // namespace

TEST(PathResolution, MakeRelative)
{
    struct Case
    {
        Path path;
        Path base;
        Path expected;
    };
    // The shared leading components are dropped and one parent marker is put in for each component
    // left in the base. For the first row C: and Lib are shared and Strings is left, so one marker
    // comes before Piano\Samples\a.wav. When the volumes differ nothing is shared and the path
    // stays absolute.
    const Case cases[] = {
        {Win("C:\\Lib\\Piano\\Samples\\a.wav"), Win("C:\\Lib\\Strings\\"), Win("..\\Piano\\Samples\\a.wav")},
        {Win("C:\\Lib\\Piano\\Samples\\a.wav"), Win("C:\\Lib\\Piano\\"), Win("Samples\\a.wav")},
        {Win("C:\\a\\"), Win("C:\\a\\b\\c\\"), MakePath({C(K::Parent), C(K::Parent)})},
        {Win("C:\\a\\x.wav"), Win("C:\\a\\p.zqi"), Win("..\\x.wav")}, // a file base counts as one more level
        {Win("C:\\a\\"), Win("C:\\a\\"), Path()},
        {Win("C:\\a\\x.wav"), Win("D:\\x\\"), Win("C:\\a\\x.wav")}, // another volume
        {Win("a\\x.wav"), Win("C:\\x\\"), Win("a\\x.wav")},         // relative stays
        {Posix("/home/me/lib/piano/a.wav"), Posix("/home/me/lib/strings/"), Posix("../piano/a.wav")},
        {Posix("/home/me/a.wav"), Win("C:\\home\\"), Posix("/home/me/a.wav")}, // root and drive differ
    };
    for (const Case& c : cases)
    {
        Path p = c.path;
        p.MakeRelative(c.base);
        EXPECT_TRUE(p.Equals(c.expected)) << Describe(c.path) << " to " << Describe(c.base) << " gave " << Describe(p);
        // The edit has to keep the hash in step with the components, since a stale hash would not
        // show in the text.
        EXPECT_EQ(p.GetHash(), c.expected.GetHash()) << Describe(c.path);
    }
}

TEST(PathResolution, MakeAbsoluteThenNormalize)
{
    struct Case
    {
        Path path;
        Path base;
        Path expected; // after Normalize
    };
    // An absolute path ignores the base and an empty one becomes the base. In the fourth row the
    // base ends in a file, which nothing can be appended to, so the result is the base alone.
    const Case cases[] = {
        {Win("Samples\\a.wav"), Win("C:\\Lib\\Piano\\"), Win("C:\\Lib\\Piano\\Samples\\a.wav")},
        {Path(), Win("C:\\x\\"), Win("C:\\x\\")},
        {Win("D:\\y.wav"), Win("C:\\x\\"), Win("D:\\y.wav")},
        {Win("Samples\\a.wav"), Win("C:\\x\\p.zqi"), Win("C:\\x\\p.zqi")},
        {Win("..\\Piano\\a.wav"), Win("C:\\Lib\\Strings\\"), Win("C:\\Lib\\Piano\\a.wav")},
        {Posix("../piano/a.wav"), Posix("/home/me/lib/strings/"), Posix("/home/me/lib/piano/a.wav")},
        {Posix("../../../../x.wav"), Posix("/a/b/"), Posix("/x.wav")}, // cannot climb above the root
    };
    for (const Case& c : cases)
    {
        Path p = c.path;
        p.MakeAbsolute(c.base);
        p.Normalize();
        EXPECT_TRUE(p.Equals(c.expected)) << Describe(c.path) << " on " << Describe(c.base) << " gave " << Describe(p);
    }
    // Relative and absolute again round-trip.
    Path sample = Posix("/home/me/lib/piano/s/a.wav");
    Path base = Posix("/home/me/lib/strings/");
    // The relative form is ../piano/s/a.wav. Made absolute it runs through strings/.. and equals
    // the sample only after Normalize.
    Path stored = sample;
    stored.MakeRelative(base);
    stored.MakeAbsolute(base);
    stored.Normalize();
    EXPECT_TRUE(stored.Equals(sample)) << Describe(stored);
}

TEST(PathResolution, ForeignPathsStayAsTheyAre)
{
    Path foreign;
    // A foreign record carries its path as nested stored text, here 28 characters for the path and
    // 18 for the name, and has no components to edit. The three calls must therefore leave it
    // alone, and it cannot serve as a base either.
    foreign.Deserialize("#t000000cac0P0028@v001Cd001aF-0001005000b.gigN0018@F-0001005000b.gig");
    ASSERT_NE(foreign.GetFileSpec(), nullptr);
    Path before = foreign;
    foreign.MakeRelative(Win("C:\\a\\"));
    foreign.MakeAbsolute(Win("C:\\a\\"));
    foreign.Normalize();
    EXPECT_TRUE(foreign.Equals(before));
    Path plain = Win("C:\\a\\x.wav");
    plain.MakeRelative(foreign);
    EXPECT_TRUE(plain.Equals(Win("C:\\a\\x.wav")));
}

TEST(PathResolution, GetVolumeAndLibraryResolution)
{
    EXPECT_TRUE(Win("C:\\a\\b.wav").GetVolume().Equals(MakePath({C(K::Volume, u"C")})));
    // The root volume has an empty name but is still one component, unlike the empty path a
    // relative path gives.
    EXPECT_TRUE(Posix("/a/b").GetVolume().Equals(MakePath({C(K::Volume, u"")})));
    EXPECT_TRUE(Win("a\\b.wav").GetVolume().IsEmpty());
    EXPECT_TRUE(Path().GetVolume().IsEmpty());

    FolderSettings keep;
    Settings::Values().contentDir = "/srv/content";
    // The library number does not affect the result: the library component is replaced by the
    // content folder and the rest follows it.
    for (int16_t number : {0, 1, 7})
    {
        Path inLibrary = MakePath({C(K::Library, u"", -1, number), C(K::Folder, u"Strings"), C(K::File, u"v.wav")});
        Path resolved = inLibrary.ResolveAgainstContentFolder();
        EXPECT_TRUE(resolved.Equals(Posix("/srv/content/Strings/v.wav"))) << Describe(resolved);
    }
    Path plain = Win("C:\\x.wav");
    EXPECT_TRUE(plain.ResolveAgainstContentFolder().Equals(plain));
    EXPECT_TRUE(Path().ResolveAgainstContentFolder().IsEmpty());
}

TEST(PathResolution, UniqueTempFolders)
{
    FolderSettings keep;
    Settings::Values().installDir = "C:\\Lib";
    // A set drops duplicates, so its size reaches 50 only if no two calls returned the same name.
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i)
    {
        Path temp;
        GetUniqueTempFolder(temp);
        const std::string text = WinText(temp);
        EXPECT_TRUE(std::regex_match(text, std::regex(R"(C:\\Lib\\Temp\.\d{1,8}\\)"))) << text;
        names.insert(text);
    }
    EXPECT_EQ(names.size(), 50u) << "every call gives a new name";

    // Without an install folder the function falls back to another absolute location and a
    // different name pattern. The parent folder depends on the machine, so only the last component
    // is matched.
    Settings::Values().installDir.clear();
    Path system;
    GetUniqueTempFolder(system);
    ASSERT_GE(system.GetComponentCount(), 2);
    EXPECT_TRUE(system.IsAbsolute());
    EXPECT_TRUE(std::regex_match(std::string(system.GetComponentText(system.GetComponentCount() - 1).CStr()),
                                 std::regex(R"(_Zamper_temp\.\d+)")));

    Path volume;
    GetSystemVolumePath(volume);
    EXPECT_TRUE(volume.Equals(MakePath({C(K::Volume, u"")})));
}

/*
 * Tests the quick search database through the bytes of its file. Helpers assemble headers, folder
 * records and entry records by hand; a test puts such a file into a temporary installation folder,
 * lets the module load it, and compares what is written back byte for byte. The database is
 * reached through global create, get and destroy functions and finds its folder through the global
 * settings, so the fixture sets installDir before each test and destroys the database afterwards.
 * Message boxes are captured, which lets tests demand an exact text or silence.
 */
#include "engine/content/QuickSearchDatabase.h"

#include "engine/content/Settings.h"

#include "platform/user/PF_MessageBox.h"

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace contenttest;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace
{
constexpr uint32_t MAGIC = QuickSearchDatabase::MAGIC;
constexpr uint32_t FOLDER_TAG = QuickSearchDatabase::FOLDER_TAG;
constexpr uint32_t ENTRY_TAG = QuickSearchDatabase::ENTRY_TAG;

// keptBase: the first of the three kept words (0 for a new database).
std::string Header(uint32_t version = 0x108, bool bigEndian = false, uint32_t flags = 0,
                   const std::vector<std::string>& names = {}, uint32_t keptBase = 0)
{
    // Layout: six 32-bit words (24 bytes), 23 name slots of 101 bytes (2323) and one closing zero
    // byte, 2348 in all. Other tests rely on these offsets.
    std::string out;
    Put32(out, MAGIC, bigEndian);
    Put32(out, version, bigEndian);
    Put32(out, flags, bigEndian);
    for (uint32_t i = 0; i < 3; ++i)
        Put32(out, keptBase == 0 ? 0 : keptBase + i, bigEndian);
    for (int i = 0; i < 23; ++i)
    {
        // Slots beyond the given names get the numbered default, counted from 1, so two given
        // names are followed by "favourite view #3".
        std::string name = i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)]
                                                               : "favourite view #" + std::to_string(i + 1);
        // Pads the slot with zeros to its fixed width. A name here must stay within 100 characters
        // to keep its terminator.
        name.resize(101, '\0');
        out += name;
    }
    out.push_back('\0');
    return out;
}

// Records hold paths in serialized form, so expected bytes go through Path itself rather than
// being spelled out here.
std::string Stored(const char* native)
{
    Path p;
    p.ParseNative(native);
    return p.Serialize().CStr();
}

std::string FolderRecord(const std::string& text, uint32_t children, uint32_t entries, bool bigEndian = false,
                         uint32_t flags = 0)
{
    // Five words (20 bytes) precede the text: tag, child count, entry count, text length, flags.
    // The length includes the terminating zero, and the flags sit at bytes 16 to 19, which the
    // byte order test depends on.
    std::string out;
    Put32(out, FOLDER_TAG, bigEndian);
    Put32(out, children, bigEndian);
    Put32(out, entries, bigEndian);
    Put32(out, static_cast<uint32_t>(text.size() + 1), bigEndian);
    Put32(out, flags, bigEndian);
    return out + text + '\0';
}

std::string EntryRecord(const std::string& text, uint32_t flags, uint32_t seed, bool bigEndian = false)
{
    // Nine words (36 bytes) come before the text. The last six are consecutive values from seed,
    // so a shifted or swapped word shows up in a comparison.
    std::string out;
    Put32(out, ENTRY_TAG, bigEndian);
    Put32(out, static_cast<uint32_t>(text.size() + 1), bigEndian);
    Put32(out, flags, bigEndian);
    for (uint32_t i = 0; i < 6; ++i)
        Put32(out, seed + i, bigEndian);
    return out + text + '\0';
}

// A small database: /lib/ with a child /lib/piano/ (one entry) and one entry.
std::string SmallDatabase(bool bigEndian)
{
    // Records are depth first: a folder, then its child folders with all their content, then its
    // own entries. That is why the entry of /lib/ comes last, after the whole of /lib/piano/. The
    // counts in each folder record must match this order.
    return Header(0x108, bigEndian, 1, {}, 0x11) + FolderRecord(Stored("/lib/"), 1, 1, bigEndian, 0x80000005) +
           FolderRecord(Stored("/lib/piano/"), 0, 1, bigEndian, 2) +
           EntryRecord(Stored("/lib/piano/p.zqi"), 0, 100, bigEndian) +
           EntryRecord(Stored("/lib/a.zqi"), 4, 200, bigEndian);
}

class QuickSearch : public testing::Test
{
protected:
    void SetUp() override
    {
        Settings::ResetToDefaults();
        // The module must see this folder before Run creates and loads the database.
        Settings::Values().installDir = dir.Path().string() + "/";
    }
    void TearDown() override
    {
        // Done while dir still exists and the settings still point to it; the members are
        // destroyed only after TearDown.
        DestroyQuickSearchDatabase();
        Settings::ResetToDefaults();
    }

    // Creates, loads and writes the database as a run of the module does.
    QuickSearchDatabase& Run()
    {
        // No explicit Write follows here, yet with a missing or outdated file the tests find a new
        // one on disk right after Run. The returned reference is invalid once the database is
        // destroyed.
        CreateQuickSearchDatabase();
        GetQuickSearchDatabase()->Load();
        return *GetQuickSearchDatabase();
    }

    std::string File() const { return ReadFileBytes(dir / "QuickAccess.db"); }

    TempDir dir;
    // Declared before the responder, whose lambda appends to it, so it is also destroyed after it.
    std::vector<std::string> messages;
    platform::ScopedMessageBoxResponder user{[this](const platform::MessageBoxRequest& box)
                                             {
                                                 messages.push_back(box.text);
                                                 return platform::BoxButton::OK;
                                             }};
};
} // namespace

TEST_F(QuickSearch, WithoutAFileAnEmptyDatabaseIsWritten)
{
    QuickSearchDatabase& db = Run();
    EXPECT_TRUE(db.IsFresh());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(File().size(), 2348u);
    EXPECT_TRUE(File() == Header());
    EXPECT_EQ(std::string(db.GetFavouriteNames()[22].CStr()), "favourite view #23");
    EXPECT_FALSE(fs::exists(dir / "~~QuickAccess.db"));
}

TEST_F(QuickSearch, AnOlderVersionIsAnnouncedOnceAndReplaced)
{
    dir.WriteFile("QuickAccess.db", Header(0x107) + FolderRecord(Stored("/lib/"), 0, 0));
    Run();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "QuickSearch Database format has changed. Please rebuild your database!");
    EXPECT_TRUE(File() == Header());
    DestroyQuickSearchDatabase();
    // The replacement file has the current version, so a second load has nothing to announce and
    // the count stays at one.
    Run();
    EXPECT_EQ(messages.size(), 1u) << "the new file is current";
}

TEST_F(QuickSearch, ReadsTheTreeInEitherByteOrderAndWritesItNative)
{
    for (bool bigEndian : {false, true})
    {
        dir.WriteFile("QuickAccess.db", SmallDatabase(bigEndian));
        QuickSearchDatabase& db = Run();
        ASSERT_EQ(db.GetFolders().size(), 1u) << bigEndian;
        const QuickSearchFolder& lib = db.GetFolders()[0];
        EXPECT_EQ(Native(lib.path), "/lib/");
        ASSERT_EQ(lib.children.size(), 1u);
        EXPECT_EQ(Native(lib.children[0].path), "/lib/piano/");
        ASSERT_EQ(lib.entries.size(), 1u);
        EXPECT_EQ(lib.entries[0].flags, 4u);
        // The last of six words seeded with 200, hence 205; it would be wrong if the words were
        // not byte-swapped for the big-endian file.
        EXPECT_EQ(lib.entries[0].words[5], 205u);
        EXPECT_TRUE(db.GetOptionFlag());
        ASSERT_TRUE(db.Write());
        // Whatever order was read, the little-endian form is expected. The flags 0x80000005 are
        // stored as 05 00 00 80, so byte 19 of the first record holds bit 31, and zeroing it
        // leaves 5.
        std::string expected = SmallDatabase(false);
        // The top folder's bit 31 is cleared when written.
        expected[Header().size() + 19] = 0;
        EXPECT_TRUE(File() == expected) << bigEndian;
        DestroyQuickSearchDatabase();
    }
}

TEST_F(QuickSearch, UnparsedEntriesAreCopiedByteForByte)
{
    // Both regions carry 0x8000000 in their flags and a text that is no serialized path, so they
    // can only survive as raw bytes. The explicit length 11 matches the literal with its two
    // control characters.
    const std::string region1 = EntryRecord(std::string("raw \x01\x02 text", 11), 0x8000000, 7);
    const std::string region2 = EntryRecord("second", 0x8000001, 9);
    const std::string parsed = EntryRecord(Stored("/lib/a.wav"), 0, 1);
    // The parsed entry sits between the two raw ones, which makes two separate regions. The
    // folder's entry count of 3 covers both sorts and must be the same after writing.
    dir.WriteFile("QuickAccess.db", Header() + FolderRecord(Stored("/lib/"), 0, 3) + region1 + parsed + region2);
    QuickSearchDatabase& db = Run();
    ASSERT_EQ(db.GetFolders().size(), 1u);
    EXPECT_EQ(db.GetFolders()[0].regions.size(), 2u);
    EXPECT_EQ(db.GetFolders()[0].entries.size(), 1u);
    ASSERT_TRUE(db.Write());
    // Parsed entries first, then the regions in their order.
    EXPECT_TRUE(File() == Header() + FolderRecord(Stored("/lib/"), 0, 3) + parsed + region1 + region2);
    EXPECT_FALSE(fs::exists(dir / "~~QuickAccess.db"));
}

TEST_F(QuickSearch, FavouriteNamesAndRelativeFolders)
{
    Settings::Values().contentDir = "/content/";
    Path relative;
    // Without a leading separator this is a relative path, so the folder record depends on
    // contentDir to become /content/Strings/.
    relative.Parse("Strings\\", PathStyle::BACKSLASH);
    dir.WriteFile("QuickAccess.db", Header(0x108, false, 0, {"first", "second"}) +
                                        FolderRecord(relative.Serialize().CStr(), 0, 1) +
                                        EntryRecord(Stored("/content/Strings/v.zqi"), 0, 0));
    QuickSearchDatabase& db = Run();
    EXPECT_EQ(std::string(db.GetFavouriteNames()[1].CStr()), "second");
    db.SetFavouriteName(0, String(std::string(150, 'n').c_str()));
    ASSERT_TRUE(db.Write());
    const std::string written = File();
    // Offset 24 is the first name slot, right after the six header words. Of the 150 characters,
    // 100 are kept and the last byte of the slot stays zero.
    EXPECT_EQ(written.substr(24, 101), std::string(100, 'n') + '\0') << "cut to 100 characters";
    EXPECT_EQ(written.substr(Header().size()), FolderRecord(Stored("/content/Strings/"), 0, 1) +
                                                   EntryRecord(Stored("/content/Strings/v.zqi"), 0, 0))
        << "the folder is written in absolute form";
}

TEST_F(QuickSearch, BrokenFilesAreRefusedWithoutHarm)
{
    // Each of the 2000 folders announces one child, so the nesting goes on until the data ends; a
    // reader that recurses without a limit would be at risk here.
    std::string deep = Header();
    for (int i = 0; i < 2000; ++i)
        deep += FolderRecord("@", 1, 0);
    // Counts that nothing in the file backs up: reserving memory for them or looping to the end
    // would be ruinous.
    std::string hugeCounts = Header() + FolderRecord(Stored("/a/"), 0x7FFFFFFF, 0x7FFFFFFF);
    std::string hugeText = Header();
    Put32(hugeText, FOLDER_TAG);
    Put32(hugeText, 0);
    Put32(hugeText, 0);
    // No text follows this length. Adding the 20 bytes of the record head in 32 bits wraps round
    // to 4, so a careless bounds check would let it pass.
    Put32(hugeText, 0xFFFFFFF0u);
    Put32(hugeText, 0);
    std::string random;
    // The fixed seed makes the same bytes in every run, so a failure can be repeated.
    std::mt19937 generator(5);
    for (int i = 0; i < 5000; ++i)
        random.push_back(static_cast<char>(generator()));
    std::string randomAfterHeader = Header() + random;
    struct Case
    {
        const char* what;
        std::string bytes;
        bool keepsRecords; // some of the tree survives the damage
    };
    const Case cases[] = {
        {"truncated header", Header().substr(0, 100), false},
        {"random bytes", random, false},
        {"random records", randomAfterHeader, false},
        {"huge counts", hugeCounts, false},
        {"huge text length", hugeText, false},
        {"deep nesting", deep, true},
        {"truncated record", SmallDatabase(false).substr(0, Header().size() + 30), false},
    };
    for (const Case& c : cases)
    {
        dir.WriteFile("QuickAccess.db", c.bytes);
        // A run of the module: load at start, write at exit.
        EXPECT_TRUE(Run().Write()) << c.what;
        const std::string written = File();
        ASSERT_GE(written.size(), 2348u) << c.what;
        // Eight bytes are the magic and the version: even after damage the result must be a
        // current file.
        EXPECT_EQ(written.substr(0, 8), Header().substr(0, 8)) << c.what;
        // A bare header is exactly 2348 bytes, so anything longer means that records were kept.
        EXPECT_EQ(written.size() > 2348u, c.keepsRecords) << c.what;
        DestroyQuickSearchDatabase();
        // What was written reads back and writes out the same.
        EXPECT_TRUE(Run().Write()) << c.what;
        EXPECT_TRUE(File() == written) << c.what;
        DestroyQuickSearchDatabase();
    }
    // Damage is handled silently, unlike an old version, which is announced.
    EXPECT_TRUE(messages.empty());
}

TEST_F(QuickSearch, AFailedWriteKeepsThePreviousFile)
{
    const std::string region = EntryRecord("kept", 0x8000000, 3);
    dir.WriteFile("QuickAccess.db", Header() + FolderRecord(Stored("/lib/"), 0, 1) + region);
    QuickSearchDatabase& db = Run();
    ASSERT_EQ(db.GetFolders().size(), 1u);
    // Someone cuts the file short before exit: its regions can no longer be
    // copied, so the new file cannot be completed.
    const std::string shortened = Header();
    // Happens after loading, so the database still knows of a region that lay behind byte 2348,
    // where the file now ends.
    dir.WriteFile("QuickAccess.db", shortened);
    EXPECT_FALSE(db.Write());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Could not write QuickSearch database file!");
    // The restored file is the shortened one, the state just before Write, not the one that was
    // loaded.
    EXPECT_TRUE(File() == shortened) << "the previous file is back in place";
    EXPECT_FALSE(fs::exists(dir / "~~QuickAccess.db"));
}

TEST_F(QuickSearch, ALeftOverTemporaryFileIsTakenBack)
{
    // Only the temporary file exists, as if a write had stopped halfway. It must be loaded as the
    // real database, hence not fresh, and be gone afterwards.
    dir.WriteFile("~~QuickAccess.db", SmallDatabase(false));
    QuickSearchDatabase& db = Run();
    EXPECT_FALSE(db.IsFresh());
    EXPECT_EQ(db.GetFolders().size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "~~QuickAccess.db"));
}

TEST_F(QuickSearch, TheLibraryDatabaseReplacesTheOldOneOnce)
{
    TempDir content;
    fs::create_directory(content / "03 - Grand Pianos");
    Settings::Values().contentDir = content.Path().string();
    // The three files differ in content, so the checks show which went where: "old" in the .bak
    // file means it overwrote "older", and the one loaded folder can only come from the library
    // file.
    dir.WriteFile("QuickAccess.db", "old");
    dir.WriteFile("QuickAccess.bak", "older");
    dir.WriteFile("QuickAccessLibrary.db", SmallDatabase(false));
    QuickSearchDatabase& db = Run();
    EXPECT_EQ(db.GetFolders().size(), 1u);
    EXPECT_EQ(ReadFileBytes(dir / "QuickAccess.bak"), "old");
    EXPECT_FALSE(fs::exists(dir / "QuickAccessLibrary.db"));
}

TEST_F(QuickSearch, WithoutAnInstallationFolderNothingIsTouched)
{
    // Undoes what SetUp stored. Write then fails without a message box, in contrast to a write
    // that breaks off in an existing folder.
    Settings::Values().installDir.clear();
    QuickSearchDatabase& db = Run();
    EXPECT_FALSE(db.Write());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

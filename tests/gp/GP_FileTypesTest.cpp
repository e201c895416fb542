/*
 * Checks the process-wide table of file types and groups: its built-in entries, the search by
 * extension, adding and removing types in batches, and setting the type of a path from its file. A
 * type is added between BeginRegistration and EndRegistration, and Unregister takes the latest
 * batch out again. The tests share the one table, so each that adds or clears entries brings back
 * the built-in 12 types and 16 groups, on whose exact counts others rely.
 */
#include "gp/src/Common/GP_FileTypes.h"

#include "gp/src/Common/GP_Path.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(GP_FileTypes, BuiltInTypesAndGroups)
{
    ASSERT_TRUE(GP_FileTypes::Init());
    // There are more groups than types because some groups, such as audio, gather several types
    // instead of coming with a single one.
    EXPECT_EQ(GP_FileTypes::TypeCount(), 12);
    EXPECT_EQ(GP_FileTypes::GroupCount(), 16);
    EXPECT_TRUE(GP_FileTypes::Init()); // a second Init keeps one set
    EXPECT_EQ(GP_FileTypes::TypeCount(), 12);
    // Init closes its own registration, so AddType needs a new batch afterwards.
    EXPECT_FALSE(GP_FileTypes::IsRegistrationOpen());

    GP_FileType* wav = GP_FileTypes::GetType(GP_FileTypes::WAV);
    EXPECT_EQ(wav->GetName(), "WAV File");
    // GetGroup answers the type's own group, which holds just that type; the same WAV type is
    // listed in the audio group as well.
    EXPECT_EQ(wav->GetGroup()->GetTypes(), std::vector<GP_FileType*>{wav});
    EXPECT_EQ(GP_FileTypes::GetType(GP_FileTypes::AIFF)->GetExtensions(), (std::vector<std::string>{"aif", "aiff"}));
    EXPECT_EQ(GP_FileTypes::GetType(GP_FileTypes::EXECUTABLE)->GetExtensions(),
              (std::vector<std::string>{"exe", "com"}));
    GP_FileTypeGroup* audio = GP_FileTypes::GetGroup(GP_FileTypes::GROUP_AUDIO);
    EXPECT_EQ(audio->GetPluralName(), "Audio Files");
    EXPECT_EQ(audio->GetTypes(),
              (std::vector<GP_FileType*>{wav, GP_FileTypes::GetType(GP_FileTypes::AIFF)}));
    EXPECT_EQ(GP_FileTypes::GetGroup(GP_FileTypes::GROUP_MIDI)->GetTypes(),
              std::vector<GP_FileType*>{GP_FileTypes::GetType(GP_FileTypes::MIDI)});
    EXPECT_TRUE(GP_FileTypes::GetGroup(GP_FileTypes::GROUP_SAMPLES)->GetTypes().empty());
    EXPECT_TRUE(GP_FileTypes::GetGroup(GP_FileTypes::GROUP_BITMAPS)->GetTypes().empty());
    // The BITMAPS group is empty and is not the one the BITMAP type belongs to, in spite of the
    // names.
    EXPECT_NE(GP_FileTypes::GetGroup(GP_FileTypes::GROUP_BITMAPS),
              GP_FileTypes::GetType(GP_FileTypes::BITMAP)->GetGroup());
    EXPECT_EQ(GP_FileTypes::GetGroup(GP_FileTypes::GROUP_ALL_FILES),
              GP_FileTypes::GetType(GP_FileTypes::UNKNOWN)->GetGroup());
    // Null is replaced by the UNKNOWN type, while a group that is not null comes back unchanged.
    EXPECT_EQ(GP_FileTypes::TypeOrUnknown(nullptr), GP_FileTypes::GetType(GP_FileTypes::UNKNOWN));
    EXPECT_EQ(GP_FileTypes::GroupOrAll(audio), audio);
}

TEST(GP_FileTypes, FindByExtension)
{
    GP_FileTypes::Init();
    struct Case
    {
        const char* extension;
        // An extension nobody has gives the UNKNOWN type, and one that several types share gives
        // null. The whole extension must match, so "wa" does not find WAV, but case is ignored.
        GP_FileType* expected;
    };
    const Case cases[] = {
        {"WAV", GP_FileTypes::GetType(GP_FileTypes::WAV)},   {"wav", GP_FileTypes::GetType(GP_FileTypes::WAV)},
        {"Wav", GP_FileTypes::GetType(GP_FileTypes::WAV)},   {"aiff", GP_FileTypes::GetType(GP_FileTypes::AIFF)},
        {"AIF", GP_FileTypes::GetType(GP_FileTypes::AIFF)},  {"txt", GP_FileTypes::GetType(GP_FileTypes::UNKNOWN)},
        {"wa", GP_FileTypes::GetType(GP_FileTypes::UNKNOWN)}, {"*", nullptr}, // Unknown, Directory and Volume share it
    };
    for (const Case& c : cases)
        EXPECT_EQ(GP_FileTypes::FindByExtension(c.extension), c.expected) << c.extension;
}

TEST(GP_FileTypes, RegistrationBatches)
{
    GP_FileTypes::Init();
    EXPECT_EQ(GP_FileTypes::AddType("Late", "Lates", "lat"), nullptr); // outside a batch
    GP_FileTypeRegistration batch = GP_FileTypes::BeginRegistration();
    ASSERT_GE(batch.id, 0);
    // Batches do not nest: while one is open, a second request gets a record filled with -1.
    GP_FileTypeRegistration nested = GP_FileTypes::BeginRegistration();
    EXPECT_EQ(nested.id, -1);
    EXPECT_EQ(nested.typeCount, -1);
    // Ending the refused record must leave the outer batch open, or the AddType below would answer
    // null.
    GP_FileTypes::EndRegistration(nested); // changes nothing
    EXPECT_TRUE(GP_FileTypes::IsRegistrationOpen());
    GP_FileType* zqi = GP_FileTypes::AddType("Instrument", "Instruments", "zqi");
    ASSERT_NE(zqi, nullptr);
    GP_FileTypes::EndRegistration(batch);
    EXPECT_EQ(GP_FileTypes::FindByExtension("ZQI"), zqi);
    EXPECT_EQ(GP_FileTypes::TypeCount(), 13);
    EXPECT_EQ(GP_FileTypes::GroupCount(), 17);

    // Made up by hand, with an id one below the latest batch.
    GP_FileTypeRegistration older{batch.id - 1, 0, 0};
    GP_FileTypes::Unregister(older); // only the latest batch can go
    EXPECT_EQ(GP_FileTypes::TypeCount(), 13);
    // One added type had brought one group with it, so both counts drop by one, from 13 and 17.
    GP_FileTypes::Unregister(batch);
    EXPECT_EQ(GP_FileTypes::TypeCount(), 12);
    EXPECT_EQ(GP_FileTypes::GroupCount(), 16);
    EXPECT_EQ(GP_FileTypes::FindByExtension("zqi"), GP_FileTypes::GetType(GP_FileTypes::UNKNOWN));
}

TEST(GP_FileTypes, ExitThenInitRebuilds)
{
    GP_FileTypes::Init();
    GP_FileTypes::Exit();
    EXPECT_FALSE(GP_FileTypes::IsInitialised());
    EXPECT_EQ(GP_FileTypes::TypeCount(), 0);
    // Init must work after Exit, and it leaves the table filled for the tests that follow.
    EXPECT_TRUE(GP_FileTypes::Init());
    EXPECT_EQ(GP_FileTypes::TypeCount(), 12);
    EXPECT_EQ(GP_FileTypes::GroupCount(), 16);
}

TEST(GP_FileTypes, DetectFileTypeOfExistingFiles)
{
    testsupport::TempDir dir;
    auto song = dir.WriteFile("song.MID", "MThd");
    GP_Path path(song.string());
    // The answer tells whether the path's type changed, not whether a type is known; hence false
    // on the second call.
    EXPECT_TRUE(GP_DetectFileType(path));
    EXPECT_EQ(path.GetFileType(), GP_FileTypes::GetType(GP_FileTypes::MIDI));
    EXPECT_FALSE(GP_DetectFileType(path)); // no change the second time

    struct Case
    {
        std::string text;
    };
    dir.WriteFile("noext", "x");
    dir.WriteFile("notes.txt", "x");
    // None of these gets a type from detection: no extension, a known extension on a file that
    // does not exist, an unknown extension, and a folder.
    for (const std::string& text : {(dir / "noext").string(), (dir / "missing.wav").string(),
                                    (dir / "notes.txt").string(), dir.Path().string() + "/"})
    {
        GP_Path other(text);
        EXPECT_FALSE(GP_DetectFileType(other)) << text;
        // The folder is left out, because GP_Path gives folders a type of their own when the text
        // is set.
        if (other.GetKind() == GP_Path::KIND_FILE)
            EXPECT_EQ(other.GetFileType(), nullptr) << text;
    }
}

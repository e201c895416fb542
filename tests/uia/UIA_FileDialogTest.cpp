/*
 * Runs the file dialog with a scoped responder in place of the user: it receives the request the
 * dialog built and returns an answer. The first tests only build the entries and compare the
 * filter string, descriptions and default extension. The later ones call Run and compare both the
 * request and what is left behind, such as the result path, its file type and the last folder. The
 * last folder is shared by all dialogs, so the fixture clears it before and after each test.
 */
#include "uia/src/UIA_FileDialog.h"

#include "gp/src/Common/GP_FileTypes.h"
#include "platform/shell/PF_FileDialog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using platform::FileDialogAnswer;
using platform::FileDialogSession;

GP_FileTypeGroup* Group(int32_t slot)
{
    return GP_FileTypes::GetGroup(slot);
}

// Gives the group a single type belongs to, where Group takes a slot that may cover several types.
// The type must be a registered one, because its pointer is used at once.
GP_FileTypeGroup* OwnGroup(int32_t type)
{
    return GP_FileTypes::GetType(type)->GetGroup();
}

// Keeps the order of the entries, so a comparison with the result checks the order of the list as
// well as its texts.
std::vector<std::string> Descriptions(const UIA_FileDialog& dialog)
{
    std::vector<std::string> out;
    for (const UIA_FileDialog::Entry& e : dialog.GetEntries())
        out.push_back(dialog.EntryDescription(e));
    return out;
}

class FileDialogs : public testing::Test
{
protected:
    void SetUp() override
    {
        // The groups and types are looked up in these tables, so they are filled before a test
        // body runs.
        GP_FileTypes::Init();
        UIA_FileDialog::SetLastFolder(std::string());
    }
    void TearDown() override { UIA_FileDialog::SetLastFolder(std::string()); }

    testsupport::TempDir dir;
};
} // namespace

TEST_F(FileDialogs, OpenWithTheMidiGroupHasOneFilter)
{
    UIA_FileDialog dialog;
    dialog.AddGroup(Group(GP_FileTypes::GROUP_MIDI));
    dialog.BuildEntries(UIA_FileDialog::KIND_OPEN);
    // The explicit length is needed because a plain literal would end at its first NUL. It counts
    // 22 characters of description, a NUL, 5 of pattern, a NUL and the closing NUL: 30.
    EXPECT_EQ(dialog.GetFilterString(), std::string("Midi Sequences (*.mid)\0*.mid\0\0", 30));
    EXPECT_EQ(dialog.GetDefaultExtension(), "mid");
    EXPECT_EQ(dialog.GetPreselected(), -1);
}

TEST_F(FileDialogs, OpenWithAudioFilesAndAllFilesListsGroupTypesAndAllFilesLast)
{
    UIA_FileDialog dialog;
    dialog.AddGroup(Group(GP_FileTypes::GROUP_AUDIO));
    dialog.AddGroup(Group(GP_FileTypes::GROUP_ALL_FILES));
    dialog.BuildEntries(UIA_FileDialog::KIND_OPEN);
    // A group of several types gives one entry for all its patterns, followed by one for each
    // type. The MIDI group above, with one type, gives a single entry.
    EXPECT_EQ(Descriptions(dialog),
              (std::vector<std::string>{"Audio Files (*.wav;*.aif;*.aiff)", "WAV Files (*.wav)",
                                        "AIFF Files (*.aif;*.aiff)", "All Files (*.*)"}));
    EXPECT_EQ(dialog.EntryPattern(dialog.GetEntries()[2]), "*.aif;*.aiff");
    EXPECT_EQ(dialog.EntryPattern(dialog.GetEntries()[3]), "*.*");
    EXPECT_EQ(dialog.GetDefaultExtension(), "wav");
}

TEST_F(FileDialogs, SaveListsEachTypeSingularAndNoGroupsGiveTwoNuls)
{
    UIA_FileDialog dialog;
    dialog.AddGroup(OwnGroup(GP_FileTypes::WAV));
    dialog.BuildEntries(UIA_FileDialog::KIND_SAVE);
    // Saving needs one definite type, so the entry uses the singular "File" where the open dialog
    // says "Files".
    EXPECT_EQ(Descriptions(dialog), std::vector<std::string>{"WAV File (*.wav)"});

    UIA_FileDialog empty;
    empty.BuildEntries(UIA_FileDialog::KIND_OPEN);
    // Even an empty list ends with two NULs, the end mark of a filter string.
    EXPECT_EQ(empty.GetFilterString(), std::string("\0\0", 2));
    EXPECT_EQ(empty.GetDefaultExtension(), "");
}

TEST_F(FileDialogs, AConfirmedSaveWithoutExtensionGetsTheChosenTypes)
{
    const std::string song = (dir / "song").string();
    std::vector<platform::FileDialogRequest> seen;
    // The lambda holds the path and the list by reference, so both are declared before the
    // responder and outlive it.
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession& session)
        {
            seen.push_back(session.Request());
            return FileDialogAnswer{true, song};
        });
    UIA_FileDialog dialog;
    dialog.SetTitle("Save as");
    dialog.AddGroup(OwnGroup(GP_FileTypes::WAV));
    ASSERT_TRUE(dialog.Run(UIA_FileDialog::KIND_SAVE, nullptr));
    // The answer names "song" and leaves the filter index at its default, so the extension comes
    // from the first entry, WAV.
    EXPECT_EQ(dialog.GetResultPath().GetName() + dialog.GetResultPath().GetExtension(), "song.wav");
    EXPECT_EQ(dialog.GetResultPath().GetFileType(), GP_FileTypes::GetType(GP_FileTypes::WAV));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mode, platform::FileDialogMode::SAVE);
    EXPECT_EQ(seen[0].title, "Save as");
    EXPECT_TRUE(seen[0].overwritePrompt);
    EXPECT_EQ(seen[0].defaultExtension, "wav");
    EXPECT_EQ(seen[0].filters[0].patterns, "*.wav");
    // The stored folder ends with a separator, which the path of the temporary folder lacks.
    EXPECT_EQ(UIA_FileDialog::GetLastFolder(), dir.Path().string() + "/")
        << "the next dialog opens where this one ended";
}

TEST_F(FileDialogs, ASaveThroughAllFilesAppendsNoExtension)
{
    const std::string notes = (dir / "notes").string();
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession&)
        {
            FileDialogAnswer answer{true, notes};
            answer.filterIndex = 1; // the all-files entry
            return answer;
        });
    UIA_FileDialog dialog;
    dialog.AddGroup(OwnGroup(GP_FileTypes::MIDI));
    dialog.AddGroup(Group(GP_FileTypes::GROUP_ALL_FILES));
    ASSERT_TRUE(dialog.Run(UIA_FileDialog::KIND_SAVE, nullptr));
    EXPECT_EQ(dialog.GetResultPath().GetName(), "notes");
    EXPECT_EQ(dialog.GetResultPath().GetExtension(), "") << "no \".*\" appended";
    // The all-files entry stands for no single type, so there is none to remember.
    EXPECT_EQ(dialog.GetLastSaveType(), nullptr);
}

TEST_F(FileDialogs, TheTypeSavedLastIsPreselectedNextTime)
{
    // 99 is no index the dialog could offer here, so a responder that never ran would be noticed.
    size_t offered = 99;
    // Saving lists the types without a group entry, so WAV is 0 and AIFF is 1.
    size_t chosen = 1;
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession& session)
        {
            offered = session.Request().filterIndex;
            FileDialogAnswer answer{true, (dir / "take.aiff").string()};
            answer.filterIndex = chosen;
            return answer;
        });
    UIA_FileDialog dialog;
    dialog.AddGroup(Group(GP_FileTypes::GROUP_AUDIO));
    ASSERT_TRUE(dialog.Run(UIA_FileDialog::KIND_SAVE, nullptr));
    EXPECT_EQ(offered, 0u);
    EXPECT_EQ(dialog.GetLastSaveType(), GP_FileTypes::GetType(GP_FileTypes::AIFF));
    EXPECT_EQ(dialog.GetResultPath().GetExtension(), ".aiff") << "a given extension stays";
    // The same dialog object runs again, because the type saved last is read from the dialog
    // itself. The entry chosen before, 1, is now the one offered.
    ASSERT_TRUE(dialog.Run(UIA_FileDialog::KIND_SAVE, nullptr));
    EXPECT_EQ(offered, 1u);
}

TEST_F(FileDialogs, OpenDetectsTheTypeAndCancelLeavesNothing)
{
    const std::string midi = dir.WriteFile("tune.mid", "MThd").string();
    bool confirm = true;
    // One responder serves all three runs and reads the flag by reference, so changing it later
    // turns the answer into a cancel. The mode is tested first because the last run asks for a
    // folder, not a file.
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession& session)
        {
            if (session.Request().mode == platform::FileDialogMode::OPEN)
                EXPECT_TRUE(session.Request().fileMustExist);
            return confirm ? FileDialogAnswer{true, midi} : FileDialogAnswer{};
        });
    UIA_FileDialog dialog;
    dialog.AddGroup(Group(GP_FileTypes::GROUP_MIDI));
    ASSERT_TRUE(dialog.Run(UIA_FileDialog::KIND_OPEN, nullptr));
    EXPECT_EQ(dialog.GetResultPath().GetFileType(), GP_FileTypes::GetType(GP_FileTypes::MIDI));
    confirm = false;
    EXPECT_FALSE(dialog.Run(UIA_FileDialog::KIND_OPEN, nullptr));
    // A cancelled run clears the path of the successful one before it, so a caller cannot take an
    // old result for a new one.
    EXPECT_EQ(dialog.GetResultPath().GetText(), "");
    EXPECT_FALSE(dialog.Run(UIA_FileDialog::KIND_FOLDER, nullptr));
    EXPECT_EQ(dialog.GetResultPath().GetText(), "");
}

TEST_F(FileDialogs, AnUnknownKindShowsNothing)
{
    int shown = 0;
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession&)
        {
            ++shown;
            // The responder would confirm, so a false result together with a count of 0 shows that
            // Run stops before asking anyone.
            return FileDialogAnswer{true, "/x"};
        });
    UIA_FileDialog dialog;
    EXPECT_FALSE(dialog.Run(3, nullptr));
    EXPECT_FALSE(dialog.Run(-1, nullptr));
    EXPECT_EQ(shown, 0);
}

TEST_F(FileDialogs, AFolderDialogPreselectsTheStartFolderAndAnswersADirectory)
{
    std::filesystem::create_directories(dir / "Music");
    // A start value other than the empty string tells "nothing preselected" apart from "never
    // asked".
    std::string selected = "unset";
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession& session)
        {
            selected = session.Request().selectedFolder;
            return FileDialogAnswer{true, (dir / "Music").string()};
        });
    UIA_FileDialog dialog;
    GP_Path start;
    start.SetFolder((dir / "Music").string());
    dialog.SetPath(start);
    ASSERT_TRUE(dialog.Run(UIA_FileDialog::KIND_FOLDER, nullptr));
    EXPECT_EQ(selected, (dir / "Music").string()) << "without the trailing separator";
    EXPECT_EQ(dialog.GetResultPath().GetKind(), GP_Path::KIND_FOLDER);
    // A folder result carries the directory type, just as a file result carries the type of its
    // extension.
    EXPECT_EQ(dialog.GetResultPath().GetFileType(), GP_FileTypes::GetType(GP_FileTypes::DIRECTORY));

    // The first dialog has just confirmed a folder, yet a new dialog without a start path does not
    // preselect it.
    UIA_FileDialog noStart;
    ASSERT_TRUE(noStart.Run(UIA_FileDialog::KIND_FOLDER, nullptr));
    EXPECT_EQ(selected, "") << "no start folder: nothing preselected";
}

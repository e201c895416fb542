/*
 * Runs file dialogs against a scripted user: a scoped responder gets the session, can read the
 * request and work the panel's controls, and returns the answer that Run turns into its result,
 * path and save options. The newest responder in scope answers, also for a dialog opened from
 * inside another one. Save options travel in a circle: ApplySaveOptions fills the dialog from
 * Settings, the panel changes them, and a confirmed save dialog writes them back unless
 * noStoreOptions is set. Settings are shared by the process, so the fixture resets them around
 * each test.
 */
#include "engine/content/FileDialog.h"

#include "engine/content/Settings.h"

#include "platform/shell/PF_FileDialog.h"

#include "tests/engine/content/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace contenttest;
using platform::FileDialogAnswer;
using platform::FileDialogMode;
using platform::FileDialogRequest;
using platform::FileDialogSession;

namespace
{
// A dialog prepared the way callers prepare one.
FileDialog Prepared(int32_t kind)
{
    // The save options come from the settings as they are at this moment, so a dialog must be
    // prepared after any change it is meant to see. Tests then change single fields before Run.
    FileDialog dialog;
    dialog.ApplySaveOptions();
    dialog.kind = kind;
    return dialog;
}

// Run uses such a text in two ways: as the prompt of a folder browser, and as the proposed file
// name of a file dialog.
Path Text(const char* text)
{
    return Path(String(text), false);
}

class FileDialogs : public testing::Test
{
protected:
    void SetUp() override { Settings::ResetToDefaults(); }
    void TearDown() override { Settings::ResetToDefaults(); }
};
} // namespace

TEST_F(FileDialogs, FolderBrowserPromptSelectionAndAnswer)
{
    std::vector<FileDialogRequest> seen;
    std::string answer;
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession& dialog)
        {
            seen.push_back(dialog.Request());
            return FileDialogAnswer{!answer.empty(), answer};
        });

    FileDialog dialog = Prepared(FileDialog::KIND_FOLDER);
    Path start;
    start.ParseNative("/home/me/");
    dialog.SetFolder(start);
    for (const char* chosen : {"/home/me/out", "/home/me/out/"})
    {
        answer = chosen;
        ASSERT_TRUE(dialog.Run(Path()));
        EXPECT_EQ(Native(dialog.path), "/home/me/out/") << "a folder whatever the text's ending";
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].mode, FileDialogMode::FOLDER);
    EXPECT_EQ(seen[0].prompt, "select target folder");
    EXPECT_EQ(seen[0].selectedFolder, "/home/me/");
    EXPECT_EQ(seen[0].rootFolder, "");

    ASSERT_TRUE(dialog.Run(Text("choose folder for re-saved samples")));
    EXPECT_EQ(seen.back().prompt, "choose folder for re-saved samples");

    // An empty answer cancels. The path still holds the folder from the earlier runs and must be
    // cleared, so that a caller cannot take the old one for a new choice.
    answer.clear();
    EXPECT_FALSE(dialog.Run(Path()));
    EXPECT_TRUE(dialog.path.IsEmpty());
}

TEST_F(FileDialogs, KindsChooseModeFiltersAndTitle)
{
    struct Case
    {
        int32_t kind;
        FileDialogMode mode;
        // Kinds with 0 filters, such as 6 or 19, still open a dialog: a save dialog without title
        // or default extension.
        size_t filters;
        const char* title;
        const char* extension;
    };
    const Case cases[] = {
        {2, FileDialogMode::SAVE, 1, "Save Instrument", "zqi"},
        {7, FileDialogMode::SAVE, 1, "Save Instrument", "zqi"},
        {3, FileDialogMode::SAVE, 1, "Save Instrument Bank", "zqb"},
        {8, FileDialogMode::SAVE, 1, "Save Multi-Instrument", "zqm"},
        {5, FileDialogMode::SAVE, 1, "Save Preset", "zqp"},
        {9, FileDialogMode::SAVE, 1, "Save MIDI file", "mid"},
        {12, FileDialogMode::OPEN, 1, "", ""},
        {15, FileDialogMode::OPEN, 4, "", ""},
        {16, FileDialogMode::OPEN, 5, "Locate Sample", ""},
        {18, FileDialogMode::OPEN, 1, "", ""},
        {6, FileDialogMode::SAVE, 0, "", ""},
        {10, FileDialogMode::SAVE, 0, "", ""},
        {11, FileDialogMode::SAVE, 0, "", ""},
        {19, FileDialogMode::SAVE, 0, "", ""},
    };
    for (const Case& c : cases)
    {
        FileDialogRequest seen;
        platform::ScopedFileDialogResponder user(
            [&](FileDialogSession& dialog)
            {
                seen = dialog.Request();
                return FileDialogAnswer{};
            });
        FileDialog dialog = Prepared(c.kind);
        EXPECT_FALSE(dialog.Run(Text("a?b.zqi")));
        EXPECT_EQ(seen.mode, c.mode) << c.kind;
        EXPECT_EQ(seen.filters.size(), c.filters) << c.kind;
        EXPECT_EQ(seen.filterIndex, 0u);
        EXPECT_EQ(seen.title, c.title) << c.kind;
        EXPECT_EQ(seen.defaultExtension, c.extension) << c.kind;
        EXPECT_EQ(seen.fileMustExist, c.mode == FileDialogMode::OPEN) << c.kind;
        EXPECT_TRUE(seen.pathMustExist);
        EXPECT_EQ(seen.fileName, "a_b.zqi") << "names are made safe, full stops stay";
        // Of the kinds tried here, 2, 3 and 5 carry the save options panel, while 7, 8 and 9 save
        // without it.
        EXPECT_EQ(static_cast<bool>(seen.panel), c.kind >= 2 && c.kind <= 5) << c.kind;
    }
    FileDialogRequest sample;
    platform::ScopedFileDialogResponder user(
        [&](FileDialogSession& dialog)
        {
            sample = dialog.Request();
            return FileDialogAnswer{};
        });
    Prepared(16).Run(Path());
    ASSERT_EQ(sample.filters.size(), 5u);
    EXPECT_EQ(sample.filters[0], (platform::FileDialogFilter{"All Sample Types", "*.wav;*.aif;*.aiff;*.snd;*.zqs"}));
    EXPECT_EQ(sample.filters[4], (platform::FileDialogFilter{"Monolith container (*.zqs)", "*.zqs"}));
}

TEST_F(FileDialogs, ConfirmedDialogsStoreTheSaveOptionsUnlessTold)
{
    platform::ScopedFileDialogResponder user(
        [](FileDialogSession& dialog)
        {
            if (dialog.Request().mode == FileDialogMode::FOLDER)
                return FileDialogAnswer{true, "/x/"};
            // The absolute-paths box can be clicked only in mode 0.
            dialog.Click(FileDialog::CONTROL_ABSOLUTE_PATHS, true);
            EXPECT_TRUE(dialog.Control(FileDialog::CONTROL_ABSOLUTE_PATHS).checked) << "disabled in mode 1";
            dialog.Click(FileDialog::CONTROL_MODE_0);
            dialog.Click(FileDialog::CONTROL_ABSOLUTE_PATHS, true);
            dialog.Click(FileDialog::CONTROL_MODE_2);
            return FileDialogAnswer{true, "/lib/piano/p.zqi"};
        });
    SettingsValues& settings = Settings::Values();
    ASSERT_EQ(settings.saveDlgMode, 1);
    ASSERT_TRUE(settings.saveDlgAbsolutePaths);

    FileDialog quiet = Prepared(FileDialog::KIND_SAVE_INSTRUMENT);
    quiet.noStoreOptions = 1;
    ASSERT_TRUE(quiet.Run(Text("p")));
    EXPECT_EQ(quiet.saveMode, 2);
    EXPECT_EQ(settings.saveDlgMode, 1) << "noStoreOptions leaves the settings alone";

    FileDialog folderOnly = Prepared(FileDialog::KIND_FOLDER);
    // Differs from the stored 1, so a store by the folder browser would show.
    folderOnly.saveMode = 0;
    ASSERT_TRUE(folderOnly.Run(Path()));
    EXPECT_EQ(settings.saveDlgMode, 1) << "the folder browser never stores";

    // The two dialogs before stored nothing, so this one again starts in mode 1 with the box
    // checked, and the same clicks now reach the settings.
    FileDialog dialog = Prepared(FileDialog::KIND_SAVE_INSTRUMENT);
    ASSERT_TRUE(dialog.Run(Text("p")));
    EXPECT_EQ(Native(dialog.path), "/lib/piano/p.zqi");
    EXPECT_EQ(settings.saveDlgMode, 2);
    EXPECT_FALSE(settings.saveDlgAbsolutePaths) << "the check box was cleared";
}

TEST_F(FileDialogs, SaveOptionsPanelRestrictionsAndGroups)
{
    struct Case
    {
        const char* what;
        int32_t startMode;
        uint8_t onlyMode1, onlyMode0, noMode0, noMode2;
        // Restrictions can overrule the starting mode: onlyMode1 turns 0 into 1, onlyMode0 turns 2
        // into 0, and noMode0 turns 0 into 1. noMode2 only disables button 203; a dialog that
        // starts in mode 2 keeps showing it.
        int32_t shownMode;
        bool enabled201, enabled202, enabled203;
    };
    const Case cases[] = {
        {"free, mode 0", 0, 0, 0, 0, 0, 0, true, true, true},
        {"free, mode 1", 1, 0, 0, 0, 0, 1, true, true, true},
        {"only mode 1", 0, 1, 0, 0, 0, 1, false, true, false},
        {"only mode 0", 2, 0, 1, 0, 0, 0, true, false, false},
        {"no mode 0", 0, 0, 0, 1, 0, 1, false, true, true},
        {"no mode 2", 2, 0, 0, 0, 1, 2, true, true, false},
    };
    for (const Case& c : cases)
    {
        // Slot id - 200 holds a control, so ids 201 to 208 use slots 1 to 8 and slot 0 stays
        // unused.
        std::vector<platform::DialogControl> controls(9);
        platform::ScopedFileDialogResponder user(
            [&](FileDialogSession& dialog)
            {
                for (int32_t id = 201; id <= 208; ++id)
                    controls[static_cast<size_t>(id - 200)] = dialog.Control(id);
                return FileDialogAnswer{};
            });
        FileDialog dialog = Prepared(FileDialog::KIND_SAVE_MULTI);
        dialog.saveMode = c.startMode;
        dialog.onlyMode1 = c.onlyMode1;
        dialog.onlyMode0 = c.onlyMode0;
        dialog.noMode0 = c.noMode0;
        dialog.noMode2 = c.noMode2;
        dialog.sampleFolderOption = 1;
        dialog.Run(Text("m"));
        auto at = [&](int32_t id) { return controls[static_cast<size_t>(id - 200)]; };
        for (int32_t mode = 0; mode < 3; ++mode)
            EXPECT_EQ(at(201 + mode).checked, mode == c.shownMode) << c.what << " button " << 201 + mode;
        EXPECT_EQ(at(201).enabled, c.enabled201) << c.what;
        EXPECT_EQ(at(202).enabled, c.enabled202) << c.what;
        EXPECT_EQ(at(203).enabled, c.enabled203) << c.what;
        // The groups follow the mode that is shown, not the one asked for: 207 and 208 work only
        // in mode 0, 204 and 206 only in mode 1. Control 205 stays disabled in all six cases.
        EXPECT_EQ(at(207).enabled, c.shownMode == 0) << c.what;
        EXPECT_EQ(at(208).enabled, c.shownMode == 0) << c.what;
        EXPECT_EQ(at(204).enabled, c.shownMode == 1) << c.what;
        EXPECT_EQ(at(206).enabled, c.shownMode == 1) << c.what;
        EXPECT_EQ(at(204).text, "<use default>");
        EXPECT_TRUE(at(205).checked);
        EXPECT_FALSE(at(205).enabled);
        // The user cancelled, so the corrected mode reaches the dialog even without a
        // confirmation.
        EXPECT_EQ(dialog.saveMode, c.shownMode) << c.what << ": the shown mode is the one stored";
    }
}

TEST_F(FileDialogs, SampleSubFolderFromTheBrowserOrTheTextField)
{
    // The user picks a sub-folder with the browse button, then confirms.
    platform::ScopedFileDialogResponder user(
        [](FileDialogSession& dialog)
        {
            // The browse click below opens a folder dialog while the save dialog is still running,
            // and this same responder is called again for it. The mode tells the two apart.
            if (dialog.Request().mode == FileDialogMode::FOLDER)
            {
                EXPECT_EQ(dialog.Request().prompt, "select sample sub-directory");
                EXPECT_EQ(dialog.Request().rootFolder, "/lib/piano/");
                return FileDialogAnswer{true, "/lib/piano/Samples/Soft"};
            }
            // The folder the save dialog is in becomes the root of the browser. The choice
            // /lib/piano/Samples/Soft is shown relative to it, as Samples/Soft/, and Run returns
            // it as a full path again.
            dialog.currentFolder = "/lib/piano/";
            dialog.Click(FileDialog::CONTROL_MODE_1);
            dialog.Click(FileDialog::CONTROL_BROWSE);
            EXPECT_EQ(dialog.Control(FileDialog::CONTROL_SAMPLE_FOLDER).text, "Samples/Soft/");
            return FileDialogAnswer{true, "/lib/piano/p.zqi"};
        });
    FileDialog dialog = Prepared(FileDialog::KIND_SAVE_INSTRUMENT);
    dialog.saveMode = 0;
    ASSERT_TRUE(dialog.Run(Text("p")));
    EXPECT_EQ(Native(dialog.sampleFolder), "/lib/piano/Samples/Soft/");

    // Typed text: its names are made safe, the existing folders keep theirs.
    platform::ScopedFileDialogResponder typing(
        [](FileDialogSession& dialog)
        {
            // In both typed names the full stop and the colon become underscores, unlike in a
            // proposed file name, which keeps its full stops. The result is joined to /lib/v1.2/,
            // the folder of the confirmed file, which stays as it is.
            dialog.Control(FileDialog::CONTROL_SAMPLE_FOLDER).text = "my.samples/a:b";
            return FileDialogAnswer{true, "/lib/v1.2/p.zqi"};
        });
    ASSERT_TRUE(dialog.Run(Text("p")));
    EXPECT_EQ(Native(dialog.sampleFolder), "/lib/v1.2/my_samples/a_b/");

    platform::ScopedFileDialogResponder untouched(
        [](FileDialogSession&) { return FileDialogAnswer{true, "/lib/p.zqi"}; });
    // An old value that the run must replace: the user leaves the text field alone, so the sample
    // folder comes back empty.
    dialog.sampleFolder.ParseNative("/stale/");
    ASSERT_TRUE(dialog.Run(Text("p")));
    EXPECT_TRUE(dialog.sampleFolder.IsEmpty()) << "\"<use default>\" means none";

    // Without the panel nothing of it runs.
    FileDialog plain = Prepared(FileDialog::KIND_SAVE_INSTRUMENT);
    plain.noOptionsPanel = 1;
    FileDialogRequest seen;
    platform::ScopedFileDialogResponder look(
        [&](FileDialogSession& dialog)
        {
            seen = dialog.Request();
            return FileDialogAnswer{};
        });
    plain.Run(Text("p"));
    EXPECT_FALSE(static_cast<bool>(seen.panel));
}

TEST_F(FileDialogs, WithoutAUserDialogsAreCancelled)
{
    // No responder is in scope, so nobody can answer. Both an open dialog and the folder browser
    // must then return false, as if cancelled.
    FileDialog dialog = Prepared(FileDialog::KIND_OPEN_SAMPLE);
    EXPECT_FALSE(dialog.Run(Path()));
    EXPECT_TRUE(dialog.path.IsEmpty());
    FileDialog folder = Prepared(FileDialog::KIND_FOLDER);
    EXPECT_FALSE(folder.Run(Path()));
}

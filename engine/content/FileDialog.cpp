/*
 * Builds a request for the platform's dialogs from the kind number, shows it and turns the answer
 * back into paths. A caller sets kind and the options, may call ApplySaveOptions, then calls Run,
 * which goes straight to BrowseForFolder for the folder kind and otherwise fills the request from
 * SetupOf. When the save-options panel is used, the request carries a callback that writes the
 * user's choices into the FileDialog's own fields while the dialog is open. StoreSaveOptions
 * copies two of those fields to the settings, and Run calls it only after a confirmed answer.
 */
#include "engine/content/FileDialog.h"

#include "engine/content/Settings.h"

#include "platform/shell/PF_FileDialog.h"

#include <string>
#include <vector>

namespace
{
using platform::DialogControl;
using platform::FileDialogFilter;
using platform::FileDialogSession;
using platform::PanelEvent;

constexpr const char* USE_DEFAULT = "<use default>";
// Longest text read back from the sample-folder field.
constexpr size_t SAMPLE_FOLDER_TEXT_MAX = 511;

// The part of a request that depends on the kind alone; the texts are string literals, so the
// pointers stay valid without a copy.
struct KindSetup
{
    std::vector<FileDialogFilter> filters;
    const char* defaultExtension = "";
    const char* title = ""; // empty: the system's default title
};

// Kinds 2 and 7, like 4 and 8, share a setup and differ only in the panel, which Run gives to
// kinds 2 to 5. An unknown kind gets no filter, no extension and no title.
KindSetup SetupOf(int32_t kind)
{
    switch (kind)
    {
    case 2:
    case 7:
        return {{{"Zamper Instruments (*.zqi)", "*.zqi"}}, "zqi", "Save Instrument"};
    case 3:
        return {{{"Zamper Instrument Banks (*.zqb)", "*.zqb"}}, "zqb", "Save Instrument Bank"};
    case 4:
    case 8:
        return {{{"Zamper Multi-Instruments (*.zqm)", "*.zqm"}}, "zqm", "Save Multi-Instrument"};
    case 5:
        return {{{"Zamper Module Presets (*.zqp)", "*.zqp"}}, "zqp", "Save Preset"};
    case 9:
        return {{{"MIDI files (*.mid)", "*.mid"}}, "mid", "Save MIDI file"};
    case 12:
        return {{{"Zamper Instruments (*.zqi)", "*.zqi"}}, "", ""};
    case 13:
        return {{{"Zamper Instrument Banks (*.zqb)", "*.zqb"}}, "", ""};
    case 14:
        return {{{"Zamper Multi-Instruments (*.zqm)", "*.zqm"}}, "", ""};
    case 15:
        return {{{"All Zamper Patch Types (*.zqi / *.zqb / *.zqm)", "*.zqi;*.zqb;*.zqm"},
                 {"Zamper Instruments (*.zqi)", "*.zqi"},
                 {"Zamper Banks (*.zqb)", "*.zqb"},
                 {"Zamper Multis (*.zqm)", "*.zqm"}},
                "",
                ""};
    case 16:
        return {{{"All Sample Types", "*.wav;*.aif;*.aiff;*.snd;*.zqs"},
                 {"WAV Samples (*.wav)", "*.wav"},
                 {"AIFF Samples (*.aif / *.aiff)", "*.aif;*.aiff"},
                 {"MPC Samples (*.snd)", "*.snd"},
                 {"Monolith container (*.zqs)", "*.zqs"}},
                "",
                "Locate Sample"};
    case 17:
        return {{{"executable files (*.exe)", "*.exe"}}, "", ""};
    case 18:
        return {{{"SampleCell Instruments (*.ins)", "*.ins"}}, "", ""};
    default:
        return {};
    }
}

std::string NativeOf(const Path& path)
{
    std::string text;
    if (!path.IsEmpty())
        path.ToNativeString(text);
    return text;
}

// Marks the radio button of the mode and enables its group: mode 0 the
// absolute-paths group, mode 1 the sample-folder group, mode 2 neither. A
// mode outside 0 to 2 marks none and changes nothing.
void ShowMode(FileDialogSession& dialog, int32_t mode)
{
    if (mode < 0 || mode > 2)
        return;
    dialog.Control(FileDialog::CONTROL_MODE_0).checked = mode == 0;
    dialog.Control(FileDialog::CONTROL_MODE_1).checked = mode == 1;
    dialog.Control(FileDialog::CONTROL_MODE_2).checked = mode == 2;
    dialog.Control(FileDialog::CONTROL_ABSOLUTE_PATHS).enabled = mode == 0;
    dialog.Control(FileDialog::CONTROL_ABSOLUTE_GROUP).enabled = mode == 0;
    dialog.Control(FileDialog::CONTROL_SAMPLE_FOLDER).enabled = mode == 1;
    dialog.Control(FileDialog::CONTROL_BROWSE).enabled = mode == 1;
}

// Empty text must stay an empty path, because callers test the result with IsEmpty to tell a
// cancelled dialog from a choice.
Path FolderPathOf(const std::string& native)
{
    Path folder;
    if (native.empty())
        return folder;
    folder.ParseNative(native.c_str());
    folder.MakeFolder();
    return folder;
}

// The save-options panel of save kinds 2 to 5.
void RunSaveOptionsPanel(FileDialog& owner, FileDialogSession& dialog, PanelEvent event, int32_t control)
{
    switch (event)
    {
    case PanelEvent::OPEN:
    {
        dialog.Control(FileDialog::CONTROL_SAMPLE_FOLDER).text = USE_DEFAULT;
        int32_t mode = owner.saveMode;
        for (int32_t id : {FileDialog::CONTROL_MODE_0, FileDialog::CONTROL_MODE_1, FileDialog::CONTROL_MODE_2})
            dialog.Control(id).enabled = true;
        if (owner.onlyMode1)
        {
            mode = 1;
            dialog.Control(FileDialog::CONTROL_MODE_0).enabled = false;
            dialog.Control(FileDialog::CONTROL_MODE_2).enabled = false;
        }
        if (owner.onlyMode0)
        {
            mode = 0;
            dialog.Control(FileDialog::CONTROL_MODE_1).enabled = false;
            dialog.Control(FileDialog::CONTROL_MODE_2).enabled = false;
        }
        // Unlike noMode2, which only disables a button, this picks a mode as well: a stored mode 2
        // is replaced by 1 too, not just a stored 0.
        if (owner.noMode0)
        {
            mode = 1;
            dialog.Control(FileDialog::CONTROL_MODE_0).enabled = false;
        }
        if (owner.noMode2)
            dialog.Control(FileDialog::CONTROL_MODE_2).enabled = false;
        // The mode the panel shows is the mode a confirmed dialog stores: a
        // restriction must not leave a forbidden mode behind unseen.
        if (mode != owner.saveMode && mode >= 0 && mode <= 2)
            owner.saveMode = mode;
        ShowMode(dialog, mode);
        DialogControl& option = dialog.Control(FileDialog::CONTROL_FOLDER_OPTION);
        option.checked = owner.sampleFolderOption != 0;
        option.enabled = false;
        dialog.Control(FileDialog::CONTROL_ABSOLUTE_PATHS).checked = owner.absolutePaths != 0;
        break;
    }
    case PanelEvent::COMMAND:
        switch (control)
        {
        case FileDialog::CONTROL_MODE_0:
        case FileDialog::CONTROL_MODE_1:
        case FileDialog::CONTROL_MODE_2:
            // Works because the three button ids are consecutive and in mode order: 203 - 201
            // gives mode 2.
            owner.saveMode = control - FileDialog::CONTROL_MODE_0;
            ShowMode(dialog, owner.saveMode);
            break;
        case FileDialog::CONTROL_FOLDER_OPTION:
            owner.sampleFolderOption = dialog.Control(control).checked ? 1 : 0;
            break;
        case FileDialog::CONTROL_ABSOLUTE_PATHS:
            owner.absolutePaths = dialog.Control(control).checked ? 1 : 0;
            break;
        case FileDialog::CONTROL_BROWSE:
        {
            Path current = FolderPathOf(dialog.currentFolder);
            Path chosen;
            owner.BrowseForFolder(chosen, owner.owner, current, "select sample sub-directory");
            // Provisional: FILE_OK builds sampleFolder again from the current folder and the text
            // of the field. What counts in the end is therefore the relative text set below, which
            // the user can still edit. A cancelled browse leaves chosen empty and so clears the
            // earlier value here.
            owner.sampleFolder = chosen;
            Path relative(chosen);
            relative.MakeRelative(current);
            String text = relative.ToString(PathStyle::SLASH);
            dialog.Control(FileDialog::CONTROL_SAMPLE_FOLDER).text = text.IsEmpty() ? USE_DEFAULT : text.CStr();
            break;
        }
        default:
            break;
        }
        break;
    case PanelEvent::FILE_OK:
    {
        // The typed text is taken relative to the folder shown when the user confirms: with
        // /music/songs and "kit/drums" the result is /music/songs/kit/drums. This happens in every
        // save mode, so a caller has to look at saveMode to know whether the folder applies.
        owner.sampleFolder = FolderPathOf(dialog.currentFolder);
        std::string text = dialog.Control(FileDialog::CONTROL_SAMPLE_FOLDER).text;
        if (text.size() > SAMPLE_FOLDER_TEXT_MAX)
            text.resize(SAMPLE_FOLDER_TEXT_MAX);
        if (text == USE_DEFAULT)
        {
            // An empty sampleFolder is how the caller learns that the default was kept; without
            // the clearing it would get the dialog's current folder.
            owner.sampleFolder.Clear();
            break;
        }
        // Only the names the user typed are made safe; the folders that
        // exist already keep their names, or the samples would go elsewhere.
        Path sub;
        sub.Parse(text.c_str(), PathStyle::SLASH);
        sub.MakeNamesSafe(true);
        owner.sampleFolder.Append(sub);
        owner.sampleFolder.MakeFolder();
        break;
    }
    }
}
} // namespace

// Run does not call this, so a caller that wants the panel to start from the stored options calls
// it first. The mode is copied unchecked; ShowMode copes with a value outside 0 to 2 by marking no
// button.
void FileDialog::ApplySaveOptions()
{
    const SettingsValues& settings = Settings::Values();
    saveMode = settings.saveDlgMode;
    absolutePaths = settings.saveDlgAbsolutePaths ? 1 : 0;
}

// Run calls this for each confirmed file dialog, with or without a panel. The fields must
// therefore hold meaningful values by then, from ApplySaveOptions or the caller, or noStoreOptions
// must be set; otherwise the initial zeros are written to the settings.
void FileDialog::StoreSaveOptions()
{
    if (noStoreOptions)
        return;
    SettingsValues& settings = Settings::Values();
    settings.saveDlgMode = saveMode;
    settings.saveDlgAbsolutePaths = absolutePaths != 0;
}

bool FileDialog::Run(Path proposed)
{
    if (kind == KIND_FOLDER)
    {
        String prompt = proposed.IsEmpty() ? String("select target folder") : proposed.ToString(PathStyle::BACKSLASH);
        // The folder kind ends here, so neither the filters nor the stored save options are
        // touched. The result goes directly into path, which BrowseForFolder clears first; empty
        // afterwards means cancelled.
        BrowseForFolder(path, owner, Path(), prompt.CStr());
        return !path.IsEmpty();
    }

    proposed.MakeNamesSafe(false);
    KindSetup setup = SetupOf(kind);
    platform::FileDialogRequest request;
    // Kinds 12 to 18 open; any other kind that gets this far is treated as a save, so a new open
    // kind has to fall within this range or extend it.
    const bool opening = kind >= KIND_OPEN_INSTRUMENT && kind <= KIND_OPEN_SAMPLECELL;
    request.mode = opening ? platform::FileDialogMode::OPEN : platform::FileDialogMode::SAVE;
    request.title = setup.title;
    request.filters = std::move(setup.filters);
    request.filterIndex = 0;
    request.defaultExtension = setup.defaultExtension;
    request.fileName = NativeOf(proposed);
    request.initialFolder = NativeOf(folder);
    request.pathMustExist = true;
    request.overwritePrompt = true;
    request.fileMustExist = opening;
    // The plain kinds 7 and 8 lie outside this range and so never show the panel. The callback
    // captures this and is held by the local request, so it is meant to be used only while
    // ShowFileDialog runs.
    if (kind >= KIND_SAVE_INSTRUMENT && kind <= KIND_SAVE_PRESET && !noOptionsPanel)
    {
        request.panel = [this](FileDialogSession& dialog, PanelEvent event, int32_t control)
        { RunSaveOptionsPanel(*this, dialog, event, control); };
    }

    platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
    // Cleared before the answer is examined, so a cancelled run cannot leave the choice of an
    // earlier one in path.
    path.Clear();
    if (!answer.confirmed || answer.path.empty())
        return false;
    path.ParseNative(answer.path.c_str());
    StoreSaveOptions();
    return true;
}

// Serves both Run and the panel's browse button. result is cleared before root and folder are
// read, so it must be a different object from either; passing the same one would lose the starting
// folder.
void FileDialog::BrowseForFolder(Path& result, void* /*ownerWindow*/, const Path& root, const char* prompt)
{
    result.Clear();
    platform::FileDialogRequest request;
    request.mode = platform::FileDialogMode::FOLDER;
    request.prompt = prompt != nullptr ? prompt : "";
    request.rootFolder = NativeOf(root);
    // The browser opens with the dialog's folder selected (folder browser
    // kind only).
    if (kind == KIND_FOLDER)
        request.selectedFolder = NativeOf(folder);
    platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
    if (!answer.confirmed || answer.path.empty())
        return;
    result = FolderPathOf(answer.path);
}

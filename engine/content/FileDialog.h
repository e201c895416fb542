#pragma once

// The engine's file and folder dialogs, by kind: save and open dialogs for
// the patch and sample file types and the folder browser (kind 20, the one
// every caller of this system uses). Save dialogs of kinds 2 to 5 carry the
// save-options panel (save mode, sample sub-folder, absolute paths).
//
// The dialogs go to the platform's headless dialogs
// (platform/shell/PF_FileDialog.h), whose responder answers them; paths
// travel as native text.
//
// A FileDialog lives on its caller's stack for one question; path and
// sampleFolder carry the answers back. Control thread only.

#include "engine/content/Path.h"

#include <cstdint>

class FileDialog
{
public:
    // Dialog kinds.
    static constexpr int32_t KIND_SAVE_INSTRUMENT = 2;
    static constexpr int32_t KIND_SAVE_BANK = 3;
    static constexpr int32_t KIND_SAVE_MULTI = 4;
    static constexpr int32_t KIND_SAVE_PRESET = 5;
    static constexpr int32_t KIND_SAVE_INSTRUMENT_PLAIN = 7;
    static constexpr int32_t KIND_SAVE_MULTI_PLAIN = 8;
    static constexpr int32_t KIND_SAVE_MIDI = 9;
    static constexpr int32_t KIND_OPEN_INSTRUMENT = 12;
    static constexpr int32_t KIND_OPEN_BANK = 13;
    static constexpr int32_t KIND_OPEN_MULTI = 14;
    static constexpr int32_t KIND_OPEN_PATCH = 15;
    static constexpr int32_t KIND_OPEN_SAMPLE = 16;
    static constexpr int32_t KIND_OPEN_PROGRAM = 17;
    static constexpr int32_t KIND_OPEN_SAMPLECELL = 18;
    static constexpr int32_t KIND_FOLDER = 20;

    // Controls of the save-options panel.
    static constexpr int32_t CONTROL_MODE_0 = 201;         // radio: save mode 0; enables 207 and 208
    static constexpr int32_t CONTROL_MODE_1 = 202;         // radio: save mode 1; enables 204 and 206
    static constexpr int32_t CONTROL_MODE_2 = 203;         // radio: save mode 2
    static constexpr int32_t CONTROL_SAMPLE_FOLDER = 204;  // text: sample sub-folder, or "<use default>"
    static constexpr int32_t CONTROL_FOLDER_OPTION = 205;  // check box, always disabled
    static constexpr int32_t CONTROL_BROWSE = 206;         // button: choose the sample sub-folder
    static constexpr int32_t CONTROL_ABSOLUTE_PATHS = 207; // check box
    static constexpr int32_t CONTROL_ABSOLUTE_GROUP = 208; // goes with 207

    // The result of the last run.
    Path path;
    // The sample sub-folder chosen in the save-options panel.
    Path sampleFolder;
    uint8_t sampleFolderOption = 0;
    uint8_t absolutePaths = 0;
    // Restrictions of the save-options panel.
    uint8_t onlyMode1 = 0;
    uint8_t onlyMode0 = 0;
    uint8_t noMode2 = 0;
    uint8_t noMode0 = 0;
    int32_t kind = KIND_SAVE_INSTRUMENT;
    // Set: a confirmed dialog leaves the save options in the settings alone.
    uint8_t noStoreOptions = 0;
    // Set: save kinds 2 to 5 run without the save-options panel.
    uint8_t noOptionsPanel = 0;
    // The owner window, or null.
    void* owner = nullptr;
    // The folder the dialog starts in (the folder browser selects it).
    Path folder;
    // Save mode of the save-options panel: 0, 1 or 2.
    int32_t saveMode = 0;

    // saveMode and absolutePaths from the settings saveDlgMode and
    // saveDlgAbsolutePaths.
    void ApplySaveOptions();
    // Unless noStoreOptions: the settings from saveMode and absolutePaths.
    void StoreSaveOptions();
    void SetFolder(const Path& start) { folder = start; }

    // Shows the dialog of kind. proposed is the proposed file for file
    // dialogs and the prompt for the folder browser (empty: "select target
    // folder"). True when the user confirmed; path holds the choice. A
    // cancelled dialog answers false with an empty path.
    bool Run(Path proposed);

    // The folder browser: result is the chosen folder (as a folder path), or
    // empty when the user cancelled. root empty starts at the top.
    void BrowseForFolder(Path& result, void* ownerWindow, const Path& root, const char* prompt);
};

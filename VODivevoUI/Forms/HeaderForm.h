#pragma once

// The strip across the top of the editor (FRM 1, 922 x 52): the preset
// name field, the preset menu, the new, save and delete switches, the play
// and mix view switches, the options and about switches and the offline
// quality switch. Ctrl+N and Ctrl+S repeat new and save.
//
// A preset is a multi saved as "<content>/Presets/<name>.zqm". The menu
// lists the saved presets, sorted without regard to letter case; it is
// filled at the first refresh and again after every save and delete.
//
// A name typed into the field becomes a file name, so save and delete
// refuse, with a message, a name that would not be exactly one file in the
// presets folder (see PresetNameProblem). Names chosen from the menu come
// from that folder and load as they are.
//
// Saving over an existing preset asks first; No puts the cursor into the
// name field on the next tick, so that the user can type another name.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <cstdint>
#include <string>
#include <vector>

class ButtonMenu_Kelt;
class Path;
class SwitchControl_Kelt;
class TextEditControl_Kelt;

class HeaderForm : public BaseForm
{
public:
    static constexpr int32_t LOGO_SWITCH = 1;
    static constexpr int32_t QUALITY_SWITCH = 2;
    static constexpr int32_t NEW_SWITCH = 4;
    static constexpr int32_t SAVE_SWITCH = 5;
    static constexpr int32_t PLAY_VIEW_SWITCH = 6;
    static constexpr int32_t OPTIONS_SWITCH = 7;
    static constexpr int32_t MIX_VIEW_SWITCH = 8;
    static constexpr int32_t DELETE_SWITCH = 9;
    static constexpr int32_t NAME_FIELD = 10;
    static constexpr int32_t ABOUT_SWITCH = 11;
    static constexpr int32_t PRESET_MENU = 12;
    static constexpr uint32_t KEY_N = 0x4E;
    static constexpr uint32_t KEY_S = 0x53;
    static constexpr uint32_t CTRL_BIT = 0x20000000;
    // The longest name whose file name (with ".zqm") a file system takes.
    static constexpr size_t MAX_NAME_BYTES = 251;
    static constexpr const char* PRESET_TYPE = "ZQM";
    static constexpr const char* OVERWRITE_QUESTION =
        "This action will overwrite your current preset.\n\nPlease note that you can create a new preset by "
        "following these steps:\n\n* Click on the No button below\n* Double-click on the name of the current "
        "preset\n* Type in a new name\n* Click on the Save button\n\n\nDo you want to overwrite your current "
        "preset?";

    void OnLoaded() override;
    void Refresh() override;
    bool OnEvent(uint32_t id, void* param) override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    // Lists the presets folder into the menu; a folder that cannot be
    // listed leaves the menu as it was.
    void BuildPresetMenu();
    // Saves the multi under the typed name (asking before it overwrites),
    // creating the presets folder when it is missing; a failed save shows
    // a message naming the file.
    void SavePreset();
    // Deletes the preset of the typed name after asking, loading the
    // default multi in its place.
    void DeletePreset();

    // Why a typed name cannot name a preset file, or "" when it can: empty
    // or blank, a path separator ('/', '\', ':'), "..", a control
    // character, a character file systems refuse (< > " | ? *), a trailing
    // dot or blank, a device name the system reserves (CON, NUL, COM1, ...),
    // or more than MAX_NAME_BYTES bytes.
    static std::string PresetNameProblem(const std::string& name);
    // The menu's order: letters compared without case, a prefix first.
    static bool PresetNameLess(const std::string& a, const std::string& b);
    static void SortPresetNames(std::vector<std::string>& names);

    bool IsFocusNamePending() const { return focusNamePending; }
    ButtonMenu_Kelt* GetPresetMenu() const { return presetMenu; }
    TextEditControl_Kelt* GetNameField() const { return nameField; }
    SwitchControl_Kelt* GetQualitySwitch() const { return qualitySwitch; }

private:
    // The typed name and its file in the presets folder when the name can
    // name a preset file; otherwise the problem is shown and the answer is
    // false (also without model or content folder).
    bool TypedPreset(std::string& name, Path& path) const;

    bool listBuilt = false;
    bool focusNamePending = false;
    SwitchControl_Kelt* qualitySwitch = nullptr;
    SwitchControl_Kelt* logoSwitch = nullptr;
    SwitchControl_Kelt* aboutSwitch = nullptr;
    SwitchControl_Kelt* playViewSwitch = nullptr;
    SwitchControl_Kelt* mixViewSwitch = nullptr;
    SwitchControl_Kelt* newSwitch = nullptr;
    SwitchControl_Kelt* saveSwitch = nullptr;
    SwitchControl_Kelt* deleteSwitch = nullptr;
    SwitchControl_Kelt* optionsSwitch = nullptr;
    ButtonMenu_Kelt* presetMenu = nullptr;
    TextEditControl_Kelt* nameField = nullptr;
};

/*
 * Turns clicks, menu choices and Ctrl+N or Ctrl+S in the top strip into calls on the model, the
 * editor and the engine. Save and delete both start in TypedPreset, which puts the typed name
 * through PresetNameProblem before a path is built from it, and they list the folder again through
 * BuildPresetMenu once it has changed. OnLoaded has to find the controls first: Refresh and
 * OnEvent add nothing to the base class's work while nameField is null. A declined overwrite sets
 * focusNamePending, which the timer branch of OnEvent acts on later.
 */
#include "VODivevoUI/Forms/HeaderForm.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/content/FileOperations.h"
#include "engine/content/InstallFolders.h"
#include "engine/content/Path.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_MessageBox.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace
{
// Folds A to Z only, so the order does not depend on the locale and the bytes of a multi-byte
// character stay as they are.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Device names that Windows resolves in every folder, whatever extension
// follows them.
bool IsReservedDeviceName(std::string stem)
{
    // Blanks before the extension do not hide a device name: "con .x" arrives here as "con " and
    // must still match CON.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    // toupper is undefined for negative values, hence the step through unsigned char for bytes
    // from 0x80 up.
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    static constexpr std::array<std::string_view, 6> plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end())
        return true;
    // Only a single digit from 1 to 9 counts: "lpt1" is refused, while "COM10" has five characters
    // and passes.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

std::string Refusal(const std::string& reason)
{
    return "This name can't be used for a preset file: " + reason + ".\n\nPlease type another name.";
}
} // namespace

// ---------------------------------------------------------------------------
// Names

std::string HeaderForm::PresetNameProblem(const std::string& name)
{
    // This test also catches the empty name, so it has to precede name.back() further down, which
    // needs at least one character.
    if (name.find_first_not_of(' ') == std::string::npos)
        return "Please type a name for the preset.";
    // The limit counts bytes, so multi-byte characters reach it sooner; 251 bytes plus the four of
    // ".zqm" make 255.
    if (name.size() > MAX_NAME_BYTES)
        return Refusal("it is longer than " + std::to_string(MAX_NAME_BYTES) + " characters");
    if (name.find("..") != std::string::npos)
        return Refusal("it contains \"..\"");
    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters are sorted out before the list below, because that refusal prints the
        // character itself.
        if (byte < 0x20 || byte == 0x7F)
            return Refusal("it contains a control character");
        if (std::string_view("/\\:<>\"|?*").find(c) != std::string_view::npos)
            return Refusal(std::string("it contains the character ") + c);
    }
    if (name.back() == '.' || name.back() == ' ')
        return Refusal("it ends with a dot or a blank");
    // The part before the first dot decides, so "nul.backup.old" is tested as "nul". Without a
    // dot, find gives npos and substr returns the whole name.
    if (IsReservedDeviceName(name.substr(0, name.find('.'))))
        return Refusal("the system reserves it for a device");
    return {};
}

// Names that differ only in case are less in neither direction, a tie that SortPresetNames has to
// settle. When one name runs out, length decides: "Pad" comes before "pad 2".
bool HeaderForm::PresetNameLess(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const char x = Lower(a[i]);
        const char y = Lower(b[i]);
        // The bytes are compared as unsigned, so those from 0x80 up sort after ASCII whether or
        // not char is signed.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

void HeaderForm::SortPresetNames(std::vector<std::string>& names)
{
    // Names alike but for case keep one order whatever the folder's order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b)
              {
                  if (PresetNameLess(a, b))
                      return true;
                  // Plain byte order decides only between names equal but for case, so "PAD"
                  // precedes "pad". Without the test of b against a, "Zoo" would count as less
                  // than "alto" by its bytes while "alto" is less by its letters, and std::sort
                  // needs a consistent order.
                  return !PresetNameLess(b, a) && a < b;
              });
}

// On true the model exists, which is why SavePreset and DeletePreset use GetModel() without
// testing it again. A missing field counts as an empty name and ends in the message; a missing
// model or an empty path gives false silently.
bool HeaderForm::TypedPreset(std::string& name, Path& path) const
{
    if (GetModel() == nullptr)
        return false;
    name = nameField == nullptr ? std::string() : nameField->GetText();
    const std::string problem = PresetNameProblem(name);
    if (!problem.empty())
    {
        GP_MessageBox(problem.c_str(), GP_BUTTONS_OK, GP_ANSWER_NONE);
        return false;
    }
    path = PlayerUIModel::GetPresetPath(name, PlayerUIModel::PATH_PRESETS);
    return !path.IsEmpty();
}

// ---------------------------------------------------------------------------
// Form

void HeaderForm::OnLoaded()
{
    // Read before the base call, which may change the answer. A repeated load stops at the return
    // below, so the form is not added to its controls as a listener twice.
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    auto requireSwitch = [&](int32_t id)
    { return static_cast<SwitchControl_Kelt*>(RequireControl(id, switchType)); };
    playViewSwitch = requireSwitch(PLAY_VIEW_SWITCH);
    mixViewSwitch = requireSwitch(MIX_VIEW_SWITCH);
    newSwitch = requireSwitch(NEW_SWITCH);
    saveSwitch = requireSwitch(SAVE_SWITCH);
    deleteSwitch = requireSwitch(DELETE_SWITCH);
    presetMenu =
        static_cast<ButtonMenu_Kelt*>(RequireControl(PRESET_MENU, ButtonMenu_Kelt::GetTypeNameStatic()));
    nameField = static_cast<TextEditControl_Kelt*>(
        RequireControl(NAME_FIELD, TextEditControl_Kelt::GetTypeNameStatic()));
    logoSwitch = requireSwitch(LOGO_SWITCH);
    aboutSwitch = requireSwitch(ABOUT_SWITCH);
    optionsSwitch = requireSwitch(OPTIONS_SWITCH);
    qualitySwitch = requireSwitch(QUALITY_SWITCH);
    for (Control_Kelt* control : std::initializer_list<Control_Kelt*>{
             playViewSwitch, mixViewSwitch, newSwitch, saveSwitch, deleteSwitch, presetMenu, nameField,
             logoSwitch, aboutSwitch, optionsSwitch, qualitySwitch})
        control->AddListener(this);
    SetControlShown(qualitySwitch, true);
}

void HeaderForm::Refresh()
{
    BaseForm::Refresh();
    PlayerUIModel* model = GetModel();
    // OnLoaded looks up nameField after the view switches and the preset menu, so a field that is
    // set means those have been looked up too.
    if (model == nullptr || nameField == nullptr)
        return;
    bool leave = false;
    // An early return between here and LeaveModel would skip the matching call. When EnterModel
    // refuses, listBuilt stays false and a later refresh still fills the menu.
    if (!EnterModel(leave))
        return;
    if (!listBuilt)
    {
        // Set before the listing, so a folder that cannot be read is not tried again at every
        // refresh.
        listBuilt = true;
        BuildPresetMenu();
    }
    playViewSwitch->SetState(model->GetViewMode() == 0 ? 1 : 0);
    mixViewSwitch->SetState(model->GetViewMode() == 1 ? 1 : 0);
    // Later refreshes leave the field alone and so do not overwrite a name the user is typing.
    if (model->IsInitialRefresh())
        nameField->SetTextFromString(model->GetPresetName());
    LeaveModel(leave);
}

void HeaderForm::BuildPresetMenu()
{
    if (presetMenu == nullptr)
        return;
    Path folder = GetContentFolder();
    if (!folder.IsEmpty())
        folder.Append(Path(String("Presets"), true));
    std::vector<std::string> names;
    if (!PlayerUIModel::ListFiles(folder, PRESET_TYPE, names))
        return;
    SortPresetNames(names);
    PopupMenu_Kelt& menu = presetMenu->GetMenu();
    // Clearing has to wait until the listing has succeeded, or a failed one would empty the menu.
    menu.Clear();
    // Each item carries its position in the sorted list; OnControlEvent uses the menu's state as
    // an index into the items and loads by the item's text.
    for (size_t i = 0; i < names.size(); ++i)
        menu.AddItem(names[i].c_str(), names[i].c_str(), static_cast<int32_t>(i));
    presetMenu->Invalidate(0);
}

void HeaderForm::SavePreset()
{
    std::string name;
    Path path;
    if (!TypedPreset(name, path))
        return;
    // The question appears only for an existing file, and any answer other than yes counts as no.
    if (path.Exists() && GP_MessageBox(OVERWRITE_QUESTION, GP_BUTTONS_YES_NO, GP_ANSWER_NO) != GP_ANSWER_YES)
    {
        focusNamePending = true;
        return;
    }
    // A content folder without presets yet gets its folder; a save that
    // still fails says so, since the user would otherwise take the preset
    // for saved.
    const Path folder = path.GetFolder();
    if (!folder.IsEmpty() && !folder.Exists())
        CreateFolderPath(folder);
    if (GetModel()->SavePreset(name))
    {
        BuildPresetMenu();
        return;
    }
    const std::string message =
        "The preset \"" + name + "\" could not be saved to\n" + path.GetDisplayString().CStr();
    GP_MessageBox(message.c_str(), GP_BUTTONS_OK, GP_ANSWER_NONE);
}

void HeaderForm::DeletePreset()
{
    std::string name;
    Path path;
    if (!TypedPreset(name, path))
        return;
    if (!path.Exists())
        return;
    const std::string question = "Delete preset \"" + name + "\"?";
    if (GP_MessageBox(question.c_str(), GP_BUTTONS_YES_NO, GP_ANSWER_NO) != GP_ANSWER_YES)
        return;
    // The name field alone decides which file goes; the default multi replaces whatever is loaded,
    // even if that came from another preset.
    GetModel()->LoadDefaultMulti();
    DeleteFileAtPath(path);
    BuildPresetMenu();
}

// The base class sees every notification first, and its answer stands for anything not handled
// here. A missing editor or engine turns its switches into no-ops that still count as handled.
bool HeaderForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool answer = BaseForm::OnControlEvent(controlId, eventId, payload);
    PlayerUIModel* model = GetModel();
    if (eventId != ControlListener_Kelt::CHANGED || model == nullptr)
        return answer;
    PlayerEditor* editor = GetEditor();
    switch (controlId)
    {
    case LOGO_SWITCH:
    case ABOUT_SWITCH:
        if (editor != nullptr)
            editor->ShowAbout("About");
        return true;
    case QUALITY_SWITCH:
        if (Engine* engine = GetEngine())
            engine->SetOfflineMode(qualitySwitch->GetState() > 0);
        return true;
    case NEW_SWITCH:
        model->LoadDefaultMulti();
        return true;
    case SAVE_SWITCH:
        SavePreset();
        return true;
    case PLAY_VIEW_SWITCH:
        model->SetViewMode(0);
        return true;
    case OPTIONS_SWITCH:
        if (editor != nullptr)
            editor->ShowOptions();
        return true;
    case MIX_VIEW_SWITCH:
        model->SetViewMode(1);
        return true;
    case DELETE_SWITCH:
        DeletePreset();
        return true;
    case PRESET_MENU:
    {
        const auto& items = presetMenu->GetMenu().GetItems();
        const int32_t index = presetMenu->GetState();
        // The state may lie outside the list or on a separator; then nothing is loaded.
        if (index >= 0 && index < static_cast<int32_t>(items.size()) &&
            !items[static_cast<size_t>(index)].separator)
            model->LoadMulti(items[static_cast<size_t>(index)].text, false);
        return true;
    }
    // Typing has no effect by itself: the text is read when save or delete asks for it.
    case NAME_FIELD:
        return true;
    default:
        return answer;
    }
}

bool HeaderForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    if (GetModel() == nullptr || nameField == nullptr)
        return answer;
    if (id == UIA_Event::TIMER)
    {
        if (focusNamePending)
        {
            // A click into the field's lower right corner: the field takes
            // the keyboard with the caret after the name.
            const GP_Rect& r = nameField->GetRect();
            UIA_MouseButtonEvent press{r.right - 2, r.bottom - 2, 0, 1, 1};
            HandleEvent(UIA_Event::MOUSE_BUTTON, &press);
            UIA_MouseButtonEvent release{r.right - 2, r.bottom - 2, 0, 1, 2};
            HandleEvent(UIA_Event::MOUSE_BUTTON, &release);
            focusNamePending = false;
        }
        // The switch is set from the engine on each tick, so it also follows changes of the
        // offline mode made elsewhere.
        if (Engine* engine = GetEngine())
            qualitySwitch->SetState(engine->IsOffline() ? 1 : 0);
        return answer;
    }
    if (id != UIA_Event::KEY_DOWN || param == nullptr)
        return answer;
    PlayerEditor* editor = GetEditor();
    if (editor != nullptr && editor->HasKeyboardControl())
        return answer;
    // The low 16 bits hold the key and a high bit holds Ctrl: Ctrl+S arrives as 0x20000053, which
    // passes the Ctrl test and leaves 0x53 under the mask. Further bits above the low 16 are
    // ignored.
    const uint32_t word = static_cast<const UIA_KeyDownEvent*>(param)->keyCode;
    if ((word & CTRL_BIT) == 0)
        return answer;
    if ((word & 0xFFFFu) == KEY_N)
    {
        GetModel()->LoadDefaultMulti();
        return true;
    }
    if ((word & 0xFFFFu) == KEY_S)
    {
        SavePreset();
        return true;
    }
    return answer;
}

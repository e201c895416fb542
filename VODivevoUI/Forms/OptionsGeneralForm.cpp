/*
 * Shows the process-wide settings and the script-bound controls on one page and writes the user's
 * changes back. OnControlEvent offers each event to WriteBound first; what it declines goes to the
 * settings' switches and slider. Each settings change is stored in Settings::Values() and followed
 * by Refresh, which redraws the controls from the stored values, so the page shows what was kept
 * and not what was clicked.
 */
#include "VODivevoUI/Forms/OptionsGeneralForm.h"

#include "engine/content/FileDialog.h"
#include "engine/content/InstallFolders.h"
#include "engine/content/Settings.h"
#include "engine/samples/StreamingWorker.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Framework/ScopedCursor_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace
{
constexpr ParamBinding GENERAL_BINDINGS[] = {
    {OptionsGeneralForm::VELOCITY_MENU, ParamKind::MENU, 0, "Master Control", "VelocityCurve", 0, 0, 0},
    {OptionsGeneralForm::AUTO_PROGRAM_SWITCH, ParamKind::BUTTON, 0, "Load / MIDI-Filter", "Auto_Prg_C", 0, 0, 0},
    {OptionsGeneralForm::AUTO_MIXER_SWITCH, ParamKind::BUTTON, 0, "Load / MIDI-Filter", "Auto_Mixer_S", 0, 0, 0},
};
constexpr uint32_t LEFT_BUTTON = 1;
constexpr uint32_t RELEASE = 2;
} // namespace

int32_t OptionsGeneralForm::SlotSizeAt(float position)
{
    double v = static_cast<double>(position);
    // Written as a negated test because a NaN fails every comparison: it lands here as 0 and never
    // reaches the integer cast, where it would be undefined.
    if (!(v > 0.0))
        v = 0.0;
    else if (v > 1.0)
        v = 1.0;
    // Position 0.5 gives 368640 * 0.5 + 24576 = 208896 bytes, shown as "204.00"; fractions of a
    // byte are cut off.
    return static_cast<int32_t>(std::trunc(SLOT_SIZE_SPAN * v + SLOT_SIZE_MIN));
}

float OptionsGeneralForm::PositionOfSlotSize(int32_t bytes)
{
    // The inverse of SlotSizeAt: 208896 bytes give 184320 / 368640 = 0.5. A stored size outside
    // the slider's range is shown at the nearer end.
    const double v = (static_cast<double>(bytes) - SLOT_SIZE_MIN) / SLOT_SIZE_SPAN;
    return static_cast<float>(v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v));
}

std::string OptionsGeneralForm::SlotSizeText(int32_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.02f", static_cast<double>(bytes) / 1024.0);
    return text;
}

std::string OptionsGeneralForm::ContentFolderText()
{
    const Path folder = GetContentFolder();
    std::string text;
    if (folder.IsEmpty() || folder.ToNativeString(text))
        return text;
    return folder.ToString(PathStyle::BACKSLASH).CStr();
}

void OptionsGeneralForm::OnLoaded()
{
    // Read before the base call so that a repeated load can be told from the first; a second pass
    // would add the listeners and bindings again.
    const bool loadedBefore = IsLoaded();
    OptionsPage::OnLoaded();
    if (loadedBefore)
        return;
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    soloLatch = static_cast<SwitchControl_Kelt*>(RequireControl(SOLO_LATCH_SWITCH, switchType));
    soloInPlace = static_cast<SwitchControl_Kelt*>(RequireControl(SOLO_IN_PLACE_SWITCH, switchType));
    browse = static_cast<SwitchControl_Kelt*>(RequireControl(BROWSE_SWITCH, switchType));
    folderText = static_cast<TextEditControl_Kelt*>(
        RequireControl(FOLDER_TEXT, TextEditControl_Kelt::GetTypeNameStatic()));
    slotSlider = static_cast<SelectorControl_Kelt*>(
        RequireControl(SLOT_SLIDER, SelectorControl_Kelt::GetTypeNameStatic()));
    slotLabel = static_cast<LabelControl_Kelt*>(RequireControl(SLOT_LABEL, LabelControl_Kelt::GetTypeNameStatic()));
    for (Control_Kelt* control : {static_cast<Control_Kelt*>(soloLatch), static_cast<Control_Kelt*>(soloInPlace),
                                  static_cast<Control_Kelt*>(browse), static_cast<Control_Kelt*>(slotSlider)})
        control->AddListener(this);
    BindAll(GENERAL_BINDINGS, std::size(GENERAL_BINDINGS));
    Refresh();
}

void OptionsGeneralForm::ShowSettings()
{
    const SettingsValues& settings = Settings::Values();
    // Each switch tests its own value, so a mode other than 0 or 1 lights neither.
    soloLatch->SetState(settings.soloMode == 1 ? 1 : 0);
    soloInPlace->SetState(settings.soloMode == 0 ? 1 : 0);
    folderText->SetTextFromString(ContentFolderText());
    slotSlider->SetValue(PositionOfSlotSize(settings.qsxChannelSlotSize));
    slotLabel->SetTextFromString(SlotSizeText(settings.qsxChannelSlotSize));
}

// OnLoaded assigns slotLabel last, so this one test shows that every control ShowSettings uses has
// been found; a refresh before that skips the settings.
void OptionsGeneralForm::Refresh()
{
    // The settings are plain process-wide values of this thread; only the
    // bound controls read the engine.
    if (slotLabel != nullptr)
        ShowSettings();
    OptionsPage::Refresh();
}

bool OptionsGeneralForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    if (WriteBound(controlId, eventId, payload))
        return true;
    if (eventId != UIA_Event::CONTROL_CHANGED)
        return false;
    switch (controlId)
    {
    case BROWSE_SWITCH:
        ChooseContentFolder();
        return true;
    case SOLO_LATCH_SWITCH:
        // Refresh sets both switches from soloMode, so a click on the switch that is already lit
        // leaves it lit and the other one off.
        Settings::Values().soloMode = 1;
        soloLatch->SetState(1);
        Refresh();
        return true;
    case SOLO_IN_PLACE_SWITCH:
        Settings::Values().soloMode = 0;
        soloLatch->SetState(0);
        Refresh();
        return true;
    case SLOT_SLIDER:
        SlotSliderMoved(payload);
        return true;
    default:
        return false;
    }
}

void OptionsGeneralForm::ChooseContentFolder()
{
    FileDialog dialog;
    dialog.kind = FileDialog::KIND_FOLDER;
    dialog.ApplySaveOptions();
    const Path current = GetContentFolder();
    if (!current.IsEmpty())
        dialog.SetFolder(current.GetFolder());
    // A dialog that ends without a choice leaves the setting and the page as they are.
    if (!dialog.Run(Path()))
        return;
    // A folder whose text the settings cannot keep is refused with a
    // message; the page then shows the folder that stays.
    SetContentFolder(dialog.path);
    Refresh();
}

void OptionsGeneralForm::SlotSliderMoved(const void* payload)
{
    // Stored before the mouse checks below, so drag and wheel moves keep their size even though
    // they return early.
    Settings::Values().qsxChannelSlotSize = SlotSizeAt(slotSlider->GetValue());
    Refresh();
    const auto* notify = static_cast<const SelectorNotify_Kelt*>(payload);
    if (notify == nullptr || notify->sourceEvent != UIA_Event::MOUSE_BUTTON || notify->sourceRecord == nullptr)
        return;
    const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(notify->sourceRecord);
    if (mouse->button != LEFT_BUTTON || mouse->action != RELEASE)
        return;
    // Lives to the end of the function, so the wait cursor covers the whole reallocation.
    ScopedCursor wait(ScopedCursor::WAIT);
    StreamingWorker::ReallocateClients();
}

/*
 * Drives one channel strip of the mixer. OnLoaded looks up the controls, listens to the menu and
 * the two switches, and binds the knobs and the preset menu. Refresh brings the instrument name,
 * solo, mute and family icon up to date from the model, building the instrument menu the first
 * time. Control events carry choices back to the model, and timer ticks update the meters and the
 * activity label. OnEvent and GetMixer-style lookups depend on OnLoaded having filled the
 * pointers.
 */
#include "VODivevoUI/Forms/MixerSubForm.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/QuickEditForms.h"
#include "engine/core/Engine.h"
#include "engine/model/Container.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// The strip's own channel only: flags without the all-channels bit.
constexpr uint32_t OWN_CHANNEL = 2;
constexpr ParamBinding BINDINGS[] = {
    {MixerSubForm::VOLUME, ParamKind::KNOB, OWN_CHANNEL, "General Settings", "Volume", 0, 0, 0},
    {MixerSubForm::PAN, ParamKind::KNOB, OWN_CHANNEL, "General Settings", "Pan", 0, 0, 0},
    {MixerSubForm::REVERB, ParamKind::KNOB, OWN_CHANNEL, "General Settings", "Reverb", 0, 0, 0},
    {MixerSubForm::CHORUS, ParamKind::KNOB, OWN_CHANNEL, "General Settings", "Chorus", 0, 0, 0},
    {MixerSubForm::EQ_PRESET_MENU, ParamKind::MENU, OWN_CHANNEL, "Equalizer", "EQPreset", 0, 0, 0},
};
} // namespace

void MixerSubForm::SetChannel(int32_t value)
{
    ChannelBoundForm::SetChannel(value);
    // The label exists only once the form is loaded. Channel 0 shows as 01 and channel 15 as 16.
    if (channelLabel != nullptr && GetChannel() >= 0)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", GetChannel() + 1);
        channelLabel->SetText(text);
    }
}

uint32_t MixerSubForm::MeterLevel(float peak, uint32_t maximum)
{
    if (!std::isfinite(peak) || peak <= 0.0f)
        return 0;
    const double scaled = static_cast<double>(peak) * maximum;
    // Comparing before the cast keeps an overlarge product out of the conversion; with a maximum
    // of 100, a peak of 0.256 gives 25 and 1.2 gives 100.
    return scaled >= maximum ? maximum : static_cast<uint32_t>(scaled);
}

void MixerSubForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    // A repeated call must not add the listeners and bindings a second time.
    if (loadedBefore)
        return;
    const char* label = LabelControl_Kelt::GetTypeNameStatic();
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    const char* meterType = LevelMonitorControl_Kelt::GetTypeNameStatic();
    channelLabel = static_cast<LabelControl_Kelt*>(RequireControl(CHANNEL_LABEL, label));
    instrumentMenu =
        static_cast<ButtonMenu_Kelt*>(RequireControl(INSTRUMENT_MENU, ButtonMenu_Kelt::GetTypeNameStatic()));
    soloSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(SOLO, switchType));
    muteSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(MUTE, switchType));
    instrumentMenu->AddListener(this);
    soloSwitch->AddListener(this);
    muteSwitch->AddListener(this);
    meters[0] = static_cast<LevelMonitorControl_Kelt*>(RequireControl(LEFT_METER, meterType));
    meters[1] = static_cast<LevelMonitorControl_Kelt*>(RequireControl(RIGHT_METER, meterType));
    activity = static_cast<LabelControl_Kelt*>(RequireControl(ACTIVITY, label));
    familyIcon =
        static_cast<SelectorControl_Kelt*>(RequireControl(FAMILY_ICON, SelectorControl_Kelt::GetTypeNameStatic()));
    // The icon shows its picture and takes no clicks.
    familyIcon->SetEnabled(false);
    for (const ParamBinding& binding : BINDINGS)
        BindControl(binding);
    // A channel given before the load shows now.
    SetChannel(GetChannel());
}

// Uses the model without a test, so it may run only where Refresh has checked both the model and
// the menu control.
void MixerSubForm::BuildInstrumentMenu()
{
    PlayerUIModel* model = GetModel();
    PopupMenu_Kelt& menu = instrumentMenu->GetMenu();
    menu.Clear();
    if (GetChannel() == PlayerUIModel::DRUM_CHANNEL)
    {
        for (int32_t k = 0; k < PlayerUIModel::DRUM_KITS; ++k)
        {
            // The entry's value is the item number itself, which OnControlEvent later hands to
            // ChooseProgram.
            const int32_t item = PlayerUIModel::FIRST_DRUM_KIT + k;
            const std::string name = model->GetItemName(item, false);
            menu.AddItem(name.c_str(), name.c_str(), item);
        }
        return;
    }
    PopupMenu_Kelt* family = nullptr;
    std::string familyName;
    for (int32_t item = 0; item < PlayerUIModel::PROGRAMS; ++item)
    {
        const std::string name = PlayerUIModel::GetFamilyName(item);
        // A new sub-menu opens whenever the family name differs from the previous item's, so the
        // items of one family must be adjacent: with families of 8, items 0 to 7 share the first
        // and item 8 opens the second.
        if (family == nullptr || name != familyName)
        {
            familyName = name;
            const int32_t index = menu.AddItem(name.c_str(), name.c_str(), 0);
            family = new PopupMenu_Kelt;
            menu.SetSubmenu(index, family);
        }
        const std::string shown = model->GetItemName(item, false);
        family->AddItem(shown.c_str(), shown.c_str(), item);
    }
}

void MixerSubForm::Refresh()
{
    bool leave = false;
    // A failed entry skips the whole refresh, so menuBuilt stays false and the menu is built on a
    // later one.
    if (!EnterModel(leave))
        return;
    BaseForm::Refresh();
    PlayerUIModel* model = GetModel();
    Engine* engine = GetEngine();
    if (model != nullptr && instrumentMenu != nullptr)
    {
        if (!menuBuilt)
        {
            menuBuilt = true;
            BuildInstrumentMenu();
        }
        instrumentMenu->SetText(ProgramDisplayName(engine, GetProgramIndex()).c_str());
        ShowSoloAndMute(soloSwitch, muteSwitch);
        familyIcon->SetIndex(static_cast<uint32_t>(model->GetChannelFamily(GetChannel())));
    }
    LeaveModel(leave);
}

bool MixerSubForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    if (eventId != ControlListener_Kelt::CHANGED)
        return handled;
    // A control that is neither solo nor mute passes a null switch.
    if (PressSoloOrMute(controlId == SOLO ? soloSwitch : controlId == MUTE ? muteSwitch : nullptr, soloSwitch,
                        muteSwitch))
        return true;
    if (controlId == INSTRUMENT_MENU)
    {
        // The choice may lie in a family sub-menu, so the index has to be read from, and applied
        // to, the menu returned here rather than the top one.
        PopupMenu_Kelt* chosen = instrumentMenu->GetMenu().GetSelectedItem();
        if (chosen != nullptr && GetModel() != nullptr)
        {
            const int32_t index = chosen->GetChosenIndex();
            // The index is checked against the list before its value is used, so one outside it
            // loads nothing.
            if (index >= 0 && index < static_cast<int32_t>(chosen->GetItems().size()))
                GetModel()->ChooseProgram(GetChannel(), chosen->GetItems()[static_cast<size_t>(index)].value);
        }
        return true;
    }
    return handled;
}

void MixerSubForm::UpdateMeters()
{
    Engine* engine = GetEngine();
    const int32_t slot = GetSlot();
    const int32_t p = GetProgramIndex();
    // Stays null without an engine, a slot or an existing program, and a null container sets both
    // meters to 0.
    const Container* container = nullptr;
    if (engine != nullptr && slot >= 0 && p >= 0 && engine->ProgramExists(p))
    {
        engine->UpdateMeters(slot);
        container = engine->rack.GetContainer(slot);
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        LevelMonitorControl_Kelt* meter = meters[i];
        meter->SetLevel(container == nullptr ? 0 : MeterLevel(container->bus.levels[i], meter->GetMaximum()));
    }
}

bool MixerSubForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    // The activity label is filled after both meters in OnLoaded, so a non-null label means that
    // UpdateMeters can use them.
    if (id != UIA_Event::TIMER || activity == nullptr)
        return answer;
    // The rack may be changing under the engine's worker while the editor
    // lock is busy: the meters then keep this tick's values.
    PlayerEditor* editor = GetEditor();
    if (editor == nullptr)
    {
        UpdateMeters();
    }
    else if (editor->TryLock(true))
    {
        UpdateMeters();
        editor->Unlock();
    }
    // Runs even on a tick whose meter update was skipped for a busy lock.
    UpdateActivity(activity);
    return answer;
}

/*
 * Runs the small quick-edit pages that a channel form owns. Each page asks that owner for its
 * program, channel and slot, and gets -1 for all three when it has none. The first load finds the
 * controls and connects them: parameter pages bind the table rows that match their form id, the
 * other two also listen to a control of their own. Refresh then copies engine state into the
 * controls, and control events carry the user's change back through the engine or the model.
 */
#include "VODivevoUI/Forms/QuickEditForms.h"

#include "VODivevoUI/Forms/ChannelForm.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/core/Engine.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"

#include <cstdio>
#include <span>

namespace
{
// Every quick-edit binding follows the all-channels state.
constexpr uint32_t FOLLOW = 3;
// Parameters are looked up by section and name, so these titles and the names in the tables below
// must keep the spelling the scripts use.
constexpr const char* GENERAL = "General Settings";
constexpr const char* QUICK = "Quick Edit";
// Control ids shared by the pages with value edits; menu and label rows pass 0 in both places.
constexpr int32_t UPPER_UP = 9;
constexpr int32_t UPPER_DOWN = 8;
constexpr int32_t LOWER_UP = 6;
constexpr int32_t LOWER_DOWN = 7;

constexpr ParamBinding TRANSPOSE_PAGE[] = {
    {5, ParamKind::VALUE_EDIT, FOLLOW, GENERAL, "Transp", 0, UPPER_UP, UPPER_DOWN},
    {4, ParamKind::VALUE_EDIT, FOLLOW, GENERAL, "Tuning", 0, LOWER_UP, LOWER_DOWN},
};
constexpr ParamBinding TUNING_PAGE[] = {
    {1, ParamKind::MENU, FOLLOW, QUICK, "mt_keynote", 0, 0, 0},
    {4, ParamKind::MENU, FOLLOW, QUICK, "mt_scale", 0, 0, 0},
};
constexpr ParamBinding SCALE_PAGE[] = {
    {1, ParamKind::MENU, FOLLOW, QUICK, "cts_keynote", 0, 0, 0},
    {4, ParamKind::MENU, FOLLOW, QUICK, "cts_scale", 0, 0, 0},
};
constexpr ParamBinding PORTAMENTO_PAGE[] = {
    {5, ParamKind::VALUE_EDIT, FOLLOW, GENERAL, "Porta", 0, UPPER_UP, UPPER_DOWN},
    {4, ParamKind::VALUE_EDIT, FOLLOW, GENERAL, "PitSens", 0, LOWER_UP, LOWER_DOWN},
};
constexpr ParamBinding HUMANIZE_PAGE[] = {
    {3, ParamKind::LABEL, FOLLOW, QUICK, "hu_label_2", 0, 0, 0},
    {1, ParamKind::MENU, FOLLOW, QUICK, "humanize_menu", 0, 0, 0},
    {4, ParamKind::VALUE_EDIT, FOLLOW, QUICK, "H_Value", 0, LOWER_UP, LOWER_DOWN},
};
constexpr ParamBinding QUANTIZE_PAGE[] = {
    {1, ParamKind::MENU, FOLLOW, QUICK, "qu_grid", 0, 0, 0},
    {4, ParamKind::VALUE_EDIT, FOLLOW, QUICK, "Amount", 0, LOWER_UP, LOWER_DOWN},
};
// Kept out of PAGE_BINDINGS because the MIDI channel page binds it itself.
constexpr ParamBinding MONO_MODE{QuickEditMidiChannelForm::MODE_MENU, ParamKind::MENU, FOLLOW, GENERAL, "MONO",
                                 0, 0, 0};

// Ties a form id to its rows. The span only points at the rows, so they must be constants that
// outlive it, as the tables above are.
struct PageBindings
{
    int32_t frmId;
    std::span<const ParamBinding> bindings;
};
constexpr PageBindings PAGE_BINDINGS[] = {{21, TRANSPOSE_PAGE}, {20, TUNING_PAGE},   {30, SCALE_PAGE},
                                          {18, PORTAMENTO_PAGE}, {17, HUMANIZE_PAGE}, {19, QUANTIZE_PAGE}};
// The humanize page's parameter label, moved left of where FRM 17 has it.
constexpr GP_Rect HUMANIZE_LABEL_RECT{26, 4, 89, 18};
} // namespace

// Gives an empty string for a null engine, a negative index or a program that does not exist, so
// the name is requested only for a real program. A program named "001_Grand_Piano" comes back as
// "Grand Piano".
std::string ProgramDisplayName(Engine* engine, int32_t programIndex)
{
    if (engine == nullptr || programIndex < 0 || !engine->ProgramExists(programIndex))
        return std::string();
    String name;
    engine->GetProgramName(name, programIndex);
    return PlayerUIModel::GetDisplayName(name.CStr());
}

// ---- Shared

int32_t QuickEditPage::GetProgramIndex() const
{
    // In the model -1 also addresses the multi's own scripts, so code that means a program has to
    // rule out negative values first.
    return owner == nullptr ? -1 : owner->GetProgramIndex();
}

int32_t QuickEditPage::OwnerChannel() const
{
    return owner == nullptr ? -1 : owner->GetChannel();
}

int32_t QuickEditPage::OwnerSlot() const
{
    return owner == nullptr ? -1 : owner->GetSlot();
}

// ---- Info page

void QuickEditInfoForm::OnLoaded()
{
    // Taken before the base call, so that only the first load looks up the controls and adds the
    // listener; repeating that would register the page again.
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const char* label = LabelControl_Kelt::GetTypeNameStatic();
    channelLabel = static_cast<LabelControl_Kelt*>(RequireControl(CHANNEL_LABEL, label));
    nameLabel = static_cast<LabelControl_Kelt*>(RequireControl(NAME_LABEL, label));
    removeSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(REMOVE, SwitchControl_Kelt::GetTypeNameStatic()));
    removeSwitch->AddListener(this);
}

void QuickEditInfoForm::Refresh()
{
    bool leave = false;
    // When this fails the page returns without LeaveModel; once it succeeds, the code must reach
    // LeaveModel with the same flag.
    if (!EnterModel(leave))
        return;
    BaseForm::Refresh();
    // Null until the first load. The channel label is assigned before this one, so a single test
    // covers both.
    if (nameLabel != nullptr)
    {
        nameLabel->SetTextFromString(ProgramDisplayName(GetEngine(), GetProgramIndex()));
        char text[16];
        // Channels count from 0 but are shown from 1: channel 9 reads "10", and a page without an
        // owner reads "00".
        std::snprintf(text, sizeof text, "%02d", OwnerChannel() + 1);
        channelLabel->SetText(text);
    }
    LeaveModel(leave);
}

bool QuickEditInfoForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    if (eventId != ControlListener_Kelt::CHANGED || controlId != REMOVE)
        return handled;
    Engine* engine = GetEngine();
    const int32_t p = GetProgramIndex();
    // The index stays valid for an empty channel, so existence is tested as well; the refresh
    // below runs whether or not something was removed.
    if (engine != nullptr && p >= 0 && engine->ProgramExists(p))
        engine->RemoveProgram(p);
    // The strip goes back to this page and its empty family icon.
    if (GetOwner() != nullptr)
        GetOwner()->Refresh();
    else
        Refresh();
    return true;
}

// ---- Parameter pages

void QuickEditParamForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    for (const PageBindings& page : PAGE_BINDINGS)
    {
        // A form id that is in no table entry binds nothing here.
        if (page.frmId != GetResourceId())
            continue;
        for (const ParamBinding& binding : page.bindings)
            BindControl(binding);
    }
    if (GetResourceId() == HUMANIZE_FRM)
        RequireControl(HUMANIZE_LABEL, LabelControl_Kelt::GetTypeNameStatic())->SetRect(HUMANIZE_LABEL_RECT);
}

// ---- MIDI channel page

void QuickEditMidiChannelForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    BindControl(MONO_MODE);
    channelMenu = static_cast<ButtonMenu_Kelt*>(RequireControl(CHANNEL_MENU, ButtonMenu_Kelt::GetTypeNameStatic()));
    channelMenu->AddListener(this);
}

void QuickEditMidiChannelForm::Refresh()
{
    bool leave = false;
    if (!EnterModel(leave))
        return;
    BaseForm::Refresh();
    Engine* engine = GetEngine();
    // A page without an owner has slot -1, which must not reach the engine; the menu then keeps
    // what it showed.
    if (channelMenu != nullptr && engine != nullptr && OwnerSlot() >= 0)
        ShowMidiChannel(engine->GetSlotMidiChannel(OwnerSlot()));
    LeaveModel(leave);
}

// Menu entries and channel values share the numbers 0 to 16, so a value in that range selects its
// entry directly. Anything else clears the selection and sets a caption instead, which stays empty
// for a negative value.
void QuickEditMidiChannelForm::ShowMidiChannel(int32_t midiChannel)
{
    if (midiChannel >= 0 && midiChannel <= PlayerUIModel::CHANNELS)
    {
        channelMenu->SetSelection(midiChannel);
        return;
    }
    // A channel of another input port has no item: the caption names the
    // port and the channel.
    channelMenu->SetSelection(-1);
    char text[24] = "";
    // Channels count from 1, hence the subtraction before dividing: 36 gives "3/4", and 32 gives
    // "2/16" instead of running over into the next port.
    if (midiChannel > 0)
        std::snprintf(text, sizeof text, "%d/%d", (midiChannel - 1) / PlayerUIModel::CHANNELS + 1,
                      (midiChannel - 1) % PlayerUIModel::CHANNELS + 1);
    channelMenu->SetText(text);
}

bool QuickEditMidiChannelForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    if (eventId != ControlListener_Kelt::CHANGED || controlId != CHANNEL_MENU)
        return handled;
    // The first argument is the owner's channel, the second the chosen entry, which is already the
    // MIDI channel value as ShowMidiChannel uses it. Without a model or an owner the event still
    // counts as handled.
    if (GetModel() != nullptr && OwnerChannel() >= 0)
        GetModel()->SetMidiChannel(OwnerChannel(), channelMenu->GetState());
    return true;
}

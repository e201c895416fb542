/*
 * Connects the channel strips and their switch row to the shared PlayerUIModel. ChannelForm hands
 * each strip its channel when it loads and writes the page and all-channels choices to the model;
 * each ChannelSubForm reads the model in Refresh to pick its page, icon and frames. Clicks and
 * drops on a strip go back through the model, while solo and mute go to the engine through
 * ChannelBoundForm. A strip's controls exist only once OnLoaded has run, and its pages are owned
 * by the strip, not by the stack that shows them.
 */
#include "VODivevoUI/Forms/ChannelForm.h"

#include "VODivevoUI/Forms/CategoryForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/QuickEditForms.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "engine/core/Engine.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Forms/FormStack_Kelt.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"

namespace
{
// Page switches with their page numbers, in the order they are looked up.
struct PageSwitch
{
    int32_t id;
    int32_t page;
};
// The ids do not follow page order: switch 16 chooses page 5, between 12 and 13. No switch has
// page 3 or page 0, which leaves 0 free to mean "not a page switch" in PageOfSwitch.
constexpr PageSwitch PAGE_SWITCHES[] = {{10, 1}, {11, 2}, {12, 4}, {16, 5}, {13, 6}, {14, 7}, {15, 8}};
// Page number -> form of the page shown in every strip.
struct PageFormEntry
{
    int32_t page;
    int32_t frmId;
};
// Keyed by page number, not by position: page 4 is form 30, though that form is fourth in
// STRIP_PAGE_FORMS. Page 3 has no entry, so PageForm answers it with the info page.
constexpr PageFormEntry PAGE_FORMS[] = {{0, 16}, {1, 21}, {2, 20}, {4, 30}, {5, 18}, {6, 17}, {7, 19}, {8, 15}};
// The strip's pages in their order: info, six parameter pages, MIDI channel.
constexpr int32_t STRIP_PAGE_FORMS[ChannelSubForm::PAGES] = {16, 21, 20, 30, 18, 17, 19, 15};
} // namespace

// ---- Strip

ChannelSubForm::ChannelSubForm()
{
    // The order must match STRIP_PAGE_FORMS, because OnLoaded pairs page and form id by index: 0
    // is info, 1 to 6 are parameter pages, 7 is the MIDI channel.
    pages[0] = std::make_unique<QuickEditInfoForm>();
    for (size_t i = 1; i + 1 < pages.size(); ++i)
        pages[i] = std::make_unique<QuickEditParamForm>();
    pages[pages.size() - 1] = std::make_unique<QuickEditMidiChannelForm>();
}

ChannelSubForm::~ChannelSubForm()
{
    // The nested stack was given plain pointers to the pages, so it is emptied before they are
    // destroyed; otherwise it would be left pointing at dead forms.
    if (pageStack != nullptr)
        if (auto* nested = dynamic_cast<FormStack_Kelt*>(pageStack->GetContentForm()))
            nested->RemoveAll();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        it->reset();
}

QuickEditPage* ChannelSubForm::GetPage(int32_t index) const
{
    return index >= 0 && index < PAGES ? pages[static_cast<size_t>(index)].get() : nullptr;
}

int32_t ChannelSubForm::PageForm(int32_t page)
{
    for (const PageFormEntry& entry : PAGE_FORMS)
        if (entry.page == page)
            return entry.frmId;
    return INFO_PAGE_FORM;
}

void ChannelSubForm::OnLoaded()
{
    // Read before the base call, so that a repeated load returns below and does not add the
    // listeners and stacked pages a second time.
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const char* label = LabelControl_Kelt::GetTypeNameStatic();
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    selectionFrame = static_cast<LabelControl_Kelt*>(RequireControl(SELECTION_FRAME, label));
    dropFrame = static_cast<LabelControl_Kelt*>(RequireControl(DROP_HIGHLIGHT, label));
    activity = static_cast<LabelControl_Kelt*>(RequireControl(ACTIVITY, label));
    pageStack = RequireSubForm(PAGE_STACK, StackedSubForm::GetTypeNameStatic());
    soloSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(SOLO, switchType));
    muteSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(MUTE, switchType));
    soloSwitch->AddListener(this);
    muteSwitch->AddListener(this);
    familyIcon = static_cast<SelectorControl_Kelt*>(
        RequireControl(FAMILY_ICON, SelectorControl_Kelt::GetTypeNameStatic()));
    // The icon shows its picture but leaves clicks to the strip.
    familyIcon->SetEnabled(false);
    // Each page learns its strip before it goes on the stack.
    for (size_t i = 0; i < pages.size(); ++i)
    {
        pages[i]->SetOwner(this);
        AddStackedPage(pageStack, pages[i].get(), STRIP_PAGE_FORMS[i]);
    }
    SetControlShown(selectionFrame, false);
    SetControlShown(dropFrame, false);
}

void ChannelSubForm::Refresh()
{
    // A refused EnterModel returns without LeaveModel; after a successful one every path must
    // reach LeaveModel with the same flag, so don't add a return in between.
    bool leave = false;
    if (!EnterModel(leave))
        return;
    BaseForm::Refresh();
    PlayerUIModel* model = GetModel();
    Engine* engine = GetEngine();
    // The page stack also stands for the other controls here: before OnLoaded has fetched them
    // there is nothing to update.
    if (model != nullptr && pageStack != nullptr)
    {
        const int32_t p = GetProgramIndex();
        // A channel without a program shows the info page whatever quick-edit page is chosen,
        // since the other pages would have no program to edit.
        const bool hasProgram = engine != nullptr && p >= 0 && engine->ProgramExists(p);
        ShowStackedPage(pageStack, hasProgram ? PageForm(model->GetQuickEditPage()) : INFO_PAGE_FORM);
        familyIcon->SetIndex(static_cast<uint32_t>(model->GetChannelFamily(GetChannel())));
        // The check for an assigned channel keeps a strip at -1 from matching a selection of -1.
        SetControlShown(selectionFrame, GetChannel() >= 0 && model->GetSelectedChannel() == GetChannel());
        SetControlShown(dropFrame, dropHighlight);
        ShowSoloAndMute(soloSwitch, muteSwitch);
    }
    LeaveModel(leave);
}

bool ChannelSubForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    if (eventId != ControlListener_Kelt::CHANGED)
        return handled;
    // Other control ids pass null, which PressSoloOrMute answers with false. It stands before
    // handled in the expression so that a true base answer cannot skip the press.
    return PressSoloOrMute(controlId == SOLO ? soloSwitch : controlId == MUTE ? muteSwitch : nullptr, soloSwitch,
                           muteSwitch) || handled;
}

bool ChannelSubForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    PlayerUIModel* model = GetModel();
    // Handled ahead of the null checks below, because the flash needs neither the model nor a
    // parameter.
    if (id == UIA_Event::TIMER)
    {
        if (activity != nullptr)
            UpdateActivity(activity);
        return answer;
    }
    if (model == nullptr || param == nullptr)
        return answer;
    if (id == UIA_Event::DRAG_OVER)
    {
        auto* drag = static_cast<UIA_DragInfo*>(param);
        const int32_t c = GetChannel();
        const bool drums = c == PlayerUIModel::DRUM_CHANNEL;
        // Instruments and drum kits are told apart by drag type: the drum channel takes only kits,
        // the others only instruments, and a strip without a channel takes neither.
        const bool accepts = c >= 0 && ((!drums && drag->typeId == model->GetInstrumentDragType()) ||
                                        (drums && drag->typeId == model->GetDrumkitDragType()));
        if (!accepts)
            return answer;
        // Accepting means naming this strip as the drag's target; a refused drag returned above
        // with its target and the highlight untouched.
        drag->target = this;
        dropHighlight = true;
        Refresh();
        return true;
    }
    if (id == UIA_Event::DROP)
    {
        auto* drag = static_cast<UIA_DragInfo*>(param);
        // A payload of another class gives null here: the highlight still goes out and the drop
        // counts as handled, but nothing is loaded.
        const auto* payload = dynamic_cast<const CategoryDragPayload*>(drag->payload);
        dropHighlight = false;
        if (payload != nullptr && GetChannel() >= 0)
        {
            model->SelectChannel(GetChannel(), false);
            // The item value is the one the category columns produce: family 2, row 3 gives 2 * 8
            // + 3 = 19, and the second drum kit gives 128 + 1 = 129.
            model->ChooseProgram(GetChannel(), payload->item);
        }
        Refresh();
        return true;
    }
    if (id == UIA_Event::DRAG_LEFT)
    {
        dropHighlight = false;
        Refresh();
    }
    return answer;
}

bool ChannelSubForm::HandleMouse(uint32_t id, void* param)
{
    const bool answer = BaseForm::HandleMouse(id, param);
    // The channel is selected whatever the base class answered, and that answer is passed on
    // unchanged.
    if (id == UIA_Event::MOUSE_BUTTON && param != nullptr && GetModel() != nullptr && GetChannel() >= 0)
    {
        const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(param);
        if (mouse->button == 1 && mouse->action != 2)
            GetModel()->SelectChannel(GetChannel(), false);
    }
    return answer;
}

// ---- Channel form

int32_t ChannelForm::PageOfSwitch(int32_t controlId)
{
    for (const PageSwitch& s : PAGE_SWITCHES)
        if (s.id == controlId)
            return s.page;
    return 0;
}

ChannelSubForm* ChannelForm::GetStrip(int32_t channel) const
{
    SubFormControl_Kelt* control = GetStripControl(channel);
    // Null for a channel outside 0..15, before loading, or when the control's content is not a
    // ChannelSubForm.
    return control == nullptr ? nullptr : dynamic_cast<ChannelSubForm*>(control->GetContentForm());
}

SubFormControl_Kelt* ChannelForm::GetStripControl(int32_t channel) const
{
    return channel >= 0 && channel < 16 ? strips[static_cast<size_t>(channel)] : nullptr;
}

void ChannelForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    for (size_t c = 0; c < strips.size(); ++c)
    {
        // STRIP_IDS is indexed by channel and is not in rising order: channel 1 is control 19 and
        // channel 2 is control 18.
        strips[c] = RequireSubForm(STRIP_IDS[c], EasySubForm::GetTypeNameStatic());
        if (auto* strip = dynamic_cast<ChannelSubForm*>(strips[c]->GetContentForm()))
        {
            // The channel is assigned before the strip joins the child forms, so it is known there
            // with its channel already set.
            strip->SetChannel(static_cast<int32_t>(c));
            AddChildForm(strip);
        }
    }
    // The order is free, as Refresh and OnControlEvent go by control id and not by position; the
    // count must match the switches array.
    const int32_t ids[9] = {10, 11, 12, 16, 13, 14, 15, ALL_OFF, ALL_ON};
    for (size_t i = 0; i < switches.size(); ++i)
    {
        switches[i] = static_cast<SwitchControl_Kelt*>(RequireControl(ids[i], SwitchControl_Kelt::GetTypeNameStatic()));
        switches[i]->AddListener(this);
    }
}

void ChannelForm::Refresh()
{
    BaseForm::Refresh();
    PlayerUIModel* model = GetModel();
    if (model == nullptr)
        return;
    for (SwitchControl_Kelt* s : switches)
    {
        // The entries are null until OnLoaded has filled them.
        if (s == nullptr)
            continue;
        const int32_t id = s->GetId();
        // The two all-channels switches work as a radio pair, lit from the model's value; the rest
        // light when their page is the current one, so page 0 lights none.
        if (id == ALL_OFF)
            s->SetState(model->GetAllChannels() == 0 ? 1 : 0);
        else if (id == ALL_ON)
            s->SetState(model->GetAllChannels() == 1 ? 1 : 0);
        else
            s->SetState(model->GetQuickEditPage() == PageOfSwitch(id) ? 1 : 0);
    }
}

bool ChannelForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    PlayerUIModel* model = GetModel();
    if (eventId != ControlListener_Kelt::CHANGED || model == nullptr)
        return handled;
    if (const int32_t page = PageOfSwitch(controlId); page != 0)
    {
        model->ToggleQuickEditPage(page);
        return true;
    }
    if (controlId == ALL_OFF || controlId == ALL_ON)
    {
        model->SetAllChannels(controlId == ALL_ON ? 1 : 0);
        // A radio switch pressed again keeps its light.
        Refresh();
        return true;
    }
    return handled;
}

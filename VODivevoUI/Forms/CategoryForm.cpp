/*
 * Drives a browser of items in columns: eight instrument columns, or one drum column in mode 2.
 * The frame's switches change the mode and the preview in PlayerUIModel, and Refresh then sets
 * lights and visible columns from it. A press on a row makes its item the chosen one and starts a
 * drag that carries it; another mouse action gives it to the selected channel. The columns share
 * no state directly: mode, channel and chosen item all live in the model, from which each column
 * draws its names and markers. OnLoaded has to find the controls before there is anything to
 * refresh.
 */
#include "VODivevoUI/Forms/CategoryForm.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <cstdio>

namespace
{
// Parallel to MARKER_IDS: the same index is the same row. Instrument columns use the first eight
// entries, the drum column all nine, so its last row is control 22 with marker 23.
constexpr int32_t ITEM_IDS[9] = {2, 3, 4, 5, 6, 7, 8, 9, 22};
constexpr int32_t MARKER_IDS[9] = {10, 11, 12, 13, 14, 15, 17, 18, 23};
constexpr int32_t FAMILY_ICON = 19;
constexpr int32_t SECOND_ICON = 21;
constexpr int32_t FAMILY_LABEL = 16;

SwitchControl_Kelt* AsSwitch(Control_Kelt* control)
{
    // Unchecked: the callers pass controls whose type RequireControl has just compared.
    return static_cast<SwitchControl_Kelt*>(control);
}
} // namespace

// ---- The browser frame

SubFormControl_Kelt* CategoryForm::GetColumnControl(int32_t index) const
{
    return index >= 0 && index < 8 ? columns[static_cast<size_t>(index)] : nullptr;
}

void CategoryForm::OnLoaded()
{
    // Read before the base class runs, which may change it. On a repeated load the rest is
    // skipped, or children and listeners would be added twice.
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    for (size_t k = 0; k < columns.size(); ++k)
    {
        columns[k] = RequireSubForm(COLUMN_IDS[k], EasySubForm::GetTypeNameStatic());
        if (auto* column = dynamic_cast<CategoryInstrumentSubForm*>(columns[k]->GetContentForm()))
        {
            // The index decides which family the column shows, see GetFamily.
            column->SetColumn(static_cast<int32_t>(k));
            AddChildForm(column);
        }
    }
    drumColumn = RequireSubForm(DRUM_COLUMN, EasySubForm::GetTypeNameStatic());
    AddChildForm(dynamic_cast<BaseForm*>(drumColumn->GetContentForm()));
    // The order fixes the indices used elsewhere: 0 to 2 are the modes, 3 the audition switch, 4
    // the automatic audition.
    const int32_t ids[5] = {MODE_0, MODE_1, MODE_2, AUDITION, AUTO_AUDITION};
    for (size_t i = 0; i < switches.size(); ++i)
    {
        switches[i] = AsSwitch(RequireControl(ids[i], SwitchControl_Kelt::GetTypeNameStatic()));
        switches[i]->AddListener(this);
    }
    channelLabel =
        static_cast<LabelControl_Kelt*>(RequireControl(CHANNEL_LABEL, LabelControl_Kelt::GetTypeNameStatic()));
}

void CategoryForm::Refresh()
{
    BaseForm::Refresh();
    PlayerUIModel* model = GetModel();
    // The label is the last control OnLoaded finds, so once it is set the switches and columns are
    // set too.
    if (model == nullptr || channelLabel == nullptr)
        return;
    char text[16];
    // Channels count from 0 in the model and from 1 on screen: 0 shows as 01, 15 as 16, and -1, no
    // channel, as 00.
    std::snprintf(text, sizeof text, "%02d", model->GetSelectedChannel() + 1);
    channelLabel->SetText(text);
    const int32_t mode = model->GetBrowserMode();
    switches[0]->SetState(mode == 0 ? 1 : 0);
    switches[1]->SetState(mode == 1 ? 1 : 0);
    switches[2]->SetState(mode == 2 ? 1 : 0);
    switches[4]->SetState(model->GetAutoAudition() ? 1 : 0);
    for (SubFormControl_Kelt* column : columns)
        SetControlShown(column, mode != 2);
    SetControlShown(drumColumn, mode == 2);
}

bool CategoryForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    PlayerUIModel* model = GetModel();
    if (eventId != ControlListener_Kelt::CHANGED || model == nullptr)
        return handled;
    switch (controlId)
    {
    case MODE_0:
        model->SetBrowserMode(0);
        break;
    case MODE_1:
        model->SetBrowserMode(1);
        break;
    case MODE_2:
        model->SetBrowserMode(2);
        break;
    case AUDITION:
        // One switch for both directions: it stops a running preview, else starts one for the
        // chosen item. A negative item means none is chosen, and nothing starts.
        if (model->IsPreviewPlaying())
            model->StopPreview();
        else if (model->GetChosenItem() >= 0)
            model->StartPreview(model->GetChosenItem());
        break;
    case AUTO_AUDITION:
        model->SetAutoAudition(!model->GetAutoAudition());
        break;
    default:
        return handled;
    }
    // Radio switches pressed again keep their light.
    Refresh();
    return true;
}

bool CategoryForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    // A preview can end without a click here, so the light is polled on the timer. The null test
    // covers timer events before the controls are found.
    if (id == UIA_Event::TIMER && GetModel() != nullptr && switches[3] != nullptr)
        switches[3]->SetState(GetModel()->IsPreviewPlaying() ? 1 : 0);
    return answer;
}

// ---- Columns

void CategoryBaseSubForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    for (int32_t i = 0; i < GetItemCount() && i < MAX_ROWS; ++i)
    {
        items[static_cast<size_t>(i)] = AsSwitch(RequireControl(GetItemControlId(i), switchType));
        items[static_cast<size_t>(i)]->AddListener(this);
        markers[static_cast<size_t>(i)] = AsSwitch(RequireControl(GetMarkerControlId(i), switchType));
        // The state stays at 1; Refresh marks the chosen row by showing or hiding the marker.
        markers[static_cast<size_t>(i)]->SetState(1);
    }
}

void CategoryBaseSubForm::Refresh()
{
    BaseForm::Refresh();
    PlayerUIModel* model = GetModel();
    if (model == nullptr)
        return;
    for (int32_t i = 0; i < GetItemCount() && i < MAX_ROWS; ++i)
    {
        SwitchControl_Kelt* item = items[static_cast<size_t>(i)];
        if (item == nullptr)
            continue;
        const int32_t value = GetItemValue(i);
        item->SetTextFromString(model->GetItemName(value, false));
        // Compares values, not row numbers, so the marker appears in whichever column holds the
        // chosen item.
        SetControlShown(markers[static_cast<size_t>(i)], value == model->GetChosenItem());
    }
}

bool CategoryBaseSubForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    PlayerUIModel* model = GetModel();
    // The notification's payload tells press from release, so without one the row cannot act.
    if (eventId != ControlListener_Kelt::CHANGED || model == nullptr || payload == nullptr)
        return handled;
    int32_t row = -1;
    for (int32_t i = 0; i < GetItemCount() && i < MAX_ROWS && row < 0; ++i)
        if (GetItemControlId(i) == controlId)
            row = i;
    if (row < 0)
        return handled;
    const auto* notify = static_cast<const SwitchNotify_Kelt*>(payload);
    // The record may be read as a mouse event only after this test of its source.
    if (notify->sourceEvent != UIA_Event::MOUSE_BUTTON || notify->sourceRecord == nullptr)
        return handled;
    const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(notify->sourceRecord);
    // Checked before the press, as this action must not start a drag. With no channel selected
    // (-1) it is still consumed, but changes nothing.
    if (mouse->button == 1 && mouse->action == 3)
    {
        if (model->GetSelectedChannel() != -1)
            model->ChooseProgram(model->GetSelectedChannel(), GetItemValue(row));
        return true;
    }
    // A release ends the click; only a press chooses and starts a drag.
    if (mouse->action != 1)
        return true;
    // Has to precede the payload below, which reads the chosen item back from the model.
    model->SetChosenItem(GetItemValue(row));
    UIA_DragDescriptor drag;
    drag.kind = UIA_DragDrop::KIND_BUTTON;
    drag.typeId = GetDragType();
    if (PlayerEditor* editor = GetEditor())
        drag.source = editor->GetHostWindow();
    drag.owner = this;
    // The drag owns its payload and frees it when it ends; a drag still
    // running ends first, so that its payload goes too.
    drag.payload = new CategoryDragPayload(model->GetChosenItem());
    drag.ownsPayload = true;
    if (UIA_DragDrop::IsActive())
        UIA_DragDrop::End();
    UIA_DragDrop::Start(drag);
    return true;
}

int32_t CategoryInstrumentSubForm::GetFamily() const
{
    const int32_t c = column < 0 ? 0 : column;
    // Mode 1 shows the upper eight families: column 3 gives family 3 in mode 0 and 11 in mode 1. A
    // column whose index was not set counts as 0.
    return GetModel() != nullptr && GetModel()->GetBrowserMode() == 1 ? c + 8 : c;
}

int32_t CategoryInstrumentSubForm::GetItemControlId(int32_t row) const
{
    return row >= 0 && row < 8 ? ITEM_IDS[row] : 0;
}

int32_t CategoryInstrumentSubForm::GetMarkerControlId(int32_t row) const
{
    return row >= 0 && row < 8 ? MARKER_IDS[row] : 0;
}

uint32_t CategoryInstrumentSubForm::GetDragType() const
{
    return GetModel() == nullptr ? 0 : GetModel()->GetInstrumentDragType();
}

void CategoryInstrumentSubForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    CategoryBaseSubForm::OnLoaded();
    if (loadedBefore)
        return;
    familyLabel =
        static_cast<LabelControl_Kelt*>(RequireControl(FAMILY_LABEL, LabelControl_Kelt::GetTypeNameStatic()));
}

void CategoryInstrumentSubForm::Refresh()
{
    CategoryBaseSubForm::Refresh();
    if (familyLabel == nullptr)
        return;
    char text[16];
    // Shown from 1, so family 11 reads as 12.
    std::snprintf(text, sizeof text, "%d", GetFamily() + 1);
    familyLabel->SetText(text);
    // Unlike the label, the icon may be missing from the form: it is looked up without
    // RequireControl and skipped when absent. It is disabled because it displays the family and is
    // no input.
    if (auto* icon = dynamic_cast<SelectorControl_Kelt*>(FindControl(FAMILY_ICON)))
    {
        icon->SetIndex(static_cast<uint32_t>(GetFamily()));
        icon->SetEnabled(false);
    }
}

int32_t CategoryDrumkitSubForm::GetItemControlId(int32_t row) const
{
    // Row 8 is valid here, one more than in an instrument column; rows outside the range give 0.
    return row >= 0 && row < 9 ? ITEM_IDS[row] : 0;
}

int32_t CategoryDrumkitSubForm::GetMarkerControlId(int32_t row) const
{
    return row >= 0 && row < 9 ? MARKER_IDS[row] : 0;
}

uint32_t CategoryDrumkitSubForm::GetDragType() const
{
    return GetModel() == nullptr ? 0 : GetModel()->GetDrumkitDragType();
}

void CategoryDrumkitSubForm::Refresh()
{
    CategoryBaseSubForm::Refresh();
    // Both icons show the one drum family whatever the mode, and either may be absent.
    for (int32_t id : {FAMILY_ICON, SECOND_ICON})
        if (auto* icon = dynamic_cast<SelectorControl_Kelt*>(FindControl(id)))
        {
            icon->SetIndex(PlayerUIModel::DRUM_FAMILY);
            icon->SetEnabled(false);
        }
}

/*
 * Switches an options dialog between a general and a preset page that share one stack. The form
 * owns both pages, gives them its model and adds them to the stack on the first load, then shows
 * the general page. Presses on the page switches go through ShowPage, which keeps the lit switch
 * in step with the page, and the close switch ends the dialog.
 */
#include "VODivevoUI/Forms/OptionsForm.h"

#include "VODivevoUI/Dialogs/OptionsDialog.h"
#include "VODivevoUI/Forms/OptionsCurrentPresetForm.h"
#include "VODivevoUI/Forms/OptionsGeneralForm.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "uia/src/UIA_Events.h"

OptionsForm::OptionsForm()
    : generalPage(std::make_unique<OptionsGeneralForm>()), presetPage(std::make_unique<OptionsCurrentPresetForm>())
{
}

// Takes the pages off the stack while they still exist: this body runs before the unique_ptr
// members destroy them, so the stack is not left with pointers to deleted forms.
OptionsForm::~OptionsForm()
{
    // The pages are ours, not the page stack's.
    if (pageStack != nullptr)
        if (auto* nested = dynamic_cast<FormStack_Kelt*>(pageStack->GetContentForm()))
            nested->RemoveAll();
}

void OptionsForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    generalSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(GENERAL_SWITCH, switchType));
    presetSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(PRESET_SWITCH, switchType));
    closeSwitch = static_cast<SwitchControl_Kelt*>(RequireControl(CLOSE_SWITCH, switchType));
    for (SwitchControl_Kelt* control : {generalSwitch, presetSwitch, closeSwitch})
        control->AddListener(this);
    pageStack = RequireSubForm(PAGE_STACK, StackedSubForm::GetTypeNameStatic());
    // Each page loads (and refreshes) with this form's model already set.
    generalPage->SetModel(GetModel());
    AddStackedPage(pageStack, generalPage.get(), OptionsGeneralForm::FORM_ID);
    presetPage->SetModel(GetModel());
    AddStackedPage(pageStack, presetPage.get(), OptionsCurrentPresetForm::FORM_ID);
    ShowPage(OptionsGeneralForm::FORM_ID);
}

void OptionsForm::ShowPage(int32_t frmId)
{
    if (pageStack == nullptr)
        return;
    ShowStackedPage(pageStack, frmId);
    // Both states are set each time, so pressing the switch of the page already shown leaves it
    // lit.
    generalSwitch->SetState(frmId == OptionsGeneralForm::FORM_ID ? 1 : 0);
    presetSwitch->SetState(frmId == OptionsCurrentPresetForm::FORM_ID ? 1 : 0);
}

int32_t OptionsForm::GetShownPage() const
{
    auto* nested = pageStack == nullptr ? nullptr : dynamic_cast<NestedForm_Kelt*>(pageStack->GetContentForm());
    // 0 stands for no page, either before loading or with an empty stack.
    if (nested == nullptr || nested->GetCurrentChild() == nullptr)
        return 0;
    return nested->GetCurrentChild()->GetResourceId();
}

bool OptionsForm::OnControlEvent(int32_t controlId, uint32_t eventId, void*)
{
    if (eventId != UIA_Event::CONTROL_CHANGED)
        return false;
    switch (controlId)
    {
    case CLOSE_SWITCH:
        // The result is set before the dialog closes; without a dialog the press still counts as
        // handled.
        if (dialog != nullptr)
        {
            dialog->SetResult(CLOSE_RESULT);
            dialog->CloseDialog();
        }
        return true;
    case GENERAL_SWITCH:
        ShowPage(OptionsGeneralForm::FORM_ID);
        return true;
    case PRESET_SWITCH:
        ShowPage(OptionsCurrentPresetForm::FORM_ID);
        return true;
    default:
        return false;
    }
}

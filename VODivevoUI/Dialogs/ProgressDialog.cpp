/*
 * Shows the progress of a task in a modal dialog that closes itself once the task is done.
 * ShowTaskProgressDialog loads the form through Start and runs the dialog; from then on the form's
 * timer events poll the task, move the meter and ask the dialog to close. The form holds plain
 * pointers to the dialog, the engine and the task, so these must stay alive while it receives
 * events.
 */
#include "VODivevoUI/Dialogs/ProgressDialog.h"

#include "VODivevoUI/Dialogs/UITask.h"
#include "gp/src/Common/GP_Error.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "uia/src/UIA_Events.h"

void ProgressDialogForm::OnLoaded()
{
    Form_Kelt::OnLoaded();
    meter = dynamic_cast<LevelMonitorControl_Kelt*>(FindControl(METER));
    if (meter == nullptr || meter->GetTypeName() != LevelMonitorControl_Kelt::GetTypeNameStatic())
        GP_Error("ProgressDialog", __LINE__, "ProgressDialog: control 3 of FRM 34 is not a level monitor");
    closed = false;
}

void ProgressDialogForm::Bind(ProgressDialog* value, Engine* engineValue, UITask* taskValue)
{
    dialog = value;
    engine = engineValue;
    task = taskValue;
}

bool ProgressDialogForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = Form_Kelt::OnEvent(id, param);
    if (id != UIA_Event::TIMER || task == nullptr || meter == nullptr)
        return answer;
    // The flag is set before CloseDialog is called, so a timer event arriving during or after the
    // close does not ask for it a second time.
    if (!closed && task->IsDone())
    {
        closed = true;
        if (dialog != nullptr)
            dialog->CloseDialog();
    }
    const auto maximum = static_cast<float>(meter->GetMaximum());
    // The cast drops the fraction: a maximum of 50 and a progress of 0.75 give 37.5, shown as
    // level 37.
    meter->SetLevel(static_cast<uint32_t>(maximum * task->GetProgress()));
    return answer;
}

ProgressDialog::ProgressDialog() = default;

ProgressDialog::~ProgressDialog()
{
    // The form is a member: the window lets go of it before it goes.
    if (GetFormWindow() != nullptr)
        GetFormWindow()->RemoveForm(&form);
}

void ProgressDialog::Start(ResourceContainer_Kelt* container, Engine* engine, UITask* task)
{
    SetResources(container);
    form.SetResourceContainer(container);
    // Bound before the form is loaded, so a timer event never finds a loaded form without its
    // task.
    form.Bind(this, engine, task);
    GetFormWindow()->AppendFormFromResource(&form, FORM_ID, true);
}

bool ShowTaskProgressDialog(UIA_WindowController* host, Engine* engine, UITask& task)
{
    ResourceContainer_Kelt container;
    container.Init(1, 1);
    bool shown = false;
    {
        ProgressDialog dialog;
        dialog.Start(container.IsInitialised() ? &container : nullptr, engine, &task);
        // RunModal is reached only with a loaded form; otherwise the answer is false and no dialog
        // opens.
        shown = dialog.GetForm().IsLoaded() && dialog.RunModal(host);
    }
    container.Release();
    return shown;
}

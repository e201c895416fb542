/*
 * Runs one render job on a worker thread behind a modal progress dialog. Setup stores the job and
 * loads the form; the form's timer events then start the job, show its progress and close the
 * dialog when the worker is idle again. FinishJob covers the case where the dialog ended without
 * the job having been started or completed.
 */
#include "VODivevoUI/Dialogs/RenderProgressDialog.h"

#include "gp/src/Common/GP_Error.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_WindowController.h"

RenderProgressForm::RenderProgressForm() : worker(std::make_unique<RenderWorker>())
{
    // The result is not kept here: a failed launch shows later as StartJob answering false, or
    // through the dialog's WorkerRuns.
    worker->Launch();
}

RenderProgressForm::~RenderProgressForm()
{
    worker.reset();
}

void RenderProgressForm::OnLoaded()
{
    Form_Kelt::OnLoaded();
    auto* label = dynamic_cast<LabelControl_Kelt*>(FindControl(LABEL));
    if (label == nullptr || label->GetTypeName() != LabelControl_Kelt::GetTypeNameStatic())
        GP_Error("RenderProgressDialog", __LINE__, "RenderProgressDialog: control 2 of FRM 34 is not a label");
    label->SetText(TEXT);
    meter = dynamic_cast<LevelMonitorControl_Kelt*>(FindControl(METER));
    if (meter == nullptr || meter->GetTypeName() != LevelMonitorControl_Kelt::GetTypeNameStatic())
        GP_Error("RenderProgressDialog", __LINE__, "RenderProgressDialog: control 3 of FRM 34 is not a level monitor");
}

void RenderProgressForm::SetJob(UIA_WindowController* dialogValue, const RenderWorker::Job& jobValue)
{
    dialog = dialogValue;
    job = jobValue;
}

bool RenderProgressForm::StartJob()
{
    // Makes repeated calls harmless: the timer event and FinishJob can both ask, yet the worker
    // gets the job once.
    if (started)
        return true;
    started = worker->StartJob(job);
    return started;
}

void RenderProgressForm::ShowProgress(float fraction)
{
    if (meter == nullptr)
        return;
    // Clamped before the cast, because converting a negative float to an unsigned integer is
    // undefined. 1.2 becomes 1, and -0.5 or a NaN becomes 0.
    fraction = fraction > 0.0f ? (fraction < 1.0f ? fraction : 1.0f) : 0.0f;
    meter->SetLevel(static_cast<uint32_t>(static_cast<float>(meter->GetMaximum()) * fraction));
}

bool RenderProgressForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = Form_Kelt::OnEvent(id, param);
    if (id != UIA_Event::TIMER || meter == nullptr)
        return answer;
    ShowProgress(worker->GetProgress());
    // A worker that has not been given its job is idle too, so idleness means "finished" only once
    // started is set. The event that starts the job does not test for the end; a later one does,
    // even for a very short job.
    if (started)
    {
        if (worker->IsIdle() && dialog != nullptr)
            dialog->CloseDialog();
    }
    else if (!StartJob() && dialog != nullptr)
    {
        // A job the worker refuses never runs: nothing to wait for.
        dialog->CloseDialog();
    }
    return answer;
}

RenderProgressDialog::RenderProgressDialog() = default;

RenderProgressDialog::~RenderProgressDialog()
{
    // The form is a member: the window lets go of it before it goes.
    if (GetFormWindow() != nullptr)
        GetFormWindow()->RemoveForm(&form);
}

void RenderProgressDialog::Setup(ResourceContainer_Kelt* container, const RenderWorker::Job& job)
{
    SetResources(container);
    form.SetResourceContainer(container);
    // The job is stored before the form is loaded, so the first timer event finds it in place.
    form.SetJob(this, job);
    GetFormWindow()->AppendFormFromResource(&form, FORM_ID, true);
}

void RenderProgressDialog::FinishJob()
{
    // Without a successful start there is nothing to wait for. If the job has already finished,
    // the wait below returns at once.
    if (!form.IsStarted() && !form.StartJob())
        return;
    form.GetWorker().WaitIdle(-1);
}

#pragma once

// The render-to-file dialog: FRM 34 with its label set to "Rendering..."
// and the level monitor (3) as the bar. The dialog owns the render worker
// (VODivevoUI/Dialogs/RenderWorker.h), whose thread starts with the dialog
// and waits. On its first tick the form hands the worker the job; every
// tick sets the bar to trunc(maximum x the worker's progress); the first
// tick that finds the worker idle again closes the dialog. There is no
// cancel control, and close requests of the window are refused: the dialog
// closes only by its tick (VODivevoUI/Dialogs/TickClosedDialog.h).
//
// Destroying the dialog waits for a job that still runs, then ends the
// worker's thread.
//
// GUI thread; the job on the worker's thread.

#include "VODivevoUI/Dialogs/RenderWorker.h"
#include "VODivevoUI/Dialogs/TickClosedDialog.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include <cstdint>
#include <memory>

class LevelMonitorControl_Kelt;
class ResourceContainer_Kelt;

class RenderProgressForm : public Form_Kelt
{
public:
    static constexpr int32_t LABEL = 2;
    static constexpr int32_t METER = 3;
    static constexpr const char* TEXT = "Rendering...";

    // Makes the worker and starts its thread.
    RenderProgressForm();
    // Waits for a running job, then ends the worker's thread.
    ~RenderProgressForm() override;

    void OnLoaded() override;
    // The form's handler, then the tick (event 2).
    bool OnEvent(uint32_t id, void* param) override;

    void SetJob(UIA_WindowController* dialogValue, const RenderWorker::Job& jobValue);
    // Hands the worker the job unless it had it already; false when the
    // worker does not run.
    bool StartJob();
    // The bar at trunc(maximum x fraction); the tick shows the worker's.
    void ShowProgress(float fraction);
    bool IsStarted() const { return started; }
    RenderWorker& GetWorker() { return *worker; }
    LevelMonitorControl_Kelt* GetMeter() const { return meter; }

private:
    LevelMonitorControl_Kelt* meter = nullptr;
    bool started = false;
    UIA_WindowController* dialog = nullptr;
    RenderWorker::Job job;
    std::unique_ptr<RenderWorker> worker;
};

class RenderProgressDialog : public TickClosedDialog
{
public:
    static constexpr int32_t FORM_ID = 34;

    // No parent host; the dialog makes and owns its form window. The
    // worker's thread starts here.
    RenderProgressDialog();
    ~RenderProgressDialog() override;

    // Whether the worker's thread runs; a dialog whose worker does not run
    // must not be opened, since its job would never start.
    bool WorkerRuns() { return form.GetWorker().IsRunning(); }
    // Gives the resources to the dialog and its form, stores the job and
    // loads FRM 34 into the form window.
    void Setup(ResourceContainer_Kelt* container, const RenderWorker::Job& job);
    // Runs the job to its end when the dialog could not: starts it when no
    // tick did and waits until the worker is idle. Call after Open.
    void FinishJob();
    RenderProgressForm& GetForm() { return form; }

private:
    RenderProgressForm form;
};

#pragma once

// The modal dialog shown while the editor runs a long engine task on its
// worker (VODivevoUI/Dialogs/UITask.h): FRM 34, a "Loading..." label (2)
// and a level monitor (3) used as the bar. On every tick of its form
// window the bar shows the task's progress, trunc(maximum x fraction), and
// the first tick that finds the task done closes the dialog. The dialog has
// no cancel control and refuses close requests of its window: it closes
// only by its tick (VODivevoUI/Dialogs/TickClosedDialog.h).
//
// GUI thread only.

#include "VODivevoUI/Dialogs/TickClosedDialog.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include <cstdint>

class Engine;
class LevelMonitorControl_Kelt;
class ProgressDialog;
class ResourceContainer_Kelt;
class UIA_WindowController;
class UITask;

class ProgressDialogForm : public Form_Kelt
{
public:
    static constexpr int32_t LABEL = 2;
    static constexpr int32_t METER = 3;

    void OnLoaded() override;
    // The form's handler, then the tick (event 2).
    bool OnEvent(uint32_t id, void* param) override;

    void Bind(ProgressDialog* value, Engine* engineValue, UITask* taskValue);
    LevelMonitorControl_Kelt* GetMeter() const { return meter; }
    bool IsClosed() const { return closed; }

private:
    LevelMonitorControl_Kelt* meter = nullptr;
    ProgressDialog* dialog = nullptr;
    Engine* engine = nullptr;
    UITask* task = nullptr;
    bool closed = false;
};

class ProgressDialog : public TickClosedDialog
{
public:
    static constexpr int32_t FORM_ID = 34;

    // No parent host; the dialog makes and owns its form window.
    ProgressDialog();
    ~ProgressDialog() override;

    // Gives the resources to the dialog and its form, binds the task and
    // loads FRM 34 into the form window.
    void Start(ResourceContainer_Kelt* container, Engine* engine, UITask* task);
    ProgressDialogForm& GetForm() { return form; }

private:
    ProgressDialogForm form;
};

// Builds, runs modally and destroys the progress dialog of the task over
// the host window, with picture map 1 and font map 1. Answers whether the
// dialog ran; false when it could not be shown (the caller then waits for
// the task without it). GUI thread.
bool ShowTaskProgressDialog(UIA_WindowController* host, Engine* engine, UITask& task);

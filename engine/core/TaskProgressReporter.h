#pragma once

// The patch loader's progress sink (ProgressReporter) over the engine's task
// sink (TaskProgress): a load that runs as a task of the user-interface
// service reports through the sink the service handed to the task.
//
// Begin becomes the task's step count, SetDetail a line of detail; the
// fractions, texts, cancel, title, questions and messages pass through.
// Called on the thread that runs the task.

#include "engine/core/TaskProgress.h"
#include "engine/patchxml/ProgressReporter.h"

class TaskProgressReporter final : public ProgressReporter
{
public:
    explicit TaskProgressReporter(TaskProgress& task) : task(task) {}

    void Begin(int32_t bars, bool) override { task.SetSteps(bars, 0); }
    void SetDetail(const char* text) override { task.AddLine(text); }
    void SetProgress(const float* fractions, const char* const* texts, int32_t item) override
    {
        task.SetProgress(fractions, texts, item);
    }
    bool IsCancelRequested(bool) override { return task.IsCancelRequested(); }
    void SetTitle(const char* text) override { task.SetTitle(text); }
    bool Confirm(const char* question) override { return task.Confirm(question); }
    void ShowMessage(const char* text, int32_t kind) override { task.ShowMessage(text, kind); }

private:
    TaskProgress& task;
};

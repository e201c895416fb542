#pragma once

// The progress sink a long engine task reports through: the engine's sample
// purge and reload, the patch loaders and the sample collector run as task
// bodies (EngineTaskFunction) that the user-interface service calls with a
// sink of its own (EngineEditorWindow::RunTask).
//
// Every operation does nothing (or answers false) in this base, so that a
// service shows only what it wants: the player's dialog keeps the fraction;
// a headless service records it. Called on the thread that runs the task.

#include <cstdint>

class TaskProgress
{
public:
    virtual ~TaskProgress() = default;

    // The task has count steps of which done are finished.
    virtual void SetSteps(int32_t, int32_t) {}
    // One line of detail (the file being worked on).
    virtual void AddLine(const char*) {}
    // fractions[0] is the part done, 0..1; texts[0] the line that goes with
    // it; index -1 addresses the task as a whole.
    virtual void SetProgress(const float*, const char* const*, int32_t) {}
    // Whether the user asked to stop the task.
    virtual bool IsCancelRequested() { return false; }
    // The title of the task.
    virtual void SetTitle(const char*) {}
    // A yes/no question; true for yes.
    virtual bool Confirm(const char*) { return false; }
    // A message with its severity (0 information, 1 warning, 2 error).
    virtual void ShowMessage(const char*, int32_t) {}
};

// A task body: called with the sink (null when the task runs without one)
// and the task's argument record; answers 0.
using EngineTaskFunction = int32_t (*)(TaskProgress* progress, void* record);

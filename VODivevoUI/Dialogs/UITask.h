#pragma once

// A long engine task (a patch load or save, a sample purge or reload) run
// by the player's editor on a worker thread of its own while the GUI thread
// shows the modal progress dialog (VODivevoUI/Dialogs/ProgressDialog.h).
//
// The task function gets a progress sink (UITaskProgress) that refers back
// to the task: each SetProgress stores the fraction; when the function has
// returned the fraction is 1.0 and done is set. Both are atomics: the
// worker writes them, the GUI thread's tick reads them, and a value seen a
// tick late only delays the bar or the closing by a tick.
//
// Life: the editor builds the task on its stack, starts its thread, runs the
// dialog and joins the thread before the task goes, so the function never
// outlives it. When the thread cannot start, the editor runs the function
// on the calling thread instead (RunHere) and shows no dialog, since no
// tick would ever see the task done.
//
// Threads: construction, Start, Join and RunHere on the GUI thread; Run on
// the worker; the progress getters on any thread.

#include "engine/core/TaskProgress.h"
#include "gp/src/Common/GP_Thread.h"

#include <atomic>
#include <cstdint>

class PlayerEditor;
class UITask;

// The sink the task function reports through. Only the fraction counts;
// the other reports are not shown.
class UITaskProgress : public TaskProgress
{
public:
    explicit UITaskProgress(UITask& task) : task(task) {}
    // Stores fractions[0] (when given) as the task's progress and clears
    // done. Worker thread.
    void SetProgress(const float* fractions, const char* const* texts, int32_t index) override;

private:
    UITask& task;
};

class UITask : public GP_Runnable
{
public:
    UITask(PlayerEditor* owner, EngineTaskFunction function, void* argument);
    // Joins a thread that still runs.
    ~UITask() override;
    UITask(const UITask&) = delete;
    UITask& operator=(const UITask&) = delete;

    // Starts the worker at normal priority; false when it could not start,
    // in which case nothing runs.
    bool Start();
    // Waits without limit for the worker to end; nothing when none ran.
    void Join();
    // Runs the function on the calling thread (the worker could not start).
    int32_t RunHere();

    // The function with this task's sink, then progress 1.0 and done.
    // Worker thread.
    int32_t Run() override;

    float GetProgress() const noexcept { return progress.load(std::memory_order_acquire); }
    bool IsDone() const noexcept { return done.load(std::memory_order_acquire); }
    PlayerEditor* GetOwner() const noexcept { return owner; }
    int32_t GetResult() const noexcept { return result; }

    // Called by the sink. Worker thread.
    void ReportProgress(float fraction) noexcept;

private:
    PlayerEditor* owner;
    EngineTaskFunction function;
    void* argument;
    std::atomic<float> progress{0.0f};
    std::atomic<bool> done{false};
    bool started = false;
    int32_t result = 0; // written by the worker, read after Join
};

#pragma once

// The engine's user-interface service without a window: tasks run inline on
// the calling thread, the editor lock is a plain re-entrant lock, missing
// samples are left missing. It serves engines that run without a GUI: the
// plug-in's editor shell when no user interface is installed (the render
// tool), and tests.
//
// Threads: any thread may take the lock; RunTask runs the task on the
// calling thread and returns when it has ended.

#include "engine/content/String.h"
#include "engine/core/EngineEditorWindow.h"
#include "gp/src/Common/GP_CriticalSection.h"

#include <cstdint>

// A progress sink that records what a task reported.
class HeadlessTaskProgress : public TaskProgress
{
public:
    void SetSteps(int32_t count, int32_t finished) override;
    void AddLine(const char* text) override;
    void SetProgress(const float* fractions, const char* const* texts, int32_t index) override;
    void SetTitle(const char* text) override;

    // Back to a task that has not started.
    void Restart();
    // The task returned: fraction 1.0.
    void MarkDone() noexcept;

    float fraction = 0.0f;
    bool done = false;
    int32_t updates = 0; // SetProgress calls
    int32_t steps = 0;
    String title;
    String line;   // the last detail line
    String status; // the last text of SetProgress
};

class HeadlessEditorWindow : public EngineEditorWindow
{
public:
    // Creates the editor lock; throws std::bad_alloc when it cannot.
    HeadlessEditorWindow();
    ~HeadlessEditorWindow() override;

    void LockEditor(bool locked) override;
    void RunTask(EngineTaskFunction task, void* record) override;
    // Answers 0: the load goes on and the missing samples stay missing.
    int32_t ResolveMissingSamples(const Path& folder, std::vector<PathSubstitution>& table) override;

    // The progress of the last task (or of the one running).
    const HeadlessTaskProgress& GetProgress() const noexcept { return progress; }
    int32_t GetTaskCount() const noexcept { return taskCount; }

private:
    GP_CriticalSection editorLock;
    HeadlessTaskProgress progress;
    int32_t taskCount = 0;
};

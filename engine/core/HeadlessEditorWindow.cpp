/*
 * Stands in for the editor window by running tasks straight through on the caller's thread and
 * recording their progress in fields that can be read afterwards. RunTask resets the one progress
 * object, passes it to the task and marks it done, so the recorded values belong to the latest
 * task.
 */
#include "engine/core/HeadlessEditorWindow.h"

#include <new>

void HeadlessTaskProgress::SetSteps(int32_t count, int32_t)
{
    steps = count;
}

void HeadlessTaskProgress::AddLine(const char* text)
{
    line = text != nullptr ? text : "";
}

void HeadlessTaskProgress::SetProgress(const float* fractions, const char* const* texts, int32_t)
{
    ++updates;
    // Just the first element of each array is recorded. A null array, or a null first text, leaves
    // the earlier value standing.
    if (fractions != nullptr)
        fraction = fractions[0];
    if (texts != nullptr && texts[0] != nullptr)
        status = texts[0];
}

void HeadlessTaskProgress::SetTitle(const char* text)
{
    title = text != nullptr ? text : "";
}

void HeadlessTaskProgress::Restart()
{
    *this = HeadlessTaskProgress{};
}

void HeadlessTaskProgress::MarkDone() noexcept
{
    fraction = 1.0f;
    done = true;
}

HeadlessEditorWindow::HeadlessEditorWindow()
{
    if (!editorLock.Create())
        throw std::bad_alloc();
}

HeadlessEditorWindow::~HeadlessEditorWindow()
{
    editorLock.Destroy();
}

void HeadlessEditorWindow::LockEditor(bool locked)
{
    // Without a window no redraw waits for the lock, so leaving it needs no
    // pause for the interface to catch up.
    if (locked)
        editorLock.Enter();
    else
        editorLock.Leave();
}

void HeadlessEditorWindow::RunTask(EngineTaskFunction task, void* record)
{
    if (task == nullptr)
        return;
    ++taskCount;
    // Restart clears the done flag and the texts of the previous task before the new one reports
    // anything.
    progress.Restart();
    task(&progress, record);
    progress.MarkDone();
}

int32_t HeadlessEditorWindow::ResolveMissingSamples(const Path&, std::vector<PathSubstitution>&)
{
    return 0;
}

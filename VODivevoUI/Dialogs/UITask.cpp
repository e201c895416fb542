/*
 * Runs one task function on a worker or on the caller's thread, and publishes its progress and its
 * end through two atomics.
 */
#include "VODivevoUI/Dialogs/UITask.h"


void UITaskProgress::SetProgress(const float* fractions, const char* const*, int32_t)
{
    if (fractions != nullptr)
        task.ReportProgress(fractions[0]);
}

UITask::UITask(PlayerEditor* owner, EngineTaskFunction function, void* argument)
    : owner(owner), function(function), argument(argument)
{
}

UITask::~UITask()
{
    Join();
}

bool UITask::Start()
{
    if (started)
        return true;
    started = StartThread(0);
    return started;
}

void UITask::Join()
{
    if (!started)
        return;
    JoinThread();
    // Makes a second Join, such as the destructor's after an explicit one, do nothing.
    started = false;
}

int32_t UITask::RunHere()
{
    return Run();
}

int32_t UITask::Run()
{
    UITaskProgress sink(*this);
    result = function != nullptr ? function(&sink, argument) : 0;
    progress.store(1.0f, std::memory_order_release);
    // Stored last, with release order: whoever sees done through IsDone also sees the result
    // written before it.
    done.store(true, std::memory_order_release);
    return result;
}

void UITask::ReportProgress(float fraction) noexcept
{
    // A fraction outside 0..1 (or not a number) would draw a bar past its
    // ends; it is held to the range.
    if (!(fraction >= 0.0f))
        fraction = 0.0f;
    else if (fraction > 1.0f)
        fraction = 1.0f;
    progress.store(fraction, std::memory_order_release);
    // A function that reports 1.0 is not yet done; Run sets the flag after it has returned.
    done.store(false, std::memory_order_release);
}

// The user-interface service without a window: tasks run inline with a
// recording progress sink, the editor lock is re-entrant and excludes other
// threads, and a window that goes while it knows the host silences it.

#include "engine/core/HeadlessEditorWindow.h"

#include "ab/src/VstEffectAdapter.h"
#include "ab/src/ProcessorProxy.h"
#include "engine/core/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Takes any sample rate and has no inputs and two outputs. Process and the name getters write
// nothing, so buffers handed to them keep what they held.
class SilentProcessor : public ProcessorProxy
{
public:
    void Process(float**, float**, int32_t, int32_t, int32_t) noexcept override {}
    bool CanDoSampleRate(float) override { return true; }
    void GetInputName(int32_t, char*, size_t) override {}
    void GetOutputName(int32_t, char*, size_t) override {}
    int32_t GetNumInputs() override { return 0; }
    int32_t GetNumOutputs() override { return 2; }
    void SetSampleRate(float) override {}
};

struct TaskRecord
{
    int32_t calls = 0;
    bool sawProgress = false;
};

// The record must point to a TaskRecord, as the cast is unchecked. Each value reported here is
// distinct, so the test can tell which call filled which field of the sink.
int32_t ReportingTask(TaskProgress* progress, void* record)
{
    auto& r = *static_cast<TaskRecord*>(record);
    ++r.calls;
    r.sawProgress = progress != nullptr;
    if (progress != nullptr)
    {
        progress->SetSteps(1, 0);
        progress->SetTitle("title");
        const float fraction = 0.25f;
        const char* const text = "status";
        progress->SetProgress(&fraction, &text, -1);
        progress->AddLine("file.wav");
    }
    return 0;
}
} // namespace

TEST(HeadlessEditorWindow, RunsTasksInlineAndMarksThemDone)
{
    HeadlessEditorWindow window;
    TaskRecord record;
    // The record is a plain struct read without waiting, which works only because the task has
    // finished when this call returns.
    window.RunModalTask(&ReportingTask, &record);
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(record.sawProgress);
    const HeadlessTaskProgress& progress = window.GetProgress();
    EXPECT_STREQ(progress.title.CStr(), "title");
    EXPECT_STREQ(progress.status.CStr(), "status");
    EXPECT_STREQ(progress.line.CStr(), "file.wav");
    // Only SetProgress counts as an update; the steps, the title and the line do not.
    EXPECT_EQ(progress.updates, 1);
    EXPECT_EQ(progress.steps, 1);
    EXPECT_TRUE(progress.done);
    // The task last reported 0.25, so the full bar comes from the window finishing the task.
    EXPECT_EQ(progress.fraction, 1.0f);

    // A new task starts from nothing.
    window.RunTask([](TaskProgress*, void*) { return 0; }, nullptr);
    // Modal and plain tasks share one count. This task reports nothing, so the empty title below
    // can only come from a reset.
    EXPECT_EQ(window.GetTaskCount(), 2);
    EXPECT_EQ(window.GetProgress().updates, 0);
    EXPECT_STREQ(window.GetProgress().title.CStr(), "");
    // A null task is ignored and not counted.
    window.RunTask(nullptr, nullptr);
    EXPECT_EQ(window.GetTaskCount(), 2);

    std::vector<PathSubstitution> table(1);
    EXPECT_EQ(window.ResolveMissingSamples(Path(), table), 0);
    EXPECT_TRUE(table[0].replacement.IsEmpty());
}

TEST(HeadlessEditorWindow, TheEditorLockIsReentrantAndKeepsOtherThreadsOut)
{
    HeadlessEditorWindow window;
    window.LockEditor(true);
    window.LockEditor(true); // the same thread again
    std::atomic<bool> entered{false};
    std::thread other(
        [&]
        {
            window.LockEditor(true);
            entered.store(true);
            window.LockEditor(false);
        });
    // Gives the other thread time to reach the lock; if it starts late, the check below still
    // holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window.LockEditor(false);
    EXPECT_FALSE(entered.load()); // still held once
    // The second release must come before the join, or both threads would wait forever.
    window.LockEditor(false);
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(HeadlessEditorWindow, AWindowThatGoesWhileItKnowsTheHostSilencesIt)
{
    SilentProcessor processor;
    VstEffectAdapter host(nullptr, 1, 0);
    processor.SetHost(&host);
    {
        HeadlessEditorWindow detached;
        detached.SetProcessor(&processor);
        // Letting go of the processor does not suspend the host, nor does the destructor
        // afterwards: the count stays 0.
        detached.SetProcessor(nullptr);
    }
    EXPECT_EQ(host.GetSuspendCount(), 0);
    {
        // Processor and host are declared outside this scope, so both still exist when the
        // window's destructor suspends the host, taking the count from 0 to 1.
        HeadlessEditorWindow attached;
        attached.SetProcessor(&processor);
        EXPECT_EQ(attached.GetProcessor(), &processor);
    }
    EXPECT_EQ(host.GetSuspendCount(), 1);
    // The host is destroyed before the processor, being declared later, so the processor must drop
    // its pointer first.
    processor.SetHost(nullptr);
}

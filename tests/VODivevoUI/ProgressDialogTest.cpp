// Long engine tasks behind the progress dialog: the bar and the closing by
// ticks, the editor's RunTask on a worker thread under a real modal loop,
// the fallback without a thread, and the progress area of the main form.

#include "VODivevoUI/Dialogs/ProgressDialog.h"

#include "VODivevoUI/Dialogs/UITask.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/ProgressForm.h"
#include "engine/core/Engine.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "tests/VODivevoUI/PanelTestSupport.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using paneltest::Gate;

// A task whose steps the test releases one by one: it reports 0.25, then
// 0.5, then returns, each after its pass through the gate.
struct SteppedTask
{
    Gate gate;
    std::thread::id thread;
    bool sawTaskRunning = false;
    PlayerUIModel* model = nullptr;

    static int32_t Body(TaskProgress* progress, void* record)
    {
        auto* self = static_cast<SteppedTask*>(record);
        self->thread = std::this_thread::get_id();
        if (self->model != nullptr)
            self->sawTaskRunning = self->model->IsTaskRunning();
        const float quarter = 0.25f;
        const float half = 0.5f;
        self->gate.Pass(1);
        progress->SetProgress(&quarter, nullptr, -1);
        self->gate.Pass(2);
        progress->SetProgress(&half, nullptr, -1);
        self->gate.Pass(3);
        return 7;
    }
};

class ProgressDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        paneltest::RegisterPlayerTypes();
        ASSERT_TRUE(container.Init(1, 1));
    }
    void TearDown() override { container.Release(); }

    static void Tick(ProgressDialog& dialog)
    {
        UIA_TimerEvent timer{};
        dialog.GetFormWindow()->HandleEvent(UIA_Event::TIMER, &timer);
    }
    static uint32_t Level(ProgressDialog& dialog) { return dialog.GetForm().GetMeter()->GetLevel(); }

    paneltest::RegisteredTypes registered; // before an editor loads its forms
    ResourceContainer_Kelt container;
};

TEST_F(ProgressDialogTest, TheBarFollowsTheTaskAndTheFirstTickAfterItsReturnCloses)
{
    SteppedTask record;
    UITask task(nullptr, &SteppedTask::Body, &record);
    ProgressDialog dialog;
    dialog.Start(&container, nullptr, &task);
    ASSERT_NE(dialog.GetForm().GetMeter(), nullptr);
    EXPECT_EQ(dialog.GetForm().GetMeter()->GetMaximum(), 255u);
    auto* label = dynamic_cast<LabelControl_Kelt*>(dialog.GetForm().FindControl(ProgressDialogForm::LABEL));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetPanel().GetText(), "Loading...");

    ASSERT_TRUE(task.Start());
    record.gate.WaitArrived(1);
    Tick(dialog);
    EXPECT_EQ(Level(dialog), 0u);
    // Each step is seen by the next tick: trunc(255 x fraction).
    const struct
    {
        int32_t pass;
        uint32_t level;
        bool closed;
    } steps[] = {{2, 63, false}, {3, 127, false}};
    for (const auto& step : steps)
    {
        record.gate.Open(step.pass - 1);
        record.gate.WaitArrived(step.pass);
        Tick(dialog);
        EXPECT_EQ(Level(dialog), step.level);
        EXPECT_EQ(dialog.GetForm().IsClosed(), step.closed);
    }
    record.gate.OpenAll();
    task.Join();
    EXPECT_FALSE(dialog.GetForm().IsClosed()) << "only a tick closes the dialog";
    Tick(dialog);
    EXPECT_EQ(Level(dialog), 255u);
    EXPECT_TRUE(dialog.GetForm().IsClosed());
    EXPECT_EQ(task.GetResult(), 7);
}

TEST_F(ProgressDialogTest, ATaskDoneBeforeTheFirstTickClosesThereWithAFullBar)
{
    SteppedTask record;
    record.gate.OpenAll();
    UITask task(nullptr, &SteppedTask::Body, &record);
    ASSERT_TRUE(task.Start());
    task.Join();
    ProgressDialog dialog;
    dialog.Start(&container, nullptr, &task);
    Tick(dialog);
    EXPECT_EQ(Level(dialog), 255u);
    EXPECT_TRUE(dialog.GetForm().IsClosed());
}

TEST_F(ProgressDialogTest, FractionsOutsideTheRangeAreHeldToIt)
{
    struct Case
    {
        float fraction;
        float held;
    };
    const Case cases[] = {{-0.5f, 0.0f}, {1.5f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases)
    {
        UITask task(nullptr, nullptr, nullptr);
        task.ReportProgress(c.fraction);
        EXPECT_EQ(task.GetProgress(), c.held) << c.fraction;
        EXPECT_FALSE(task.IsDone());
    }
}

TEST_F(ProgressDialogTest, CloseAndCancelRequestsOfTheWindowAreRefused)
{
    ProgressDialog dialog;
    for (uint32_t id : {UIA_Event::CLOSE_REQUEST, UIA_Event::DIALOG_CANCEL_REQUEST})
    {
        bool allowed = true;
        dialog.OnEvent(id, &allowed);
        EXPECT_FALSE(allowed) << id;
    }
}

// The editor over an engine, as the plug-in attaches it.
class RunTaskHeadless : public ProgressDialogTest
{
protected:
    void SetUp() override
    {
        ProgressDialogTest::SetUp();
        engine.SetSampleRate(44100);
        engine.AttachUiService(&editor);
    }
    void TearDown() override
    {
        engine.DetachUiService(false);
        ProgressDialogTest::TearDown();
    }

    Engine engine;
    PlayerEditor editor;
};

// The same in a headless window system, where the progress dialog really
// runs its modal loop.
class RunTaskTest : public RunTaskHeadless
{
protected:
    paneltest::WindowSystem windows;
};

TEST_F(RunTaskTest, TheTaskRunsOnAWorkerWhileTheDialogsLoopTicks)
{
    SteppedTask record;
    record.model = editor.GetModel();
    // The GUI thread keeps running the dialog's loop meanwhile: the test
    // lets the task go on from there, and sees the forms kept out of the
    // rack while the worker runs.
    bool lockRefused = true;
    paneltest::ModalIdle idle([&] {
        lockRefused = lockRefused && !editor.TryLock(true);
        record.gate.OpenAll();
    });
    editor.RunTask(&SteppedTask::Body, &record);

    EXPECT_NE(record.thread, std::this_thread::get_id());
    EXPECT_NE(record.thread, std::thread::id());
    EXPECT_TRUE(record.sawTaskRunning);
    EXPECT_FALSE(editor.GetModel()->IsTaskRunning());
    EXPECT_GT(idle.count, 0) << "the modal progress dialog ran";
    EXPECT_TRUE(lockRefused);
    ASSERT_TRUE(editor.TryLock(true)) << "the lock is free again once the task has ended";
    editor.Unlock();
}

TEST_F(RunTaskHeadless, WithoutADialogTheTaskStillRunsToItsEnd)
{
    // No application windows: the dialog cannot be shown, and the editor
    // waits for the worker without it.
    SteppedTask record;
    record.gate.OpenAll();
    editor.RunTask(&SteppedTask::Body, &record);
    EXPECT_NE(record.thread, std::this_thread::get_id());
    EXPECT_NE(record.thread, std::thread::id());
    EXPECT_FALSE(editor.GetModel()->IsTaskRunning());
}

TEST_F(RunTaskTest, TheProgressAreaShowsTheEnginesLoadProgress)
{
    auto& main = *static_cast<MainForm*>(editor.GetMainForm());
    auto* progress = dynamic_cast<ProgressForm*>(main.GetProgressArea()->GetContentForm());
    ASSERT_NE(progress, nullptr) << "the progress area holds the progress form";
    ASSERT_NE(progress->GetMeter(), nullptr);
    struct Case
    {
        float loadProgress;
        uint32_t level;
    };
    // -1: no load runs, a full bar. A tick shows the area when a load
    // runs, and the area's form draws from the next one.
    const Case cases[] = {{0.25f, 63}, {-1.0f, 255}, {0.0f, 0}, {0.5f, 127}, {3.0f, 255}, {-1.0f, 255}};
    for (const Case& c : cases)
    {
        engine.SetLoadProgress(c.loadProgress);
        for (int32_t tick = 0; tick < 2; ++tick)
        {
            UIA_TimerEvent timer{};
            editor.HandleEvent(UIA_Event::TIMER, &timer);
        }
        EXPECT_EQ(progress->GetMeter()->GetLevel(), c.level) << c.loadProgress;
        EXPECT_EQ(main.GetProgressArea()->IsVisible(), c.loadProgress >= 0.0f);
    }
    engine.SetLoadProgress(-1.0f);
}

} // namespace

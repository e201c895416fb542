// The render dialog's ticks: the job starts on the first tick, the bar
// follows the worker, the first tick after the worker is idle closes the
// dialog, destruction waits for a running job, and close requests are
// refused.

#include "VODivevoUI/Dialogs/RenderProgressDialog.h"

#include "ab/src/ProcessorProxy.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "seq/src/AudioFileWriter.h"
#include "tests/VODivevoUI/PanelTestSupport.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using paneltest::Gate;

// Blocks (frame counts) pass the gate one by one: block k waits at pass k.
class GatedProcessor : public ProcessorProxy
{
public:
    void Process(float**, float** outputs, int32_t, int32_t outputCount, int32_t frames) noexcept override
    {
        const int32_t k = ++calls;
        gate.Pass(k);
        for (int32_t c = 0; c < outputCount; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = 0.25f;
        std::lock_guard<std::mutex> lock(mutex);
        blocks.push_back(frames);
    }
    bool CanDoSampleRate(float) override { return true; }
    void GetInputName(int32_t, char*, size_t) override {}
    void GetOutputName(int32_t, char*, size_t) override {}
    int32_t GetNumInputs() override { return 0; }
    int32_t GetNumOutputs() override { return 2; }
    void SetSampleRate(float) override {}

    std::vector<int32_t> Blocks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }

    Gate gate;
    std::atomic<int32_t> calls{0};

private:
    std::mutex mutex;
    std::vector<int32_t> blocks;
};

class FrameCounter : public AudioFileWriter
{
public:
    int32_t SetPosition(uint32_t) override { return 1; }
    uint32_t WriteBlock(const AudioBlock& block) override
    {
        frames.fetch_add(block.frameCount);
        return block.frameCount;
    }
    std::atomic<uint64_t> frames{0};
};

class RenderDialogTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(container.Init(1, 1)); }
    void TearDown() override { container.Release(); }

    std::unique_ptr<RenderProgressDialog> MakeDialog(uint64_t total)
    {
        auto dialog = std::make_unique<RenderProgressDialog>();
        EXPECT_TRUE(dialog->WorkerRuns());
        RenderWorker::Job job;
        job.processor = &processor;
        job.writer = &writer;
        job.totalFrames = total;
        dialog->Setup(&container, job);
        return dialog;
    }
    static void Tick(RenderProgressDialog& dialog)
    {
        UIA_TimerEvent timer{};
        dialog.GetFormWindow()->HandleEvent(UIA_Event::TIMER, &timer);
    }
    static uint32_t Level(RenderProgressDialog& dialog) { return dialog.GetForm().GetMeter()->GetLevel(); }

    paneltest::RegisteredTypes registered;
    ResourceContainer_Kelt container;
    GatedProcessor processor;
    FrameCounter writer;
};

TEST_F(RenderDialogTest, TheJobStartsOnTheFirstTickAndTheBarFollowsIt)
{
    auto dialog = MakeDialog(2500);
    auto* label = dynamic_cast<LabelControl_Kelt*>(dialog->GetForm().FindControl(RenderProgressForm::LABEL));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetPanel().GetText(), "Rendering...");
    EXPECT_EQ(dialog->GetForm().GetMeter()->GetMaximum(), 255u);
    EXPECT_EQ(processor.calls.load(), 0) << "nothing runs before the first tick";
    EXPECT_FALSE(dialog->GetForm().IsStarted());

    Tick(*dialog);
    EXPECT_TRUE(dialog->GetForm().IsStarted());
    processor.gate.WaitArrived(1);
    // Held before its second block: 1024 of 2500 frames, trunc(255 x 0.4096).
    processor.gate.Open(1);
    processor.gate.WaitArrived(2);
    Tick(*dialog);
    EXPECT_EQ(Level(*dialog), 104u);
    // The blocks wait in the worker's write buffer until the job's end.
    EXPECT_EQ(writer.frames.load(), 0u);

    processor.gate.OpenAll();
    ASSERT_TRUE(dialog->GetForm().GetWorker().WaitIdle(-1));
    Tick(*dialog);
    EXPECT_EQ(Level(*dialog), 255u);
    EXPECT_EQ(processor.Blocks(), (std::vector<int32_t>{1024, 1024, 452}));
    EXPECT_EQ(writer.frames.load(), 2500u);
}

TEST_F(RenderDialogTest, DestroyingItMidRenderWaitsForTheJobToEnd)
{
    auto dialog = MakeDialog(4096);
    Tick(*dialog);
    processor.gate.WaitArrived(1);
    std::atomic<bool> destroyed{false};
    std::thread gui([&] {
        dialog.reset();
        destroyed.store(true);
    });
    // The job is held at its first block: the destructor cannot have ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load());
    processor.gate.OpenAll();
    gui.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(writer.frames.load(), 4096u) << "the job ran to its end first";
}

TEST_F(RenderDialogTest, InAModalLoopItClosesByItselfAndRefusesCloseRequests)
{
    paneltest::WindowSystem windows;
    auto dialog = MakeDialog(3 * 1024);
    // While the job is held at its second block, the loop idles: a close
    // request then must not end the dialog.
    std::vector<bool> allowed;
    paneltest::ModalIdle idle([&] {
        if (processor.calls.load() == 2 && allowed.empty())
        {
            bool allow = true;
            dialog->OnEvent(UIA_Event::CLOSE_REQUEST, &allow);
            allowed.push_back(allow);
            processor.gate.OpenAll();
        }
        else if (processor.calls.load() >= 1)
            processor.gate.Open(1);
    });
    EXPECT_TRUE(dialog->RunModal(nullptr));
    EXPECT_EQ(allowed, std::vector<bool>{false});
    EXPECT_EQ(writer.frames.load(), 3u * 1024) << "the dialog closed only after the job";
    EXPECT_TRUE(dialog->GetForm().GetWorker().IsIdle());
}

} // namespace

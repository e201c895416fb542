// The render worker: block sizes, the frames the writer receives and
// refuses, progress, a worker whose thread does not run, destruction during
// a job, and the engine host's lock around each block.

#include "VODivevoUI/Dialogs/RenderWorker.h"

#include "ab/src/EngineHost.h"
#include "ab/src/ProcessorProxy.h"
#include "engine/core/Engine.h"
#include "plugin/PlayerPlugin.h"
#include "seq/src/AudioFileWriter.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Writes the running frame number into both channels and records each
// block's length; optionally sleeps per block.
class CountingProcessor : public ProcessorProxy
{
public:
    // Runs on the worker's thread and touches `blocks` and `next` without a lock, so a test reads
    // them only after WaitIdle or after the worker is destroyed.
    void Process(float**, float** outputs, int32_t, int32_t outputCount, int32_t frames) noexcept override
    {
        blocks.push_back(frames);
        // Channel 0 carries the frame number and the others its negative, so swapped channels show
        // up as well as lost or repeated frames. With `next` at 1024, the second block starts at
        // 1024 on the left and -1024 on the right.
        for (int32_t c = 0; c < outputCount; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = static_cast<float>(next + i) * (c == 0 ? 1.0f : -1.0f);
        // Moved on only after the channel loop, because both channels of a block count from the
        // same base.
        next += frames;
        if (sleepPerBlock.count() > 0)
            std::this_thread::sleep_for(sleepPerBlock);
    }
    bool CanDoSampleRate(float) override { return true; }
    void GetInputName(int32_t, char*, size_t) override {}
    void GetOutputName(int32_t, char*, size_t) override {}
    int32_t GetNumInputs() override { return 0; }
    int32_t GetNumOutputs() override { return 2; }
    void SetSampleRate(float) override {}

    std::vector<int32_t> blocks;
    int64_t next = 0;
    std::chrono::milliseconds sleepPerBlock{0};
};

// Takes at most `limit` frames per call (0: none) and keeps what it took.
class CollectingWriter : public AudioFileWriter
{
public:
    // The default limit of 2^30 frames is far above what a test here offers in one call, so a
    // writer made without a limit takes everything.
    explicit CollectingWriter(uint32_t limit = 1u << 30) : limit(limit) {}
    int32_t SetPosition(uint32_t) override { return 1; }
    // The return value is the number of frames taken, which may be less than offered: with a limit
    // of 300, an offer of 2500 stores 300 and returns 300.
    uint32_t WriteBlock(const AudioBlock& block) override
    {
        const uint32_t n = std::min(block.frameCount, limit);
        for (uint32_t i = 0; i < n; ++i)
        {
            left.push_back(block.channels[0][i]);
            right.push_back(block.channels[1][i]);
        }
        ++calls;
        offered.push_back(block.frameCount);
        return n;
    }

    uint32_t limit;
    std::vector<float> left, right;
    int32_t calls = 0;
    // Holds what was offered, not what was taken, which makes the worker's gathering of blocks
    // visible.
    std::vector<uint32_t> offered; // the frame count of each call
};

// Runs one job to its end, so the caller may read the processor and the writer without a lock
// afterwards. A failed ASSERT leaves only this helper; the calling test goes on.
void RunJob(RenderWorker& worker, CountingProcessor& processor, CollectingWriter& writer, uint64_t total)
{
    RenderWorker::Job job;
    job.processor = &processor;
    job.writer = &writer;
    job.totalFrames = total;
    ASSERT_TRUE(worker.StartJob(job));
    ASSERT_TRUE(worker.WaitIdle(-1));
}

TEST(RenderWorker, BlocksOf1024AndTheRestReachTheWriterInOrder)
{
    struct Case
    {
        uint64_t total;
        std::vector<int32_t> blocks;
        // What the writer is offered: the blocks gathered up to
        // WRITE_FRAMES, and the rest at the end.
        std::vector<uint32_t> writes;
    };
    constexpr uint32_t WRITE = RenderWorker::WRITE_FRAMES;
    // Assumes WRITE_FRAMES is a multiple of 1024. WRITE / 1024 blocks then fill one write, and the
    // 1500 frames beyond it are rendered as 1024 + 476 but offered as one write.
    std::vector<int32_t> overBlocks(WRITE / 1024 + 1, 1024);
    overBlocks.push_back(476);
    const Case cases[] = {{2500, {1024, 1024, 452}, {2500}},
                          {2048, {1024, 1024}, {2048}},
                          {1, {1}, {1}},
                          {0, {}, {}},
                          {WRITE + 1500, overBlocks, {WRITE, 1500}}};
    // One worker serves all cases, so the figures checked below must start afresh with each job.
    RenderWorker worker;
    ASSERT_TRUE(worker.Launch());
    // Before the first job, the wait returns true as soon as the launched thread is ready.
    EXPECT_TRUE(worker.WaitIdle(-1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.total);
        CountingProcessor processor;
        CollectingWriter writer;
        RunJob(worker, processor, writer, c.total);
        EXPECT_EQ(processor.blocks, c.blocks);
        EXPECT_EQ(writer.offered, c.writes);
        ASSERT_EQ(writer.left.size(), c.total);
        for (uint64_t f = 0; f < c.total; ++f)
        {
            // Exact comparison works because a float holds whole numbers up to 2^24 without
            // rounding.
            ASSERT_EQ(writer.left[f], static_cast<float>(f));
            ASSERT_EQ(writer.right[f], -static_cast<float>(f));
        }
        // Also holds for the job of 0 frames, where a plain quotient of rendered and total frames
        // would be 0 / 0.
        EXPECT_FLOAT_EQ(worker.GetProgress(), 1.0f);
        EXPECT_EQ(worker.GetFramesRendered(), c.total);
        EXPECT_EQ(worker.GetFramesRefused(), 0u);
        EXPECT_TRUE(worker.IsIdle());
    }
}

TEST(RenderWorker, AWriterThatTakesPartIsOfferedTheRestAndOneThatTakesNothingIsCounted)
{
    RenderWorker worker;
    ASSERT_TRUE(worker.Launch());
    CountingProcessor processor;
    // Each call takes 300 frames and the worker offers what is left: 2500, 2200 and so on down to
    // 100, without a gap or a repeat.
    CollectingWriter partial(300);
    RunJob(worker, processor, partial, 2500);
    ASSERT_EQ(partial.left.size(), 2500u);
    for (uint32_t f = 0; f < 2500; ++f)
        ASSERT_EQ(partial.left[f], static_cast<float>(f));
    EXPECT_EQ(partial.calls, 9); // the three blocks together: 2500 = 8 × 300 + 100
    EXPECT_EQ(worker.GetFramesRefused(), 0u);

    CountingProcessor second;
    CollectingWriter refusing(0);
    RunJob(worker, second, refusing, 2500);
    EXPECT_EQ(second.blocks.size(), 3u); // the render goes on to the end
    // Frames refused still count as rendered, so both figures reach 2500. The partial writer above
    // leaves the refused count at 0, since it takes the rest in later calls.
    EXPECT_EQ(worker.GetFramesRefused(), 2500u);
    EXPECT_EQ(worker.GetFramesRendered(), 2500u);
}

TEST(RenderWorker, AWorkerWithoutItsThreadRefusesJobsAndIsNotWaitedFor)
{
    auto worker = std::make_unique<RenderWorker>(); // never launched
    EXPECT_FALSE(worker->IsRunning());
    CountingProcessor processor;
    CollectingWriter writer;
    RenderWorker::Job job{&writer, &processor, 100};
    EXPECT_FALSE(worker->StartJob(job));
    // Idle means ready for a job, so a worker without its thread is not idle although it has
    // nothing to do.
    EXPECT_FALSE(worker->IsIdle());
    // A wait without a time limit must fail here at once, as no thread would ever end it.
    EXPECT_FALSE(worker->WaitIdle(-1));
    worker.reset(); // returns at once
    EXPECT_TRUE(processor.blocks.empty());

    // With the thread running, a refusal can only come from the missing writer or processor.
    RenderWorker launched;
    ASSERT_TRUE(launched.Launch());
    EXPECT_FALSE(launched.StartJob(RenderWorker::Job{nullptr, &processor, 100}));
    EXPECT_FALSE(launched.StartJob(RenderWorker::Job{&writer, nullptr, 100}));
}

TEST(RenderWorker, DestroyingItDuringAJobFinishesTheJobFirst)
{
    // The processor and the writer are declared outside the inner scope because the worker uses
    // them until its destructor returns.
    CountingProcessor processor;
    processor.sleepPerBlock = std::chrono::milliseconds(2);
    CollectingWriter writer;
    {
        RenderWorker worker;
        ASSERT_TRUE(worker.Launch());
        // 40 blocks with at least 2 ms of sleep each take 80 ms or more, so the scope ends while
        // the job is still under way.
        ASSERT_TRUE(worker.StartJob(RenderWorker::Job{&writer, &processor, 40 * 1024}));
    }
    EXPECT_EQ(processor.blocks.size(), 40u);
    EXPECT_EQ(writer.left.size(), 40u * 1024);
}

// An engine whose block waits until the test lets it go.
class GateEngine : public Engine
{
public:
    // Holds the rendering thread inside the block until `open` is set. `entered` tells the test
    // that the block has begun, and `left` is set before the return, while the caller still holds
    // its lock.
    void RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t mode) noexcept override
    {
        Engine::RenderBlock(outputs, start, frames, mode);
        entered.store(true);
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        left.store(true);
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    std::atomic<bool> left{false};
};

TEST(RenderWorker, EachBlockHoldsTheEngineHostsInterfaceLock)
{
    plugintest::TestHost host;
    // Filled in by the factory below, which gives the test a way to reach the engine; the test
    // does not delete it.
    GateEngine* engine = nullptr;
    PlayerPlugin player(plugintest::TestHost::Callback, [&engine] {
        engine = new GateEngine();
        return engine;
    });
    ASSERT_NE(player.GetHost(), nullptr);
    CollectingWriter writer;
    // Declared after the writer and the player, so it is destroyed first and its job cannot
    // outlive what it uses.
    RenderWorker worker;
    ASSERT_TRUE(worker.Launch());
    ASSERT_TRUE(worker.StartJob(RenderWorker::Job{&writer, &player, 1024}));
    while (!engine->entered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // A reconfiguration of the host takes the same lock: it must wait for
    // the block in progress.
    std::atomic<bool> blockHadEnded{false};
    std::atomic<bool> returned{false};
    std::thread configure([&] {
        // Called on a thread of its own because it blocks until the engine's block is over; on the
        // test's thread, nothing would be left to open the gate.
        player.SuspendProcessing(true);
        // Read straight after the call returns: `left` would still be false had the call not
        // waited for the block.
        blockHadEnded.store(engine->left.load());
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    // Must come before the join, since the configuring thread waits for the block and the block
    // waits for this flag.
    engine->open.store(true);
    configure.join();
    EXPECT_TRUE(blockHadEnded.load());
    EXPECT_TRUE(worker.WaitIdle(-1));
    // Takes back the suspension that the configuring thread added.
    player.SuspendProcessing(false);
}

} // namespace

/*
 * Renders audio jobs on a thread of its own, handing them over with two events. StartJob waits for
 * the idle event, fills in the job and sets the start event; Run wakes, renders the job through
 * RenderJob and reports idle again. The job is a plain member, written only while the thread is
 * idle, whereas progress and the frame counts are atomics that can be read during a render.
 */
#include "VODivevoUI/Dialogs/RenderWorker.h"

#include "ab/src/EngineHost.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/core/Engine.h"
#include "ab/src/ProcessorProxy.h"
#include "seq/src/AudioFileWriter.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

namespace
{
// How long a block waits at most for the loads it started.
constexpr int32_t JOB_WAIT_MILLISECONDS = 10000;
} // namespace

bool RenderWorker::WaitForEngineJobs(const Engine& engine, int32_t milliseconds)
{
    return EngineWorker::WaitForJobs(engine, milliseconds);
}

RenderWorker::RenderWorker()
{
    eventsMade = startEvent.Create(false) && idleEvent.Create(true);
}

RenderWorker::~RenderWorker()
{
    if (!running)
        return;
    // The order matters: quit has to be set before the start event, or the thread would wake, see
    // no quit and render the old job again.
    idleEvent.Wait(); // a job in progress is finished first
    quit.store(true, std::memory_order_release);
    startEvent.Set();
    JoinThread();
    running = false;
}

bool RenderWorker::Launch()
{
    if (running)
        return true;
    // Without both events the thread could neither be started on a job nor report its end, so it
    // is not launched.
    if (!eventsMade)
        return false;
    running = StartThread(0);
    return running;
}

bool RenderWorker::StartJob(const Job& next)
{
    if (!running || next.processor == nullptr || next.writer == nullptr)
        return false;
    idleEvent.Wait();
    // Reset here and not on the worker's thread, so that an IsIdle call straight after StartJob
    // cannot mistake the previous idle state for the end of this job.
    idleEvent.Reset();
    job = next;
    progress.store(0.0f, std::memory_order_relaxed);
    framesRendered.store(0, std::memory_order_relaxed);
    framesRefused.store(0, std::memory_order_relaxed);
    lackedMemory.store(false, std::memory_order_relaxed);
    startEvent.Set();
    return true;
}

bool RenderWorker::IsIdle()
{
    return running && idleEvent.WaitTimeout(0);
}

bool RenderWorker::WaitIdle(int32_t milliseconds)
{
    return running && idleEvent.WaitTimeout(milliseconds);
}

int32_t RenderWorker::Run()
{
    for (;;)
    {
        // Set at the top of each pass, the first included: StartJob waits for this event even
        // before the first job.
        idleEvent.Set();
        startEvent.Wait();
        if (quit.load(std::memory_order_acquire))
            return 0;
        RenderJob();
    }
}

void RenderWorker::RenderJob()
{
    const uint64_t total = job.totalFrames;
    // The non-throwing new turns a lack of memory into a flag, since an exception leaving a thread
    // function would end the process. One allocation holds both channels, the second starting
    // WRITE_FRAMES in.
    std::unique_ptr<float[]> buffer(new (std::nothrow) float[static_cast<size_t>(CHANNELS) * WRITE_FRAMES]());
    if (buffer == nullptr)
    {
        lackedMemory.store(true, std::memory_order_relaxed);
        return;
    }
    float* channels[CHANNELS] = {buffer.get(), buffer.get() + WRITE_FRAMES};
    EngineHost* host = job.processor->GetHost();

    // A writer may take part of what it is offered; the rest is offered
    // again until all is taken or the writer takes nothing.
    auto write = [&](uint32_t frames)
    {
        uint32_t taken = 0;
        // If 1000 frames are offered and 600 taken, the next round offers 400 from offset 600.
        // Frames still left when the writer takes none are counted as refused, and rendering goes
        // on.
        while (taken < frames)
        {
            const float* view[CHANNELS] = {channels[0] + taken, channels[1] + taken};
            AudioBlock block;
            block.channels = view;
            block.channelCount = CHANNELS;
            block.frameCount = frames - taken;
            const uint32_t accepted = job.writer->WriteBlock(block);
            if (accepted == 0)
                break;
            taken += std::min(accepted, block.frameCount);
        }
        if (taken < frames)
            framesRefused.fetch_add(frames - taken, std::memory_order_relaxed);
    };

    // Every block waits for the loads it started before the next one, so a
    // load's suspend never sees a block of this render.
    if (job.engine != nullptr)
        job.engine->SetHostWaitsForJobs(true);
    uint64_t done = 0;
    uint32_t held = 0; // frames rendered into the buffer, not yet written
    while (done < total)
    {
        // The last block may be shorter: with blocks of 1024, a total of 2500 is rendered as 1024,
        // 1024 and 452.
        const auto n = static_cast<int32_t>(std::min<uint64_t>(total - done, BLOCK_FRAMES));
        float* block[CHANNELS] = {channels[0] + held, channels[1] + held};
        // The interface lock covers Process alone and is released before the wait for the loads
        // and before the file write.
        if (host != nullptr)
            host->EnterInterfaceLock();
        job.processor->Process(nullptr, block, 0, CHANNELS, n);
        if (host != nullptr)
            host->LeaveInterfaceLock();
        if (job.engine != nullptr)
            WaitForEngineJobs(*job.engine, JOB_WAIT_MILLISECONDS);

        held += static_cast<uint32_t>(n);
        done += static_cast<uint64_t>(n);
        // Writes when another full block would no longer fit, which keeps the next one inside the
        // buffer, or when the last frames are in. With room for 4096 frames and blocks of 1024,
        // that is after every fourth block.
        if (held + BLOCK_FRAMES > WRITE_FRAMES || done == total)
        {
            write(held);
            held = 0;
        }
        // Counts refused frames as well; RenderFileJob::End subtracts them to get the frames
        // written.
        framesRendered.store(done, std::memory_order_relaxed);
        progress.store(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)),
                       std::memory_order_relaxed);
    }
    if (job.engine != nullptr)
        job.engine->SetHostWaitsForJobs(false);
    // An empty job skips the loop and its division by total, so completion is reported here.
    if (total == 0)
        progress.store(1.0f, std::memory_order_relaxed);
}

#pragma once

// The render-to-file worker: a thread that pulls a job's audio out of a
// processor in blocks of at most 1024 frames and hands them to an
// audio-file writer, as fast as the processor computes. The blocks gather
// in a buffer of WRITE_FRAMES frames, which goes to the writer when the
// next block would not fit and at the job's end: a file takes its data in
// writes of a quarter of a megabyte (16-bit stereo), not one small write
// per block, which costs the system several times more per byte.
//
// Life: construct (the two events), Launch (the thread starts and waits for
// work), StartJob for each job, then destroy, which lets a running job
// finish and ends the thread. A worker whose thread does not run (Launch
// failed or was never called) refuses jobs, and nothing ever waits on it.
//
// Per block the worker takes the processor's engine-host interface lock
// around the processor's block (EngineHost::EnterInterfaceLock), so a block
// never overlaps a host block or a reconfiguration of the engine host, and
// hears none of the host's events. The caller suspends the host's
// processing for the job's length, so the host calls nothing meanwhile.
//
// Threads: construction, Launch, StartJob, the queries and destruction on
// the control (GUI) thread; the job on the worker's own thread. The job's
// fields are written only while the worker waits: StartJob waits for the
// idle event, resets it, writes them and sets the start event, which
// publishes them. Progress and counts are atomics the control thread polls.

#include "gp/src/Common/GP_Event.h"
#include "gp/src/Common/GP_Thread.h"

#include <atomic>
#include <cstdint>

class AudioFileWriter;
class Engine;
class ProcessorProxy;

class RenderWorker : public GP_Runnable
{
public:
    static constexpr int32_t BLOCK_FRAMES = 1024;
    static constexpr int32_t WRITE_FRAMES = 64 * BLOCK_FRAMES;
    static constexpr int32_t CHANNELS = 2;

    struct Job
    {
        AudioFileWriter* writer = nullptr; // not owned
        ProcessorProxy* processor = nullptr; // not owned
        uint64_t totalFrames = 0;
        // When set (not owned): the background jobs a block posts (patch
        // loads a multi script starts for a program change, and the MIDI
        // that waits for them) finish before the next block, so that what
        // is rendered does not depend on how fast the loads run.
        Engine* engine = nullptr;
    };

    // Waits until the engine has no background job pending, looking every
    // millisecond, at most `milliseconds`; true when none is. The wait is
    // bounded because a job may itself wait for the editor's lock, which
    // the thread that started a render may hold.
    static bool WaitForEngineJobs(const Engine& engine, int32_t milliseconds);

    // Creates the start event (automatic reset) and the idle event (manual
    // reset), neither signalled. The thread is not started yet.
    RenderWorker();
    // When the thread runs: waits without limit for the job in progress to
    // end, then ends the thread and joins it. Otherwise nothing waits.
    ~RenderWorker() override;
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Starts the thread at normal priority; it signals idle and waits. True
    // when it runs (also when it ran already); false when the events or the
    // thread could not be made.
    bool Launch();
    bool IsRunning() const noexcept { return running; }

    // Waits without limit until the worker is idle, then hands it the job
    // and returns at once. False, and nothing started, when the thread does
    // not run or the job has no processor or writer.
    bool StartJob(const Job& job);
    // Whether the worker waits for work (no job running); false when the
    // thread does not run.
    bool IsIdle();
    // Waits at most `milliseconds` (negative: without limit) for the worker
    // to be idle; true when it is. False at once when the thread does not run.
    bool WaitIdle(int32_t milliseconds);

    // Fraction of the job's frames rendered so far, 0..1 (1 once an empty
    // job has run).
    float GetProgress() const noexcept { return progress.load(std::memory_order_relaxed); }
    uint64_t GetFramesRendered() const noexcept { return framesRendered.load(std::memory_order_relaxed); }
    // Frames of the job's blocks that the writer did not take.
    uint64_t GetFramesRefused() const noexcept { return framesRefused.load(std::memory_order_relaxed); }
    // The job could not have its block buffers; nothing was rendered.
    bool LackedMemory() const noexcept { return lackedMemory.load(std::memory_order_relaxed); }

    // The thread's body. Worker thread.
    int32_t Run() override;

private:
    void RenderJob();

    GP_Event startEvent;
    GP_Event idleEvent;
    bool eventsMade = false;
    bool running = false;
    std::atomic<bool> quit{false};
    Job job;
    std::atomic<float> progress{0.0f};
    std::atomic<uint64_t> framesRendered{0};
    std::atomic<uint64_t> framesRefused{0};
    std::atomic<bool> lackedMemory{false};
};

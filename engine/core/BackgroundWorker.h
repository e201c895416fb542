#pragma once

// The process-wide background worker and its job queue.
//
// Design note. Some requests of the script language must not run inside a
// script callback, which mostly runs on the audio thread: loading a patch
// into a slot, unloading a slot or the whole multi, silencing the engine or a
// slot, loading an impulse response into a convolution effect, and engine
// parameters set asynchronously. The script built-ins post a job record with
// EngineParamQueue::Post and return at once; one worker thread per process
// (EngineWorker, started and stopped with the module) runs the jobs in record
// order, outside the audio thread, through Engine::RunWorkerJob. Every record
// names its engine; one queue serves every engine of the process.
//
// The queue holds 256 records. A full queue drops a job; Post answers false
// and no counter moves. While a job is queued or running its engine counts it
// in pendingJobCount and, for a patch load into slot s (0..63), in
// pendingLoadCount[s] and bit s of pendingLoadMask; MIDI dispatch holds back
// records aimed at such slots until their loads have run.
//
// Lifetime. Start makes the queue, its lock and events and the thread;
// Stop asks the thread to end and waits at most 4000 ms for it. A worker
// that is still busy after that keeps its queue, lock and events: they are
// set aside (never freed) while the thread finishes on its own, so a job that
// outlives Stop never meets freed synchronisation objects. Jobs still queued
// when the worker stops are dropped (their counts returned), so an engine
// that waits for its jobs never waits for a worker that has gone.
//
// Threads: Post from any thread, the audio thread included (a short lock, no
// waiting on a running job; only a path copy allocates); Start and Stop on
// the module's thread; WaitForEngine from an engine's destructor.

#include "engine/content/Path.h"

#include <cstdint>

class Engine;

// Job kinds; any other kind is a parameter job whose kind is the engine
// parameter tag.
constexpr int32_t JOB_LOAD_PATCH = 215;
constexpr int32_t JOB_RESET_ENGINE = 216;
constexpr int32_t JOB_UNLOAD_SLOT = 217;
constexpr int32_t JOB_LOAD_IR_SAMPLE = 291;
// Not a parameter tag: reloads the convolution effects of the program
// `target` after its channel count changed.
constexpr int32_t JOB_RELOAD_CONVOLUTION = 1000;

// One queue record.
struct EngineJob
{
    bool inUse = false;
    Engine* engine = nullptr;
    Path path;      // patch or impulse-response file; empty otherwise
    int32_t a0 = 0; // slot (patch, reset, unload), effect slot (impulse response), group (parameter)
    int32_t a1 = 0; // impulse response: non-zero insert, 0 send effect; parameter: module slot
    int32_t a2 = 0; // parameter: generic index
    int32_t kind = 0;
    float a3 = 0.0f;    // parameter value
    int32_t target = 0; // global program index 0..8191, negative for the multi, 8192 + output
};

class EngineParamQueue
{
public:
    static constexpr int32_t CAPACITY = 256;

    // Queues a job in the free record with the lowest index and wakes the
    // worker. False (nothing counted) when the queue is full or no worker
    // runs. Any thread.
    static bool Post(Engine& engine, int32_t kind, int32_t target, const Path& path, int32_t a0, int32_t a1,
                     int32_t a2, float a3);

    // Returns when no record names the engine any more, waking the worker
    // and sleeping 100 ms between looks. An engine's destructor.
    static void WaitForEngine(const Engine& engine);
};

class EngineWorker
{
public:
    // Makes the queue and starts the thread when they do not exist.
    static void Start();
    // Asks the thread to stop and waits at most 4000 ms; see the design note.
    // Nothing when the worker does not run.
    static void Stop();
    static bool IsRunning() noexcept;
    // Waits until the engine has no job queued or running, woken as each job
    // ends, at most `milliseconds`; true when none is. A thread that
    // renders offline calls it after a block, so that the loads the block
    // started (and the MIDI held back for them) are done before the next
    // one, however fast the loads run. Bounded, because a job may wait for
    // the editor's lock, which the caller's side may hold.
    static bool WaitForJobs(const Engine& engine, int32_t milliseconds);
};

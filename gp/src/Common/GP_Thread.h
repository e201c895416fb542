#pragma once

// Threads of the framework. Every thread the library starts runs a
// GP_Runnable: a subclass overrides Run and owns its stop signal. The owner
// starts the thread with a priority code (GP_ThreadPriority) and, to stop
// it, makes Run return and then joins, closes and clears the handle:
//
//   job.priority = GP_ThreadPriority(3);
//   job.thread.Start(&job, job.priority.value, 0, false);
//   ... signal the job to stop ...
//   job.thread.Join(); job.thread.Close(); job.thread.Clear();
//
// (GP_Runnable::StartThread and GP_Runnable::JoinThread do exactly this.)
// A runnable with autoDelete set deletes itself on its own thread after Run.

#include "platform/kernel/PF_Thread.h"

#include <cstdint>

// A thread priority made from a framework priority code:
// 0 normal (0), 1 highest (2), 2 lowest (−2), 3 and 4 time critical (15),
// 5 idle (−15), 6 and 7 below normal (−1), 8 normal (0); any other code normal.
struct GP_ThreadPriority
{
    explicit GP_ThreadPriority(int32_t code = 0);
    int32_t value;
};

class GP_Runnable;

// A thread handle and id; both 0 when there is no thread.
class GP_ThreadHandle
{
public:
    // Creates the thread running GP_ThreadEntry(runnable), sets its priority
    // and, unless startSuspended, lets it run. stackBytes 0 = default.
    bool Start(GP_Runnable* runnable, int32_t priority, uint32_t stackBytes, bool startSuspended);
    // Lets a thread started suspended run.
    void Resume();
    // Waits without limit for the thread to end; nothing without a handle.
    void Join();
    // Closes the handle (a running thread goes on); the words stay as they
    // are until Clear. False without a handle.
    bool Close();
    void Clear();
    // A handle usable on the calling thread, or null: a pseudo handle stands
    // for the calling thread and is valid only on the thread it was taken on.
    platform::Thread* GetHandle() const;
    // Stores the calling thread's pseudo handle and id.
    void AttachCurrentThread();
    // Same thread; two empty handles are equal.
    bool Equals(const GP_ThreadHandle& other) const;
    void SetPriority(int32_t priority);

    platform::Thread* handle = nullptr;
    uint32_t id = 0;
};

class GP_Runnable
{
public:
    virtual ~GP_Runnable() = default;
    // The thread's body; its result is not used.
    virtual int32_t Run() = 0;

    // Starts the thread with the priority of the code when none runs; true
    // when a thread runs afterwards.
    bool StartThread(int32_t priorityCode);
    // Joins, closes and clears the thread; Run must be about to return.
    void JoinThread();

    GP_ThreadPriority priority;
    GP_ThreadHandle thread;
    bool autoDelete = false;
};

// The thread procedure: −1 for a null runnable, else runs it and answers 0
// (1 when Run ended with an exception, which is reported, not passed on).
int32_t GP_ThreadEntry(GP_Runnable* runnable);

// The main-thread object: stands for the thread that called Init_GP.
class GP_Thread : public GP_Runnable
{
public:
    ~GP_Thread() override;
    int32_t Run() override { return 0; }
};

// Creates the main-thread object; 1, or 0 when it was already done.
int32_t GP_InitMainThread();
void GP_ExitMainThread();
// The main-thread object, or null.
GP_Thread* GP_GetMainThread();

void GP_Sleep(uint32_t milliseconds);

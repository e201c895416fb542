#pragma once

// Threads of the operating system, as the framework's thread objects need
// them: a thread is created held at a start gate, so that its owner can set
// its priority before it runs, and is then resumed. A thread object is
// reference-counted between its owner's handle and the running thread, so
// closing the handle of a thread that still runs detaches it safely.

#include <cstddef>
#include <cstdint>

namespace platform
{

class Thread;

using ThreadProc = int (*)(void* arg);

// Creates a thread that will run proc(arg) once resumed. stackBytes 0 takes
// the default stack. The new thread's id is stored in threadId. Null when the
// thread could not be made.
Thread* CreateSuspendedThread(ThreadProc proc, void* arg, size_t stackBytes, uint32_t& threadId);

// Lets a thread made by CreateSuspendedThread run; a second call does nothing.
void ResumeThread(Thread* thread);

// Waits without limit for the thread to end. Does nothing for a thread that
// was already joined, for a duplicated handle and when called on the thread
// itself.
void JoinThread(Thread* thread);

// Releases the caller's reference. A thread that was not joined is detached
// and keeps running. False for a null thread.
bool CloseThread(Thread* thread);

// The pseudo handle: stands for whichever thread uses it.
Thread* CurrentThreadPseudoHandle();

// A real handle of the calling thread that other threads may use for priority
// calls; released with CloseThread and never joined.
Thread* DuplicateCurrentThread();

// The calling thread's id (the kernel's thread id).
uint32_t CurrentThreadId();

// Sets a thread's priority from a Win32-style priority value (−15 idle to 15
// time critical), mapped onto the thread's nice value. The operating system
// may refuse a raise; a refusal is ignored. A pseudo handle means the calling
// thread.
void SetThreadPriority(Thread* thread, int32_t priority);

// The priority value last set on the thread (0 when none was set).
int32_t GetThreadPriority(Thread* thread);

// Sleeps without being woken early.
void SleepMs(uint32_t milliseconds);

} // namespace platform

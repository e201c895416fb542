/*
 * Runs pthreads behind reference-counted Thread objects. CreateSuspendedThread starts the native
 * thread at once, but Trampoline publishes its id and waits at a gate until ResumeThread opens it.
 * The handle and the running thread hold one reference each, and whichever lets go last deletes
 * the object. Priorities become nice values set through the kernel thread id.
 */
#include "platform/kernel/PF_Thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{

class Thread
{
public:
    pthread_t native{};
    std::atomic<uint32_t> tid{0};
    std::atomic<int> refs{1};
    std::atomic<int32_t> priority{0};
    bool ownsNative = false; // false for duplicated handles of existing threads
    // Also set after a detach: either way the native thread has been given up and must not be
    // joined or detached again.
    bool joined = false;
    // Guards tidKnown and released, the two conditions waited for on the one gate.
    std::mutex gateLock;
    std::condition_variable gate;
    bool tidKnown = false;
    bool released = false;
    ThreadProc proc = nullptr;
    void* arg = nullptr;
};

namespace
{
// Recognised by its address alone; CloseThread refuses it, so this static object is never deleted.
Thread pseudoThread;

void Release(Thread* thread)
{
    // Acquire-release order makes the other holder's writes visible before the delete.
    if (thread->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete thread;
}

void* Trampoline(void* p)
{
    Thread* thread = static_cast<Thread*>(p);
    {
        std::unique_lock<std::mutex> lock(thread->gateLock);
        thread->tid.store(CurrentThreadId());
        thread->tidKnown = true;
        thread->gate.notify_all();
        // Waiting gives up gateLock, which lets the creator wake and read the id. The predicate
        // also covers a release that came before the wait.
        thread->gate.wait(lock, [thread] { return thread->released; });
    }
    thread->proc(thread->arg);
    Release(thread);
    return nullptr;
}

// Bands, not a linear scale: 2 to 14 all give -10, -2 gives 10, and -3 or lower gives 19.
int NiceFor(int32_t priority)
{
    if (priority >= 15)
        return -15;
    if (priority >= 2)
        return -10;
    if (priority == 1)
        return -5;
    if (priority == 0)
        return 0;
    if (priority == -1)
        return 5;
    if (priority >= -2)
        return 10;
    return 19;
}
} // namespace

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

Thread* CreateSuspendedThread(ThreadProc proc, void* arg, size_t stackBytes, uint32_t& threadId)
{
    Thread* thread = new (std::nothrow) Thread;
    if (thread == nullptr)
        return nullptr;
    thread->proc = proc;
    thread->arg = arg;
    thread->ownsNative = true;
    thread->refs.store(2); // the handle and the running thread

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackBytes > 0)
    {
        // pthread_attr_setstacksize rejects sizes below the minimum, so small requests are raised
        // to it.
        size_t size = stackBytes < static_cast<size_t>(PTHREAD_STACK_MIN) ? PTHREAD_STACK_MIN : stackBytes;
        pthread_attr_setstacksize(&attr, size);
    }
    int rc = pthread_create(&thread->native, &attr, &Trampoline, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        // No thread started, so the second reference has no holder; Release would only take the
        // count from 2 to 1.
        delete thread;
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(thread->gateLock);
    // Returns only once the id is stored, so the owner can set a priority before resuming.
    thread->gate.wait(lock, [thread] { return thread->tidKnown; });
    threadId = thread->tid.load();
    return thread;
}

void ResumeThread(Thread* thread)
{
    if (thread == nullptr || thread == &pseudoThread || !thread->ownsNative)
        return;
    std::lock_guard<std::mutex> lock(thread->gateLock);
    thread->released = true;
    thread->gate.notify_all();
}

void JoinThread(Thread* thread)
{
    if (thread == nullptr || thread == &pseudoThread || !thread->ownsNative || thread->joined)
        return;
    // A thread that joined itself would wait for its own end.
    if (pthread_equal(thread->native, pthread_self()))
        return;
    // A thread still held at its gate would never end.
    ResumeThread(thread);
    // The ended thread has dropped its own reference, but the caller's remains, so CloseThread is
    // still due.
    pthread_join(thread->native, nullptr);
    thread->joined = true;
}

bool CloseThread(Thread* thread)
{
    if (thread == nullptr || thread == &pseudoThread)
        return false;
    if (thread->ownsNative && !thread->joined)
    {
        pthread_detach(thread->native);
        thread->joined = true;
    }
    Release(thread);
    return true;
}

Thread* CurrentThreadPseudoHandle()
{
    return &pseudoThread;
}

Thread* DuplicateCurrentThread()
{
    Thread* thread = new (std::nothrow) Thread;
    if (thread == nullptr)
        return nullptr;
    // The count stays at 1, for the handle alone: the thread itself holds no reference to this
    // object.
    thread->native = pthread_self();
    thread->tid.store(CurrentThreadId());
    thread->ownsNative = false;
    return thread;
}

void SetThreadPriority(Thread* thread, int32_t priority)
{
    if (thread == nullptr)
        return;
    // The shared pseudo object carries no id, so the caller's is looked up on each call.
    uint32_t tid = thread == &pseudoThread ? CurrentThreadId() : thread->tid.load();
    // Best effort: raising the priority needs a right the process may lack.
    errno = 0;
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority));
    // Storing here would mix the values of all threads that use the pseudo handle, so
    // GetThreadPriority reports 0 for it.
    if (thread != &pseudoThread)
        thread->priority.store(priority);
}

int32_t GetThreadPriority(Thread* thread)
{
    if (thread == nullptr || thread == &pseudoThread)
        return 0;
    return thread->priority.load();
}

void SleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace platform

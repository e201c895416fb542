/*
 * Runs GP_Runnable objects on platform threads and keeps one object that stands for the main
 * thread. Start hands the runnable to ThreadProc, which enters GP_ThreadEntry, where Run is called
 * and its exceptions end. The owner of a joinable runnable releases the handle afterwards, while
 * an autoDelete runnable releases its handle and itself. The main-thread pointers are plain shared
 * variables without a lock, set by GP_InitMainThread and reset through GP_ExitMainThread.
 */
#include "gp/src/Common/GP_Thread.h"

#include "gp/src/Common/GP_Error.h"

#include <exception>
#include <new>

GP_ThreadPriority::GP_ThreadPriority(int32_t code)
{
    static const int32_t table[9] = {0, 2, -2, 15, 15, -15, -1, -1, 0};
    // The cast turns a negative code into a large number, so one comparison covers both ends: -1
    // and 9 give 0, 3 gives 15.
    value = static_cast<uint32_t>(code) < 9 ? table[code] : 0;
}

namespace
{
int ThreadProc(void* arg)
{
    return GP_ThreadEntry(static_cast<GP_Runnable*>(arg));
}

GP_Thread* mainThread = nullptr;
GP_Thread* createdMainThread = nullptr;
bool mainThreadStepDone = false;
} // namespace

bool GP_ThreadHandle::Start(GP_Runnable* runnable, int32_t priority, uint32_t stackBytes, bool startSuspended)
{
    uint32_t newId = 0;
    platform::Thread* created = platform::CreateSuspendedThread(&ThreadProc, runnable, stackBytes, newId);
    if (created == nullptr)
        return false;
    // The new thread is still suspended, so handle, id and priority are in place before Run can
    // look at them.
    handle = created;
    id = newId;
    platform::SetThreadPriority(GetHandle(), priority);
    // Once resumed, an autoDelete runnable may end and delete this handle object with itself, so
    // the local pointer is used and no member is touched afterwards.
    if (!startSuspended)
        platform::ResumeThread(created);
    return true;
}

void GP_ThreadHandle::Resume()
{
    platform::ResumeThread(handle);
}

void GP_ThreadHandle::Join()
{
    if (handle != nullptr)
        platform::JoinThread(handle);
}

bool GP_ThreadHandle::Close()
{
    if (handle == nullptr || handle == platform::CurrentThreadPseudoHandle())
        return false;
    return platform::CloseThread(handle);
}

void GP_ThreadHandle::Clear()
{
    handle = nullptr;
    id = 0;
}

platform::Thread* GP_ThreadHandle::GetHandle() const
{
    if (handle == nullptr)
        return nullptr;
    if (handle != platform::CurrentThreadPseudoHandle())
        return handle;
    return platform::CurrentThreadId() == id ? handle : nullptr;
}

void GP_ThreadHandle::AttachCurrentThread()
{
    handle = platform::CurrentThreadPseudoHandle();
    id = platform::CurrentThreadId();
}

bool GP_ThreadHandle::Equals(const GP_ThreadHandle& other) const
{
    if (handle == nullptr)
        return other.handle == nullptr;
    // Ids are compared because one thread can be known by different handles, such as the pseudo
    // handle and a duplicate.
    return other.handle != nullptr && id == other.id;
}

void GP_ThreadHandle::SetPriority(int32_t priority)
{
    platform::Thread* usable = GetHandle();
    if (usable != nullptr)
        platform::SetThreadPriority(usable, priority);
}

bool GP_Runnable::StartThread(int32_t priorityCode)
{
    // The test is on the handle, not on the thread itself: after Run has ended, JoinThread must
    // clear the handle before another start.
    if (thread.handle != nullptr)
        return true;
    priority = GP_ThreadPriority(priorityCode);
    return thread.Start(this, priority.value, 0, false);
}

void GP_Runnable::JoinThread()
{
    // Clear comes last because Join and Close both need the handle it wipes.
    thread.Join();
    thread.Close();
    thread.Clear();
}

int32_t GP_ThreadEntry(GP_Runnable* runnable)
{
    if (runnable == nullptr)
        return -1;
    int32_t result = 0;
    // The thread's boundary: nothing may leave it.
    try
    {
        runnable->Run();
    }
    catch (const std::exception& e)
    {
        GP_DebugPrint("Thread %u ended with an exception: %s\n", platform::CurrentThreadId(), e.what());
        result = 1;
    }
    catch (...)
    {
        GP_DebugPrint("Thread %u ended with an unknown exception\n", platform::CurrentThreadId());
        result = 1;
    }
    // The result is already in a local, so nothing reads the runnable after the delete. Its
    // starter must not join it or rely on the pointer.
    if (runnable->autoDelete)
    {
        runnable->thread.Close();
        runnable->thread.Clear();
        delete runnable;
    }
    return result;
}

GP_Thread::~GP_Thread()
{
    // Other GP_Thread objects leave the shared pointers alone.
    if (this == createdMainThread)
    {
        thread.Close();
        thread.Clear();
        mainThread = nullptr;
        createdMainThread = nullptr;
    }
}

int32_t GP_InitMainThread()
{
    if (mainThreadStepDone)
        return 0;
    if (mainThread == nullptr)
    {
        GP_Thread* object = new (std::nothrow) GP_Thread;
        if (object != nullptr)
        {
            // This call supplies the id; its pseudo handle, which GetHandle gives out only on this
            // thread, is then replaced by the duplicate.
            object->thread.AttachCurrentThread();
            object->thread.handle = platform::DuplicateCurrentThread();
            mainThread = object;
            createdMainThread = object;
        }
    }
    mainThreadStepDone = true;
    return 1;
}

void GP_ExitMainThread()
{
    if (mainThreadStepDone && createdMainThread != nullptr && mainThread == createdMainThread)
        delete createdMainThread;
    mainThreadStepDone = false;
}

GP_Thread* GP_GetMainThread()
{
    return mainThread;
}

void GP_Sleep(uint32_t milliseconds)
{
    platform::SleepMs(milliseconds);
}

/*
 * Keeps a recursive pthread mutex inside the object's own byte array, so no call here allocates
 * storage for it. Init builds the mutex there, and the other calls reach it through Native.
 */
#include "platform/kernel/PF_RecursiveLock.h"

#include <new>

#include <pthread.h>

namespace platform
{

static_assert(sizeof(pthread_mutex_t) <= 40 && alignof(pthread_mutex_t) <= 8,
              "RecursiveLock storage must hold the native mutex");

namespace
{
pthread_mutex_t* Native(unsigned char* storage)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}
} // namespace

bool RecursiveLock::Init() noexcept
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Starts the mutex object's lifetime in the raw bytes; Native depends on this.
    pthread_mutex_t* mutex = new (storage) pthread_mutex_t;
    int rc = pthread_mutex_init(mutex, &attr);
    // The mutex keeps its own settings once initialised.
    pthread_mutexattr_destroy(&attr);
    return rc == 0;
}

void RecursiveLock::Delete() noexcept
{
    pthread_mutex_destroy(Native(storage));
}

void RecursiveLock::Enter() noexcept
{
    pthread_mutex_lock(Native(storage));
}

void RecursiveLock::Leave() noexcept
{
    pthread_mutex_unlock(Native(storage));
}

bool RecursiveLock::TryEnter() noexcept
{
    return pthread_mutex_trylock(Native(storage)) == 0;
}

} // namespace platform

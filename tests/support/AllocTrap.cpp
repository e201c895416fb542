/*
 * Replaces the global operator new and delete so that allocations made inside a realtime scope are
 * counted, while the memory is still handed out as usual. The new operators lead to
 * CheckedAllocate, directly or through ThrowingAllocate, and the delete operators to free, which
 * takes memory from both malloc and aligned_alloc. The totals cover the whole process and are not
 * reset, so a caller compares the count before and after. Without the trap both stay 0.
 */
#include "tests/support/AllocTrap.h"

#include "platform/rt/PF_Realtime.h"

#include <atomic>
#include <cstdlib>
#include <new>

// ThreadSanitizer's runtime defines the allocation functions itself, so its
// build runs without the trap (the AddressSanitizer build keeps it).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUAVERLY_WITHOUT_ALLOC_TRAP 1
#endif
#endif

namespace
{
// Constant-initialized, so allocations made by other static constructors before main can already
// be counted. The count and the size are separate relaxed atomics and, with several threads, need
// not belong to the same allocation.
std::atomic<size_t> realtimeAllocations{0};
std::atomic<size_t> lastRealtimeSize{0};

#ifndef QUAVERLY_WITHOUT_ALLOC_TRAP

void* CheckedAllocate(size_t size, size_t alignment)
{
    // Nothing on this path may use operator new itself, or it would call back into this function
    // without end. The size is stored as requested, so a zero-byte request shows as 0.
    if (platform::InRealtimeScope())
    {
        realtimeAllocations.fetch_add(1, std::memory_order_relaxed);
        lastRealtimeSize.store(size, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which would look like running out of memory; operator new has to
    // give a real pointer.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t))
    {
        for (;;)
        {
            p = std::malloc(size);
            if (p != nullptr)
                break;
            // A new-handler may free some memory, so malloc is tried again after it returns. With
            // no handler installed the result is null.
            std::new_handler handler = std::get_new_handler();
            if (handler == nullptr)
                return nullptr;
            handler();
        }
    }
    else
    {
        // Rounds the size up to a multiple of the alignment, as aligned_alloc asks for: 100 bytes
        // at 64 become 128.
        size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    return p;
}

void* ThrowingAllocate(size_t size, size_t alignment)
{
    void* p = CheckedAllocate(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
#endif
} // namespace

namespace testsupport
{
size_t RealtimeAllocationCount() noexcept
{
    return realtimeAllocations.load(std::memory_order_relaxed);
}

size_t LastRealtimeAllocationSize() noexcept
{
    return lastRealtimeSize.load(std::memory_order_relaxed);
}
} // namespace testsupport

#ifndef QUAVERLY_WITHOUT_ALLOC_TRAP
void* operator new(size_t size)
{
    return ThrowingAllocate(size, alignof(std::max_align_t));
}
void* operator new[](size_t size)
{
    return ThrowingAllocate(size, alignof(std::max_align_t));
}
// A new-handler may throw std::bad_alloc to end the retries; the nothrow
// forms answer null then.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return CheckedAllocate(size, alignof(std::max_align_t));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return CheckedAllocate(size, alignof(std::max_align_t));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t al)
{
    return ThrowingAllocate(size, static_cast<size_t>(al));
}
void* operator new[](size_t size, std::align_val_t al)
{
    return ThrowingAllocate(size, static_cast<size_t>(al));
}
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return CheckedAllocate(size, static_cast<size_t>(al));
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return CheckedAllocate(size, static_cast<size_t>(al));
}
// The nothrow delete forms are called by the language when a constructor throws after the matching
// nothrow new.
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}
#endif

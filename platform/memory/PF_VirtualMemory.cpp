#include "platform/memory/PF_VirtualMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14 and later
#endif

namespace platform
{

namespace
{

size_t PageSize()
{
    static const size_t size = []
    {
        long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<size_t>(page) : size_t(4096);
    }();
    return size;
}

// Bytes of the range [data, data + bytes) rounded out to whole pages, as the
// kernel counts them.
uint64_t PageSpan(const void* data, size_t bytes)
{
    size_t page = PageSize();
    auto start = reinterpret_cast<uintptr_t>(data) & ~(uintptr_t(page) - 1);
    auto end = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(uintptr_t(page) - 1);
    return end - start;
}

// The process's locked memory (VmLck of /proc/self/status) in bytes, or
// UINT64_MAX when it cannot be read.
uint64_t LockedBytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return UINT64_MAX;
    char line[256];
    uint64_t locked = UINT64_MAX;
    while (std::fgets(line, sizeof line, status))
    {
        unsigned long long kb = 0;
        if (std::sscanf(line, "VmLck: %llu kB", &kb) == 1)
        {
            locked = static_cast<uint64_t>(kb) * 1024u;
            break;
        }
    }
    std::fclose(status);
    return locked;
}

class LinuxMemory final : public MemorySystem
{
public:
    void* Commit(size_t bytes) override
    {
        if (bytes == 0)
            return nullptr;
        // The kernel maps the zeroed pages at once, faster than first touches
        // would fault them in one by one, and none faults later on the audio path.
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }

    void* CommitUntouched(size_t bytes) override
    {
        if (bytes == 0)
            return nullptr;
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }

    void Prefault(void* data, size_t bytes) override
    {
        if (!data || bytes == 0)
            return;
        const size_t page = PageSize();
        auto start = reinterpret_cast<uintptr_t>(data) & ~(uintptr_t(page) - 1);
        auto end = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(uintptr_t(page) - 1);
        // One call maps the whole run, as MAP_POPULATE does. A kernel without
        // it gets a write per page instead: an atomic add of 0 leaves bytes
        // that another thread may be using as they are.
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0)
            return;
        for (uintptr_t p = start; p < end; p += page)
            __atomic_fetch_add(reinterpret_cast<unsigned char*>(p), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
    }

    void Release(void* data, size_t bytes) override
    {
        if (data && bytes)
            munmap(data, bytes);
    }

    PageLockResult Lock(void* data, size_t bytes) override
    {
        if (!data || bytes == 0)
            return PageLockResult::LOCKED;
        uint64_t limit = PageLockLimitBytes();
        if (limit != UINT64_MAX)
        {
            uint64_t locked = LockedBytes();
            uint64_t wanted = PageSpan(data, bytes);
            if (locked == UINT64_MAX || locked > limit || wanted > limit - locked)
                return PageLockResult::NOT_ALLOWED;
        }
        if (mlock(data, bytes) == 0)
            return PageLockResult::LOCKED;
        // EPERM and ENOMEM are the limit speaking (another thread may have
        // locked in between); EAGAIN is the system failing to lock.
        return errno == EAGAIN ? PageLockResult::FAILED : PageLockResult::NOT_ALLOWED;
    }

    void Unlock(void* data, size_t bytes) override
    {
        if (data && bytes)
            munlock(data, bytes);
    }

    uint64_t PhysicalMemoryBytes() override
    {
        long pages = sysconf(_SC_PHYS_PAGES);
        if (pages <= 0)
            return 0;
        return static_cast<uint64_t>(pages) * PageSize();
    }

    uint64_t PageLockLimitBytes() override
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
            return 0;
        if (limit.rlim_cur == RLIM_INFINITY)
            return UINT64_MAX;
        return static_cast<uint64_t>(limit.rlim_cur);
    }

    bool SetWorkingSet(uint64_t, uint64_t) override { return true; }
};

LinuxMemory linuxMemory;
std::atomic<MemorySystem*> current{nullptr};

} // namespace

MemorySystem& SystemMemory()
{
    return linuxMemory;
}

MemorySystem& CurrentMemory()
{
    MemorySystem* memory = current.load(std::memory_order_acquire);
    return memory ? *memory : linuxMemory;
}

MemorySystem* SetCurrentMemory(MemorySystem* memory)
{
    MemorySystem* previous = current.exchange(memory, std::memory_order_acq_rel);
    return previous ? previous : &linuxMemory;
}

namespace
{
// A trim is worth its cost once the process has grown by this much since the
// last one: below it the pages handed back are few, and the next loads fault
// them in again.
constexpr uint64_t TRIM_GROWTH_BYTES = uint64_t{4} << 20;

// The resident size after the last trim, or the lowest seen since (0: no
// trim yet).
std::atomic<uint64_t> residentAfterTrim{0};

// The process's resident size in bytes; 0 when it cannot be read.
uint64_t ResidentBytes() noexcept
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    return read == 2 ? static_cast<uint64_t>(resident) * PageSize() : 0;
}
} // namespace

void ReturnFreeHeapMemory() noexcept
{
    const uint64_t resident = ResidentBytes();
    uint64_t last = residentAfterTrim.load(std::memory_order_relaxed);
    if (resident != 0 && last != 0 && resident < last + TRIM_GROWTH_BYTES)
    {
        // Shrunk since: later growth counts from the lower size.
        while (resident < last &&
               !residentAfterTrim.compare_exchange_weak(last, resident, std::memory_order_relaxed))
        {
        }
        return;
    }
    malloc_trim(0);
    residentAfterTrim.store(ResidentBytes(), std::memory_order_relaxed);
}

} // namespace platform

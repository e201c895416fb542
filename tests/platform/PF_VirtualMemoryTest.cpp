/*
 * Exercises the platform's memory calls on the running machine: committing, pre-faulting, locking
 * and releasing pages, and handing freed heap memory back. Effects that no return value shows are
 * measured by calling ResidentBytes before and after a step, with margins of several MiB because
 * other activity in the process moves the figure too. What is expected of locking depends on the
 * limit the machine reports. Blocks are released with the size they were committed with, and a
 * ScopedMemorySystem puts another implementation in place for one scope.
 */
#include "platform/memory/PF_VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature, GCC through the __SANITIZE_ macros below. The
// nested #if keeps compilers without __has_feature from having to parse it.
#define QUAVERLY_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUAVERLY_OWN_ALLOCATOR 1
#endif

TEST(VirtualMemory, CommitGivesZeroedPageAlignedMemory)
{
    platform::MemorySystem& memory = platform::SystemMemory();
    EXPECT_EQ(memory.Commit(0), nullptr);
    // Three pages and a bit, so the loop also covers a last page that is only partly asked for.
    const size_t bytes = 3 * 4096 + 100;
    auto* p = static_cast<uint8_t*>(memory.Commit(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    for (size_t i = 0; i < bytes; ++i)
        ASSERT_EQ(p[i], 0) << "byte " << i;
    std::memset(p, 0xAB, bytes);
    memory.Release(p, bytes);
}

TEST(VirtualMemory, LockingStaysWithinTheLockLimit)
{
    platform::MemorySystem& memory = platform::SystemMemory();
    uint64_t limit = memory.PageLockLimitBytes();
    const size_t small = 4096;
    void* p = memory.Commit(small);
    ASSERT_NE(p, nullptr);
    platform::PageLockResult result = memory.Lock(p, small);
    // Under a limit of 1 MiB either outcome is accepted, as other locked pages may have used it
    // up. Unlock runs only after a lock that succeeded.
    if (limit >= 1024 * 1024)
        EXPECT_EQ(result, platform::PageLockResult::LOCKED);
    if (result == platform::PageLockResult::LOCKED)
        memory.Unlock(p, small);
    memory.Release(p, small);

    // More than the limit allows is not even attempted.
    if (limit != UINT64_MAX && limit < (uint64_t(1) << 32))
    {
        // Two pages past the limit: 64 KiB gives 65536 + 8192 = 73728 bytes. The condition above
        // keeps the sum from overflowing and the block near 4 GiB at most.
        size_t bytes = static_cast<size_t>(limit) + 2 * 4096;
        void* big = memory.Commit(bytes);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(memory.Lock(big, bytes), platform::PageLockResult::NOT_ALLOWED);
        memory.Release(big, bytes);
    }
}

TEST(VirtualMemory, MachineFacts)
{
    platform::MemorySystem& memory = platform::SystemMemory();
    EXPECT_GT(memory.PhysicalMemoryBytes(), uint64_t(64) << 20);
    EXPECT_TRUE(memory.SetWorkingSet(uint64_t(64) << 20, uint64_t(128) << 20));
}

TEST(VirtualMemory, TestsCanInstallTheirOwnSystem)
{
    struct Tiny : platform::MemorySystem
    {
        // A null result for a nonzero size tells this system from the real one when Commit is
        // called through CurrentMemory.
        void* Commit(size_t) override { return nullptr; }
        void Release(void*, size_t) override {}
        platform::PageLockResult Lock(void*, size_t) override { return platform::PageLockResult::FAILED; }
        void Unlock(void*, size_t) override {}
        uint64_t PhysicalMemoryBytes() override { return 1; }
        uint64_t PageLockLimitBytes() override { return 0; }
        bool SetWorkingSet(uint64_t, uint64_t) override { return false; }
    } tiny;
    EXPECT_EQ(&platform::CurrentMemory(), &platform::SystemMemory());
    {
        platform::ScopedMemorySystem use(tiny);
        EXPECT_EQ(&platform::CurrentMemory(), &tiny);
        EXPECT_EQ(platform::CurrentMemory().Commit(100), nullptr);
    }
    EXPECT_EQ(&platform::CurrentMemory(), &platform::SystemMemory());
}

namespace
{
// The second number in statm is the count of resident pages. It is multiplied by a fixed 4096, so
// 1000 pages give 4096000 bytes; 0 means the figure could not be read.
uint64_t ResidentBytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    return read == 2 ? resident * 4096ull : 0;
}
} // namespace

// Freed heap memory goes back to the system once there is enough of it; the
// blocks kept between the freed ones stop the heap from shrinking at its top
// on its own.
TEST(VirtualMemory, ReturnFreeHeapMemoryHandsBackALargeFreedHeap)
{
#ifdef QUAVERLY_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#else
    platform::ReturnFreeHeapMemory(); // whatever an earlier test left
    constexpr size_t BLOCK = 2000;
    constexpr size_t COUNT = (size_t{64} << 20) / BLOCK;
    std::vector<std::unique_ptr<char[]>> blocks(COUNT);
    for (auto& block : blocks)
    {
        block.reset(new char[BLOCK]);
        // Writing to the block makes its pages resident; without that the drop measured later
        // could not be seen.
        std::memset(block.get(), 1, BLOCK);
    }
    // One block in 64 stays. Of 33554 blocks that is 525, about 1 MiB spread over the whole heap,
    // which leaves some 63 MiB to give back.
    for (size_t i = 0; i < COUNT; ++i)
        if (i % 64 != 0)
            blocks[i].reset();
    const uint64_t before = ResidentBytes();
    ASSERT_GT(before, uint64_t{48} << 20);
    platform::ReturnFreeHeapMemory();
    const uint64_t after = ResidentBytes();
    // Adding to after instead of subtracting it from before avoids an unsigned wrap should the
    // resident size have grown.
    EXPECT_LT(after + (uint64_t{32} << 20), before) << "most of the 63 MiB freed is handed back";
#endif
}

// Untouched memory costs nothing resident until it is pre-faulted; the
// pre-fault brings in exactly the range asked for (whole pages) and keeps
// what the pages hold, also when they are present already.
TEST(VirtualMemory, UntouchedCommitIsFaultedInByPrefault)
{
    platform::MemorySystem& memory = platform::SystemMemory();
    EXPECT_EQ(memory.CommitUntouched(0), nullptr);
    constexpr size_t MIB = size_t{1} << 20;
    constexpr size_t BYTES = 32 * MIB;
    const uint64_t start = ResidentBytes();
    auto* p = static_cast<uint8_t*>(memory.CommitUntouched(BYTES));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    const uint64_t committed = ResidentBytes();
    EXPECT_LT(committed, start + 4 * MIB) << "nothing is faulted in by the commit";

    // The range runs from byte 100 to 100 bytes before the 16 MiB mark. Both ends lie inside
    // pages, so whole pages make it exactly the first 16 MiB.
    memory.Prefault(p + 100, 16 * MIB - 200); // rounds out to the first 16 MiB
    const uint64_t faulted = ResidentBytes();
    EXPECT_GT(faulted, committed + 15 * MIB);
    EXPECT_LT(faulted, committed + 20 * MIB) << "the rest stays out";
    for (size_t i = 0; i < 16 * MIB; i += 4096)
        ASSERT_EQ(p[i], 0) << "byte " << i;

    // A step of 1000 puts at least four marks in every page, so a page replaced by the second
    // pre-fault would show.
    for (size_t i = 0; i < BYTES; i += 1000)
        p[i] = static_cast<uint8_t>(i / 1000);
    memory.Prefault(p, BYTES);
    for (size_t i = 0; i < BYTES; i += 1000)
        ASSERT_EQ(p[i], static_cast<uint8_t>(i / 1000)) << "byte " << i;
    memory.Release(p, BYTES);
}

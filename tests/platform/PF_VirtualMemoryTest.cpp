#include "platform/memory/PF_VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(VirtualMemory, CommitGivesZeroedPageAlignedMemory)
{
    platform::MemorySystem& memory = platform::SystemMemory();
    EXPECT_EQ(memory.Commit(0), nullptr);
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
    if (limit >= 1024 * 1024)
        EXPECT_EQ(result, platform::PageLockResult::LOCKED);
    if (result == platform::PageLockResult::LOCKED)
        memory.Unlock(p, small);
    memory.Release(p, small);

    // More than the limit allows is not even attempted.
    if (limit != UINT64_MAX && limit < (uint64_t(1) << 32))
    {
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

/*
 * Checks that the realtime mark belongs to the thread that opened the scope, outlasts a nested
 * scope and is lifted inside an exemption, which also keeps allocations out of the trap's count.
 */
#include "platform/rt/PF_Realtime.h"

#include "tests/support/AllocTrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST(Realtime, ScopeIsPerThreadAndNests)
{
    EXPECT_FALSE(platform::InRealtimeScope());
    // Orders the two threads: 1 says the scope is open here, 2 says the observer has stored its
    // answer. The plain bool is therefore read only after it was written.
    std::atomic<int> step{0};
    // Starts as true, so the false expected later can only come from the observer.
    bool other = true;
    std::thread observer([&] {
        while (step.load() == 0)
            std::this_thread::yield();
        other = platform::InRealtimeScope();
        step.store(2);
    });
    {
        platform::RealtimeScope outer;
        {
            platform::RealtimeScope inner;
            EXPECT_TRUE(platform::InRealtimeScope());
        }
        EXPECT_TRUE(platform::InRealtimeScope());
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        EXPECT_FALSE(other);
        {
            platform::RealtimeExemption exempt;
            EXPECT_FALSE(platform::InRealtimeScope());
        }
        EXPECT_TRUE(platform::InRealtimeScope());
    }
    EXPECT_FALSE(platform::InRealtimeScope());
    observer.join();
}

TEST(Realtime, ExemptedAllocationIsNotCounted)
{
    size_t before = testsupport::RealtimeAllocationCount();
    auto outside = std::make_unique<int>(1);
    EXPECT_EQ(testsupport::RealtimeAllocationCount(), before);
    {
        platform::RealtimeScope scope;
        platform::RealtimeExemption exempt;
        auto allowed = std::make_unique<int>(2);
    }
    EXPECT_EQ(testsupport::RealtimeAllocationCount(), before);
}

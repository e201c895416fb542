/*
 * Checks that the lock admits its owner again but no other thread, that it serialises updates, and
 * that many locks can exist side by side. Create comes before any use and Destroy after the last
 * Leave; repeating either is harmless. Other threads are joined before their results are read.
 */
#include "gp/src/Common/GP_CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(GP_CriticalSection, ReentrantForOwnerAndTryEnterFailsElsewhere)
{
    GP_CriticalSection lock;
    ASSERT_TRUE(lock.Create());
    lock.Enter();
    lock.Enter(); // re-entrant: no deadlock
    EXPECT_TRUE(lock.TryEnter());
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    // Two Enter calls and the TryEnter hold the lock three times, so two Leave calls don't yet
    // free it.
    lock.Leave();
    lock.Leave();
    std::thread([&] { otherGotIt = lock.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt); // still held once
    lock.Leave();
    std::thread([&] {
        otherGotIt = lock.TryEnter();
        // The thread that got the lock must also leave it, before Destroy runs.
        if (otherGotIt)
            lock.Leave();
    }).join();
    EXPECT_TRUE(otherGotIt);
    lock.Destroy();
    EXPECT_FALSE(lock.IsCreated());
    lock.Destroy(); // nothing to destroy
}

TEST(GP_CriticalSection, SerialisesThreads)
{
    GP_CriticalSection lock;
    ASSERT_TRUE(lock.Create());
    ASSERT_TRUE(lock.Create()); // second call does nothing
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                GP_Lock hold(lock);
                // Splitting the read from the write gives unlocked threads room to lose updates,
                // which would leave the total below 4 * 20000.
                long seen = counter;
                counter = seen + 1;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    lock.Destroy();
}

TEST(GP_CriticalSection, ManyLocksGrowAndShrinkThePool)
{
    // More locks than the first chunk holds; each works on its own.
    std::vector<GP_CriticalSection> locks(500);
    for (auto& l : locks)
        ASSERT_TRUE(l.Create());
    locks[0].Enter();
    bool other = true;
    std::thread([&] { other = locks[1].TryEnter(); if (other) locks[1].Leave(); }).join();
    EXPECT_TRUE(other);
    locks[0].Leave();
    for (auto& l : locks)
        l.Destroy();
}

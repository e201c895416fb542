#include "gp/src/Common/GP_Event.h"

#include "platform/kernel/PF_Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
int64_t ElapsedMs(int64_t since)
{
    return (platform::QueryCounter() - since) * 1000 / platform::CounterFrequency();
}

// Starts n waiters on the event and answers how many got through after a
// while. The waiters wait long enough that the sets reach them on a loaded
// machine too.
int CountReleased(GP_Event& event, int n, int sets)
{
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < n; ++i)
        waiters.emplace_back([&] {
            if (event.WaitTimeout(1500))
                ++released;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Each set waits (a while at most) until a waiter took the one before,
    // so that a busy machine does not fold two sets into one.
    for (int i = 0; i < sets; ++i)
    {
        if (i > 0)
            for (int tries = 0; tries < 100 && released.load() < i; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        event.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& t : waiters)
        t.join();
    return released.load();
}
} // namespace

TEST(GP_Event, ZeroTimeoutOnUnsignalledEventAnswersFalseAtOnce)
{
    GP_Event event;
    ASSERT_TRUE(event.Create(false));
    int64_t start = platform::QueryCounter();
    EXPECT_FALSE(event.WaitTimeout(0));
    EXPECT_LT(ElapsedMs(start), 1000); // no wait, however busy the machine
    event.Set();
    EXPECT_TRUE(event.WaitTimeout(0));
    EXPECT_FALSE(event.WaitTimeout(0)); // auto reset: consumed by the first wait
}

TEST(GP_Event, AutoResetReleasesOneWaiterPerSet)
{
    GP_Event event;
    ASSERT_TRUE(event.Create(false));
    EXPECT_EQ(CountReleased(event, 3, 1), 1);
    GP_Event twice;
    ASSERT_TRUE(twice.Create(false));
    EXPECT_EQ(CountReleased(twice, 3, 2), 2);
}

TEST(GP_Event, ManualResetReleasesEveryWaiterUntilReset)
{
    GP_Event event;
    ASSERT_TRUE(event.Create(true));
    EXPECT_EQ(CountReleased(event, 3, 1), 3);
    EXPECT_TRUE(event.WaitTimeout(0));
    event.Reset();
    EXPECT_FALSE(event.WaitTimeout(0));
}

TEST(GP_Event, NegativeTimeoutWaitsUntilSet)
{
    GP_Event event;
    ASSERT_TRUE(event.Create(false));
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        event.Set();
    });
    int64_t start = platform::QueryCounter();
    EXPECT_TRUE(event.WaitTimeout(-5));
    EXPECT_GE(ElapsedMs(start), 90);
    setter.join();
}

TEST(GP_Event, TimeoutElapsesWithoutSignal)
{
    GP_Event event;
    ASSERT_TRUE(event.Create(true));
    int64_t start = platform::QueryCounter();
    EXPECT_FALSE(event.WaitTimeout(60));
    EXPECT_GE(ElapsedMs(start), 55);
    event.Close();
    EXPECT_FALSE(event.IsCreated());
}

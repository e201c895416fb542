#include "platform/user/PF_MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace
{
std::vector<uint32_t> fired;
uint32_t selfStopping = 0;

void Record(uint32_t id)
{
    fired.push_back(id);
}

void StopSelf(uint32_t id)
{
    fired.push_back(id);
    platform::KillTimer(selfStopping);
}
} // namespace

TEST(PF_MessageLoop, TimersFireOnThePumpingThread)
{
    fired.clear();
    uint32_t fast = platform::SetTimer(20, &Record);
    uint32_t slow = platform::SetTimer(1000, &Record);
    ASSERT_NE(fast, 0u);
    ASSERT_NE(slow, fast);
    EXPECT_EQ(platform::PumpPendingMessages(), 0); // nothing due yet
    platform::PumpMessages(110);
    size_t fastCount = 0;
    for (uint32_t id : fired)
        fastCount += id == fast;
    EXPECT_GE(fastCount, 3u);
    EXPECT_LE(fastCount, 6u);
    EXPECT_EQ(fastCount, fired.size()); // the slow one is not due
    EXPECT_TRUE(platform::KillTimer(fast));
    EXPECT_FALSE(platform::KillTimer(fast));
    EXPECT_TRUE(platform::KillTimer(slow));
    EXPECT_EQ(platform::SetTimer(10, nullptr), 0u);
}

TEST(PF_MessageLoop, CallbackMayKillItsOwnTimer)
{
    fired.clear();
    selfStopping = platform::SetTimer(10, &StopSelf);
    platform::PumpMessages(80);
    EXPECT_EQ(fired, std::vector<uint32_t>{selfStopping});
}

TEST(PF_MessageLoop, AVirtualClockRunsTimersWithoutWaiting)
{
    fired.clear();
    const auto realStart = std::chrono::steady_clock::now();
    uint32_t timer = 0;
    {
        platform::ScopedVirtualClock clock;
        EXPECT_TRUE(platform::IsTickClockVirtual());
        const uint32_t start = platform::GetTickCount();
        timer = platform::SetTimer(1000, &Record);
        EXPECT_EQ(platform::TimeToNextTimer(), 1000u);
        platform::PumpMessages(10500); // ten seconds of the virtual clock
        EXPECT_EQ(fired.size(), 10u);
        EXPECT_EQ(platform::GetTickCount() - start, 10500u);
        platform::SleepTicks(300);
        EXPECT_EQ(clock.Now() - start, 10800u);
        EXPECT_EQ(platform::TimeToNextTimer(), 200u);
        clock.Advance(150);
        EXPECT_EQ(platform::PumpPendingMessages(), 0) << "Advance runs nothing";
    }
    EXPECT_FALSE(platform::IsTickClockVirtual());
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    const uint32_t left = platform::TimeToNextTimer();
    EXPECT_LE(left, 50u) << "the timer keeps its remaining time across the switch, not the clock's jump";
    EXPECT_TRUE(platform::KillTimer(timer));
    EXPECT_EQ(platform::TimeToNextTimer(), platform::NO_TIMER);
}

#include "platform/user/PF_MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A timer fires as the loop is pumped, at most once per interval however
// late the pump comes: the loop is pumped until the fast timer fired three
// times (a loaded machine may take longer than three intervals), and it
// fired no more often than the time pumped allows.
TEST(PF_MessageLoop, TimersFireOnThePumpingThread)
{
    fired.clear();
    uint32_t fast = platform::SetTimer(20, &Record);
    uint32_t slow = platform::SetTimer(600000, &Record);
    ASSERT_NE(fast, 0u);
    ASSERT_NE(slow, fast);
    EXPECT_EQ(platform::PumpPendingMessages(), 0); // nothing due yet
    const auto start = std::chrono::steady_clock::now();
    size_t fastCount = 0;
    while (fastCount < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    {
        platform::PumpMessages(10);
        fastCount = static_cast<size_t>(std::count(fired.begin(), fired.end(), fast));
    }
    const auto pumped =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(fastCount, 3u);
    EXPECT_LE(static_cast<int64_t>(fastCount), pumped / 20 + 1);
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

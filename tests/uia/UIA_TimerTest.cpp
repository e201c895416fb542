#include "tests/uia/UIA_TestEntry.h"

#include "uia/src/UIA_AppSupport.h"
#include "uia/src/UIA_Events.h"

#include "platform/user/PF_MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> deliveries;

// A receiver that logs its timer events under its name and may run an
// action inside them.
class Receiver : public UIA_EventReceiver
{
public:
    explicit Receiver(std::string name) : name(std::move(name)) {}
    bool OnEvent(uint32_t id, void* param) override
    {
        if (id != UIA_Event::TIMER)
            return false;
        auto* event = static_cast<UIA_TimerEvent*>(param);
        lastPeriod = event->periodMs;
        deliveries.push_back(name);
        if (action)
            action(event->entry);
        return true;
    }
    std::string name;
    uint32_t lastPeriod = 0;
    std::function<void(UIA_TimerEntry*)> action;
};

class TimerService : public testing::Test
{
protected:
    void SetUp() override { deliveries.clear(); }
    InstalledApp<UIA_Application> installed;
    UIA_Application& app = installed.app;
};

int CountEntries(const UIA_Application& app)
{
    int n = 0;
    for (UIA_TimerEntry* e = app.GetFirstTimer(); e != nullptr; e = e->next)
        ++n;
    return n;
}
} // namespace

TEST_F(TimerService, HigherKeysComeFirstAndEqualKeysInOrderAdded)
{
    Receiver a("a"), b("b"), c("c");
    a.StartTimer(0, 5);
    b.StartTimer(0, -10);
    c.StartTimer(0, 5);
    app.TickTimers();
    EXPECT_EQ(deliveries, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(a.lastPeriod, 40u); // period 0 is the tick
}

TEST_F(TimerService, PeriodsCountDownByTheTick)
{
    struct Case
    {
        int32_t period;
        std::vector<int> firingTicks; // of ticks 1 to 9
    };
    const Case cases[] = {
        {40, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {100, {3, 6, 9}},
        {80, {2, 4, 6, 8}},
        {60, {2, 4, 6, 8}}, // 60 mod 40 = 20: fires every second tick
        {50, {}},           // 10 ms left, then 30 ms overdue: never fires
    };
    for (const Case& c : cases)
    {
        Receiver r("r");
        UIA_TimerEntry* entry = r.StartTimer(c.period, 0);
        std::vector<int> fired;
        for (int tick = 1; tick <= 9; ++tick)
        {
            deliveries.clear();
            app.TickTimers();
            if (!deliveries.empty())
                fired.push_back(tick);
        }
        EXPECT_EQ(fired, c.firingTicks) << "period " << c.period;
        r.StopTimer(entry);
    }
}

TEST_F(TimerService, StoppingOwnEntryInsideItsEventDefersTheRemoval)
{
    Receiver first("first"), self("self"), later("later");
    first.StartTimer(0, 10);
    UIA_TimerEntry* own = self.StartTimer(0, 5);
    later.StartTimer(0, 1);
    self.action = [&](UIA_TimerEntry* entry) {
        self.StopTimer(entry);
        EXPECT_EQ(CountEntries(app), 3); // still listed while its tick runs
        EXPECT_TRUE(own->cancelled);
    };
    app.TickTimers();
    EXPECT_EQ(deliveries, (std::vector<std::string>{"first", "self", "later"}));
    EXPECT_EQ(CountEntries(app), 2);
    deliveries.clear();
    app.TickTimers();
    EXPECT_EQ(deliveries, (std::vector<std::string>{"first", "later"}));
}

TEST_F(TimerService, HandlersChangeTheListAsItNowStands)
{
    Receiver owner("owner"), extraLow("low"), extraHigh("high");
    UIA_TimerEntry* second = nullptr;
    owner.StartTimer(0, 5);
    second = owner.StartTimer(0, 4);
    owner.action = [&](UIA_TimerEntry* entry) {
        if (entry != second && second != nullptr)
        {
            owner.StopTimer(second); // the next entry: freed at once, not ticked
            second = nullptr;
            extraLow.StartTimer(0, 0);   // lower key: ticked in this tick
            extraHigh.StartTimer(0, 99); // higher key: from the next tick on
        }
    };
    app.TickTimers();
    EXPECT_EQ(deliveries, (std::vector<std::string>{"owner", "low"}));
    owner.action = nullptr;
    deliveries.clear();
    app.TickTimers();
    EXPECT_EQ(deliveries, (std::vector<std::string>{"high", "owner", "low"}));
}

TEST_F(TimerService, SystemTimerRunsExactlyWhileEntriesExist)
{
    UIA_AppSupport* support = app.GetSupport();
    EXPECT_EQ(support->GetSystemTimerId(), 0u);
    Receiver r("r"), other("other");
    UIA_TimerEntry* entry = r.StartTimer(0, 0);
    EXPECT_NE(support->GetSystemTimerId(), 0u);
    other.StopTimer(entry); // another receiver's entry: ignored
    r.StopTimer(nullptr);
    EXPECT_EQ(CountEntries(app), 1);
    r.StopTimer(entry);
    EXPECT_EQ(support->GetSystemTimerId(), 0u);
    entry = r.StartTimer(0, 0);
    EXPECT_NE(support->GetSystemTimerId(), 0u);
    // A callback that is not the kept timer does nothing.
    UIA_AppSupport::TimerProc(support->GetSystemTimerId() + 1);
    EXPECT_TRUE(deliveries.empty());
    UIA_AppSupport::TimerProc(support->GetSystemTimerId());
    EXPECT_EQ(deliveries.size(), 1u);
    app.Exit(true); // stops the system timer, keeps the entries
    EXPECT_EQ(support->GetSystemTimerId(), 0u);
    EXPECT_EQ(CountEntries(app), 1);
}

// Ticks come through the message loop, one per tick period at most: the
// loop is pumped until three came (a loaded machine may take longer), and
// no more came than the time pumped allows.
TEST_F(TimerService, MessageLoopDeliversTicks)
{
    Receiver r("r");
    r.StartTimer(0, 0);
    const auto start = std::chrono::steady_clock::now();
    while (deliveries.size() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        platform::PumpMessages(10);
    const auto pumped =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(deliveries.size(), 3u);
    EXPECT_LE(static_cast<int64_t>(deliveries.size()), pumped / app.GetTickPeriod() + 1);
}

TEST_F(TimerService, DialogListHoldsEachHandleOnce)
{
    const UIA_DialogHandle d1{0x101}, d2{0x102};
    UIA_RegisterDialog(d1);
    UIA_RegisterDialog(d2);
    UIA_RegisterDialog(d1);
    EXPECT_EQ(app.GetSupport()->GetDialogs(), (std::list<UIA_DialogHandle>{d2, d1}));
    UIA_UnregisterDialog(d1);
    UIA_UnregisterDialog(d1);
    EXPECT_EQ(app.GetSupport()->GetDialogs(), (std::list<UIA_DialogHandle>{d2}));
}

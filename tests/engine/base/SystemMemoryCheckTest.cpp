/*
 * Starts the memory module against a fake machine and checks what the start leaves behind: the
 * question on a small machine, the two global pools, the working-set requests and the page-locking
 * switch. The fake is installed before CheckSystemMemory runs, an AlertRecorder answers the box
 * where one is expected, and the results are read from the pool pointers and the fake's own
 * records. Pools and locking switch are process-wide, so a successful start is undone before the
 * next one.
 */
#include "engine/base/MemoryBlock.h"
#include "engine/base/MemoryPool.h"

#include "tests/engine/base/AlertRecorder.h"
#include "tests/engine/base/FakeMemorySystem.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint64_t MB = 1024 * 1024;

const char* const LOW_RAM =
    "WARNING: your system has less than 384MB RAM!\nQuaverly will propably not function "
    "correctly!\nPress 'Yes' to try anyway (not recommended) or 'No' to quit";

// Each test runs the module start against a fake machine and ends it again.
class SystemMemoryCheck : public testing::Test
{
protected:
    void TearDown() override
    {
        ReleaseGlobalMemoryPools();
        SetPageLockingEnabled(false);
    }

    // Declared before useMachine, which refers to it, so it is also destroyed after it. TearDown
    // runs before either goes, so the pools return their memory while the fake is still installed.
    FakeMemorySystem machine;
    platform::ScopedMemorySystem useMachine{machine};
};
} // namespace

TEST_F(SystemMemoryCheck, SmallMachineAsksBeforeStarting)
{
    machine.physicalBytes = 300 * MB;
    {
        AlertRecorder alerts(platform::BoxButton::NO);
        EXPECT_EQ(CheckSystemMemory(), 8);
        ASSERT_EQ(alerts.Texts(), std::vector<std::string>{LOW_RAM});
        platform::MessageBoxRequest box = alerts.Boxes()[0];
        EXPECT_EQ(box.buttons,
                  (std::vector<platform::BoxButton>{platform::BoxButton::YES, platform::BoxButton::NO}));
        EXPECT_EQ(box.defaultButton, 1u); // No
        EXPECT_EQ(objectMemoryPool, nullptr);
    }
    {
        // The refused start left no pool, so the same machine can be started again, and it asks
        // again.
        AlertRecorder alerts(platform::BoxButton::YES);
        EXPECT_EQ(CheckSystemMemory(), 0);
        EXPECT_EQ(alerts.Texts().size(), 1u);
        EXPECT_NE(objectMemoryPool, nullptr);
    }
}

TEST_F(SystemMemoryCheck, CreatesTheTwoProcessPools)
{
    AlertRecorder alerts;
    ASSERT_EQ(CheckSystemMemory(), 0);
    EXPECT_TRUE(alerts.Texts().empty());
    EXPECT_TRUE(IsLowMemoryWarningArmed());
    ASSERT_NE(objectMemoryPool, nullptr);
    ASSERT_NE(sampleMemoryPool, nullptr);
    EXPECT_EQ(objectMemoryPool->GetTotalSize(), 1048576u);
    EXPECT_EQ(sampleMemoryPool->GetTotalSize(), 2097152u);
    // Both chunks are locked: an 8 GB machine, locking on by default.
    EXPECT_TRUE(IsPageLockingEnabled());
    EXPECT_EQ(machine.locks, 2);

    ReleaseGlobalMemoryPools();
    EXPECT_EQ(objectMemoryPool, nullptr);
    EXPECT_EQ(sampleMemoryPool, nullptr);
    EXPECT_EQ(machine.LiveCount(), 0u);
}

TEST_F(SystemMemoryCheck, WorkingSetRequestsStepDownBy128MB)
{
    struct Case
    {
        uint64_t physical;
        int accept;                   // the request that succeeds, -1 none
        std::vector<uint64_t> maxima; // requested maxima in MB
        bool locking;
    };
    const Case cases[] = {
        {1024 * MB, 0, {768}, true},
        {1024 * MB, 2, {768, 640, 512}, true},
        {1024 * MB, -1, {768, 640, 512, 384, 256, 128}, false},
        {384 * MB, -1, {256, 128}, false},
        {256 * MB, -1, {}, true}, // small machines lock without asking
        {0, -1, {}, true},        // unknown size: no question, no request
    };
    for (const Case& c : cases)
    {
        // Takes the place of the fixture's machine for one pass. The pools must be released at the
        // end of the pass, while this fake still exists, because their memory came from it.
        FakeMemorySystem fake;
        fake.physicalBytes = c.physical;
        fake.acceptWorkingSetAt = c.accept;
        platform::ScopedMemorySystem use(fake);
        // Yes is needed for the 256 MB case, which lies below the 384 MB limit and would otherwise
        // end the start.
        AlertRecorder alerts(platform::BoxButton::YES);
        ASSERT_EQ(CheckSystemMemory(), 0);
        std::vector<uint64_t> maxima;
        for (auto [minimum, maximum] : fake.workingSetRequests)
        {
            // The minimum stays 64 MB under the maximum, so a request for 768 MB has a minimum of
            // 704 MB.
            EXPECT_EQ(maximum - minimum, 64 * MB);
            maxima.push_back(maximum / MB);
        }
        EXPECT_EQ(maxima, c.maxima) << c.physical / MB << " MB";
        EXPECT_EQ(IsPageLockingEnabled(), c.locking) << c.physical / MB << " MB";
        ReleaseGlobalMemoryPools();
    }
}

TEST_F(SystemMemoryCheck, LockingStaysOffWhenNotWantedOrNotAllowed)
{
    MemoryCheckSettings settings;
    settings.disableMemoryPaging = false;
    ASSERT_EQ(CheckSystemMemory(settings), 0);
    EXPECT_FALSE(IsPageLockingEnabled());
    EXPECT_TRUE(machine.workingSetRequests.empty());
    EXPECT_EQ(machine.locks, 0);
    ReleaseGlobalMemoryPools();

    machine.lockLimit = 0; // the process may not lock at all
    ASSERT_EQ(CheckSystemMemory(), 0);
    EXPECT_FALSE(IsPageLockingEnabled());
}

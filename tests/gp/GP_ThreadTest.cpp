/*
 * Exercises thread start, priority, join, self-deletion and handle ownership by running small jobs
 * on real threads. Jobs and tests meet through events: a job signals that it has reached a point,
 * and the test waits with a time limit so that a fault fails instead of hanging there. Objects
 * shared with a thread must outlive it, so a test joins the thread or waits for its last signal
 * before its locals go away.
 */
#include "gp/src/Common/GP_Thread.h"

#include "gp/src/Common/GP_Event.h"
#include "platform/user/PF_DebugOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

TEST(GP_ThreadPriority, CodesMapToPriorities)
{
    // Indexed by code. Codes 3 and 4 share 15, and 6 and 7 share -1, so a priority cannot be
    // turned back into a unique code.
    const int32_t expected[9] = {0, 2, -2, 15, 15, -15, -1, -1, 0};
    for (int32_t code = 0; code < 9; ++code)
        EXPECT_EQ(GP_ThreadPriority(code).value, expected[code]) << "code " << code;
    // Codes outside 0 to 8, negative ones included, fall back to priority 0.
    for (int32_t code : {9, -1, 100, INT32_MIN})
        EXPECT_EQ(GP_ThreadPriority(code).value, 0) << "code " << code;
}

namespace
{
class RecordingJob : public GP_Runnable
{
public:
    int32_t Run() override
    {
        // The id is stored before the signal, so a test that has seen started can read it. Waiting
        // on release then keeps the thread alive while its handle and priority are inspected.
        ranOn = platform::CurrentThreadId();
        started.Set();
        release.Wait();
        return 0;
    }
    std::atomic<uint32_t> ranOn{0};
    GP_Event started;
    GP_Event release;
};

std::atomic<int> deletedJobs{0};

// Reports its own destruction through a counter and an event. The event is held by reference
// because it must still exist after the job is gone.
class SelfDeletingJob : public GP_Runnable
{
public:
    explicit SelfDeletingJob(GP_Event& done) : done(done) { autoDelete = true; }
    ~SelfDeletingJob() override
    {
        // Counted before the signal, so a test woken by the event sees the new total.
        ++deletedJobs;
        done.Set();
    }
    int32_t Run() override { return 0; }
    GP_Event& done;
};

class ThrowingJob : public GP_Runnable
{
public:
    int32_t Run() override { throw std::runtime_error("disk gone"); }
};
} // namespace

TEST(GP_Thread, RunnableRunsOnItsOwnThreadAndIsJoined)
{
    RecordingJob job;
    ASSERT_TRUE(job.started.Create(true));
    ASSERT_TRUE(job.release.Create(true));
    ASSERT_TRUE(job.StartThread(6));
    // Priority code 6 maps to -1; the job's record and the running thread must both show it.
    EXPECT_EQ(job.priority.value, -1);
    ASSERT_TRUE(job.started.WaitTimeout(5000));
    EXPECT_NE(job.ranOn.load(), platform::CurrentThreadId());
    EXPECT_EQ(job.ranOn.load(), job.thread.id);
    EXPECT_EQ(platform::GetThreadPriority(job.thread.handle), -1);
    // Must precede the join, since Run waits on this event and the join would otherwise never
    // return.
    job.release.Set();
    job.JoinThread();
    EXPECT_EQ(job.thread.handle, nullptr);
    EXPECT_EQ(job.thread.id, 0u);
}

TEST(GP_Thread, StartSuspendedWaitsForResume)
{
    RecordingJob job;
    job.started.Create(true);
    job.release.Create(true);
    // Set in advance so that Run does not block once resumed; the suspension alone holds the job
    // back.
    job.release.Set();
    ASSERT_TRUE(job.thread.Start(&job, 0, 0, true));
    EXPECT_FALSE(job.started.WaitTimeout(50));
    job.thread.Resume();
    EXPECT_TRUE(job.started.WaitTimeout(5000));
    job.JoinThread();
}

TEST(GP_Thread, AutoDeleteRunnableDeletesItselfAfterRun)
{
    GP_Event done;
    done.Create(true);
    // The counter is shared by the whole process, so the test compares with its earlier value
    // instead of assuming zero.
    int before = deletedJobs.load();
    auto* job = new SelfDeletingJob(done);
    ASSERT_TRUE(job->StartThread(0));
    // The job may be deleted at any moment after starting, so the test waits on its own event and
    // does not touch the pointer again.
    ASSERT_TRUE(done.WaitTimeout(5000));
    EXPECT_EQ(deletedJobs.load(), before + 1);
}

TEST(GP_Thread, ExceptionFromRunIsReportedAndDoesNotEndTheProcess)
{
    std::string reported;
    auto previous = platform::SetDebugOutputSink([&](const std::string& t) { reported += t; });
    ThrowingJob job;
    ASSERT_TRUE(job.StartThread(0));
    // Joining before the sink is restored makes sure the message has arrived, and that no thread
    // is still appending to the string when it is read.
    job.JoinThread();
    platform::SetDebugOutputSink(previous);
    EXPECT_NE(reported.find("disk gone"), std::string::npos);
    EXPECT_EQ(GP_ThreadEntry(nullptr), -1);
}

TEST(GP_ThreadHandle, PseudoHandleIsUsableOnlyOnItsOwnThread)
{
    GP_ThreadHandle self;
    self.AttachCurrentThread();
    EXPECT_EQ(self.GetHandle(), platform::CurrentThreadPseudoHandle());
    // Starts as a non-null handle, so the null seen later proves that the other thread got null
    // from GetHandle.
    platform::Thread* seenElsewhere = platform::CurrentThreadPseudoHandle();
    std::thread other([&] { seenElsewhere = self.GetHandle(); });
    other.join();
    EXPECT_EQ(seenElsewhere, nullptr);
    EXPECT_FALSE(self.Close()); // a pseudo handle is not closed
}

TEST(GP_ThreadHandle, EqualityByThreadId)
{
    GP_ThreadHandle empty1, empty2, mine1, mine2, theirs;
    mine1.AttachCurrentThread();
    mine2.AttachCurrentThread();
    std::thread other([&] { theirs.AttachCurrentThread(); });
    other.join();
    // Two empty handles count as equal, but an empty one never matches an attached one, whichever
    // side makes the comparison.
    EXPECT_TRUE(empty1.Equals(empty2));
    EXPECT_TRUE(mine1.Equals(mine2));
    EXPECT_FALSE(mine1.Equals(theirs));
    EXPECT_FALSE(mine1.Equals(empty1));
    EXPECT_FALSE(empty1.Equals(mine1));
}

TEST(GP_Thread, MainThreadObjectIsMadeOnce)
{
    ASSERT_EQ(GP_InitMainThread(), 1);
    GP_Thread* main = GP_GetMainThread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->thread.id, platform::CurrentThreadId());
    // The duplicated handle works from other threads too.
    platform::Thread* fromOther = nullptr;
    std::thread other([&] { fromOther = main->thread.GetHandle(); });
    other.join();
    EXPECT_NE(fromOther, nullptr);
    // A second call while the object exists returns 0 and makes nothing new; after the exit call,
    // initialising works again.
    EXPECT_EQ(GP_InitMainThread(), 0);
    GP_ExitMainThread();
    EXPECT_EQ(GP_GetMainThread(), nullptr);
    EXPECT_EQ(GP_InitMainThread(), 1);
    // Leaves no main thread object behind, since the first assertion of this test needs to start
    // without one.
    GP_ExitMainThread();
}

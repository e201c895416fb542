// The background worker with its 256-record queue: a full queue, the
// per-slot patch-load counts that hold MIDI back, the jobs themselves, and a
// stop that gives up on a job still running.

#include "tests/engine/core/EngineFixture.h"

#include "engine/core/BackgroundWorker.h"
#include "engine/core/HeadlessEditorWindow.h"
#include "engine/script/ScriptProgram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>

namespace
{

std::string Native(const Path& path)
{
    std::string text;
    path.ToNativeString(text);
    return text;
}

using enginetest::EngineFixture;
using enginetest::FakeScripts;
using enginetest::TestEngine;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An engine whose patch-load and parameter jobs record what they were given
// and, while the test holds them, wait for a permit each.
class JobEngine : public TestEngine
{
public:
    void RunPatchLoadJob(int32_t slot, const Path& path) override
    {
        // Waits before taking the lock, so the test can read the lists while a job is held.
        Enter();
        std::lock_guard<std::mutex> guard(lock);
        loads.emplace_back(slot, Native(path));
    }
    void RunParameterJob(const EngineJob& job) override
    {
        Enter();
        std::lock_guard<std::mutex> guard(lock);
        parameters.push_back(job.kind);
    }

    // Read once as a job enters. Clearing it lets later jobs through, but a job already waiting
    // still needs a permit.
    std::atomic<bool> held{false};
    std::counting_semaphore<1024> permits{0};
    // Raised before the wait, so a count of 1 means that the worker has taken the job and is
    // inside it.
    std::atomic<int32_t> started{0};
    std::mutex lock;
    std::vector<std::pair<int32_t, std::string>> loads;
    std::vector<int32_t> parameters;

private:
    void Enter()
    {
        started.fetch_add(1);
        if (held)
            permits.acquire();
    }
};

// Counts the editor-lock calls of a job.
class LockingEditor : public HeadlessEditorWindow
{
public:
    void LockEditor(bool on) override
    {
        depth += on ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    int32_t depth = 0;
    // The greatest nesting seen, kept because depth is back at 0 by the time the test can look.
    int32_t deepest = 0;
};

class Worker : public EngineFixture
{
protected:
    void SetUp() override
    {
        // Started before anything is posted, since posting without a worker is refused.
        EngineWorker::Start();
        ASSERT_TRUE(EngineWorker::IsRunning());
        auto jobs = std::make_unique<JobEngine>();
        // A plain pointer to the derived type; the engine member owns the object, so it is valid
        // until the reset in TearDown.
        jobEngine = jobs.get();
        engine = std::move(jobs);
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
    }
    void TearDown() override
    {
        // Order matters: first let new jobs pass, then free those waiting, then destroy the
        // engine, which waits for its jobs, and stop the worker last. A job still held would block
        // the engine's destruction.
        jobEngine->held = false;
        jobEngine->permits.release(512);
        EngineFixture::TearDown();
        engine.reset(); // waits for the jobs that name it
        EngineWorker::Stop();
    }

    bool Post(int32_t kind, int32_t target, int32_t a0 = 0, int32_t a1 = 0, const char* file = "")
    {
        Path path;
        if (*file != '\0')
            path.ParseNative((dir.Path() / file).string().c_str());
        // Returns whether the queue took the job. A file name is placed under the test's
        // directory; an empty one posts an empty path.
        return EngineParamQueue::Post(*engine, kind, target, path, a0, a1, 0, 0.5f);
    }

    // Waits until the engine's jobs are done (or 10 s have passed).
    void Drain()
    {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (engine->pendingJobCount.load() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(milliseconds(1));
        // The count includes the running job, so 0 means finished and not merely taken from the
        // queue. A failed ASSERT leaves this helper only, not the calling test.
        ASSERT_EQ(engine->pendingJobCount.load(), 0);
    }
    void AwaitStarted(int32_t n)
    {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (jobEngine->started.load() < n && Clock::now() < until)
            std::this_thread::sleep_for(milliseconds(1));
        ASSERT_GE(jobEngine->started.load(), n);
    }

    JobEngine* jobEngine = nullptr;
};

TEST_F(Worker, The257thJobIsDroppedWhileTheQueueIsFull)
{
    jobEngine->held = true;
    ASSERT_TRUE(Post(5, 0)); // the worker takes it and waits in it
    AwaitStarted(1);
    int32_t accepted = 0;
    // The held job occupies one of the 256 records, so 255 of these posts fit and the last is
    // refused. The pending count is then 255 + 1 = 256.
    for (int32_t i = 0; i < 256; ++i)
        accepted += Post(6, 0) ? 1 : 0;
    EXPECT_EQ(accepted, 255) << "the running job keeps its record";
    EXPECT_EQ(engine->pendingJobCount.load(), 256);
    // One permit for the running job and one for each of the 255 queued behind it.
    jobEngine->permits.release(256);
    Drain();
    EXPECT_EQ(jobEngine->parameters.size(), 256u);
    jobEngine->held = false;
    EXPECT_TRUE(Post(7, 0)) << "room again";
    Drain();
}

TEST_F(Worker, PatchLoadsAreCountedPerSlotAndHoldMidiForTheSlotBack)
{
    Program* program = MakeProgram(3); // listens on channel 4
    AddZone(*program, MakeSample(100000));
    FakeScripts scripts;
    engine->SetScriptHost(&scripts);
    // Kept so that the rack gets its own script back at the end; the fake one must not be left for
    // the fixture to clean up.
    ScriptProgram* const multiScript = engine->rack.multiScriptPrograms[0];
    engine->rack.multiScriptPrograms[0] = FakeScripts::Script(0);
    scripts.action = [](ScriptProgram*, ScriptCallback type, EventHeader& record)
    {
        if (type == ScriptCallback::MIDI_IN)
            static_cast<MidiEventRecord&>(record).slotMask = uint64_t{1} << 3; // aimed at slot 3
    };

    jobEngine->held = true;
    ASSERT_TRUE(Post(JOB_LOAD_PATCH, -1, 3, 0, "a.zqi"));
    ASSERT_TRUE(Post(JOB_LOAD_PATCH, -1, 3, 0, "b.zqi"));
    // The count rises when a job is posted, not when it runs, so MIDI is held back from that
    // moment on. Two loads of slot 3 count as 2 but share one bit in the mask.
    EXPECT_EQ(engine->pendingLoadCount[3], 2);
    EXPECT_EQ(engine->pendingLoadMask.load(), uint64_t{1} << 3);
    AwaitStarted(1);

    // Status 0x93 is a note-on for channel 4, the channel of the program in slot 3.
    Block(64, {{0, 0x93, 60, 100}});
    EXPECT_EQ(ActiveVoices(), 0);
    ASSERT_EQ(engine->midiEvents.count, 1);
    EXPECT_EQ(engine->midiEvents.first->heldBack, 1) << "held back, not dropped";

    jobEngine->permits.release();
    // The worker runs one job at a time, so a second start proves that the first load is finished
    // and has been counted down.
    AwaitStarted(2);
    EXPECT_EQ(engine->pendingLoadCount[3], 1);
    EXPECT_EQ(engine->pendingLoadMask.load(), uint64_t{1} << 3) << "one load of slot 3 is still pending";
    Block(64);
    EXPECT_EQ(ActiveVoices(), 0);

    jobEngine->permits.release();
    Drain();
    EXPECT_EQ(engine->pendingLoadCount[3], 0);
    EXPECT_EQ(engine->pendingLoadMask.load(), 0u);
    // No new event is passed in: the voice must come from the note kept since the first block.
    Block(64);
    EXPECT_EQ(ActiveVoices(), 1) << "the held note plays once the loads are done";
    ASSERT_EQ(jobEngine->loads.size(), 2u);
    EXPECT_EQ(jobEngine->loads[0].first, 3);
    EXPECT_NE(jobEngine->loads[0].second.find("a.zqi"), std::string::npos);
    EXPECT_NE(jobEngine->loads[1].second.find("b.zqi"), std::string::npos);

    // A slot outside the rack is neither counted nor loaded.
    ASSERT_TRUE(Post(JOB_LOAD_PATCH, -1, 64, 0, "c.zqi"));
    EXPECT_EQ(engine->pendingLoadMask.load(), 0u);
    Drain();
    EXPECT_EQ(jobEngine->loads.size(), 2u);

    engine->rack.multiScriptPrograms[0] = multiScript;
    // The host is a local object, so the engine must drop its pointer before the test returns.
    engine->SetScriptHost(nullptr);
}

TEST_F(Worker, AMultiScriptPostsPatchLoadsAndASlotOutsideTheRackIsRefusedBeforePosting)
{
    const auto file = dir.WriteFile("song.nki", "patch");
    ScriptSource& source = engine->rack.multiScripts[0];
    // Three calls, of which only the first names a slot in the rack; 70 and 90 lie beyond the end.
    source.sourceText = String(("on midi_in\n_load_patch(\"" + file.string() + "\", 3)\n_load_patch(\"" +
                                file.string() + "\", 70)\n_unload_slot(90)\nend on\n")
                                   .c_str());
    source.rebuildPending = 1;
    engine->RebuildMultiScripts();
    ASSERT_STREQ(engine->rack.multiScriptPrograms[0]->errorText.CStr(), "");

    Block(64, {{0, 0x90, 60, 100}});
    Drain();
    std::lock_guard<std::mutex> guard(jobEngine->lock);
    ASSERT_EQ(jobEngine->loads.size(), 1u);
    EXPECT_EQ(jobEngine->loads[0].first, 3);
    EXPECT_EQ(jobEngine->loads[0].second, file.string());
    EXPECT_EQ(engine->pendingLoadCount[3].load(), 0);
    char text[ScriptMessageText::CAPACITY] = {};
    ASSERT_TRUE(engine->TakeScriptMessage(text));
    // The message comes from the last of the script's three calls.
    EXPECT_STREQ(text, "SCRIPT WARNING: _unload_slot(): slot index out of bounds");
    // Posting through the script interface checks the index first and refuses slot 64, whereas the
    // queue used directly accepts such a job and ignores it later. A refused job must not raise
    // the pending count.
    EXPECT_FALSE(engine->ScriptPostJob(JOB_LOAD_PATCH, -1, file.string().c_str(), 64, 0, 0, 0.0f));
    EXPECT_FALSE(engine->ScriptPostJob(JOB_LOAD_IR_SAMPLE, 0, file.string().c_str(), 8, 1, 0, 0.0f));
    EXPECT_EQ(engine->pendingJobCount.load(), 0);
}

TEST_F(Worker, JobsSilenceUnloadAndSetImpulseResponsesAndMarkTheirKindChanged)
{
    LockingEditor editor;
    engine->AttachUiService(&editor);
    Sample* sample = MakeSample(400000);
    for (int32_t slot : {2, 3})
        AddZone(*MakeProgram(slot), sample);
    // Channels 3 and 4, one note for each of the two programs.
    Block(64, {{0, 0x92, 60, 100}, {0, 0x93, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 2);

    // A reset of a slot outside the rack, then of the whole engine (no host
    // block comes: the fade renders privately).
    ASSERT_TRUE(Post(JOB_RESET_ENGINE, -1, -2));
    Drain();
    EXPECT_EQ(ActiveVoices(), 2);
    EXPECT_TRUE(engine->rack.changedTags.test(JOB_RESET_ENGINE));
    ASSERT_TRUE(Post(JOB_RESET_ENGINE, -1, -1));
    Drain();
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_FALSE(engine->suspended.load()) << "silenced, not left suspended";

    // Unloading slot 70 does nothing but still counts and marks.
    engine->rack.GetContainer(3)->changedTags.reset();
    // The target says where the change is marked, the next argument which slot to unload. Programs
    // are numbered 128 to a slot, so 3 * 128 is the first one of slot 3.
    ASSERT_TRUE(Post(JOB_UNLOAD_SLOT, 3 * 128, 70));
    Drain();
    EXPECT_TRUE(engine->rack.GetContainer(3)->changedTags.test(JOB_UNLOAD_SLOT));
    EXPECT_TRUE(engine->rack.GetContainer(3)->IsUsed());

    engine->statusText[0] = 'x';
    ASSERT_TRUE(Post(JOB_UNLOAD_SLOT, -1, 3));
    Drain();
    EXPECT_FALSE(engine->rack.GetContainer(3)->IsUsed());
    EXPECT_TRUE(engine->rack.GetContainer(2)->IsUsed());
    EXPECT_EQ(engine->statusText[0], '\0');
    EXPECT_EQ(engine->rack.GetContainer(3)->bus.suspendCount, 0);
    // Depth 2 means that a lock taken inside the job is nested in one around it, so the editor is
    // not released halfway.
    EXPECT_EQ(editor.deepest, 2) << "the editor stays locked for the whole job";
    EXPECT_EQ(editor.depth, 0);

    // Impulse responses: a program's convolution insert, an empty send, an output's insert.
    Program* program = engine->rack.GetProgram(2 * 128);
    program->EnsureInsertEffect(1)->type = EffectType::CONVOLUTION;
    // The first argument is the effect's position; the second selects inserts with 1 and sends
    // with 0. Targets from 8192 on are outputs, so 8192 + 0 is output 0.
    ASSERT_TRUE(Post(JOB_LOAD_IR_SAMPLE, 2 * 128, 1, 1, "hall.wav"));
    ASSERT_TRUE(Post(JOB_LOAD_IR_SAMPLE, 2 * 128, 0, 0, "none.wav"));
    ASSERT_TRUE(Post(JOB_LOAD_IR_SAMPLE, 8192 + 0, 2, 0, "room.wav"));
    // Position 9 does not exist on the output; the job must still end and be counted down.
    ASSERT_TRUE(Post(JOB_LOAD_IR_SAMPLE, 8192 + 0, 9, 0, "outside.wav"));
    Drain();
    EXPECT_NE(Native(program->GetInsertEffect(1)->convolution.irFile).find("hall.wav"), std::string::npos);
    EXPECT_TRUE(program->GetSendEffect(0) == nullptr ||
                program->GetSendEffect(0)->convolution.irFile.IsEmpty());
    EXPECT_NE(Native(engine->rack.GetOutput(0)->effects[2].convolution.irFile).find("room.wav"),
              std::string::npos);

    // The whole multi.
    ASSERT_TRUE(Post(JOB_UNLOAD_SLOT, -1, -1));
    Drain();
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        EXPECT_FALSE(engine->rack.GetContainer(slot)->IsUsed()) << slot;
    EXPECT_EQ(engine->suspendCount.load(), 0);
    EXPECT_EQ(editor.depth, 0);
    // The editor is a local object and has to be detached before it is destroyed.
    engine->DetachUiService(false);
}

TEST_F(Worker, StopGivesUpOnARunningJobAfterAbout4Seconds)
{
    jobEngine->held = true;
    ASSERT_TRUE(Post(9, 0));
    ASSERT_TRUE(Post(10, 0)); // queued behind it: dropped when the worker stops
    AwaitStarted(1);
    const auto before = Clock::now();
    EngineWorker::Stop();
    const auto took = Clock::now() - before;
    // The lower limit sits just under the 4 seconds to allow for timer inaccuracy, the upper one
    // is wide for slow machines.
    EXPECT_GE(took, milliseconds(3900));
    EXPECT_LT(took, milliseconds(10000));
    EXPECT_FALSE(EngineWorker::IsRunning());
    EXPECT_FALSE(Post(11, 0)) << "no worker takes jobs";

    // The job goes on and ends on its own; its engine outlives it.
    jobEngine->permits.release();
    Drain();
    EXPECT_EQ(jobEngine->parameters, (std::vector<int32_t>{9}));

    EngineWorker::Start(); // a fresh worker
    jobEngine->held = false;
    ASSERT_TRUE(Post(12, 0));
    Drain();
    EXPECT_EQ(jobEngine->parameters.back(), 12);
}

TEST_F(Worker, WaitForJobsReturnsWhenTheLastJobEndsAndTimesOutWhileOneRuns)
{
    // A timeout of 0 still succeeds if there is nothing to wait for.
    EXPECT_TRUE(EngineWorker::WaitForJobs(*engine, 0)) << "nothing pending";
    jobEngine->held = true;
    ASSERT_TRUE(Post(13, 0));
    ASSERT_TRUE(Post(14, 0));
    AwaitStarted(1);
    EXPECT_FALSE(EngineWorker::WaitForJobs(*engine, 20)) << "the first job is still running";
    EXPECT_EQ(engine->pendingJobCount.load(), 2);

    // The jobs end one after the other while the wait runs: the end of the
    // first must not end the wait.
    std::thread releaser(
        [this]
        {
            // The pause gives the main thread time to start waiting before the first job ends.
            std::this_thread::sleep_for(milliseconds(5));
            jobEngine->permits.release();
            std::this_thread::sleep_for(milliseconds(5));
            jobEngine->permits.release();
        });
    EXPECT_TRUE(EngineWorker::WaitForJobs(*engine, 10000));
    EXPECT_EQ(engine->pendingJobCount.load(), 0);
    {
        std::lock_guard<std::mutex> guard(jobEngine->lock);
        EXPECT_EQ(jobEngine->parameters, (std::vector<int32_t>{13, 14}));
    }
    // The checks before this are EXPECTs, which do not return: leaving the test with the thread
    // unjoined would terminate the program.
    releaser.join();
}

TEST(WorkerLife, NoWorkerTakesNoJobsAndStopWithoutStartDoesNothing)
{
    EngineWorker::Stop();
    EXPECT_FALSE(EngineWorker::IsRunning());
    TestEngine engine;
    EXPECT_FALSE(EngineParamQueue::Post(engine, 5, 0, Path(), 0, 0, 0, 0.0f));
    EXPECT_EQ(engine.pendingJobCount.load(), 0);
    EngineWorker::Start();
    // The second call has no effect, so the single Stop below is enough to end the worker.
    EngineWorker::Start(); // once
    EXPECT_TRUE(EngineWorker::IsRunning());
    EngineWorker::Stop();
    EXPECT_FALSE(EngineWorker::IsRunning());
}

} // namespace

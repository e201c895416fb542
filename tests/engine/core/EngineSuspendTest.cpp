// The suspend protocol: suspends made inside a block (also on a thread the
// host moved its processing to), suspends that no host block serves, nested
// suspends from other threads, concurrent suspends of two threads, slot
// suspends, what a private render of a slot's fade leaves alone, and the
// events they remove.

#include "tests/engine/core/EngineFixture.h"

#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace
{

using enginetest::EngineFixture;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs work on a thread of its own and waits for it a minute at most; a
// deadlocked test ends the program (the threads cannot be taken back).
template <typename F> void FinishesWithoutDeadlock(const char* what, F&& work)
{
    std::packaged_task<void()> task(std::forward<F>(work));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        std::fprintf(stderr, "deadlock: %s\n", what);
        std::fflush(stderr);
        std::abort();
    }
    runner.join();
}

class Suspends : public EngineFixture
{
protected:
    // A long note on each of the slots (slot s listens on channel s + 1).
    void Notes(std::initializer_list<int32_t> slots)
    {
        Sample* sample = MakeSample(400000);
        std::vector<Midi> midi;
        for (int32_t slot : slots)
        {
            AddZone(*MakeProgram(slot), sample);
            midi.push_back({0, static_cast<uint8_t>(0x90 | slot), 60, 100});
        }
        Block(64, midi);
        ASSERT_EQ(ActiveVoices(), static_cast<int32_t>(slots.size()));
    }

    // The last voice of the slot in the active list, or null.
    const Voice* VoiceOfSlot(int32_t slot) const
    {
        const Voice* found = nullptr;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->programIndex >= 0 && SlotOfProgram(v->programIndex) == slot)
                found = v;
        return found;
    }

    int32_t VoicesOfSlot(int32_t slot) const
    {
        int32_t n = 0;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            n += v->programIndex >= 0 && SlotOfProgram(v->programIndex) == slot;
        return n;
    }
};

TEST_F(Suspends, ASuspendInsideABlockRendersTheFadeOnThePrivateThreadAtOnce)
{
    Notes({0});
    size_t rendered = left.size();
    // A wait for a host block would take 250 ms every time; the shortest of
    // three tries shows that none waits, even on a loaded machine.
    Clock::duration shortest = Clock::duration::max();
    for (int32_t attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
        {
            engine->Resume();
            Block(64, {{0, 0x90, 60, 100}});
            ASSERT_EQ(ActiveVoices(), 1);
            rendered = left.size();
        }
        const auto before = Clock::now();
        {
            // As a script or an engine parameter does it inside a block.
            GP_Lock block(engine->engineLock);
            platform::RealtimeScope realtime;
            engine->Suspend(false);
        }
        shortest = std::min(shortest, Clock::now() - before);
    }
    EXPECT_LT(shortest, milliseconds(200)) << "no wait for a host block";
    EXPECT_TRUE(engine->suspended.load());
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_FALSE(engine->privateRenderActive.load());
    EXPECT_EQ(left.size(), rendered) << "the host's buffers were not involved";
    engine->Resume();
    EXPECT_FALSE(engine->suspended.load());
}

TEST_F(Suspends, ASlotSuspendInsideABlockEndsOnlyThatSlotsVoices)
{
    Notes({0, 1});
    {
        GP_Lock block(engine->engineLock);
        platform::RealtimeScope realtime;
        engine->SuspendSlot(1);
    }
    EXPECT_EQ(VoicesOfSlot(1), 0);
    EXPECT_EQ(VoicesOfSlot(0), 1);
    Container* slot1 = engine->rack.GetContainer(1);
    EXPECT_EQ(slot1->bus.suspendCount, 1);
    EXPECT_EQ(slot1->bus.idle, 1);
    EXPECT_FALSE(engine->suspended.load());

    Block(64, {{0, 0x91, 64, 100}});
    EXPECT_EQ(VoicesOfSlot(1), 0) << "a suspended slot takes no notes";
    engine->ResumeSlot(1);
    Block(64, {{0, 0x91, 64, 100}});
    EXPECT_EQ(VoicesOfSlot(1), 1);
    EXPECT_EQ(VoicesOfSlot(0), 1);
}

TEST_F(Suspends, ASuspendThatNoHostBlockServesRendersTheFadeItselfAfter250Ms)
{
    Notes({0, 2});
    for (int32_t slot : {-1, 2})
    {
        const auto before = Clock::now();
        std::thread editor([&] { slot < 0 ? engine->Suspend(false) : engine->SuspendSlot(slot); });
        editor.join();
        const auto took = Clock::now() - before;
        EXPECT_GE(took, milliseconds(240)) << slot;
        EXPECT_LT(took, milliseconds(10000)) << slot;
        if (slot < 0)
        {
            EXPECT_TRUE(engine->suspended.load());
            EXPECT_EQ(ActiveVoices(), 0);
            engine->Resume();
            Block(64, {{0, 0x90, 60, 100}, {0, 0x92, 60, 100}});
            ASSERT_EQ(ActiveVoices(), 2);
        }
        else
        {
            EXPECT_EQ(VoicesOfSlot(2), 0);
            EXPECT_EQ(VoicesOfSlot(0), 1);
            engine->ResumeSlot(2);
        }
    }
}

TEST_F(Suspends, DestructionAfterTheHostStoppedProcessingWaitsAbout250MsThenRendersTheFadeItself)
{
    // The blocks ran on this thread, which now destroys the engine: the
    // destructor still waits for a host block first, as a host that stopped
    // processing sends none.
    Notes({0, 2});
    const auto before = Clock::now();
    engine.reset();
    const auto took = Clock::now() - before;
    EXPECT_GE(took, milliseconds(240));
    EXPECT_LT(took, milliseconds(10000));
}

TEST_F(Suspends, ASlotSuspendWhileTheHostProcessesReturnsOnceTheHostRenderedTheFade)
{
    Notes({0, 3});
    std::atomic<bool> done{false};
    std::thread editor(
        [&]
        {
            engine->SuspendSlot(3);
            done = true;
        });
    // The host goes on until the suspend returns (a generous bound in case
    // it never does).
    for (const auto until = Clock::now() + std::chrono::seconds(20); !done && Clock::now() < until;)
    {
        Block(128);
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_TRUE(done.load());
    editor.join();
    EXPECT_EQ(VoicesOfSlot(3), 0);
    EXPECT_EQ(VoicesOfSlot(0), 1) << "the other slot plays on";
    engine->ResumeSlot(3);
}

TEST_F(Suspends, ASuspendOfAnEngineThatCannotRenderEndsItsVoicesWhileTheHostGoesOn)
{
    Notes({0});
    engine->streamingMemoryMissing = true; // the host's blocks render nothing
    std::atomic<bool> done{false};
    std::thread editor(
        [&]
        {
            engine->Suspend(false);
            done = true;
        });
    // The host goes on until the suspend returns (a generous bound in case
    // it never does).
    for (const auto until = Clock::now() + std::chrono::seconds(20); !done && Clock::now() < until;)
    {
        Block(128);
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_TRUE(done.load());
    editor.join();
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_TRUE(engine->suspended.load());
    engine->streamingMemoryMissing = false;
    engine->Resume();
}

TEST_F(Suspends, ANestedSuspendFromAnotherThreadReturnsOnlyOnceTheEngineIsSuspended)
{
    Notes({0});
    std::thread first([&] { engine->Suspend(false); }); // no host block: 250 ms, then privately
    while (engine->suspendCount.load() == 0)
        std::this_thread::yield();
    bool suspendedWhenItReturned = false;
    std::thread nested(
        [&]
        {
            engine->Suspend(false);
            suspendedWhenItReturned = engine->suspended.load();
        });
    nested.join();
    first.join();
    EXPECT_TRUE(suspendedWhenItReturned);
    EXPECT_EQ(engine->suspendCount.load(), 2);
    engine->Resume();
    EXPECT_TRUE(engine->suspended.load());
    engine->Resume();
    EXPECT_FALSE(engine->suspended.load());
}

TEST_F(Suspends, ANestedSlotSuspendFromAnotherThreadReturnsOnlyOnceTheSlotIsSuspended)
{
    Notes({0, 1});
    Container* slot = engine->rack.GetContainer(1);
    std::thread first([&] { engine->SuspendSlot(1); }); // no host block: 250 ms, then privately
    for (;;)
    {
        GP_Lock lock(engine->engineLock);
        if (slot->bus.suspendCount > 0)
            break;
    }
    bool fadedWhenItReturned = false;
    std::thread nested(
        [&]
        {
            engine->SuspendSlot(1);
            fadedWhenItReturned = slot->bus.fadeDoneEvent.WaitTimeout(0);
        });
    nested.join();
    first.join();
    EXPECT_TRUE(fadedWhenItReturned) << "the slot's voices were still fading";
    EXPECT_EQ(VoicesOfSlot(1), 0);
    EXPECT_EQ(VoicesOfSlot(0), 1);
    EXPECT_EQ(slot->bus.suspendCount, 2);
    engine->ResumeSlot(1);
    engine->ResumeSlot(1);
    EXPECT_EQ(slot->bus.suspendCount, 0);
}

TEST_F(Suspends, ASuspendInsideABlockOnAThreadTheHostMovedToNeitherWaitsNorDeadlocks)
{
    // Blocks ran on this thread; the host now processes on others.
    Notes({0, 1});
    auto insideABlock = [&](auto&& suspend)
    {
        GP_Lock block(engine->engineLock);
        engine->QueueControllerEvents();
        engine->RunMultiScripts(64); // the block's scripts, which may suspend
        platform::RealtimeScope realtime;
        suspend();
    };

    // A slot suspend there renders its fade privately at once. A wait for a
    // host block would take 250 ms every time; the shortest of three tries
    // shows that none waits, even on a loaded machine.
    Clock::duration shortest = Clock::duration::max();
    for (int32_t attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
        {
            Block(64, {{0, 0x91, 60, 100}});
            ASSERT_EQ(VoicesOfSlot(1), 1);
        }
        FinishesWithoutDeadlock("slot suspend inside a block",
                                [&]
                                {
                                    insideABlock(
                                        [&]
                                        {
                                            const auto before = Clock::now();
                                            engine->SuspendSlot(1);
                                            shortest = std::min(shortest, Clock::now() - before);
                                        });
                                });
        EXPECT_EQ(VoicesOfSlot(1), 0);
        engine->ResumeSlot(1);
    }
    EXPECT_LT(shortest, milliseconds(Engine::HOST_BLOCK_WAIT_MS)) << "it waited for a host block";

    // An editor's suspend waits for host blocks; a script on the new
    // processing thread suspends again inside a block: it only counts.
    std::thread editor([&] { engine->Suspend(false); });
    while (engine->suspendCount.load() == 0)
        std::this_thread::yield();
    FinishesWithoutDeadlock("nested suspend inside a block", [&] { insideABlock([&] { engine->Suspend(false); }); });
    editor.join();
    EXPECT_TRUE(engine->suspended.load());
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_EQ(engine->suspendCount.load(), 2);
    engine->Resume();
    engine->Resume();
    EXPECT_FALSE(engine->suspended.load());
}

TEST_F(Suspends, APrivateRenderOfASlotsFadeLeavesTheOtherSlotsWhereTheyWere)
{
    Notes({0, 1});
    const Voice* other = VoiceOfSlot(0);
    ASSERT_NE(other, nullptr);
    const int32_t position = other->position;
    const int32_t age = other->blocksRendered;
    const int32_t time = engine->sampleTime;
    {
        GP_Lock block(engine->engineLock);
        platform::RealtimeScope realtime;
        engine->SuspendSlot(1);
    }
    EXPECT_EQ(VoicesOfSlot(1), 0);
    ASSERT_EQ(VoicesOfSlot(0), 1);
    EXPECT_EQ(other->position, position) << "slot 0's voice jumped ahead";
    EXPECT_EQ(other->blocksRendered, age);
    EXPECT_EQ(engine->sampleTime, time);
    engine->ResumeSlot(1);
    const size_t start = left.size();
    Block(64);
    EXPECT_GT(left[start], 0.0f) << "slot 0 plays on";
}

TEST_F(Suspends, SuspendsOfTwoThreadsAtOnceEachEndTheirSlotsFadeWhileTheOtherSlotsPlayOn)
{
    // Two editors suspend and resume their slots over and over while the
    // host processes; every block starts a note on both slots, so that each
    // suspend has a fade to wait for. Slot 0 plays throughout, one rendered
    // sub-block per host block, whoever rendered the fades.
    Notes({0, 1, 2});
    const Voice* steady = VoiceOfSlot(0);
    ASSERT_NE(steady, nullptr);
    const int32_t age = steady->blocksRendered;
    std::atomic<bool> stop{false};
    std::atomic<int32_t> hostBlocks{0};
    std::atomic<int32_t> unfinished{0};
    auto editor = [&](int32_t slot)
    {
        for (int32_t round = 0; round < 15; ++round)
        {
            engine->SuspendSlot(slot);
            if (!engine->rack.GetContainer(slot)->bus.fadeDoneEvent.WaitTimeout(0))
                ++unfinished;
            engine->ResumeSlot(slot);
            std::this_thread::sleep_for(milliseconds(3));
        }
    };
    std::thread host(
        [&]
        {
            for (int32_t block = 0; !stop.load(); ++block)
            {
                const uint8_t key = static_cast<uint8_t>(60 + block % 12);
                Block(64, {{0, 0x91, key, 100}, {0, 0x92, key, 100}, {8, 0x81, key, 0}, {8, 0x82, key, 0}});
                ++hostBlocks;
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
    std::thread one(editor, 1);
    std::thread two(editor, 2);
    one.join();
    two.join();
    stop.store(true);
    host.join();
    EXPECT_EQ(unfinished.load(), 0) << "a suspend returned before its slot's fade ended";
    ASSERT_EQ(VoicesOfSlot(0), 1);
    EXPECT_EQ(steady->blocksRendered, age + hostBlocks.load()) << "slot 0 skipped or jumped ahead";
}

TEST_F(Suspends, SlotNumbersOutsideTheRackDoNothingAndSlotSuspendsNest)
{
    engine->SuspendSlot(64);
    engine->SuspendSlot(-1);
    engine->ResumeSlot(-1);
    engine->ResumeSlot(64);
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        ASSERT_EQ(engine->rack.GetContainer(slot)->bus.suspendCount, 0);
    EXPECT_EQ(engine->suspendCount.load(), 0);

    engine->SuspendSlot(5);
    engine->SuspendSlot(5);
    EXPECT_EQ(engine->rack.GetContainer(5)->bus.suspendCount, 2);
    engine->ResumeSlot(5);
    engine->ResumeSlot(5);
    engine->ResumeSlot(5); // without a suspend: stays at 0
    EXPECT_EQ(engine->rack.GetContainer(5)->bus.suspendCount, 0);
}

TEST_F(Suspends, ASlotSuspendRemovesThatSlotsPendingRecordsOnly)
{
    std::vector<EventRecord*> notes;
    {
        GP_Lock lock(engine->engineLock);
        for (int32_t program : {3 * 128, 5 * 128, 3 * 128 + 7, -1})
        {
            EventRecord* note = engine->NewNoteEvent();
            note->programIndex = static_cast<int16_t>(program);
            notes.push_back(note);
            ControllerRecord* controller = engine->NewControllerRecord();
            controller->programIndex = static_cast<int16_t>(program);
            UiControlRecord ui;
            ui.programIndex = static_cast<int16_t>(program);
            engine->AppendUiControlRecord(ui);
            ResumeRecord resume;
            resume.programIndex = program;
            engine->AppendResumeRecord(resume);
        }
        engine->NewReleaseRecord()->noteEvent = notes[0]; // slot 3
        engine->NewReleaseRecord()->noteEvent = notes[1]; // slot 5
        engine->NewReleaseRecord();                       // no note
        engine->NewMidiEvent()->channel = 3;
        engine->NewMidiEvent()->channel = 5;
    }
    engine->SuspendSlot(3);
    engine->ResumeSlot(3);

    auto programs = [](auto* first)
    {
        std::vector<int32_t> out;
        for (auto* r = first; r != nullptr; r = r->next)
            out.push_back(r->programIndex);
        return out;
    };
    EXPECT_EQ(programs(engine->noteEvents.first), (std::vector<int32_t>{5 * 128, -1}));
    EXPECT_EQ(programs(engine->controllerRecords.first), (std::vector<int32_t>{5 * 128, -1}));
    EXPECT_EQ(programs(engine->uiControlRecords.first), (std::vector<int32_t>{5 * 128, -1}));
    EXPECT_EQ(programs(engine->resumeRecords.first), (std::vector<int32_t>{5 * 128, -1}));
    std::vector<const EventRecord*> releasedNotes;
    for (const ReleaseRecord* r = engine->releaseRecords.first; r != nullptr; r = r->next)
        releasedNotes.push_back(r->noteEvent);
    EXPECT_EQ(releasedNotes, (std::vector<const EventRecord*>{notes[1], nullptr}));
    EXPECT_EQ(engine->midiEvents.count, 2) << "MIDI records belong to no slot yet";
    EXPECT_EQ(engine->noteEvents.count, 2);

    engine->Suspend(false); // the whole engine: every list is emptied
    for (int32_t count :
         {engine->noteEvents.count, engine->controllerRecords.count, engine->uiControlRecords.count,
          engine->resumeRecords.count, engine->releaseRecords.count, engine->midiEvents.count})
        EXPECT_EQ(count, 0);
    engine->Resume();
}

} // namespace

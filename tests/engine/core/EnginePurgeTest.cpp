// Sample purge and reload through a real engine and real sample files:
// the three purge modes, used marks set by notes, the memory of shared
// samples, the task run by the user-interface service for large loads, a
// purge while another slot plays the same sample on a rendering thread, and
// reloading a program's zones with failures and a declined question.

#include "tests/engine/core/EngineApiFixture.h"

#include "platform/user/PF_MessageBox.h"

#include <atomic>
#include <filesystem>
#include <thread>

using namespace enginetest;

class EnginePurge : public EngineApiFixture
{
protected:
    // A program in slot with one zone per name, each on its own file.
    Program* Instrument(int32_t slot, const std::vector<std::string>& names, int32_t frames = 4096)
    {
        Program* program = MakeProgram(slot);
        for (const std::string& name : names)
            ZoneWithFile(*program, name, frames);
        return program;
    }

    static bool Loaded(const Sample* sample) { return sample->purged == 0 && sample->IsDataLoaded(); }
    static bool Purged(const Sample* sample) { return sample->purged != 0 && !sample->IsDataLoaded(); }

    void Note(int32_t channel, int32_t key)
    {
        Block(256, {{0, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), 100}});
    }
    // Lets every voice end.
    void Silence()
    {
        engine->ReleaseAllVoices();
        Block(2048);
    }
};

// ---------------------------------------------------------------------------
// Purge modes and used marks.

TEST_F(EnginePurge, PurgeEverythingThenLoadEverythingAgain)
{
    Program* program = Instrument(0, {"a.wav", "b.wav"});
    const Sample* a = program->GetZone(0)->sample;
    const Sample* b = program->GetZone(1)->sample;
    CountingWindow window;
    engine->AttachUiService(&window);

    engine->PurgeSamples(0, false, 2);
    EXPECT_TRUE(Purged(a));
    EXPECT_TRUE(Purged(b));
    EXPECT_EQ(a->frameCount, 4096);    // the header stays
    engine->PurgeSamples(0, false, 2); // nothing left to do
    engine->PurgeSamples(0, false, 3);
    EXPECT_TRUE(Loaded(a));
    EXPECT_TRUE(Loaded(b));
    EXPECT_EQ(window.GetTaskCount(), 0); // small loads run directly
    EXPECT_EQ(engine->suspendCount.load(), 0);
    EXPECT_EQ(engine->rack.GetContainer(0)->bus.suspendCount, 0);
    engine->DetachUiService(false);
}

TEST_F(EnginePurge, UnusedSamplesArePurgedAndANoteBringsItsSampleBack)
{
    Program* program = Instrument(0, {"low.wav", "high.wav"});
    program->GetZone(0)->highKey = 59;
    program->GetZone(1)->lowKey = 60;
    program->GetZone(1)->rootKey = 64;
    program->RebuildKeyZoneIndex();
    const Sample* low = program->GetZone(0)->sample;
    const Sample* high = program->GetZone(1)->sample;

    engine->ResetSampleUsage(-1, false);
    engine->PurgeSamples(-1, false, 1); // no note played: every sample goes
    EXPECT_TRUE(Purged(low));
    EXPECT_TRUE(Purged(high));

    Note(0, 64); // meets a purged sample, which marks it used
    Silence();
    EXPECT_EQ(engine->TakeSlotNoteActivity(0), 2);
    engine->PurgeSamples(-1, false, 1);
    EXPECT_TRUE(Loaded(high));
    EXPECT_TRUE(Purged(low));
    EXPECT_EQ(engine->TakeSlotNoteActivity(0), 0); // the pass cleared the mark

    // The used mark outlives the reload, and the note sounds again.
    engine->PurgeSamples(-1, false, 1);
    EXPECT_TRUE(Loaded(high));
    const size_t from = left.size();
    Note(0, 64);
    float peak = 0.0f;
    for (size_t i = from; i < left.size(); ++i)
        peak = std::max(peak, std::abs(left[i]));
    EXPECT_GT(peak, 0.1f);
}

TEST_F(EnginePurge, PurgingOneProgramClearsOnlyItsSlotsMark)
{
    Instrument(0, {"a.wav"});
    Instrument(1, {"b.wav"});
    engine->rack.slotActivity[0] = 2;
    engine->rack.slotActivity[1] = 2;
    engine->PurgeSamples(0, true, 2);
    EXPECT_EQ(engine->rack.slotActivity[0], 0);
    EXPECT_EQ(engine->rack.slotActivity[1], 2);
    EXPECT_TRUE(Purged(engine->rack.GetProgram(0)->GetZone(0)->sample));
    EXPECT_TRUE(Loaded(engine->rack.GetProgram(128)->GetZone(0)->sample));
}

TEST_F(EnginePurge, AVolatileSampleIsNeverPurged)
{
    Program* program = Instrument(0, {"recorded.wav", "file.wav"});
    Sample* recorded = program->GetZone(0)->sample;
    recorded->volatileMark = 1;
    EXPECT_TRUE(engine->HasVolatileSamples(0, false));
    EXPECT_TRUE(engine->HasVolatileSamples(0, true));
    EXPECT_FALSE(engine->HasVolatileSamples(1, false));
    engine->PurgeSamples(-1, false, 2);
    EXPECT_TRUE(Loaded(recorded));
    EXPECT_TRUE(Purged(program->GetZone(1)->sample));
}

TEST_F(EnginePurge, SampleMemoryCountsASharedSampleOnce)
{
    const Path shared = File("shared.wav", 1000);
    Program* first = MakeProgram(0);
    Program* second = MakeProgram(1);
    AddZone(*first, Load(shared));
    AddZone(*second, Load(shared));
    ZoneWithFile(*second, "own.wav", 3000);
    const double bytesPerFrame = 4.0; // mono float
    EXPECT_DOUBLE_EQ(engine->GetSampleMemory(-1, false), (1000 + 3000) * bytesPerFrame);
    EXPECT_DOUBLE_EQ(engine->GetSampleMemory(1, false), (1000 + 3000) * bytesPerFrame);
    EXPECT_DOUBLE_EQ(engine->GetSampleMemory(0, true), 1000 * bytesPerFrame);
    EXPECT_DOUBLE_EQ(engine->GetSampleMemory(64, false), 0.0);
    engine->PurgeSamples(1, false, 2); // shared with slot 0, which is quiet
    EXPECT_DOUBLE_EQ(engine->GetSampleMemory(-1, false), 0.0);
}

// ---------------------------------------------------------------------------
// Large loads and the user-interface service.

TEST_F(EnginePurge, MoreThan8MiBToLoadRunsAsATaskOrDirectlyWithoutAService)
{
    constexpr int32_t FRAMES = 2200000; // mono float: 8.8 MB
    Program* program = MakeProgram();
    const Sample* big = ZoneWithFile(*program, "big.wav", FRAMES)->sample;
    ZoneWithFile(*program, "small.wav");

    CountingWindow window;
    engine->AttachUiService(&window);
    engine->PurgeSamples(0, false, 2);
    EXPECT_EQ(window.GetTaskCount(), 0); // purging loads nothing
    engine->PurgeSamples(0, false, 3);
    EXPECT_EQ(window.GetTaskCount(), 1);
    EXPECT_TRUE(Loaded(big));
    const HeadlessTaskProgress& progress = window.GetProgress();
    EXPECT_STREQ(progress.title.CStr(), "sample purge");
    EXPECT_STREQ(progress.status.CStr(), "reloading samples");
    EXPECT_STREQ(progress.line.CStr(), "small.wav");
    EXPECT_EQ(progress.updates, 2); // one per zone
    EXPECT_TRUE(progress.done);
    EXPECT_EQ(progress.fraction, 1.0f);
    engine->DetachUiService(false);

    engine->PurgeSamples(0, false, 2);
    engine->PurgeSamples(0, false, 3); // no service: directly
    EXPECT_TRUE(Loaded(big));
    EXPECT_EQ(window.GetTaskCount(), 1);
}

// ---------------------------------------------------------------------------
// A sample shared with a slot that plays.

TEST_F(EnginePurge, ASampleAnotherSlotPlaysIsPurgedOnlyWhenThatSlotIsSilent)
{
    const Path shared = File("shared.wav", 2000000);
    Program* quiet = MakeProgram(0);
    Program* playing = MakeProgram(1);
    AddZone(*quiet, Load(shared));
    AddZone(*playing, Load(shared));
    const Sample* sample = quiet->GetZone(0)->sample;

    // The host renders on its own thread: slot 1 plays the shared sample.
    std::atomic<bool> rendering{true};
    std::atomic<int32_t> started{-1};
    std::thread host(
        [&]
        {
            Block(256, {{0, 0x91, 60, 100}});
            started.store(engine->voices.count);
            while (rendering.load())
                Block(256);
        });
    while (started.load() < 0)
        std::this_thread::yield();
    ASSERT_EQ(started.load(), 1);
    engine->PurgeSamples(0, false, 2); // slot 0's sample, which slot 1 plays
    EXPECT_TRUE(Purged(sample));
    rendering.store(false);
    host.join();
    EXPECT_EQ(engine->GetActiveVoiceCount(-1, false), 0u); // faded before the data went
    EXPECT_EQ(engine->suspendCount.load(), 0);
    EXPECT_FALSE(engine->suspended.load());
}

// ---------------------------------------------------------------------------
// Reloading a program's samples.

TEST_F(EnginePurge, ReloadingEveryZoneLeavesPurgedSamplesAlone)
{
    Program* program = Instrument(0, {"a.wav", "b.wav", "c.wav"});
    Sample* purged = program->GetZone(1)->sample;
    purged->LoadFile(Path(purged->path), 0, true, 0);
    program->GetZone(2)->sample->volatileMark = 1;
    CountingWindow window;
    engine->AttachUiService(&window);

    EXPECT_EQ(engine->ReloadProgramSamples(0, -1, false, true), 0);
    ASSERT_EQ(program->GetZoneCount(), 3);
    EXPECT_TRUE(Loaded(program->GetZone(0)->sample));
    EXPECT_EQ(program->GetZone(1)->sample, purged);
    EXPECT_TRUE(Purged(purged));
    EXPECT_TRUE(Loaded(program->GetZone(2)->sample));
    EXPECT_EQ(program->GetZone(2)->sample->volatileMark, 1); // kept through the reload
    EXPECT_EQ(window.GetTaskCount(), 0);                     // synchronous
    EXPECT_EQ(window.busy, (std::vector<bool>{true, false}));

    // Not synchronous: a task of the service.
    EXPECT_EQ(engine->ReloadProgramSamples(0, -1, false, false), 0);
    EXPECT_EQ(window.GetTaskCount(), 1);
    EXPECT_STREQ(window.GetProgress().title.CStr(), "reloading samples");
    EXPECT_STREQ(window.GetProgress().status.CStr(), "reloading sample 2 / 2");
    EXPECT_STREQ(window.GetProgress().line.CStr(), "c.wav");
    EXPECT_EQ(engine->rack.GetContainer(0)->bus.suspendCount, 0);
    engine->DetachUiService(false);
}

TEST_F(EnginePurge, ReloadingOneGroupOrTheSelectedGroups)
{
    Program* program = MakeProgram();
    program->AddGroup(-1);
    program->AddGroup(-1);
    for (int32_t g = 0; g < 3; ++g)
        ZoneWithFile(*program, "g" + std::to_string(g) + ".wav", 4096, g);
    std::vector<Sample*> before;
    for (int32_t z = 0; z < 3; ++z)
        before.push_back(program->GetZone(z)->sample);

    // A reloaded sample is a fresh one; the others are not touched.
    engine->ReloadProgramSamples(0, 1, false, true);
    EXPECT_EQ(program->GetZone(0)->sample, before[0]);
    EXPECT_EQ(program->GetZone(2)->sample, before[2]);
    EXPECT_TRUE(Loaded(program->GetZone(1)->sample));
    EXPECT_EQ(engine->samplePool.ReferenceCount(program->GetZone(1)->sample), 1);

    program->GetGroup(2)->selectedForEdit = 1;
    const Sample* zone1 = program->GetZone(1)->sample;
    engine->ReloadProgramSamples(0, 0, true, true);
    EXPECT_EQ(program->GetZone(0)->sample, before[0]);
    EXPECT_EQ(program->GetZone(1)->sample, zone1);
    EXPECT_TRUE(Loaded(program->GetZone(2)->sample));
    EXPECT_EQ(engine->samplePool.Samples().size(), 3u);
}

TEST_F(EnginePurge, DecliningToGoOnDeletesEveryZoneNotReloadedLastFirst)
{
    Program* program = Instrument(0, {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"});
    program->masterZoneIdx = 3;
    dir.WriteFile("2.wav", "no longer a sound file");
    int32_t questions = 0;
    platform::ScopedMessageBoxResponder answer(
        [&](const platform::MessageBoxRequest&)
        {
            ++questions;
            return platform::BoxButton::NO;
        });
    engine->ReloadProgramSamples(0, -1, false, true);
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(program->GetZoneCount(), 1);
    EXPECT_TRUE(Loaded(program->GetZone(0)->sample));
    EXPECT_EQ(program->masterZoneIdx, -1);
    EXPECT_EQ(engine->samplePool.Samples().size(), 1u); // nothing of the dropped zones is kept
}

TEST_F(EnginePurge, AZoneWhoseFileIsGoneIsDroppedAndTheOthersFollowUp)
{
    Program* program = Instrument(0, {"1.wav", "2.wav", "3.wav"});
    program->masterZoneIdx = 2;
    std::filesystem::remove(dir / "2.wav");
    engine->ReloadProgramSamples(0, -1, false, true);
    ASSERT_EQ(program->GetZoneCount(), 2);
    EXPECT_EQ(program->GetZone(0)->sample->frameCount, 4096);
    EXPECT_TRUE(Loaded(program->GetZone(1)->sample));
    EXPECT_EQ(program->masterZoneIdx, 1); // the selected zone moved down
    EXPECT_EQ(engine->ReloadProgramSamples(9000, -1, false, true), 0);
}

TEST_F(EnginePurge, NonFileSamplesOfAGroup)
{
    Program* program = Instrument(0, {"a.wav"});
    EXPECT_FALSE(engine->GroupHasNonFileSamples(0, 0));
    EXPECT_FALSE(engine->GroupHasNonFileSamples(128, 0));
    program->GetZone(0)->sample->path.Clear(); // data from nowhere on disk
    EXPECT_TRUE(engine->GroupHasNonFileSamples(0, 0));
    EXPECT_FALSE(engine->GroupHasNonFileSamples(0, 1));
}

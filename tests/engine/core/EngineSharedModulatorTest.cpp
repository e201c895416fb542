// Voices of one group sharing a free-running LFO on their volume, rendered
// by the engine with its second render thread: the voice that writes the
// shared signal of a sub-block (and its group object's state) renders
// before the shares split, and the shares only read it.

#include "tests/engine/core/EngineFixture.h"

#include "engine/base/MemoryPool.h"
#include "engine/content/Settings.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/SineLfo.h"
#include "engine/render/DspModulatorLink.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

namespace
{

using enginetest::EngineFixture;

class SharedModulators : public EngineFixture
{
protected:
    void SetUp() override
    {
        savedFlag = Settings::Values().multiProcessorActive;
        Settings::Values().multiProcessorActive = true;
        EngineFixture::SetUp();
        Settings::Values().multiProcessorActive = savedFlag;
        savedLink = GetVoiceModulatorLink();
        InstallVoiceModulatorLink(&DspModulatorLink());
    }

    void TearDown() override
    {
        // The copies belong to the test: no voice may hold them past it.
        for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
            v->modulatorCount = 0;
        for (DspModuleBase* copy : copies)
            copy->~DspModuleBase();
        for (void* block : storage)
            std::free(block);
        if (group != nullptr)
            DestroyModuleInPool(pool, group);
        InstallVoiceModulatorLink(savedLink);
        EngineFixture::TearDown();
    }

    // A shared sine LFO of `hz` on the volume of every voice of the group,
    // joined by each playing voice as the voice set-up would.
    void ShareLfo(float hz)
    {
        ASSERT_NE(engine->moduleScratchRegions[0], nullptr);
        group = CreateInternalModulator(pool, 1, 0).module;
        ASSERT_NE(group, nullptr);
        group->SetBufferBase(reinterpret_cast<float*>(engine->moduleScratchRegions[0]));
        group->slotIndex = 0;
        group->SetSampleRate(static_cast<float>(RATE));
        group->SetFrequency(hz);
        static_cast<SineLfo*>(group)->SetFadeIn(0.0f);
        group->targets.entries[0].target = ModTargetId::VOLUME;
        group->targets.entries[0].intensity = 1.0f;
        group->targets.count = 1;
        group->shared = 1;
        group->SetSharedBufferEnabled(true);
        group->AttachSharedBuffer(true);
        group->Trigger();
        for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
        {
            void* block = std::aligned_alloc(16, static_cast<size_t>((group->ObjectSize() + 15) & ~15));
            storage.push_back(block);
            DspModuleBase* copy = group->CopyInto(block);
            copies.push_back(copy);
            ++group->voiceCount;
            copy->Trigger();
            copy->SyncWithGroupInstance(engine->sampleTime);
            v->modulators[0] = copy;
            v->modulatorCount = 1;
        }
    }

    bool savedFlag = false;
    const VoiceModulatorLink* savedLink = nullptr;
    MemoryPool pool;
    DspModuleBase* group = nullptr;
    std::vector<DspModuleBase*> copies;
    std::vector<void*> storage;
};

TEST_F(SharedModulators, ThePrepassRendersTheWriterAndTheSharesReadOneSignal)
{
    ASSERT_TRUE(engine->HasSecondRenderThread());
    Program* program = MakeProgram();
    AddZone(*program, MakeSample(100000));
    Block(64, {{0, 0x90, 60, 100}, {0, 0x90, 62, 100}, {0, 0x90, 64, 100}, {0, 0x90, 65, 100}});
    ASSERT_EQ(ActiveVoices(), 4);
    ShareLfo(10.0f);

    {
        GP_Lock lock(engine->engineLock);
        engine->subBlockFrames = 64;
        engine->sampleTime = 4096;
        engine->RenderVoiceShare(-1, true);
    }
    std::vector<int32_t> prepassed;
    for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
        prepassed.push_back(v->prepassRendered);
    EXPECT_EQ(prepassed, (std::vector<int32_t>{1, 0, 0, 0})) << "only the voice that writes the signal";
    EXPECT_EQ(group->sharedBuffer->stamp, 4096);
    EXPECT_FALSE(copies[1]->SharedSignalStale(4096));

    // A second of blocks on both render threads: every voice's volume follows
    // the one LFO at its rate, and the threads only read the signal (the
    // thread-sanitizer run of this test shows any write they share).
    left.clear();
    right.clear();
    for (int32_t block = 0; block < 172; ++block)
        Block(256);
    std::vector<float> level(left.begin() + 256, left.end());
    const float mean = std::accumulate(level.begin(), level.end(), 0.0f) / static_cast<float>(level.size());
    for (float& x : level)
        x -= mean;
    EXPECT_GT(testsupport::Peak(level), 0.1f * mean);
    EXPECT_NEAR(testsupport::EstimateFrequency(level, RATE), 10.0, 0.1);
    EXPECT_EQ(group->sharedBuffer->stamp, engine->sampleTime - 256) << "rendered in the last sub-block";
}

} // namespace

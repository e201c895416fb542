// The file preview voice: started and stopped by requests, played into
// output 0 outside every slot, back to "loaded" when it ends, and a start
// that cannot get or activate a voice leaves the file releasable.

#include "tests/engine/core/EngineFixture.h"

#include <gtest/gtest.h>

namespace
{

using enginetest::EngineFixture;

class Preview : public EngineFixture
{
protected:
    // What the user interface does after loading the file (its half).
    void Start(Sample* sample)
    {
        engine->previewSample = sample;
        engine->previewLoops = nullptr;
        engine->previewStart = 0;
        engine->previewEnd = 0;
        engine->previewState = Engine::PREVIEW_START_REQUESTED;
    }
    Voice* PreviewVoice() const
    {
        for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->isPreview)
                return v;
        return nullptr;
    }
    int32_t State() const { return engine->previewState.load(); }
};

TEST_F(Preview, PlaysTheFileIntoOutputZeroUntilItsEndAndIsThenLoaded)
{
    engine->previewGain = 0.5f;
    Start(MakeSample(3000, 0.8f));
    Block(1024);
    EXPECT_EQ(State(), Engine::PREVIEW_PLAYING);
    const Voice* voice = PreviewVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->programIndex, -1);
    EXPECT_EQ(voice->outputIndex, 0);
    EXPECT_FLOAT_EQ(left[100], 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(right[100], 0.8f * 0.5f);
    EXPECT_EQ(engine->activeVoiceCount, 0) << "the preview counts in no slot";
    EXPECT_EQ(engine->rack.GetContainer(0)->bus.voiceCount, 0);

    Block(4096);
    EXPECT_EQ(State(), Engine::PREVIEW_LOADED) << "played to its end without a request";
    EXPECT_EQ(PreviewVoice(), nullptr);
    EXPECT_FLOAT_EQ(left[2999], 0.8f * 0.5f);
    EXPECT_EQ(left[3000], 0.0f);

    Start(engine->previewSample); // a loaded file starts again
    Block(64);
    EXPECT_EQ(State(), Engine::PREVIEW_PLAYING);
}

TEST_F(Preview, AStopFadesTheVoiceOnceAndASecondStopDoesNotRestartTheFade)
{
    Start(MakeSample(400000));
    Block(64);
    ASSERT_EQ(State(), Engine::PREVIEW_PLAYING);
    engine->previewState = Engine::PREVIEW_STOP_REQUESTED;
    Block(100); // 100 of the fade's 441 frames
    Voice* voice = PreviewVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->fade.fadeStage, VoiceFade::STAGE_FADING_OUT);
    const float reached = voice->fade.fadeGain;
    EXPECT_LT(reached, 0.8f);
    Block(100); // still stop requested: the fade goes on, it does not start over
    EXPECT_LT(voice->fade.fadeGain, reached);
    EXPECT_EQ(State(), Engine::PREVIEW_STOP_REQUESTED);
    Block(1024);
    EXPECT_EQ(PreviewVoice(), nullptr);
    EXPECT_EQ(State(), Engine::PREVIEW_LOADED);
}

TEST_F(Preview, AStartWithoutAFreeOrActivatableVoiceLeavesTheFileLoaded)
{
    Sample* sample = MakeSample(400000);
    {
        // Every voice of the pool in use.
        GP_Lock lock(engine->engineLock);
        std::vector<Voice*> taken;
        while (Voice* v = engine->voices.Take())
            taken.push_back(v);
        Start(sample);
        float* table[32] = {};
        engine->RenderBlock(table, 0, 64, 1);
        EXPECT_EQ(State(), Engine::PREVIEW_LOADED);
        for (Voice* v : taken)
            engine->voices.Release(v);
    }
    // A streamed file while no stream slot can be had.
    sample->streamsFromDisk = 1;
    engine->streamSlotTotal = 0;
    Start(sample);
    Block(64);
    EXPECT_EQ(State(), Engine::PREVIEW_LOADED);
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_TRUE(engine->fadeDoneEvent.WaitTimeout(0));
    sample->streamsFromDisk = 0;
}

TEST_F(Preview, AStartWaitsWhileASuspendFadesTheVoicesOut)
{
    Sample* sample = MakeSample(400000);
    engine->suspendCount = 1; // counted, the fade still rendering: the engine still renders
    Start(sample);
    Block(64);
    EXPECT_EQ(State(), Engine::PREVIEW_START_REQUESTED) << "no new voice for the suspend to wait for";
    EXPECT_EQ(ActiveVoices(), 0);
    engine->suspendCount = 0;
    Block(64);
    EXPECT_EQ(State(), Engine::PREVIEW_PLAYING);
}

TEST_F(Preview, NeitherASlotZeroMuteNorASlotZeroSuspendTouchesThePreview)
{
    AddZone(*MakeProgram(0), MakeSample(400000));
    Start(MakeSample(400000));
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 2);
    engine->rack.SetSlotMute(0, true);
    engine->muteChanged = true;
    Block(1024);
    ASSERT_NE(PreviewVoice(), nullptr);
    EXPECT_EQ(ActiveVoices(), 1) << "slot 0's voice faded and ended";
    engine->SuspendSlot(0);
    engine->ResumeSlot(0);
    ASSERT_NE(PreviewVoice(), nullptr);
    EXPECT_EQ(PreviewVoice()->fade.fadeStage, VoiceFade::STAGE_NONE);
    EXPECT_EQ(State(), Engine::PREVIEW_PLAYING);
}

} // namespace

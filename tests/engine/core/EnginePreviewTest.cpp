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
    // A mono file of frames frames at a constant level, as the user picks it.
    Path File(int32_t frames, float level = 0.5f)
    {
        const std::string name = "preview" + std::to_string(++fileCount) + ".wav";
        Path path;
        path.ParseNative(
            dir.WriteFile(name, enginetest::FloatWav(std::vector<float>(static_cast<size_t>(frames), level), RATE))
                .string()
                .c_str());
        return path;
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
    EXPECT_TRUE(engine->IsPreviewIdle());
    engine->StartFilePreview(File(3000, 0.8f));
    EXPECT_FALSE(engine->IsPreviewIdle()) << "a start is on its way";
    Block(1024);
    EXPECT_EQ(State(), Engine::PREVIEW_PLAYING);
    EXPECT_FALSE(engine->IsPreviewIdle());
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
    EXPECT_TRUE(engine->IsPreviewIdle());
    EXPECT_EQ(PreviewVoice(), nullptr);
    EXPECT_FLOAT_EQ(left[2999], 0.8f * 0.5f);
    EXPECT_EQ(left[3000], 0.0f);
    ASSERT_EQ(engine->samplePool.Samples().size(), 1u) << "the played file stays loaded";

    // A new start releases the file played before and plays the new one.
    engine->StartFilePreview(File(5000, 0.25f));
    Block(64);
    EXPECT_EQ(State(), Engine::PREVIEW_PLAYING);
    ASSERT_EQ(engine->samplePool.Samples().size(), 1u);
    EXPECT_EQ(engine->samplePool.Samples()[0]->frameCount, 5000);
    EXPECT_FLOAT_EQ(left.back(), 0.25f * 0.5f);
}

TEST_F(Preview, AStopFadesTheVoiceOnceAndASecondStopDoesNotRestartTheFade)
{
    engine->StartFilePreview(File(400000));
    Block(64);
    ASSERT_EQ(State(), Engine::PREVIEW_PLAYING);
    engine->RequestPreviewStop();
    Block(100); // 100 of the fade's 441 frames
    Voice* voice = PreviewVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->fade.fadeStage, VoiceFade::STAGE_FADING_OUT);
    const float reached = voice->fade.fadeGain;
    EXPECT_LT(reached, 0.8f);
    engine->RequestPreviewStop(); // while stopping: nothing changes
    Block(100); // still stop requested: the fade goes on, it does not start over
    EXPECT_LT(voice->fade.fadeGain, reached);
    EXPECT_EQ(State(), Engine::PREVIEW_STOP_REQUESTED);
    Block(1024);
    EXPECT_EQ(PreviewVoice(), nullptr);
    EXPECT_EQ(State(), Engine::PREVIEW_LOADED);
}

TEST_F(Preview, RequestsThatDoNotFitTheStateChangeNothing)
{
    // A file that cannot be loaded leaves the preview idle.
    Path missing;
    missing.ParseNative((dir.Path() / "none.wav").string().c_str());
    engine->StartFilePreview(missing);
    EXPECT_EQ(State(), Engine::PREVIEW_IDLE);
    EXPECT_TRUE(engine->samplePool.Samples().empty());

    const Path playing = File(400000, 0.5f);
    engine->StartFilePreview(playing);
    Block(64);
    ASSERT_EQ(State(), Engine::PREVIEW_PLAYING);
    Sample* sample = engine->previewSample;
    engine->StartFilePreview(File(1000, 0.1f)); // while playing: no effect
    engine->StopFilePreviewNow();               // only a loaded preview is released
    Block(64);
    EXPECT_EQ(State(), Engine::PREVIEW_PLAYING);
    EXPECT_EQ(engine->previewSample, sample);
    EXPECT_EQ(engine->samplePool.Samples().size(), 1u);
    EXPECT_FLOAT_EQ(left.back(), 0.5f);

    engine->RequestPreviewStop();
    Block(1024);
    ASSERT_EQ(State(), Engine::PREVIEW_LOADED);
    engine->RequestPreviewStop(); // only a playing preview stops
    EXPECT_EQ(State(), Engine::PREVIEW_LOADED);

    // Stop now releases the loaded file.
    engine->StopFilePreviewNow();
    EXPECT_EQ(State(), Engine::PREVIEW_IDLE);
    EXPECT_EQ(engine->previewSample, nullptr);
    EXPECT_TRUE(engine->samplePool.Samples().empty());
    engine->StopFilePreviewNow(); // idle: nothing to release
    EXPECT_EQ(State(), Engine::PREVIEW_IDLE);
}

TEST_F(Preview, AStartWithoutAFreeOrActivatableVoiceLeavesTheFileLoaded)
{
    engine->StartFilePreview(File(400000));
    Sample* sample = engine->previewSample;
    ASSERT_NE(sample, nullptr);
    {
        // Every voice of the pool in use.
        GP_Lock lock(engine->engineLock);
        std::vector<Voice*> taken;
        while (Voice* v = engine->voices.Take())
            taken.push_back(v);
        float* table[32] = {};
        engine->RenderBlock(table, 0, 64, 1);
        EXPECT_EQ(State(), Engine::PREVIEW_LOADED);
        for (Voice* v : taken)
            engine->voices.Release(v);
    }
    // A streamed file while no stream slot can be had.
    engine->streamSlotTotal = 0;
    engine->StartFilePreview(File(400000));
    sample = engine->previewSample;
    ASSERT_NE(sample, nullptr);
    sample->streamsFromDisk = 1;
    Block(64);
    EXPECT_EQ(State(), Engine::PREVIEW_LOADED);
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_TRUE(engine->fadeDoneEvent.WaitTimeout(0));
    sample->streamsFromDisk = 0;
}

TEST_F(Preview, AStartWaitsWhileASuspendFadesTheVoicesOut)
{
    engine->suspendCount = 1; // counted, the fade still rendering: the engine still renders
    engine->StartFilePreview(File(400000));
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
    engine->StartFilePreview(File(400000));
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

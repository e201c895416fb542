// When a voice's gain pass may feed its sends (TakeVoiceSends): a Send
// Levels insert after the amplifier at resting levels is taken, with the
// program's send inputs as destinations and the sends woken; a level that
// still glides, the switch off or a Send Levels insert before the amplifier
// are not fed by the pass, and a declined voice is left as it was.

#include "tests/engine/core/EngineFixture.h"

#include "engine/core/EngineVoiceRenderContext.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/base/SendMixKernels.h"

#include <gtest/gtest.h>

namespace
{

using enginetest::EngineFixture;

class VoiceSendPassEngine : public EngineFixture
{
protected:
    void TearDown() override
    {
        SetVoiceSendPassEnabled(true);
        EngineFixture::TearDown();
    }
};

TEST_F(VoiceSendPassEngine, TakesRestingSendsAfterTheAmplifierOnly)
{
    Program* program = MakeProgram();
    Group* group = program->GetGroup(0);
    EffectSlotParams& record = *group->EnsureInsertEffect(7);
    record.type = EffectType::SEND_LEVELS;
    record.sendLevels.level[0] = 0.5f;
    record.sendLevels.level[1] = 0.0f;
    group->RebuildModules(true);
    for (int32_t k = 0; k < 2; ++k)
        program->EnsureSendEffect(k)->type = EffectType::GAINER;
    program->RebuildSendEffects(false);
    AddZone(*program, MakeSample(4 * RATE));
    Block(64, {{0, 0x90, 60, 100}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    ASSERT_NE(voice.inserts[7], nullptr);
    auto& levels = *static_cast<SendLevelsEffect*>(voice.inserts[7]);
    ProcessingModule* sends[2] = {static_cast<ProcessingModule*>(program->sendSlots[0].object),
                                  static_cast<ProcessingModule*>(program->sendSlots[1].object)};
    ASSERT_TRUE(sends[0] != nullptr && sends[1] != nullptr);

    struct Case
    {
        const char* name;
        int32_t split;
        float storedLevel; // the smoothed level before the block
        float secondLevel, secondStored; // send 1's
        bool enabled;
        bool taken;
        int32_t fed;
    };
    const Case cases[] = {
        {"resting level", 6, 0.5f, 0.0f, 0.0f, true, true, 1},
        {"within the glide's ratio band", 6, 0.5004f, 0.0f, 0.0f, true, true, 1},
        {"two resting levels", 6, 0.5f, 0.3f, 0.3f, true, true, 2},
        {"gliding level", 6, 0.2f, 0.0f, 0.0f, true, false, 0},
        {"the second level glides", 6, 0.5f, 0.3f, 0.1f, true, false, 0},
        {"switch off", 6, 0.5f, 0.0f, 0.0f, false, false, 0},
        {"Send Levels before the amplifier", 8, 0.2f, 0.0f, 0.0f, true, true, 0},
    };
    GP_Lock lock(engine->engineLock);
    voice.startDelay = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        group->fxIdxAmpSplitPoint = c.split;
        levels.currentLevels[0] = c.storedLevel;
        levels.levels[1] = c.secondLevel;
        levels.currentLevels[1] = c.secondStored;
        SetVoiceSendPassEnabled(c.enabled);
        for (ProcessingModule* send : sends)
            send->SetActive(false);
        SendFeed feeds[RENDER_MAX_SENDS];
        float factors[RENDER_MAX_SENDS];
        int32_t count = -1;
        EXPECT_EQ(
            engine->VoiceRenderer().TakeVoiceSends(0, engine->sampleTime, voice, 256, feeds, factors, count),
            c.taken);
        ASSERT_EQ(count, c.fed);
        EXPECT_EQ(sends[0]->IsActive(), c.fed > 0) << "only a fed send is woken";
        EXPECT_EQ(sends[1]->IsActive(), c.fed > 1) << "a send at level 0 is not woken";
        EXPECT_EQ(levels.currentLevels[0], c.storedLevel) << "the smoothed level stays";
        if (c.fed > 0)
        {
            EXPECT_EQ(feeds[0].destinations[0], program->GetSendEffectChannelBuffer(0, 0, 0));
            EXPECT_EQ(feeds[0].destinations[1], program->GetSendEffectChannelBuffer(0, 0, 1));
            EXPECT_EQ(feeds[0].gain, c.storedLevel);
            EXPECT_EQ(feeds[0].modulation, nullptr);
            EXPECT_EQ(factors[0], 1.0f) << "an unmodulated send takes no factor";
        }
        if (c.fed > 1)
            EXPECT_EQ(feeds[1].destinations[0], program->GetSendEffectChannelBuffer(0, 1, 0));
    }
    group->fxIdxAmpSplitPoint = 6;
}

} // namespace

// When a voice's gain pass may feed its sends (TakeVoiceSends): a Send
// Levels insert after the amplifier at resting levels is taken, with the
// program's send inputs as destinations and the sends woken; a level that
// still glides, the switch off or a Send Levels insert before the amplifier
// are not fed by the pass, and a declined voice is left as it was. More
// programs sounding at once than the context keeps send inputs for, with
// sends bypassed and restored between blocks, give the bytes of the chain
// feeding the sends itself, in one share and in two.

#include "tests/engine/core/EngineFixture.h"

#include "engine/core/EngineVoiceRenderContext.h"
#include "engine/content/Settings.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/base/SendMixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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

// Many programs, one note each on every one of them (their slots listen on
// every channel), each program's two sends gainers that show their input;
// between blocks sends of some programs are bypassed and restored.
class ManyProgramSends : public VoiceSendPassEngine
{
protected:
    static constexpr int32_t PROGRAMS = 20; // more than a share keeps send inputs for

    void SetUp() override {}

    void TearDown() override
    {
        SetVoiceSendPassEnabled(true);
        if (engine != nullptr)
            EngineFixture::TearDown();
    }

    struct Switch
    {
        int32_t block; // before this block
        int32_t program;
        int32_t send;
        bool bypassed;
    };

    // The host output of the song, left then right.
    std::vector<float> Render(bool pass, bool twoShares, const std::vector<Switch>& switches)
    {
        Settings::Values().multiProcessorSupport = twoShares;
        Settings::Values().multiProcessorActive = false;
        engine.reset();
        left.clear();
        right.clear();
        EngineFixture::SetUp();
        Settings::Values().multiProcessorSupport = support;
        Settings::Values().multiProcessorActive = active;
        EXPECT_EQ(engine->IsMultiProcessor(), twoShares);
        SetVoiceSendPassEnabled(pass);
        std::vector<Program*> programs;
        for (int32_t p = 0; p < PROGRAMS; ++p)
        {
            Program* program = MakeProgram(p);
            engine->rack.SetSlotMidiChannel(p, 0);
            Group* group = program->GetGroup(0);
            EffectSlotParams& record = *group->EnsureInsertEffect(7);
            record.type = EffectType::SEND_LEVELS;
            record.sendLevels.level[0] = 0.25f + 0.03f * static_cast<float>(p);
            record.sendLevels.level[1] = 0.6f - 0.02f * static_cast<float>(p);
            group->RebuildModules(true);
            for (int32_t k = 0; k < 2; ++k)
                program->EnsureSendEffect(k)->type = EffectType::GAINER;
            program->RebuildSendEffects(false);
            AddZone(*program, MakeSample(20000, 0.01f * static_cast<float>(p + 1)));
            programs.push_back(program);
        }
        engine->UpdateVoiceCount(); // a voice record for every program's note
        for (int32_t b = 0; b < 8; ++b)
        {
            for (const Switch& change : switches)
                if (change.block == b)
                {
                    GP_Lock lock(engine->engineLock);
                    auto* send = static_cast<ProcessingModule*>(programs[change.program]->sendSlots[change.send].object);
                    EXPECT_NE(send, nullptr);
                    if (send != nullptr)
                        send->bypassed = change.bypassed ? 1 : 0;
                }
            if (b == 0)
            {
                Block(1024, {{100, 0x90, 60, 100}});
                EXPECT_EQ(ActiveVoices(), PROGRAMS) << "a voice in every program";
            }
            else if (b == 6)
                Block(1024, {{300, 0x80, 60, 0}});
            else
                Block(b == 3 ? 700 : 1024);
        }
        std::vector<float> out = left;
        out.insert(out.end(), right.begin(), right.end());
        return out;
    }

    const bool support = Settings::Values().multiProcessorSupport;
    const bool active = Settings::Values().multiProcessorActive;
};

TEST_F(ManyProgramSends, GiveTheChainsBytesAsSendsAreBypassedAndRestored)
{
    const std::vector<Switch> switches = {
        {2, 5, 0, true}, {2, 17, 1, true}, {4, 5, 0, false}, {5, 0, 0, true}, {5, 19, 1, true}, {7, 17, 1, false},
    };
    for (bool twoShares : {false, true})
    {
        SCOPED_TRACE(twoShares ? "two shares" : "one share");
        const std::vector<float> chain = Render(false, twoShares, switches);
        const std::vector<float> pass = Render(true, twoShares, switches);
        const std::vector<float> steady = Render(true, twoShares, {});
        ASSERT_EQ(chain.size(), pass.size());
        ASSERT_EQ(chain.size(), steady.size());
        size_t differing = 0;
        for (size_t i = 0; i < chain.size(); ++i)
            differing += std::memcmp(&chain[i], &pass[i], sizeof(float)) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "samples where the pass and the chain differ";

        // The bypasses are heard from the block they come before: up to it
        // the song is the steady one's, then quieter by the sends taken out.
        const size_t half = chain.size() / 2;
        const size_t switched = 2 * 1024;
        double before = 0.0, after = 0.0, steadyAfter = 0.0;
        for (size_t i = 0; i < half; ++i)
        {
            if (i < switched)
                before += std::fabs(pass[i] - steady[i]);
            else
            {
                after += std::fabs(pass[i]);
                steadyAfter += std::fabs(steady[i]);
            }
        }
        EXPECT_EQ(before, 0.0) << "the song before the first bypass";
        EXPECT_GT(steadyAfter, 0.0) << "silence would match anything";
        EXPECT_LT(after, steadyAfter * 0.995) << "the bypassed sends are not fed";
    }
}

} // namespace

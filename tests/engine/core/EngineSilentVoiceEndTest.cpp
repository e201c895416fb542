// A voice whose volume envelope has decayed into a sustain of exactly 0 at
// full amount is silent until its note-off and through its release from 0:
// it ends when the sustain is reached, and the engine's output is the same
// to the bit as when it plays on to the end of its release. A voice that
// would still leave something behind plays on: one whose sustain is not
// quite 0 or whose envelope leaves part of the gain, one that feeds a send
// (feeding it, even silence, wakes it: a reverb's tail runs on from every
// wake, so its low end would be cut earlier without the voice) and one with
// an insert after the amplifier (which makes a signal of its own).

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/core/EngineVoiceRenderContext.h"
#include "engine/model/Program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct SilentCase
{
    const char* name;
    float sustain;
    float amount;     // of the envelope's volume route
    float sendLevel;  // of a Send Levels insert feeding a reverb send; < 0: none
    bool filterAfter; // a low-pass after the amplifier
    bool ends;        // the voice ends while its key is held
};

class SilentVoiceEnd : public enginetest::DspModulatorFixture
{
protected:
    void TearDown() override
    {
        SetSilentVoiceEndEnabled(true);
        DspModulatorFixture::TearDown();
    }

    // A program (in a fresh engine when the voice feeds the reverb, whose
    // tail outlasts a render) whose group has an AHDSR volume envelope (no
    // attack, a 20 ms decay, the case's sustain, a 50 ms release) and the
    // case's inserts; one note held for 16 blocks, then released and left
    // to die away. Both channels of the whole render, and the active voices
    // of each held block.
    struct Render
    {
        std::vector<float> both;
        std::vector<int32_t> heldVoices;
    };
    Render Play(const SilentCase& c, bool endSilentVoices)
    {
        SetSilentVoiceEndEnabled(endSilentVoices);
        if (c.sendLevel > 0.0f)
        {
            engine->ReleaseAllVoices();
            Block(2048);
            EngineFixture::SetUp();
            sample = nullptr;
        }
        if (sample == nullptr)
            sample = MakeSample(RATE);
        Program* program = MakeProgram();
        Group* group = program->GetGroup(0);
        InternalModulator& envelope = *group->EnsureInternalModulator(0);
        envelope.kind = ModulatorKind::ENVELOPE;
        envelope.envelope.subtype = EnvelopeSettings::AHDSR;
        envelope.envelope.ahdsr.attack = envelope.envelope.ahdsr.hold = 0.0f;
        envelope.envelope.ahdsr.decay = 20.0f;
        envelope.envelope.ahdsr.sustain = c.sustain;
        envelope.envelope.ahdsr.release = 50.0f;
        envelope.targets.SetDefaults();
        envelope.targets.entries[envelope.targets.count++] = ModTarget{ModTargetId::VOLUME, -1, c.amount};
        if (c.filterAfter)
        {
            EffectSlotParams& filter = *group->EnsureInsertEffect(6);
            filter.type = EffectType::FILTER;
            filter.filter.subtype = 8;
        }
        if (c.sendLevel >= 0.0f)
        {
            EffectSlotParams& insert = *group->EnsureInsertEffect(7);
            insert.type = EffectType::SEND_LEVELS;
            insert.sendLevels.level[0] = c.sendLevel;
            program->EnsureSendEffect(0)->type = EffectType::REVERB;
            program->RebuildSendEffects(false);
        }
        group->RebuildModules(true);
        AddZone(*program, sample);
        left.clear();
        right.clear();
        Render r;
        Block(64, {{0, 0x90, 60, 100}});
        for (int32_t b = 0; b < 16; ++b)
        {
            Block(1024);
            r.heldVoices.push_back(ActiveVoices());
        }
        Block(64, {{0, 0x80, 60, 0}});
        Block(8192);
        EXPECT_EQ(ActiveVoices(), 0);
        r.both = left;
        r.both.insert(r.both.end(), right.begin(), right.end());
        return r;
    }

    Sample* sample = nullptr;
};

TEST_F(SilentVoiceEnd, ASilentSustainEndsTheVoiceAndLeavesTheOutputAsItWas)
{
    const SilentCase cases[] = {
        {"sustain 0 at full amount", 0.0f, 1.0f, -1.0f, false, true},
        {"sustain 0, a send at level 0", 0.0f, 1.0f, 0.0f, false, true},
        {"sustain 0 at half the amount: half the gain stays", 0.0f, 0.5f, -1.0f, false, false},
        {"sustain just above 0", 1e-5f, 1.0f, -1.0f, false, false},
        {"sustain 0, a send it keeps awake", 0.0f, 1.0f, 0.5f, false, false},
        {"sustain 0, a filter after the amplifier", 0.0f, 1.0f, -1.0f, true, false},
    };
    for (const SilentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Render playedOn = Play(c, false);
        const Render ended = Play(c, true);
        // The decay is over within the first held block.
        EXPECT_EQ(playedOn.heldVoices.back(), 1);
        EXPECT_EQ(ended.heldVoices.back(), c.ends ? 0 : 1);
        if (c.ends)
            EXPECT_EQ(ended.heldVoices[1], 0) << "the voice ends once its sustain is reached";
        ASSERT_EQ(playedOn.both.size(), ended.both.size());
        EXPECT_EQ(std::memcmp(playedOn.both.data(), ended.both.data(), ended.both.size() * sizeof(float)), 0);
        // The note sounds before its decay ends.
        double peak = 0.0;
        for (size_t i = 0; i < 512; ++i)
            peak = std::max(peak, static_cast<double>(std::fabs(ended.both[i])));
        EXPECT_GT(peak, 0.05);
    }
}

} // namespace

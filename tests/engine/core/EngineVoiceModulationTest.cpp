// How a voice's modulation reaches its pan and send levels: modulators
// whose signal rests in a block are taken as one value (an addend for the
// pan, a factor for a send level) and written out only where a later
// modulator of the same target needs a buffer, so the voices sound to the
// bit as with every signal rendered per sample, whichever modulators rest
// and in whichever order they come. And a volume modulator's own inputs
// (its intensity curve) never land on pan positions already rendered.

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/dsp/DspModuleBase.h"
#include "engine/model/Program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{

// One internal modulator of the group: a resting envelope (no attack, hold
// or decay: sustain from the first block on) or a moving sine LFO.
struct ModulatorSpec
{
    bool lfo;
    float rateOrSustain; // Hz of the LFO, sustain level of the envelope
    std::vector<ModTarget> targets;
};

struct FormCase
{
    const char* name;
    std::vector<ModulatorSpec> modulators;
};

class VoiceModulationForms : public enginetest::DspModulatorFixture
{
protected:
    void TearDown() override
    {
        SetRestingSignalsEnabled(true);
        DspModulatorFixture::TearDown();
    }

    // A held note of a fresh program whose group has these modulators and
    // a Send Levels insert after the amplifier feeding two sends, over
    // several blocks: both channels, one after the other. The note ends and
    // dies away before the next render.
    std::vector<float> Render(const std::vector<ModulatorSpec>& modulators, bool resting)
    {
        SetRestingSignalsEnabled(resting);
        if (sample == nullptr)
            sample = MakeSample(RATE / 4);
        Program* program = MakeProgram();
        Group* group = program->GetGroup(0);
        for (size_t i = 0; i < modulators.size(); ++i)
        {
            const ModulatorSpec& spec = modulators[i];
            InternalModulator& record = *group->EnsureInternalModulator(static_cast<int32_t>(i));
            record.kind = spec.lfo ? ModulatorKind::LFO : ModulatorKind::ENVELOPE;
            record.lfo.subtype = LfoSettings::SINE;
            record.envelope.subtype = EnvelopeSettings::AHDSR;
            record.envelope.ahdsr.attack = record.envelope.ahdsr.hold = record.envelope.ahdsr.decay = 0.0f;
            record.envelope.ahdsr.sustain = spec.rateOrSustain;
            record.frequency = spec.rateOrSustain;
            record.targets.SetDefaults();
            for (const ModTarget& t : spec.targets)
                record.targets.entries[record.targets.count++] = t;
        }
        EffectSlotParams& insert = *group->EnsureInsertEffect(7);
        insert.type = EffectType::SEND_LEVELS;
        insert.sendLevels.level[0] = 0.5f;
        insert.sendLevels.level[1] = 0.3f;
        group->RebuildModules(true);
        for (int32_t k = 0; k < 2; ++k)
            program->EnsureSendEffect(k)->type = EffectType::GAINER;
        program->RebuildSendEffects(false);
        AddZone(*program, sample);
        left.clear();
        right.clear();
        Block(64, {{0, 0x90, 60, 100}});
        for (int32_t b = 0; b < 4; ++b)
            Block(1024);
        EXPECT_EQ(ActiveVoices(), 1);
        std::vector<float> both = left;
        both.insert(both.end(), right.begin(), right.end());
        engine->ReleaseAllVoices();
        Block(2048);
        EXPECT_EQ(ActiveVoices(), 0);
        return both;
    }

    Sample* sample = nullptr;

    static bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    }

    static double Peak(const std::vector<float>& x)
    {
        double peak = 0.0;
        for (float v : x)
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
        return peak;
    }
};

constexpr ModTarget Target(int32_t id, float amount, int16_t object = -1)
{
    return ModTarget{static_cast<int16_t>(id), object, amount};
}

TEST_F(VoiceModulationForms, RestingPanAndSendModulationGiveThePerSampleBytes)
{
    const ModulatorSpec restingSend{false, 0.6f, {Target(ModTargetId::SEND_LEVEL_0, 0.8f)}};
    const ModulatorSpec restingSend2{false, 0.35f, {Target(ModTargetId::SEND_LEVEL_0, -0.5f)}};
    const ModulatorSpec movingSend{true, 3.0f, {Target(ModTargetId::SEND_LEVEL_0, 0.5f)}};
    const ModulatorSpec restingPan{false, 0.7f, {Target(ModTargetId::PAN, 0.4f)}};
    const ModulatorSpec restingPan2{false, 0.2f, {Target(ModTargetId::PAN, -0.9f)}};
    const ModulatorSpec movingPan{true, 2.0f, {Target(ModTargetId::PAN, 0.3f)}};
    const ModulatorSpec both{false,
                             0.5f,
                             {Target(ModTargetId::PAN, 0.25f), Target(ModTargetId::SEND_LEVEL_0 + 1, 0.6f),
                              Target(ModTargetId::SEND_LEVEL_0, 0.3f)}};
    const FormCase cases[] = {
        {"a resting send level", {restingSend}},
        {"two resting modulators on one send level", {restingSend, restingSend2}},
        {"a resting send level, then a moving one", {restingSend, movingSend}},
        {"a moving send level, then a resting one", {movingSend, restingSend}},
        {"a resting pan", {restingPan}},
        {"two resting pans", {restingPan, restingPan2}},
        {"a resting pan, then a moving one", {restingPan, movingPan}},
        {"a moving pan, then resting ones", {movingPan, restingPan, restingPan2}},
        {"one modulator on pan and both sends, and more", {both, restingSend, movingPan}},
    };
    for (const FormCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> perSample = Render(c.modulators, false);
        const std::vector<float> resting = Render(c.modulators, true);
        EXPECT_GT(Peak(perSample), 0.01) << "silence would match anything";
        EXPECT_TRUE(SameBits(perSample, resting));
    }
}

// A tremolo whose depth an envelope drives, after a moving pan: its
// intensity curve is rendered after the pan positions. The voice sounds as
// with the tremolo listed before the pan, where nothing could overwrite
// them.
TEST_F(VoiceModulationForms, AVolumeModulatorsInputsLeaveThePanPositionsAlone)
{
    const ModulatorSpec pan{true, 2.0f, {Target(ModTargetId::PAN, 0.8f)}};
    const ModulatorSpec tremolo{true, 5.0f, {Target(ModTargetId::VOLUME, 0.5f)}};
    const auto depthOf = [](int16_t slot) {
        return ModulatorSpec{false, 0.5f, {Target(ModTargetId::INTENSITY, 0.5f, slot)}};
    };
    const std::vector<float> panFirst = Render({pan, tremolo, depthOf(1)}, true);
    const std::vector<float> tremoloFirst = Render({tremolo, depthOf(0), pan}, true);
    EXPECT_GT(Peak(panFirst), 0.01);
    EXPECT_TRUE(SameBits(panFirst, tremoloFirst));
}

} // namespace

// The inputs one voice modulator takes from the voice's other modulators
// (intensity, frequency) follow the sources' bypass switches from block to
// block, although the voice chain looks the sources up once per voice copy.

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/dsp/DspModuleBase.h"
#include "engine/render/DspModulatorLink.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{

using ModulatorInputSources = enginetest::DspModulatorFixture;

TEST_F(ModulatorInputSources, FollowTheSourcesBypassFromBlockToBlock)
{
    Program* program = MakeProgram();
    Group* group = program->GetGroup(0);
    AddZone(*program, MakeSample(4 * RATE));
    auto modulator =
        [&](int32_t i, ModulatorKind kind, int32_t subtype, std::initializer_list<ModTarget> targets)
    {
        InternalModulator& record = *group->EnsureInternalModulator(i);
        record.kind = kind;
        record.lfo.subtype = record.envelope.subtype = subtype;
        record.targets.SetDefaults();
        for (const ModTarget& t : targets)
            record.targets.entries[record.targets.count++] = t;
    };
    // An LFO on the volume; an envelope drives its intensity, a second one
    // its frequency.
    modulator(0, ModulatorKind::LFO, 1, {{ModTargetId::VOLUME, -1, 1.0f}});
    modulator(1, ModulatorKind::ENVELOPE, 0, {{ModTargetId::INTENSITY, 0, 0.5f}});
    modulator(2, ModulatorKind::ENVELOPE, 0, {{ModTargetId::FREQUENCY, 0, 0.5f}});
    group->RebuildModules(true);
    // The frequency source starts bypassed: the voice's first block looks
    // the sources up with it off.
    auto* groupFrequencySource = static_cast<DspModuleBase*>(group->intModSlots[2].object);
    ASSERT_NE(groupFrequencySource, nullptr);
    groupFrequencySource->bypassed = 1;
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    ASSERT_EQ(voice.modulatorCount, 3);
    DspModuleBase& lfo = *voice.modulators[0];
    DspModuleBase& intensitySource = *voice.modulators[1];
    DspModuleBase& frequencySource = *voice.modulators[2];
    ASSERT_EQ(frequencySource.bypassed, 1);
    EXPECT_EQ(lfo.rateModulationCurve, nullptr);

    std::vector<float> work(1024);
    struct Step
    {
        uint8_t intensityBypassed;
        uint8_t frequencyBypassed;
    };
    // Switching the frequency source on later must still reach the LFO,
    // and switching a source off must stop its input.
    for (const Step step : {Step{0, 1}, Step{0, 0}, Step{1, 0}, Step{1, 1}, Step{0, 0}})
    {
        SCOPED_TRACE(testing::Message() << "intensity source bypassed " << int(step.intensityBypassed)
                                        << ", frequency source bypassed " << int(step.frequencyBypassed));
        // The switches as an edit moves them: the records, then the group's
        // refresh of the held voice's copies.
        group->EnsureInternalModulator(1)->bypass = step.intensityBypassed != 0;
        group->EnsureInternalModulator(2)->bypass = step.frequencyBypassed != 0;
        group->RebuildModules(false);
        ASSERT_EQ(voice.modulators[1], &intensitySource);
        ASSERT_EQ(voice.modulators[2], &frequencySource);
        ASSERT_EQ(intensitySource.bypassed, step.intensityBypassed);
        ASSERT_EQ(frequencySource.bypassed, step.frequencyBypassed);
        GP_Lock lock(engine->engineLock);
        engine->VoiceRenderer().ProcessVoiceModule(0, engine->sampleTime, voice, work.data(), 1024, 0);
        EXPECT_EQ(lfo.depthModulationCurve != nullptr, step.intensityBypassed == 0);
        EXPECT_EQ(lfo.rateModulationCurve != nullptr, step.frequencyBypassed == 0);
    }
}

} // namespace

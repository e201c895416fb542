// The group's static-modulation pass through a real engine: what the
// entries built from a group's external modulators do to its live modules,
// and a velocity-modulated filter heard in the rendered output.

#include "EngineFixture.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/StepModulator.h"
#include "engine/model/Group.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

using enginetest::EngineFixture;

namespace
{
// The step that the tests expect from a stage whose time has been scaled down to 0.
constexpr uint32_t STEP_OF_EMPTY_STAGE = 0x80000000u;

// Tests edit the group's records through Envelope and Route, call RebuildModules to turn them into
// live modules and entries, and then call Pass. An edit made after the rebuild does not reach the
// modules until the next one.
class StaticModulation : public EngineFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it creates the engine that the program is made in.
        EngineFixture::SetUp();
        program = MakeProgram(0);
        group = program->GetGroup(0);
    }

    // Internal modulator 0: an AHDSR envelope on the volume.
    AhdsrSettings& Envelope()
    {
        // Can be called repeatedly: it sets the same kind and target again and returns the same
        // settings, so values assigned through an earlier call remain.
        InternalModulator& m = *group->EnsureInternalModulator(0);
        m.kind = ModulatorKind::ENVELOPE;
        m.envelope.subtype = EnvelopeSettings::AHDSR;
        m.targets.count = 1;
        m.targets.entries[0].target = ModTargetId::VOLUME;
        return m.envelope.ahdsr;
    }

    // External modulator slot: a source on one target of a module slot.
    void Route(int32_t slot, ModSource source, int32_t target, int32_t objIdx, float intensity)
    {
        // Replaces whatever the slot routed before. The target is a plain integer so that callers
        // can count on from an id, as in AHDSR_ATTACK + 2 for the decay. The object index picks
        // the module slot, and -1 stands for the voice itself.
        ExternalModulator& m = *group->EnsureExternalModulator(slot);
        m.kind = EXTERNAL_MODULATOR_KIND;
        m.source = source;
        m.targets.count = 1;
        m.targets.entries[0] = ModTarget{static_cast<int16_t>(target), static_cast<int16_t>(objIdx), intensity};
    }

    // The group's modules built (entries included), then every entry of the
    // source given value v and the pass run.
    void Pass(std::initializer_list<std::pair<ModSource, float>> values, bool release = false)
    {
        // Entries of sources not listed keep the value they had, so a test can set one by hand
        // beforehand. The modules are not rebuilt here; the caller has to have done that.
        for (const auto& [source, v] : values)
            for (ExtModEntry& e : group->extModEntries)
                if (static_cast<ModSource>(e.source) == source)
                    e.value = v;
        GP_Lock lock(engine->engineLock);
        engine->ProcessGroupModulation(*group, release);
    }

    // The live envelope, not its record. It is valid once RebuildModules has filled slot 0, and is
    // looked up on every call because a rebuild may replace the object.
    AhdsrEnvelope& Module() { return *dynamic_cast<AhdsrEnvelope*>(group->intModSlots[0].object); }

    Program* program = nullptr;
    Group* group = nullptr;
};

TEST_F(StaticModulation, VelocityScalesTheAttackByTheCubeOfItsShareEitherWayRound)
{
    // The expected times follow the cube of a share: 1 + i * (v - 1) for a positive intensity i at
    // velocity v, and 1 + i * v for a negative one. Intensity 1 at velocity 0.5 gives 0.5^3 =
    // 0.125, so 100 ms becomes 12.5 ms; intensity -0.5 at velocity 1 gives the same.
    struct Case
    {
        float intensity;
        float velocity;
        float attackMs; // expected
    } cases[] = {
        {1.0f, 1.0f, 100.0f}, {1.0f, 0.0f, 0.0f},  {1.0f, 0.5f, 12.5f},
        {-1.0f, 0.0f, 100.0f}, {-1.0f, 1.0f, 0.0f}, {-0.5f, 1.0f, 12.5f},
    };
    Envelope().attack = 100.0f;
    for (const Case& c : cases)
    {
        Route(0, ModSource::VELOCITY, ModTargetId::AHDSR_ATTACK, 0, c.intensity);
        group->RebuildModules(false);
        // Taken between the rebuild and the pass, as the reference for the cases whose factor is
        // 1.
        const uint32_t unscaled = Module().parameterSteps[AhdsrEnvelope::ATTACK];
        Pass({{ModSource::VELOCITY, c.velocity}});
        EXPECT_FLOAT_EQ(Module().attackTime, c.attackMs) << c.intensity << " at " << c.velocity;
        if (c.attackMs == 100.0f)
            EXPECT_EQ(Module().parameterSteps[AhdsrEnvelope::ATTACK], unscaled);
        if (c.attackMs == 0.0f)
            EXPECT_EQ(Module().parameterSteps[AhdsrEnvelope::ATTACK], STEP_OF_EMPTY_STAGE) << "a one-sample attack";
    }
    EXPECT_FLOAT_EQ(group->GetInternalModulator(0)->envelope.ahdsr.attack, 100.0f) << "the record never changes";
}

TEST_F(StaticModulation, EntriesOnOneStageCompoundAndTheSustainIsClampedOnlyInTheModule)
{
    Envelope().decay = 800.0f;
    Envelope().sustain = 1.0f;
    Route(0, ModSource::VELOCITY, ModTargetId::AHDSR_ATTACK + 2, 0, 1.0f);
    Route(1, ModSource::VELOCITY, ModTargetId::AHDSR_ATTACK + 2, 0, 1.0f);
    Route(2, ModSource::KEY_POS, ModTargetId::AHDSR_ATTACK + 3, 0, 1.0f);
    Route(3, ModSource::KEY_POS, ModTargetId::AHDSR_ATTACK + 3, 0, 0.25f);
    group->RebuildModules(false);

    // Key 84: key position 2, k = 2, the sustain 8 and then 8 x 1.25^3.
    Pass({{ModSource::VELOCITY, 0.5f}, {ModSource::KEY_POS, 2.0f}});
    // Two routes at velocity 0.5 each multiply by 0.125, so 800 ms becomes 12.5 ms.
    EXPECT_FLOAT_EQ(Module().decayTime, 800.0f * 0.125f * 0.125f);
    EXPECT_FLOAT_EQ(Module().sustain, 1.0f);

    // Key 48: key position -1 drives the sustain below 0, shown as 0.
    Pass({{ModSource::VELOCITY, 1.0f}, {ModSource::KEY_POS, -1.0f}});
    // Velocity 1 has a factor of 1, so the return to 800 shows that the pass started from the
    // record and not from the 12.5 left by the previous one.
    EXPECT_FLOAT_EQ(Module().decayTime, 800.0f);
    // The first route gives (-1)^3 = -1 and the second multiplies by 0.5^3, so the product is
    // -0.125 before it is limited to 0.
    EXPECT_FLOAT_EQ(Module().sustain, 0.0f);
    // Every pass starts from the record: a later note is not scaled twice.
    Pass({{ModSource::VELOCITY, 0.5f}, {ModSource::KEY_POS, 0.0f}});
    EXPECT_FLOAT_EQ(Module().decayTime, 12.5f);
}

TEST_F(StaticModulation, TheReleasePassResetsTheOffsetsAndAppliesOnlyReleaseVelocity)
{
    Envelope().attack = 100.0f;
    Envelope().release = 400.0f;
    EffectSlotParams& filter = *group->EnsureInsertEffect(0);
    filter.type = EffectType::FILTER;
    filter.filter.subtype = 8;
    Route(0, ModSource::VELOCITY, ModTargetId::AHDSR_ATTACK, 0, 1.0f);
    Route(1, ModSource::RELEASE_VELOCITY, ModTargetId::AHDSR_RELEASE, 0, 1.0f);
    Route(2, ModSource::VELOCITY, ModTargetId::FILTER_CUTOFF, 0, 0.5f);
    group->RebuildModules(false);
    // Fetched after the rebuild and kept as a reference, which holds because no further rebuild
    // follows in this test.
    auto& cutoff = *dynamic_cast<BlockFilter*>(group->insertSlots[0].object);

    // The release velocity is 0, which would shrink the release to nothing if it were applied;
    // staying at 400 shows that the starting pass leaves it out. The cutoff offset is linear, not
    // cubed: 0.5 * 0.5 = 0.25.
    Pass({{ModSource::VELOCITY, 0.5f}, {ModSource::RELEASE_VELOCITY, 0.0f}});
    EXPECT_FLOAT_EQ(Module().attackTime, 12.5f);
    EXPECT_FLOAT_EQ(Module().releaseTime, 400.0f) << "no release velocity at voice start";
    EXPECT_FLOAT_EQ(cutoff.cutoffModulationOffset, 0.25f);
    EXPECT_NE(cutoff.parametersChanged, 0);

    // The release becomes 400 * 0.5^3 = 50. The velocity is raised to 1 on purpose: had it been
    // applied, the attack would read 100 and the cutoff offset 0.5.
    Pass({{ModSource::VELOCITY, 1.0f}, {ModSource::RELEASE_VELOCITY, 0.5f}}, true);
    EXPECT_FLOAT_EQ(Module().releaseTime, 50.0f);
    EXPECT_FLOAT_EQ(Module().attackTime, 12.5f) << "velocity does not act at the release";
    EXPECT_FLOAT_EQ(cutoff.cutoffModulationOffset, 0.0f) << "every offset is reset first";
}

TEST_F(StaticModulation, TargetsOnModulesOfAnotherKindDoNothing)
{
    Envelope().attack = 100.0f;
    EffectSlotParams& eq = *group->EnsureInsertEffect(1);
    eq.type = EffectType::FILTER;
    // With this subtype the filter slot holds an equaliser, which is why the cutoff route below
    // finds nothing to act on.
    eq.filter.subtype = FILTER_EQ_2;
    InternalModulator& step = *group->EnsureInternalModulator(2);
    step.kind = ModulatorKind::STEP;
    step.targets.count = 1;
    step.targets.entries[0].target = ModTargetId::VOLUME;
    step.step.steps[2] = 0.5f;
    Route(0, ModSource::VELOCITY, ModTargetId::FILTER_CUTOFF, 1, 1.0f);    // an equaliser has no cutoff
    Route(1, ModSource::VELOCITY, ModTargetId::EQ_GAIN_3, 1, 1.0f);        // a two-band equaliser
    Route(2, ModSource::VELOCITY, ModTargetId::EQ_FREQ_1 + 5, 1, 1.0f);    // band 2's gain
    Route(3, ModSource::VELOCITY, ModTargetId::AHDSR_ATTACK, 2, 1.0f);     // the step modulator
    Route(4, ModSource::VELOCITY, ModTargetId::AHDSR_ATTACK, 9, 1.0f);     // an empty slot
    Route(5, ModSource::VELOCITY, ModTargetId::FILTER_CUTOFF, 40, 1.0f);   // no such slot
    Route(6, ModSource::VELOCITY, ModTargetId::VOLUME, -1, 1.0f);          // the voice's own
    Route(7, ModSource::MIDI_CC, ModTargetId::STEP_1 + 2, 2, 0.5f);        // the third step
    group->RebuildModules(false);
    auto& bands = *dynamic_cast<EqualizerBase*>(group->insertSlots[1].object);
    // Set by hand because Pass is given velocity alone and leaves the other sources as they are.
    for (ExtModEntry& e : group->extModEntries)
        if (static_cast<ModSource>(e.source) == ModSource::MIDI_CC)
            e.value = 0.8f;
    Pass({{ModSource::VELOCITY, 0.5f}});
    EXPECT_FLOAT_EQ(bands.GetGainOffset(0), 0.0f);
    // Of the velocity routes this is the one with a matching module and band, so its offset is the
    // velocity times the intensity, 0.5 * 1.
    EXPECT_FLOAT_EQ(bands.GetGainOffset(1), 0.5f);
    EXPECT_FLOAT_EQ(Module().attackTime, 100.0f);
    auto& steps = *dynamic_cast<StepModulator*>(group->intModSlots[2].object);
    // A step is scaled in proportion, without the cube used for envelope times: 0.5 * 0.8 * 0.5 =
    // 0.2.
    EXPECT_FLOAT_EQ(steps.steps[2], 0.5f * 0.8f * 0.5f);
}

// The energy of the signal above 2 kHz, from its spectrum.
double EnergyAbove(std::span<const float> x, double rate, double from)
{
    // A direct transform of every third bin, from the one at the given frequency up to half the
    // sample rate. For example, 2048 samples at 48 kHz start at bin 85 for 2 kHz. The sum is not
    // normalised, so results compare only between signals of the same length and rate.
    const size_t n = x.size();
    double energy = 0.0;
    for (size_t k = static_cast<size_t>(from * static_cast<double>(n) / rate); k < n / 2; k += 3)
    {
        std::complex<double> sum = 0.0;
        const double w = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        for (size_t i = 0; i < n; ++i)
            sum += static_cast<double>(x[i]) * std::polar(1.0, w * static_cast<double>(i));
        energy += std::norm(sum);
    }
    return energy;
}

TEST_F(StaticModulation, AVelocityModulatedCutoffRendersASoftNoteDarker)
{
    // Noise has energy across the whole spectrum, so a shift of the cutoff shows directly in what
    // remains above 2 kHz.
    const auto noise = testsupport::UniformNoise(static_cast<size_t>(RATE), 7, 0.5f);
    const auto file = dir.WriteFile("noise.wav", enginetest::FloatWav(noise, RATE));
    Path path;
    path.ParseNative(file.string().c_str());
    Sample* sample = engine->AcquireSample(path, 0);
    ASSERT_NE(sample, nullptr);
    AddZone(*program, sample);
    EffectSlotParams& filter = *group->EnsureInsertEffect(0);
    filter.type = EffectType::FILTER;
    filter.filter.subtype = 8; // four-pole low-pass
    filter.filter.cutoff = 0.35f;
    Route(0, ModSource::VELOCITY, ModTargetId::FILTER_CUTOFF, 0, 0.6f);
    group->RebuildModules(true);

    // Clearing both channels makes the indices count from this note's start. The note-off and the
    // 2048 frames after it let the note die away, so the hard note is not mixed with the soft one.
    auto render = [&](uint8_t velocity) {
        left.clear();
        right.clear();
        Block(4096, {{0, 0x90, 60, velocity}});
        Block(256, {{0, 0x80, 60, 0}});
        Block(2048);
        // The 2048 samples kept lie inside the 4096 held ones, past the onset and well before the
        // release.
        return std::vector<float>(left.begin() + 1024, left.begin() + 3072);
    };
    const std::vector<float> soft = render(30);
    const std::vector<float> hard = render(120);
    const double softRms = testsupport::Rms(soft);
    const double hardRms = testsupport::Rms(hard);
    // Both levels are squared and divided by below, so near silence would make the comparison
    // meaningless.
    ASSERT_GT(softRms, 1e-4);
    ASSERT_GT(hardRms, 1e-4);
    // Compared at equal loudness, the soft note keeps less of its energy
    // above 2 kHz.
    const double softHigh = EnergyAbove(soft, RATE, 2000.0) / (softRms * softRms);
    // Dividing by the squared level cancels loudness: a note twice as loud has four times the
    // energy and four times the squared level.
    const double hardHigh = EnergyAbove(hard, RATE, 2000.0) / (hardRms * hardRms);
    EXPECT_LT(softHigh, hardHigh * 0.5) << "soft " << softHigh << " hard " << hardHigh;
}
} // namespace

// The modulators' settings routines (records to live modules at the
// module's rate and the engine's tempo) and the creators by kind and
// subtype, placing modules into module slots.

#include "engine/base/MemoryPool.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/DbdEnvelope.h"
#include "engine/dsp/EnvelopeFollower.h"
#include "engine/dsp/FlexibleEnvelope.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/ModulatorSetup.h"
#include "engine/dsp/ModuleSlot.h"
#include "engine/dsp/MultiLfo.h"
#include "engine/dsp/RectangleLfo.h"
#include "engine/dsp/SineLfo.h"
#include "engine/dsp/StepModulator.h"
#include "engine/params/ExternalModulator.h"
#include "engine/params/InternalModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{

// Beats per minute handed to the settings calls that take a tempo. A quarter then lasts 500 ms, so
// a synced rate of one quarter is 2 Hz and a synced time of 64 quarters is 32 s.
constexpr float TEMPO = 120.0f;

// Starts from a default-built record, so whatever a test does not set keeps the record's own
// default. Some expectations below, such as the follower's decay, rest on those defaults.
InternalModulator Record(ModulatorKind kind)
{
    InternalModulator record;
    record.kind = kind;
    record.targets.entries[0].target = ModTargetId::VOLUME;
    record.targets.count = 1;
    return record;
}

// The expected values lie on a line over log2 of the rate, rising about 0.0648 per octave from
// 0.0849 at 0.02 Hz. 1 Hz is 5.64 octaves higher: 0.0849 + 5.64 * 0.0648 = 0.4506.
struct RateCase
{
    float hz;
    float normalized;
};

class LfoRate : public testing::TestWithParam<RateCase>
{
};

TEST_P(LfoRate, GoesOnTheLogarithmicScaleAndBackIntoTheRecord)
{
    // The LFO and the step modulator go through the same entry point and must land on the same
    // scale.
    for (ModulatorKind kind : {ModulatorKind::LFO, ModulatorKind::STEP})
    {
        InternalModulator record = Record(kind);
        record.frequency = GetParam().hz;
        SineLfo lfo;
        StepModulator step;
        // The cast gives both branches of the conditional one type, so the reference binds to the
        // module itself and the checks read what the call wrote.
        DspModuleBase& module = kind == ModulatorKind::LFO ? static_cast<DspModuleBase&>(lfo) : step;
        ASSERT_TRUE(ApplyInternalModulatorSettings(record, module, TEMPO));
        EXPECT_NEAR(module.normalizedRate, GetParam().normalized, 1e-4f);
        // The call also writes to the record, which is why it is handed in as a modifiable object.
        // Both sides hold the same float, so the comparison is exact.
        EXPECT_EQ(record.normalizedFrequency, module.normalizedRate);
        // The module's rate in Hz stays within the limits even when the record's does not, as with
        // 0, -3 and 5000 Hz.
        EXPECT_GE(module.rate, 0.02f);
        EXPECT_LE(module.rate, 210.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LfoRate,
                         testing::Values(RateCase{0.02f, 0.0849f}, RateCase{1.0f, 0.4506f},
                                         RateCase{210.0f, 0.9506f},
                                         RateCase{0.0f, 0.0849f},    // below the range: 0.02 Hz
                                         RateCase{5000.0f, 0.9506f}, // above: 210 Hz
                                         RateCase{-3.0f, 0.0849f}));

TEST(LfoSettings, TempoSyncedRatesFadeInPulseWidthAndWaveMixReachTheModule)
{
    InternalModulator record = Record(ModulatorKind::LFO);
    record.frequencyNote.synced = true;
    record.frequencyNote.noteValue = 1.0f; // a quarter
    // Differs on purpose from the synced rate: the 2 Hz expected below can only come from the note
    // value, not from this field.
    record.frequency = 1.0f;
    record.pulseWidth = 0.3f;
    record.lfo.subtype = LfoSettings::MULTI;
    record.lfo.delay = 0.0f;
    record.lfo.levelRandom = 0.7f;
    record.bypass = true;
    MultiLfo multi;
    ApplyLfoSettings(record, multi, TEMPO);
    EXPECT_NEAR(multi.rate, 2.0f, 1e-5f) << "a quarter at 120 bpm";
    EXPECT_EQ(multi.bypassed, 1);
    EXPECT_EQ(multi.pulseWidth, 0.3f);
    EXPECT_EQ(multi.levels[MultiLfo::RANDOM], 0.7f);
    // The test never sets the sine level, so this shows that an untouched level is passed on as
    // the record holds it.
    EXPECT_EQ(multi.levels[MultiLfo::SINE], record.lfo.levelSine);
    EXPECT_EQ(multi.fadeStep, SEGMENT_PHASE_END) << "no fade-in: full at once";

    record.lfo.subtype = LfoSettings::RECTANGLE;
    // 50 ms at 44100 Hz are 2205 samples. No SetSampleRate call is made here, so the expected fade
    // step also depends on the module starting out at 44100 Hz.
    record.lfo.delay = 50.0f;
    RectangleLfo rectangle;
    ApplyLfoSettings(record, rectangle, TEMPO);
    // The pulse width is scaled by 2^31 and compared as an integer: 0.3f gives 644245120.
    EXPECT_EQ(rectangle.threshold, static_cast<uint32_t>(static_cast<double>(0.3f) * 2147483648.0));
    // The quotient is about 973915.49; a tolerance of 1 accepts it rounded either way.
    EXPECT_NEAR(static_cast<double>(rectangle.fadeStep), 2147483648.0 / 2205.0, 1.0);
}

// Times in milliseconds become a phase step and a factor per sample. A segment's factor raised to
// its length in samples gives the segment's ratio, which is how the checks below recover the ratio
// from the factor.
TEST(EnvelopeSettings, AhdsrStepsAndFactors)
{
    InternalModulator record = Record(ModulatorKind::ENVELOPE);
    AhdsrSettings& a = record.envelope.ahdsr;
    a.attack = 0.0f;
    a.hold = 10.0f;
    a.decay = 100.0f;
    a.release = 200.0f;
    a.sustain = 0.4f;
    a.atkCurving = -1.0f;
    AhdsrEnvelope e;
    // The rate has to be set before the settings are applied, because the steps and factors are
    // worked out from it at that moment.
    e.SetSampleRate(44100.0f);
    ApplyEnvelopeSettings(record, e, TEMPO);
    EXPECT_EQ(e.parameterSteps[AhdsrEnvelope::ATTACK], SEGMENT_PHASE_END);
    // With a length of one sample the factor needs no root taken, so it equals the ratio exactly.
    EXPECT_EQ(e.factors[AhdsrEnvelope::ATTACK], e.attackRatio) << "an attack of 0 ms counts as one sample";
    EXPECT_NEAR(e.attackShape, 0.00005, 1e-9);
    // 10 ms are 441 samples. 2147483648 / 441 is 4869577.43, and the step drops the fraction.
    EXPECT_EQ(e.parameterSteps[AhdsrEnvelope::HOLD], static_cast<uint32_t>(2147483648.0 / 441.0));
    // 100 ms are 4410 samples, so the factor is the 4410th root of 0.0698, about 0.999396.
    // Multiplying it back up checks the length and the ratio together.
    EXPECT_NEAR(std::pow(e.factors[AhdsrEnvelope::DECAY], 4410.0), 0.075 / 1.075, 1e-9);
    EXPECT_NEAR(std::pow(e.factors[AhdsrEnvelope::RELEASE], 8820.0), 0.075 / 1.075, 1e-9);
    EXPECT_EQ(e.sustainLevel, 0.4f);
    // A step of 0 adds nothing to the phase: sustain has no length of its own.
    EXPECT_EQ(e.parameterSteps[AhdsrEnvelope::SUSTAIN], 0u);

    // A straight attack (curve 0) and a synced, limited decay.
    a.atkCurving = 0.0f;
    // Once synced, the decay field counts quarters instead of milliseconds.
    a.decayNote.synced = true;
    a.decay = 64.0f; // 64 quarters: 32 s, limited to 25 s
    ApplyEnvelopeSettings(record, e, TEMPO);
    EXPECT_NEAR(e.attackShape, 25.0, 1e-9);
    EXPECT_EQ(e.decayTime, 25000.0f);

    // A module of another form takes only the bypass.
    DbdEnvelope dbd;
    record.bypass = true;
    // The record still describes the AHDSR form, which does not fit this module's class. The
    // bypass is applied regardless of that mismatch.
    ApplyEnvelopeSettings(record, dbd, TEMPO);
    EXPECT_EQ(dbd.bypassed, 1);
    // Still 0, whereas applied settings give a non-zero step, as the next test shows even for a
    // decay of 0 ms.
    EXPECT_EQ(dbd.steps[0], 0u);
}

TEST(EnvelopeSettings, FlexiblePointsAndDecayBreakDecay)
{
    InternalModulator record = Record(ModulatorKind::ENVELOPE);
    record.envelope.subtype = EnvelopeSettings::FLEXIBLE;
    FlexEnvSettings& f = record.envelope.flex;
    f.levels[0] = 0.0f;
    f.slopes[0] = 0.0f;
    f.times[0] = 0.2f; // below 1 ms
    f.slopes[1] = 0.25f;
    f.slopes[2] = 0.75f;
    f.releaseEnd = 40;
    FlexibleEnvelope flex;
    ApplyEnvelopeSettings(record, flex, TEMPO);
    EXPECT_EQ(flex.points[0].level, 1e-12f) << "a level of 0 is stored as 1e-12";
    EXPECT_EQ(flex.points[0].curve, 1.0f) << "a slope of 0 acts as 0.5: straight";
    // 0.2 ms is raised to 1 ms, and the point holds the time in seconds.
    EXPECT_EQ(flex.points[0].time, 0.001f);
    // Slopes at equal distances from 0.5 give reciprocal curves: 0.25 gives 7 * 7 = 49, and 0.75
    // gives 1/7 * 1/7 = 1/49, about 0.0204. The straight slope of 0.5 lies between them at 1.
    EXPECT_NEAR(flex.points[1].curve, 49.0f, 1e-3f);
    EXPECT_NEAR(flex.points[2].curve, std::pow(1.0f / 0.875f - 1.0f, 2.0f), 1e-5f);
    // The 40 from the record is limited to 31.
    EXPECT_EQ(flex.releaseEnd, 31);
    EXPECT_EQ(flex.loopEnd, 1);

    // The same record is reused: changing the subtype selects which group of envelope settings is
    // read.
    record.envelope.subtype = EnvelopeSettings::DBD;
    record.envelope.dbd.breakLevel = 0.5f;
    record.envelope.dbd.decay1 = 0.0f;
    record.envelope.dbd.decay2 = 10.0f;
    DbdEnvelope dbd;
    dbd.SetSampleRate(44100.0f);
    ApplyEnvelopeSettings(record, dbd, TEMPO);
    // The break level is stored with 1 added, so 0.5 becomes 1.5.
    EXPECT_EQ(dbd.breakLevel, 1.5f);
    // 0 ms counts as one sample, which keeps the division by the length defined and makes the step
    // cover the whole segment at once.
    EXPECT_EQ(dbd.decay1Samples, 1);
    EXPECT_EQ(dbd.steps[0], SEGMENT_PHASE_END);
    EXPECT_EQ(dbd.decay2Samples, 441);
    // The second decay runs down in a straight line from the stored 1.5 to 0 over 441 samples,
    // about -0.0034 per sample.
    EXPECT_NEAR(dbd.slopes[1], -1.5 / 441.0, 1e-12);
}

TEST(ModulatorSettings, StepFollowerAndGlide)
{
    InternalModulator step = Record(ModulatorKind::STEP);
    // More steps than the module takes: the count is limited to 32, so index 31 below is the last
    // step in use.
    step.step.numSteps = 40;
    step.step.singleTrigger = true;
    step.step.steps[31] = -0.9f;
    StepModulator s;
    ApplyStepSettings(step, s, TEMPO);
    EXPECT_EQ(s.stepCount, 32);
    // Single trigger leaves the word that advances the steps at 0.
    EXPECT_EQ(s.advanceWord, 0u);
    EXPECT_EQ(s.steps[31], -0.9f);

    InternalModulator follower = Record(ModulatorKind::ENV_FOLLOWER);
    follower.follower.attack = 0.0f;
    follower.follower.adaptionSpeed = 0.5f;
    follower.follower.gain = 2.0f;
    EnvelopeFollower f;
    f.SetSampleRate(44100.0f);
    ApplyFollowerSettings(follower, f);
    // The coefficient is the adaption speed to the power of 1 / samples. With one sample it is the
    // speed itself, 0.5.
    EXPECT_EQ(f.attackCoefficient, 0.5f) << "0 ms counts as one sample";
    // The test sets no decay, so 33075 samples, or 750 ms at 44100 Hz, come from the record's
    // default. The tolerance is wide because a float this close to 1 is rounded by up to 3e-8, and
    // the power multiplies that error by about 33075.
    EXPECT_NEAR(std::pow(static_cast<double>(f.decayCoefficient), 33075.0), 0.5, 1e-3);
    EXPECT_EQ(f.gain, 2.0f);

    InternalModulator glide = Record(ModulatorKind::GLIDE);
    glide.glide.subtype = GlideSettings::TIME;
    glide.glide.coef = 80.0f;
    GlideModulator g;
    ApplyGlideSettings(glide, g, TEMPO);
    EXPECT_EQ(g.glideTime, 80.0f);
    EXPECT_EQ(g.glideMode, 1);
    // A subtype without a glide rule. The time of 10 must not arrive, so the 80 from the call
    // before stays.
    glide.glide.subtype = 7;
    glide.glide.coef = 10.0f;
    ApplyGlideSettings(glide, g, TEMPO);
    EXPECT_EQ(g.glideTime, 80.0f) << "other subtypes leave the glide as it was";
}

TEST(ExternalSettings, SmoothingTimePolarityAndTheCurveClippedForGood)
{
    ExternalModulator record;
    record.kind = EXTERNAL_MODULATOR_KIND;
    record.source = ModSource::PITCH_BEND;
    record.delay = 10.0f;
    ControllerModulator c;
    c.SetSampleRate(44100.0f);
    float curve[ControllerModulator::TABLE_POINTS];
    // A rising line: point 0 is -1, point 64 is 0 and point 127 is 0.984375. The lower half is
    // what a unipolar source has to clip.
    for (int32_t i = 0; i < ControllerModulator::TABLE_POINTS; ++i)
        curve[i] = -1.0f + static_cast<float>(i) / 64.0f;
    c.SetTable(curve);
    ApplyExternalSettings(record, c);
    EXPECT_EQ(c.bipolar, 1);
    // 10 ms are 441 samples, and 1 - 0.01^(1/441) is 0.010388: after the smoothing time about 1%
    // of a jump is left.
    EXPECT_NEAR(c.smoothingCoefficient, 0.010388f, 1e-5f);
    EXPECT_EQ(c.table[0], -1.0f);

    record.source = ModSource::MIDI_CC;
    ApplyExternalSettings(record, c);
    EXPECT_EQ(c.bipolar, 0);
    EXPECT_EQ(c.table[0], 0.0f) << "a unipolar source has no negative curve points";
    EXPECT_EQ(c.table[127], curve[127]);
    record.source = ModSource::PITCH_BEND;
    // Clipping changes the table itself rather than the values read from it, so the order of
    // source changes matters. Negative points come back only with a new table.
    ApplyExternalSettings(record, c);
    EXPECT_EQ(c.table[0], 0.0f) << "switching back does not restore them";

    // A negative time would make the smoother unstable: it counts as 0.
    record.delay = -5.0f;
    ApplyExternalSettings(record, c);
    // A coefficient of 1 takes over a new value at once, without smoothing.
    EXPECT_EQ(c.smoothingCoefficient, 1.0f);
    record.delay = 0.0f;
    ApplyExternalSettings(record, c);
    EXPECT_EQ(c.smoothingCoefficient, 1.0f);
}

// Kind and subtype are plain integers so that the table can hold values that name no module, such
// as kind 0 or 9.
struct CreatorCase
{
    int32_t kind;
    int32_t subtype;
    ModuleIdentity identity; // NO_MODULE: nothing is made
    ModulatorClass modulatorClass;
};

class Creators : public testing::TestWithParam<CreatorCase>
{
protected:
    MemoryPool pool;
};

TEST_P(Creators, BuildTheClassOfKindAndSubtypeWithItsIdentity)
{
    const CreatorCase& c = GetParam();
    ModuleSlot slot;
    const CreatorResult result = CreateInternalModulatorIn(slot, pool, c.kind, c.subtype);
    if (c.identity == NO_MODULE)
    {
        // An unknown kind or subtype is reported by the result alone, and the slot stays empty.
        EXPECT_EQ(result, CreatorResult::NONE);
        EXPECT_EQ(slot.object, nullptr);
        EXPECT_EQ(slot.size, 0);
        return;
    }
    // Has to stop the test on failure, since the lines below use the object the slot points to.
    ASSERT_EQ(result, CreatorResult::CREATED);
    auto* module = static_cast<DspModuleBase*>(slot.object);
    EXPECT_EQ(module->identity, c.identity);
    EXPECT_EQ(module->modulatorClass, c.modulatorClass);
    // The slot records the size of the complete derived object, not that of the base class.
    EXPECT_EQ(slot.size, module->ObjectSize());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(module) % 16, 0u);
    // The test destroys the module itself, in the same pool that built it.
    DestroyModuleInPool(pool, module);
}

// In these identities the low byte is the subtype and the next byte the kind: kind 1 with subtype
// 5 is 0x10105. The rows with NO_MODULE include the first subtype past the end for LFOs, steps and
// followers.
INSTANTIATE_TEST_SUITE_P(Table, Creators,
                         testing::Values(CreatorCase{1, 0, 0x10100, ModulatorClass::LFO},
                                         CreatorCase{1, 5, 0x10105, ModulatorClass::LFO},
                                         CreatorCase{1, 6, NO_MODULE, ModulatorClass::NONE},
                                         CreatorCase{2, 0, 0x10200, ModulatorClass::ENVELOPE},
                                         CreatorCase{2, 1, 0x10201, ModulatorClass::ENVELOPE},
                                         CreatorCase{2, 2, 0x10202, ModulatorClass::ENVELOPE},
                                         CreatorCase{3, 0, 0x10300, ModulatorClass::STEP},
                                         CreatorCase{3, 1, NO_MODULE, ModulatorClass::NONE},
                                         CreatorCase{4, 0, 0x10400, ModulatorClass::FOLLOWER},
                                         CreatorCase{4, 1, NO_MODULE, ModulatorClass::NONE},
                                         CreatorCase{5, 0, 0x10500, ModulatorClass::GLIDE},
                                         CreatorCase{5, 1, 0x10501, ModulatorClass::GLIDE},
                                         CreatorCase{0, 0, NO_MODULE, ModulatorClass::NONE},
                                         CreatorCase{9, 0, NO_MODULE, ModulatorClass::NONE}));

TEST(Creators, LeaveAValidSlotAloneAndMakeTheControllerModule)
{
    MemoryPool pool;
    ModuleSlot slot;
    ASSERT_EQ(CreateInternalModulatorIn(slot, pool, 1, 0), CreatorResult::CREATED);
    // Marks the slot as in use. The next creator call must then return OCCUPIED and leave both
    // object and size alone; replacing the pointer would lose the first module.
    slot.valid = 1;
    DspObject* before = slot.object;
    const int32_t size = slot.size;
    EXPECT_EQ(CreateInternalModulatorIn(slot, pool, 2, 0), CreatorResult::OCCUPIED);
    EXPECT_EQ(slot.object, before);
    EXPECT_EQ(slot.size, size);
    DestroyModuleInPool(pool, before);

    ModuleSlot external;
    ASSERT_EQ(CreateControllerModulatorIn(external, pool, static_cast<int32_t>(ModSource::MIDI_CC)),
              CreatorResult::CREATED);
    auto* controller = static_cast<DspModuleBase*>(external.object);
    // The modulation source takes the subtype's place in the identity, here 4 for MIDI_CC.
    EXPECT_EQ(controller->identity, MakeModuleIdentity(ModuleFamily::EXTERNAL_MODULATOR, 1, 4));
    EXPECT_EQ(controller->modulatorClass, ModulatorClass::CONTROLLER);
    DestroyModuleInPool(pool, controller);
}

TEST(Creators, ClassesCarryTheirCapabilities)
{
    MemoryPool pool;
    struct Case
    {
        int32_t kind, subtype;
        uint8_t rate, shape, freeRunning, release;
        uint16_t depthStyle;
        float smoothing;
    };
    // Values follow the order of the fields above. Rate modulation and free running go together in
    // these rows, for LFOs and the step modulator; only envelope subtypes 0 and 1 have the release
    // flag.
    for (const Case& c : {Case{1, 0, 1, 0, 1, 0, 2, 0.075f}, Case{1, 1, 1, 1, 1, 0, 2, 0.05f},
                          Case{1, 2, 1, 0, 1, 0, 2, 0.025f}, Case{1, 3, 1, 0, 1, 0, 2, 0.015f},
                          Case{1, 4, 1, 0, 1, 0, 2, 0.05f}, Case{1, 5, 1, 1, 1, 0, 2, 0.015f},
                          Case{2, 0, 0, 0, 0, 1, 1, 0.2f}, Case{2, 1, 0, 0, 0, 1, 1, 0.2f},
                          Case{2, 2, 0, 0, 0, 0, 1, 0.2f}, Case{3, 0, 1, 0, 1, 0, 2, 0.015f},
                          Case{4, 0, 0, 0, 0, 0, 2, 0.05f}, Case{5, 0, 0, 0, 0, 0, 0, 0.05f}})
    {
        CreatedModulator created = CreateInternalModulator(pool, c.kind, c.subtype);
        ASSERT_NE(created.module, nullptr);
        const DspModuleBase& m = *created.module;
        EXPECT_EQ(m.acceptsRateModulation, c.rate) << c.kind << "/" << c.subtype;
        EXPECT_EQ(m.acceptsShapeModulation, c.shape) << c.kind << "/" << c.subtype;
        EXPECT_EQ(m.freeRunning, c.freeRunning) << c.kind << "/" << c.subtype;
        EXPECT_EQ(m.releaseOnLastVoice, c.release) << c.kind << "/" << c.subtype;
        EXPECT_EQ(m.depthModulationStyle, c.depthStyle) << c.kind << "/" << c.subtype;
        EXPECT_EQ(m.smoothing, c.smoothing) << c.kind << "/" << c.subtype;
        // Not in the table because it follows from the kind: LFOs and the step modulator are
        // bipolar, the others are not.
        EXPECT_EQ(m.IsBipolar(), c.kind == 1 || c.kind == 3) << c.kind << "/" << c.subtype;
        DestroyModuleInPool(pool, created.module);
    }
}

} // namespace

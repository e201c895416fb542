// A group's live modules through the engine: the rebuild from the records
// (identities, serials, pruning of targets a changed module cannot take),
// the voices' copies of the modules, and what the copies do to the rendered
// sound (envelopes end notes, inserts filter them).

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/core/GroupModuleRules.h"
#include "engine/dsp/DspModuleBase.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/VersatileFilter.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/LfoBase.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/SurroundPannerEffect.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/model/VoiceMonitor.h"
#include "engine/render/DspModulatorLink.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace
{


class GroupModules : public enginetest::DspModulatorFixture
{
protected:
    void SetUp() override
    {
        DspModulatorFixture::SetUp();
        program = MakeProgram();
        group = program->GetGroup(0);
    }

    // Internal modulator slot i: kind, subtype and the given targets.
    InternalModulator& Modulator(int32_t i, ModulatorKind kind, int32_t subtype,
                                 std::initializer_list<ModTarget> targets)
    {
        InternalModulator& record = *group->EnsureInternalModulator(i);
        record.kind = kind;
        record.lfo.subtype = record.envelope.subtype = record.step.subtype = record.follower.subtype =
            record.glide.subtype = subtype;
        record.targets.SetDefaults();
        for (const ModTarget& t : targets)
            record.targets.entries[record.targets.count++] = t;
        return record;
    }

    // A volume envelope in slot 0 that reaches full level at once and holds
    // it until its release of releaseMs.
    InternalModulator& HeldVolumeEnvelope(float releaseMs)
    {
        InternalModulator& envelope =
            Modulator(0, ModulatorKind::ENVELOPE, 0, {{ModTargetId::VOLUME, -1, 1.0f}});
        envelope.envelope.ahdsr.attack = 1.0f;
        envelope.envelope.ahdsr.decay = 1.0f;
        envelope.envelope.ahdsr.sustain = 1.0f;
        envelope.envelope.ahdsr.release = releaseMs;
        return envelope;
    }

    EffectSlotParams& Insert(int32_t i, EffectType type, int32_t filter = 0)
    {
        EffectSlotParams& record = *group->EnsureInsertEffect(i);
        record.type = type;
        record.filter.subtype = filter;
        return record;
    }

    void Rebuild() { group->RebuildModules(true); }

    std::vector<int32_t> Codes(int32_t i) const
    {
        std::vector<int32_t> codes;
        if (const InternalModulator* record = group->GetInternalModulator(i))
            for (int32_t k = 0; k < record->targets.CountInUse(); ++k)
                codes.push_back(record->targets.entries[k].target);
        return codes;
    }

    // A mono sine sample of hz at full scale, two seconds long.
    Sample* SineSample(double hz)
    {
        std::vector<float> frames(2 * RATE);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / RATE));
        const auto file = dir.WriteFile("sine" + std::to_string(++fileCount) + ".wav",
                                        enginetest::FloatWav(frames, RATE));
        Path path;
        path.ParseNative(file.string().c_str());
        return engine->AcquireSample(path, 0);
    }

    static double Rms(const float* samples, size_t count)
    {
        double sum = 0.0;
        for (size_t i = 0; i < count; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        return std::sqrt(sum / static_cast<double>(count));
    }

    Program* program = nullptr;
    Group* group = nullptr;
};

constexpr ModTarget VOLUME_TARGET{ModTargetId::VOLUME, -1, 1.0f};

TEST_F(GroupModules, ModulesCarryTheIdentityOfTheirRecords)
{
    struct ModCase
    {
        ModulatorKind kind;
        int32_t subtype;
        int32_t identity;
    };
    const ModCase mods[] = {
        {ModulatorKind::LFO, 0, 0x10100}, {ModulatorKind::ENVELOPE, 0, 0x10200}, {ModulatorKind::ENVELOPE, 2, 0x10202}};
    for (int32_t i = 0; i < 3; ++i)
        Modulator(i, mods[i].kind, mods[i].subtype, {VOLUME_TARGET});
    struct InsertCase
    {
        EffectType type;
        int32_t filter;
        int32_t identity; // -1: no module
    };
    const InsertCase inserts[] = {{EffectType::FILTER, 8, 0x40708},  {EffectType::LIMITER, 0, 0x40300},
                                  {EffectType::DISTORTION, 0, 0x40a00}, {EffectType::FILTER, 5, -1},
                                  {EffectType::FILTER, 18, -1},       {EffectType::FILTER, 20, -1},
                                  {EffectType::FILTER, 21, -1}};
    for (int32_t i = 0; i < 7; ++i)
        Insert(i, inserts[i].type, inserts[i].filter);
    Rebuild();

    for (int32_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(group->intModSlots[i].IsValid()) << i;
        EXPECT_EQ(group->intModSlots[i].object->identity, mods[i].identity) << i;
    }
    for (int32_t i = 0; i < 7; ++i)
    {
        const ModuleSlot& slot = group->insertSlots[i];
        EXPECT_EQ(slot.object != nullptr ? slot.object->identity : -1, inserts[i].identity) << i;
        EXPECT_EQ(slot.IsValid(), inserts[i].identity != -1) << i;
    }

    // The creators leave a valid slot alone, whatever class it holds.
    ModuleSlot& valid = group->insertSlots[0];
    DspObject* before = valid.object;
    const int32_t size = valid.size;
    CreateSliceMachineSource(valid, engine->EffectPool());
    CreateSlotModule(valid, engine->EffectPool(), EffectType::DISTORTION, 0);
    EXPECT_EQ(valid.object, before);
    EXPECT_EQ(valid.size, size);
}

TEST_F(GroupModules, UnchangedRecordsKeepTheirObjectsAndSerials)
{
    Modulator(0, ModulatorKind::LFO, 0, {VOLUME_TARGET});
    Insert(0, EffectType::FILTER, 2);
    Insert(1, EffectType::SEND_LEVELS);
    Rebuild();
    ASSERT_TRUE(group->intModSlots[0].IsValid());
    EXPECT_EQ(group->intModSlots[0].object->serial, 1) << "the first module of a new engine";

    std::vector<DspObject*> objects;
    std::vector<int32_t> serials;
    int32_t expectedMemory = 0;
    for (const ModuleSlot* slot : {&group->intModSlots[0], &group->insertSlots[0], &group->insertSlots[1]})
    {
        objects.push_back(slot->object);
        serials.push_back(slot->object->serial);
        expectedMemory += slot->size + 16;
    }
    EXPECT_EQ(group->moduleMemorySize, expectedMemory);
    EXPECT_EQ(static_cast<DspModuleBase*>(objects[0])->ObjectSize(), group->intModSlots[0].size);

    // A settings change only: the same objects take the new values.
    group->GetInsertEffect(0)->filter.cutoff = 0.2f;
    Rebuild();
    Rebuild();
    const ModuleSlot* slots[] = {&group->intModSlots[0], &group->insertSlots[0], &group->insertSlots[1]};
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(slots[k]->object, objects[k]) << k;
        EXPECT_EQ(slots[k]->object->serial, serials[k]) << k;
    }
    EXPECT_EQ(group->moduleMemorySize, expectedMemory);
}

TEST_F(GroupModules, AChangedModuleKeepsOnlyTheTargetsItCanReceive)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
        std::function<void()> change;
        std::vector<int32_t> codesAfter; // of modulator record 0
    };
    const ModTarget cutoff{ModTargetId::FILTER_CUTOFF, 0, 0.5f};
    const ModTarget resonance{ModTargetId::FILTER_Q, 0, 0.5f};
    auto onSlot1 = [](int16_t code) { return ModTarget{code, 1, 0.5f}; };
    const Case cases[] = {
        {"four-pole to one-pole low-pass",
         [&]() {
             Modulator(0, ModulatorKind::LFO, 0, {cutoff, resonance, VOLUME_TARGET});
             Insert(0, EffectType::FILTER, 8);
         },
         [&]() { Insert(0, EffectType::FILTER, 2); },
         {23, 2}},
        {"one-pole to four-pole low-pass",
         [&]() {
             Modulator(0, ModulatorKind::LFO, 0, {cutoff, resonance, VOLUME_TARGET});
             Insert(0, EffectType::FILTER, 2);
         },
         [&]() { Insert(0, EffectType::FILTER, 8); },
         {23, 24, 2}},
        {"sine LFO to envelope",
         [&]() {
             Modulator(0, ModulatorKind::LFO, 0,
                         {onSlot1(16), onSlot1(17), onSlot1(18), onSlot1(19), onSlot1(73), onSlot1(80),
                          VOLUME_TARGET});
             Modulator(1, ModulatorKind::LFO, 0, {VOLUME_TARGET});
         },
         [&]() { Modulator(1, ModulatorKind::ENVELOPE, 0, {VOLUME_TARGET}); },
         {16, 17, 2}},
        {"playback mode change",
         [&]() {
             Modulator(0, ModulatorKind::LFO, 0,
                         {{ModTargetId::FORMANT_SHIFT, -1, 1.f}, {ModTargetId::GRAIN_SPEED, -1, 1.f}, VOLUME_TARGET});
             group->playback.mode = 1;
         },
         [&]() { group->playback.mode = 2; },
         {2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        group->FreeRecords();
        Rebuild();
        c.before();
        Rebuild();
        c.change();
        Rebuild();
        EXPECT_EQ(Codes(0), c.codesAfter);
    }
}

TEST_F(GroupModules, ARecordThatLosesItsLastTargetGoesWithItsModule)
{
    Modulator(0, ModulatorKind::LFO, 0, {{ModTargetId::FILTER_Q, 0, 1.0f}});
    Insert(0, EffectType::FILTER, 8);
    Rebuild();
    ASSERT_TRUE(group->intModSlots[0].IsValid());
    const int32_t withModulator = group->moduleMemorySize;

    Insert(0, EffectType::FILTER, 2);
    Rebuild();
    EXPECT_EQ(group->GetInternalModulator(0), nullptr);
    EXPECT_EQ(group->intModSlots[0].object, nullptr) << "destroyed in the same call";
    EXPECT_LT(group->moduleMemorySize, withModulator);
    ASSERT_TRUE(group->insertSlots[0].IsValid());
    EXPECT_EQ(group->insertSlots[0].object->identity, 0x40702);
}

TEST(GroupModuleRules, EffectTargetValidity)
{
    struct Case
    {
        int32_t code;
        int32_t identity;
        bool valid;
    };
    const Case cases[] = {
        {23, 0x40702, true},  {24, 0x40702, false}, {24, 0x40706, true},  {23, 0x40716, false},
        {25, 0x40716, true},  {28, 0x40716, false}, {28, 0x40717, true},  {31, 0x40717, false},
        {31, 0x40718, true},  {34, 0x40713, true},  {34, 0x40708, false}, {39, 0x40a00, true},
        {42, 0x40900, true},  {45, 0x40600, true},  {48, 0x40800, true},  {53, 0x40500, true},
        {56, 0x40500, true},  {59, 0x40b00, false}, {23, -1, false},      {39, 0x40900, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTargetValidForEffect(c.code, c.identity), c.valid) << c.code << " " << std::hex << c.identity;
}

TEST_F(GroupModules, AVoiceKeepsItsModulatorStateWhenAnInsertChanges)
{
    AddZone(*program, MakeSample(4 * RATE));
    Modulator(0, ModulatorKind::LFO, 0, {VOLUME_TARGET});
    Insert(0, EffectType::FILTER, 2);
    Insert(3, EffectType::STEREO);
    Rebuild();
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    Block(4096);
    Voice& voice = *engine->voices.first;
    ASSERT_EQ(voice.modulatorCount, 1);
    ASSERT_NE(voice.inserts[0], nullptr);
    DspModuleBase* lfo = voice.modulators[0];
    ModulatorPosition running;
    lfo->GetPosition(running);
    const int32_t lfoSerial = lfo->serial;
    const int32_t stereoSerial = voice.inserts[3]->serial;
    EXPECT_GT(running.position, 0.0) << "the LFO ran";

    Insert(0, EffectType::FILTER, 8);
    Rebuild();
    ASSERT_EQ(voice.modulatorCount, 1);
    ModulatorPosition kept;
    voice.modulators[0]->GetPosition(kept);
    EXPECT_EQ(voice.modulators[0]->serial, lfoSerial);
    EXPECT_EQ(kept.position, running.position) << "same running state";
    ASSERT_NE(voice.inserts[0], nullptr);
    EXPECT_EQ(voice.inserts[0]->identity, 0x40708);
    EXPECT_EQ(voice.inserts[0]->serial, group->insertSlots[0].object->serial) << "a fresh copy of the new insert";
    EXPECT_EQ(voice.inserts[3]->serial, stereoSerial);
    for (const void* copy : {static_cast<const void*>(voice.modulators[0]), static_cast<const void*>(voice.inserts[0]),
                             static_cast<const void*>(voice.inserts[3])})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    Block(1024); // the copies render on
}

TEST_F(GroupModules, PlaybackAndGlideSettingsReachTheVoice)
{
    // Glide of 10 ms per semitone over an octave.
    AddZone(*program, MakeSample(4 * RATE));
    InternalModulator& glide = Modulator(0, ModulatorKind::GLIDE, 0, {{ModTargetId::PITCH, -1, 1.0f}});
    glide.glide.coef = 10.0f;
    Rebuild();
    Block(64, {{0, 0x90, 48, 100}});
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 2);
    const Voice& second = *engine->voices.first->next;
    ASSERT_EQ(second.modulatorCount, 1);
    const auto& copy = *static_cast<const GlideModulator*>(second.modulators[0]);
    EXPECT_EQ(copy.distanceSemitones, 12);
    EXPECT_FLOAT_EQ(copy.step, 1.0f / 5292.0f);

    // Time machine: grain length and smoothing.
    struct Case
    {
        float grainMs, smooth;
        int32_t grainFrames;
        uint8_t fullSmooth;
    };
    for (const Case& c : {Case{0.1f, 0.991f, 16, 1}, Case{10.0f, 0.99f, 441, 0}})
    {
        group->playback.mode = 2;
        group->playback.grainLength = c.grainMs;
        group->playback.smooth = c.smooth;
        Rebuild();
        ASSERT_TRUE(group->sourceSlot.IsValid());
        const auto& source = *static_cast<const TimeMachineProcessor*>(group->sourceSlot.object);
        EXPECT_EQ(source.grainLength, c.grainFrames) << c.grainMs;
        EXPECT_EQ(source.fullSmooth, c.fullSmooth) << c.smooth;
    }
}

TEST_F(GroupModules, TheChainPartsFollowTheSplitPointAndTheWideningInserts)
{
    AddZone(*program, MakeSample(4 * RATE));
    Insert(1, EffectType::SURROUND_PANNER).bypass = true;
    Insert(3, EffectType::STEREO);
    Rebuild();
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    ASSERT_NE(voice.inserts[1], nullptr);
    ASSERT_NE(voice.inserts[3], nullptr);

    struct Case
    {
        int32_t split, stage, channels, result;
        bool modellerRuns;
    };
    const Case cases[] = {
        {0, 1, 1, 1, false}, {0, 0, 1, 2, true},  {8, 0, 1, 1, false}, {8, 1, 1, 2, true},
        {12, 0, 1, 1, false}, {12, 1, 1, 2, true}, {-3, 1, 1, 1, false}, {-3, 0, 1, 2, true},
        {4, 1, 2, 2, true},
    };
    GP_Lock lock(engine->engineLock);
    for (const Case& c : cases)
    {
        group->fxIdxAmpSplitPoint = c.split;
        voice.inserts[1]->blockLength = voice.inserts[3]->blockLength = 0;
        const int32_t result =
            engine->VoiceRenderer().ProcessVoiceChain(0, engine->sampleTime, voice, 64, c.channels, c.stage);
        EXPECT_EQ(result, c.result) << c.split << "/" << c.stage;
        EXPECT_EQ(voice.inserts[3]->blockLength == 64, c.modellerRuns) << c.split << "/" << c.stage;
        if (c.modellerRuns)
        {
            EXPECT_EQ(voice.inserts[3]->inputCount, c.channels);
            EXPECT_EQ(voice.inserts[3]->outputCount, 2);
        }
        EXPECT_EQ(voice.inserts[1]->blockLength, 0) << "the bypassed panner never runs";
    }
    group->fxIdxAmpSplitPoint = 6;
}

TEST_F(GroupModules, PannerModulationReachesTheOffsetItNames)
{
    // Distance, angle, x shift and y shift, each aimed at by its own
    // modulator: each lands on the panner's offset of that name.
    AddZone(*program, MakeSample(4 * RATE));
    Insert(0, EffectType::SURROUND_PANNER);
    using Panner = SurroundPannerEffect;
    struct Case
    {
        int16_t code;
        int32_t offset;
    };
    const Case cases[] = {{53, Panner::OFFSET_DISTANCE},
                          {54, Panner::OFFSET_AZIMUTH},
                          {55, Panner::OFFSET_X},
                          {56, Panner::OFFSET_Y}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        Modulator(0, ModulatorKind::LFO, 0, {VOLUME_TARGET, {c.code, 0, 0.5f}});
        Rebuild();
        Block(64, {{0, 0x90, 60, 100}});
        ASSERT_EQ(ActiveVoices(), 1);
        Voice& voice = *engine->voices.first;
        ASSERT_NE(voice.inserts[0], nullptr);
        const auto& panner = *static_cast<const Panner*>(voice.inserts[0]);
        {
            GP_Lock lock(engine->engineLock);
            group->fxIdxAmpSplitPoint = 8;
            engine->VoiceRenderer().ProcessVoiceChain(0, engine->sampleTime, voice, 64, 1, 1);
            group->fxIdxAmpSplitPoint = 6;
        }
        for (int32_t k = 0; k < Panner::OFFSETS; ++k)
            EXPECT_EQ(panner.offsetModulation[k] != nullptr, k == c.offset) << k;
        engine->ReleaseAllVoices();
        Block(2048);
    }
}

TEST_F(GroupModules, ModulatorInputsSplitTheWorkBuffer)
{
    AddZone(*program, MakeSample(4 * RATE));
    Modulator(0, ModulatorKind::LFO, 1, {VOLUME_TARGET});
    Modulator(1, ModulatorKind::ENVELOPE, 0,
              {{ModTargetId::INTENSITY, 0, 0.5f}, {ModTargetId::FREQUENCY, 0, 0.5f}, {ModTargetId::PULSE_WIDTH, 0, 0.5f},
               VOLUME_TARGET});
    Rebuild();
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    ASSERT_EQ(voice.modulatorCount, 2);
    std::vector<float> work(1024, 7.0f); // stale contents of the work buffer
    GP_Lock lock(engine->engineLock);
    engine->VoiceRenderer().ProcessVoiceModule(0, engine->sampleTime, voice, work.data(), 1024, 0);
    const DspModuleBase& lfo = *voice.modulators[0];
    EXPECT_EQ(lfo.depthModulationCurve, work.data());
    EXPECT_EQ(lfo.rateModulationCurve, work.data() + 128);
    EXPECT_EQ(lfo.shapeModulationCurve, work.data() + 256);
    // Every entry a reader takes holds a control value, the extra one for a
    // block that ends off the grid too: it repeats the last.
    for (int32_t frames : {1024, 40})
    {
        std::fill(work.begin(), work.end(), 7.0f);
        engine->VoiceRenderer().ProcessVoiceModule(0, engine->sampleTime, voice, work.data(), frames, 0);
        const int32_t last = ModulationTickCount(frames) - 1;
        for (const float* curve : {lfo.depthModulationCurve, lfo.rateModulationCurve, lfo.shapeModulationCurve})
        {
            for (int32_t k = 0; k <= last; ++k)
                ASSERT_NE(curve[k], 7.0f) << "entry " << k << " of " << frames << " frames";
            EXPECT_EQ(curve[last], curve[last - 1]);
        }
    }

    // A short block still gives every part room for its control values.
    engine->VoiceRenderer().ProcessVoiceModule(0, engine->sampleTime, voice, work.data(), 8, 0);
    EXPECT_GE(lfo.rateModulationCurve - lfo.depthModulationCurve, ModulationTickCount(8));

    // An envelope takes no inputs from other modulators.
    DspModuleBase& envelope = *voice.modulators[1];
    envelope.rateModulationCurve = nullptr;
    engine->VoiceRenderer().ProcessVoiceModule(0, engine->sampleTime, voice, work.data(), 1024, 1);
    EXPECT_EQ(envelope.rateModulationCurve, nullptr);
}

// A modulator's inputs follow the routes aimed at them: a feeder switched
// off leaves the inputs without curves (whatever they pointed at before),
// and switched on again gives them back; one no route feeds has none.
TEST_F(GroupModules, ModulatorInputsFollowTheRoutesThatFeedThem)
{
    AddZone(*program, MakeSample(4 * RATE));
    Modulator(0, ModulatorKind::LFO, 1, {VOLUME_TARGET});
    Modulator(1, ModulatorKind::ENVELOPE, 0, {{ModTargetId::INTENSITY, 0, 0.5f}, VOLUME_TARGET});
    Modulator(2, ModulatorKind::LFO, 1, {VOLUME_TARGET});
    Rebuild();
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    ASSERT_EQ(voice.modulatorCount, 3);
    std::vector<float> work(1024, 7.0f);
    DspModuleBase& fed = *voice.modulators[0];
    DspModuleBase& feeder = *voice.modulators[1];
    DspModuleBase& alone = *voice.modulators[2];
    for (const uint8_t bypassed : {uint8_t{0}, uint8_t{1}, uint8_t{0}})
    {
        SCOPED_TRACE(testing::Message() << "feeder bypassed " << int(bypassed));
        // The switch as an edit moves it: the record, then the group's
        // refresh of the held voice's copies.
        group->EnsureInternalModulator(1)->bypass = bypassed != 0;
        group->RebuildModules(false);
        ASSERT_EQ(voice.modulators[1], &feeder);
        ASSERT_EQ(feeder.bypassed, bypassed);
        GP_Lock lock(engine->engineLock);
        fed.rateModulationCurve = alone.depthModulationCurve = work.data() + 512; // left from before
        engine->VoiceRenderer().ProcessVoiceModule(0, engine->sampleTime, voice, work.data(), 1024, 0);
        engine->VoiceRenderer().ProcessVoiceModule(0, engine->sampleTime, voice, work.data(), 1024, 2);
        EXPECT_EQ(fed.depthModulationCurve, bypassed != 0 ? nullptr : work.data());
        EXPECT_EQ(fed.rateModulationCurve, nullptr);
        EXPECT_EQ(alone.depthModulationCurve, nullptr);
        if (bypassed == 0)
            EXPECT_NE(fed.depthModulationCurve[0], 7.0f);
    }
}

TEST_F(GroupModules, AVolumeEnvelopeEndsItsVoice)
{
    AddZone(*program, MakeSample(10 * RATE));
    HeldVolumeEnvelope(100.0f);
    Rebuild();
    Block(1024, {{0, 0x90, 60, 100}});
    Block(4096);
    ASSERT_EQ(ActiveVoices(), 1);
    EXPECT_GT(Rms(left.data() + 2048, 2048), 0.1) << "the note sounds";

    Block(64, {{0, 0x80, 60, 0}});
    const size_t released = left.size();
    Block(RATE / 2); // the 100 ms release, and a good deal more
    EXPECT_EQ(ActiveVoices(), 0);
    const size_t tail = released + static_cast<size_t>(RATE / 4);
    EXPECT_EQ(std::count_if(left.begin() + static_cast<ptrdiff_t>(tail), left.end(), [](float x) { return x != 0.0f; }),
              0);
    // The release ran its own course, longer than the forced 10 ms fade.
    EXPECT_GT(std::fabs(left[released + static_cast<size_t>(RATE / 50)]), 0.01f);
}

TEST_F(GroupModules, AReleasedVoiceEndsInTheBlockItsVolumeEnvelopeEnds)
{
    // Nothing of a voice plays on past its release: it goes in the block in
    // which its envelope reaches the end, whatever the block size, and
    // renders no silent blocks after it.
    AddZone(*program, MakeSample(10 * RATE));
    struct Case
    {
        float releaseMs;
        int32_t block;
    };
    for (const Case& c : {Case{100.0f, 64}, Case{100.0f, 1000}, Case{20.0f, 64}, Case{20.0f, 333}})
    {
        SCOPED_TRACE(testing::Message() << c.releaseMs << " ms release, blocks of " << c.block);
        HeldVolumeEnvelope(c.releaseMs);
        Rebuild();
        Block(1024, {{0, 0x90, 60, 100}});
        Block(1024);
        ASSERT_EQ(ActiveVoices(), 1);
        Block(c.block, {{0, 0x80, 60, 0}});
        const size_t released = left.size() - static_cast<size_t>(c.block);
        const auto releaseFrames = static_cast<size_t>(c.releaseMs * 0.001f * RATE);
        for (int32_t k = 0; k < 4 * RATE / c.block && ActiveVoices() > 0; ++k)
            Block(c.block);
        ASSERT_EQ(ActiveVoices(), 0);
        // The envelope ends one frame past its release time (the release
        // starts a frame into the block): the voice must be gone with the
        // block that holds that frame.
        const size_t goneAt = left.size() - released;
        EXPECT_LT(goneAt, releaseFrames + 3 + static_cast<size_t>(c.block)) << "the voice rendered on after its release";
        // The release ran its own course: the voice still sounds halfway through.
        EXPECT_GT(std::fabs(left[released + releaseFrames / 2]), 0.01f);
        EXPECT_TRUE(std::all_of(left.begin() + static_cast<ptrdiff_t>(released + releaseFrames + 2), left.end(),
                                [](float x) { return x == 0.0f; }));
    }
}

// Released notes still in their release belong to their channel too.
TEST_F(GroupModules, AllNotesOffCutsTheReleaseTailsOfItsOwnChannelOnly)
{
    engine->rack.SetSlotMidiChannel(0, 0); // the slot hears every channel
    AddZone(*program, MakeSample(10 * RATE));
    HeldVolumeEnvelope(2000.0f);
    Rebuild();
    Block(1024, {{0, 0x90, 60, 100}, {0, 0x91, 62, 100}});
    Block(64, {{0, 0x80, 60, 0}, {0, 0x81, 62, 0}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 2) << "both notes are in their long release";

    Block(2048, {{0, 0xB1, 123, 0}});
    ASSERT_EQ(ActiveVoices(), 1);
    EXPECT_EQ(engine->voices.first->note, 60) << "channel 0's tail goes on";
    EXPECT_GT(std::fabs(left.back()), 0.1f);
}

TEST_F(GroupModules, ANoteReleasedInItsFirstBlockReleasesAtTheNoteOffsFrame)
{
    // A note-on and its note-off in one host block: the note sounds from
    // its own frame until the note-off's, then the release (the envelope's,
    // or the forced fade without one) starts there.
    AddZone(*program, MakeSample(10 * RATE, 0.5f));
    struct Case
    {
        const char* name;
        bool envelope;
        int32_t on, off;
    };
    const Case cases[] = {{"volume envelope", true, 0, 700},
                          {"volume envelope, late note-on", true, 200, 900},
                          {"forced fade", false, 0, 700},
                          {"forced fade, late note-on", false, 200, 900}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        group->FreeRecords();
        if (c.envelope)
        {
            InternalModulator& envelope = Modulator(0, ModulatorKind::ENVELOPE, 0, {VOLUME_TARGET});
            envelope.envelope.ahdsr.attack = 0.0f;
            envelope.envelope.ahdsr.decay = 0.0f;
            envelope.envelope.ahdsr.sustain = 1.0f;
            envelope.envelope.ahdsr.release = 50.0f;
        }
        Rebuild();
        const size_t base = left.size();
        Block(1024, {{c.on, 0x90, 60, 127}, {c.off, 0x80, 60, 0}});
        Block(RATE / 4);
        ASSERT_EQ(ActiveVoices(), 0);
        const float held = std::fabs(left[base + static_cast<size_t>(c.on) + 100]);
        ASSERT_GT(held, 0.05f) << "the note sounds";
        // Held until the note-off, then falling.
        EXPECT_NEAR(std::fabs(left[base + static_cast<size_t>(c.off) - 2]), held, held * 0.02f);
        EXPECT_LT(std::fabs(left[base + static_cast<size_t>(c.off) + 300]), held * 0.9f);
    }
}

TEST_F(GroupModules, AOnePoleLowpassInsertShapesTheRenderedNote)
{
    EffectSlotParams& filter = Insert(0, EffectType::FILTER, 2);
    filter.filter.cutoff = 0.5f;
    Rebuild();
    AddZone(*program, SineSample(11025.0), 60, 60);
    AddZone(*program, SineSample(100.0), 72, 72);
    auto level = [&](int32_t key) {
        Block(64, {{0, 0x90, static_cast<uint8_t>(key), 127}});
        Block(8192);
        const double rms = Rms(left.data() + left.size() - 4096, 4096);
        Block(64, {{0, 0x80, static_cast<uint8_t>(key), 0}});
        Block(4096);
        return rms;
    };
    group->insertEffects[0]->bypass = true;
    Rebuild();
    const double dryHigh = level(60);
    const double dryLow = level(72);
    group->insertEffects[0]->bypass = false;
    Rebuild();
    const double wetHigh = level(60);
    const double wetLow = level(72);
    ASSERT_GT(dryHigh, 0.05);
    EXPECT_NEAR(wetHigh / dryHigh, 0.085, 0.02);
    EXPECT_NEAR(wetLow / dryLow, 1.0, 0.01);
}

TEST_F(GroupModules, AVoiceFeedsTheProgramsSendsWithSmoothedLevels)
{
    EffectSlotParams& sends = Insert(0, EffectType::SEND_LEVELS);
    sends.sendLevels.level[0] = 1.0f;
    sends.sendLevels.level[1] = 0.0f;
    Rebuild();
    program->EnsureSendEffect(0)->type = EffectType::GAINER;
    program->EnsureSendEffect(1)->type = EffectType::GAINER;
    program->RebuildSendEffects(false);
    AddZone(*program, MakeSample(4 * RATE, 1.0f));
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    ASSERT_NE(voice.inserts[0], nullptr);
    auto& levels = *static_cast<SendLevelsEffect*>(voice.inserts[0]);
    float* send0[2] = {program->GetSendEffectChannelBuffer(0, 0, 0), program->GetSendEffectChannelBuffer(0, 0, 1)};
    float* send1 = program->GetSendEffectChannelBuffer(0, 1, 0);
    ASSERT_TRUE(send0[0] != nullptr && send0[1] != nullptr && send1 != nullptr);

    constexpr int32_t FRAMES = 64;
    GP_Lock lock(engine->engineLock);
    voice.startDelay = 0;
    std::fill_n(engine->voiceBuffers[0][0], FRAMES, 1.0f);
    for (float* channel : {send0[0], send0[1], send1})
        std::fill_n(channel, FRAMES, 0.0f);
    levels.currentLevels[0] = 0.5f;
    ProcessingModule* sendModules[2] = {static_cast<ProcessingModule*>(program->sendSlots[0].object),
                                        static_cast<ProcessingModule*>(program->sendSlots[1].object)};
    for (ProcessingModule* send : sendModules)
        send->SetActive(false);
    engine->VoiceRenderer().ProcessVoiceSends(0, engine->sampleTime, voice, FRAMES, 1, levels);
    EXPECT_TRUE(sendModules[0]->IsActive()) << "a send the voice feeds runs this block";
    EXPECT_FALSE(sendModules[1]->IsActive()) << "a send at level 0 is not woken";

    // A mono voice feeds both send channels; the gain moves 1/1800 of the
    // rest per frame, both channels along the same curve, so the send's
    // image stays put while the level moves.
    float g = 0.5f;
    for (int32_t i = 0; i < FRAMES; ++i)
    {
        ASSERT_NEAR(send0[0][i], g, 1e-6f) << i;
        ASSERT_EQ(send0[1][i], send0[0][i]) << i;
        g += (1.0f - g) * (1.0f / 1800.0f);
    }
    EXPECT_NEAR(levels.currentLevels[0], g, 1e-6f) << "the next block goes on from here";
    EXPECT_EQ(std::count(send1, send1 + FRAMES, 0.0f), FRAMES) << "a send at level 0 mixes nothing";

    // Within the ratio band the gain stays where it is.
    levels.currentLevels[0] = 0.9995f;
    std::fill_n(send0[0], FRAMES, 0.0f);
    engine->VoiceRenderer().ProcessVoiceSends(0, engine->sampleTime, voice, FRAMES, 1, levels);
    EXPECT_EQ(levels.currentLevels[0], 0.9995f);
    EXPECT_FLOAT_EQ(send0[0][FRAMES - 1], 0.9995f);
}

TEST_F(GroupModules, AWatchedVoicePostsItsLiveValues)
{
    // A rectangle LFO whose speed and pulse width an envelope modulates
    // drives a distortion's drive; a Send Levels insert feeds send 0 and
    // has send 1 at level 0. The watched group's voice posts the LFO's
    // frequency and pulse width (under its place 0), the distortion's drive
    // (insert slot 1) and both send levels (insert slot 2), the silent one
    // too.
    AddZone(*program, MakeSample(4 * RATE));
    Modulator(0, ModulatorKind::LFO, 1, {{ModTargetId::DISTORTION_INTENSITY, 1, 0.5f}});
    Modulator(1, ModulatorKind::ENVELOPE, 0,
              {{ModTargetId::FREQUENCY, 0, 0.5f}, {ModTargetId::PULSE_WIDTH, 0, 0.5f}, VOLUME_TARGET});
    Insert(1, EffectType::DISTORTION);
    EffectSlotParams& sends = Insert(2, EffectType::SEND_LEVELS);
    sends.sendLevels.level[0] = 0.5f;
    sends.sendLevels.level[1] = 0.0f;
    group->fxIdxAmpSplitPoint = 8;
    Rebuild();
    program->EnsureSendEffect(0)->type = EffectType::GAINER;
    program->EnsureSendEffect(1)->type = EffectType::GAINER;
    program->RebuildSendEffects(false);

    VoiceMonitor& monitor = engine->rack.monitor;
    monitor.Watch(program->globalIndex, 0);
    std::fill(std::begin(monitor.valid), std::end(monitor.valid), uint8_t{0});
    Block(64, {{0, 0x90, 60, 100}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    ASSERT_EQ(voice.modulatorCount, 2);
    ASSERT_EQ(voice.modulatorSlot[0], 0);
    const auto& levels = *static_cast<const SendLevelsEffect*>(voice.inserts[2]);
    const auto& distortion = *static_cast<const DistortionEffect*>(voice.inserts[1]);
    const auto& lfo = *static_cast<const LfoBase*>(voice.modulators[0]);
    EXPECT_EQ(monitor.valid[174 + 1], 1) << "the render posts";

    // One chain run: each value is the module's own as the chain meets it,
    // before the module renders or processes the block.
    GP_Lock lock(engine->engineLock);
    struct Case
    {
        const char* name;
        int32_t slot;
        float value;
    };
    const Case cases[] = {
        {"LFO frequency", 318, lfo.effectiveFrequency},
        {"LFO pulse width", 334, lfo.effectivePulseWidth},
        {"drive of insert 1", 174 + 1, distortion.currentDrive},
        {"send 1 of insert 2", 254 + 2, levels.levels[0] * levels.levelFactors[0]},
        {"send 2 of insert 2", 262 + 2, 0.0f},
    };
    std::fill(std::begin(monitor.valid), std::end(monitor.valid), uint8_t{0});
    engine->VoiceRenderer().ProcessVoiceChain(0, engine->sampleTime, voice, 64, 1, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(monitor.valid[c.slot], 1);
        EXPECT_EQ(monitor.values[c.slot], c.value);
    }
    EXPECT_GT(monitor.values[254 + 2], 0.0f);
    // Nothing else was posted for the inserts: the Send Levels insert has
    // no drive, the distortion no send levels.
    EXPECT_EQ(monitor.valid[174 + 2], 0);
    EXPECT_EQ(monitor.valid[254 + 1], 0);

    // A group nobody watches posts nothing.
    monitor.Watch(program->globalIndex, 1);
    engine->VoiceRenderer().ProcessVoiceChain(0, engine->sampleTime, voice, 64, 1, 1);
    EXPECT_EQ(std::count(std::begin(monitor.valid), std::end(monitor.valid), uint8_t{1}), 0);
    group->fxIdxAmpSplitPoint = 6;
}

TEST_F(GroupModules, EqualisersAndTheVersatileFilterPostWhenChangedOrModulated)
{
    // Slot 0: a 3-band EQ with only "Gain 2" modulated; 1: a 1-band EQ;
    // 2: a versatile filter with only its type modulated; 3: a versatile
    // filter; 4: a 2-band EQ; 5: a two-pole filter. Only the modulated ones
    // and those whose own changed flag is set post.
    AddZone(*program, MakeSample(4 * RATE));
    Modulator(0, ModulatorKind::LFO, 0, {{ModTargetId::EQ_FREQ_1 + 5, 0, 0.5f}});
    Modulator(1, ModulatorKind::LFO, 0, {{ModTargetId::VF_TYPE, 2, 0.5f}});
    Insert(0, EffectType::FILTER, FILTER_EQ_3);
    Insert(1, EffectType::FILTER, FILTER_EQ_1);
    Insert(2, EffectType::FILTER, FILTER_VERSATILE);
    Insert(3, EffectType::FILTER, FILTER_VERSATILE);
    Insert(4, EffectType::FILTER, FILTER_EQ_2);
    Insert(5, EffectType::FILTER, 2);
    group->fxIdxAmpSplitPoint = 8;
    Rebuild();
    ASSERT_EQ(Codes(0), std::vector<int32_t>{ModTargetId::EQ_FREQ_1 + 5});
    ASSERT_EQ(Codes(1), std::vector<int32_t>{ModTargetId::VF_TYPE});

    VoiceMonitor& monitor = engine->rack.monitor;
    monitor.Watch(program->globalIndex, 0);
    Block(64, {{0, 0x90, 60, 100}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_NE(voice.inserts[i], nullptr) << i;
    auto& eq3 = *static_cast<Eq3Band*>(voice.inserts[0]);
    auto& eq1 = *static_cast<Eq1Band*>(voice.inserts[1]);
    auto& modulated = *static_cast<VersatileFilter*>(voice.inserts[2]);
    auto& changed = *static_cast<VersatileFilter*>(voice.inserts[3]);
    auto& eq2 = *static_cast<Eq2Band*>(voice.inserts[4]);
    const ProcessingModule& plain = *voice.inserts[5];
    ASSERT_EQ(eq3.bandsChanged | eq1.bandsChanged | eq2.bandsChanged, 0);
    ASSERT_EQ(modulated.parametersChanged | changed.parametersChanged | plain.parametersChanged, 0);

    GP_Lock lock(engine->engineLock);
    // An equaliser answers to its own flag only: the general one left set
    // on the 1-band EQ posts nothing.
    eq1.parametersChanged = 1;
    // The 2-band EQ changed: its first band at the bottom of the position
    // scale, its second at the top.
    eq2.bandsChanged = 1;
    eq2.bands[0].effectivePosition = 0.0f;
    eq2.bands[1].effectivePosition = 1.0f;
    eq2.bands[0].effectiveBandwidth = 0.7f;
    eq2.bands[1].effectiveGain = 2.5f;
    // The changed versatile filter's stored stage settings.
    changed.parametersChanged = 1;
    changed.shift2 = 40.0f;
    changed.shift3 = 8.0f;
    changed.baseResonance[1] = 0.3f;
    changed.baseResonance[2] = 0.4f;
    const float types[3] = {0.1f, 0.6f, 0.9f};
    const float amounts[3] = {0.2f, 0.5f, 0.7f};
    std::copy(types, types + 3, changed.baseType);
    std::copy(amounts, amounts + 3, changed.baseAmount);
    const float typesBefore[3] = {modulated.baseType[0], modulated.baseType[1], modulated.baseType[2]};
    const float eq3Gain2 = eq3.bands[1].effectiveGain;
    const float eq3Bandwidth3 = eq3.bands[2].effectiveBandwidth;

    std::fill(std::begin(monitor.valid), std::end(monitor.valid), uint8_t{0});
    engine->VoiceRenderer().ProcessVoiceChain(0, engine->sampleTime, voice, 64, 1, 1);
    // The versatile filter's type window is its fourth.
    ASSERT_EQ(modulated.typeModulation, engine->controlBuffers[0][0] + 3 * 64);
    const float typeOffset = modulated.typeModulation[0];
    ASSERT_NE(typeOffset, 0.0f) << "the LFO must move the type for the case to show it";

    constexpr float ANY = -1000.0f; // posted, value not checked
    struct Case
    {
        const char* name;
        int32_t tag;
        int32_t slot;
        bool posted;
        float value;
    };
    const Case cases[] = {
        // The 3-band EQ posts all nine values though only one is modulated.
        {"3-band Freq. 1", 31, 0, true, ANY},
        {"3-band Freq. 2", 34, 0, true, ANY},
        {"3-band Freq. 3", 37, 0, true, ANY},
        {"3-band Bandw. 1", 32, 0, true, ANY},
        {"3-band Bandw. 3", 38, 0, true, eq3Bandwidth3},
        {"3-band Gain 1", 33, 0, true, ANY},
        {"3-band Gain 2", 36, 0, true, eq3Gain2},
        {"3-band Gain 3", 39, 0, true, ANY},
        {"3-band Bandw. 2", 35, 0, true, ANY},
        // Unchanged and unmodulated: nothing.
        {"1-band Freq. 1", 31, 1, false, 0},
        {"1-band Gain 1", 33, 1, false, 0},
        {"two-pole Cutoff", 15, 5, false, 0},
        {"two-pole Reso.", 16, 5, false, 0},
        // The changed 2-band EQ: position 0 is the range's bottom, 20 Hz,
        // and 1 its top, 20 kHz at this rate; it has no third band.
        {"2-band Freq. 1", 31, 4, true, 20.0f},
        {"2-band Freq. 2", 34, 4, true, 20000.0f},
        {"2-band Bandw. 1", 32, 4, true, 0.7f},
        {"2-band Gain 2", 36, 4, true, 2.5f},
        {"2-band Freq. 3", 37, 4, false, 0},
        {"2-band Bandw. 3", 38, 4, false, 0},
        {"2-band Gain 3", 39, 4, false, 0},
        // The changed versatile filter: shifts as settings, stored values.
        {"changed Shift 2", 18, 3, true, 0.5f},
        {"changed Shift 3", 19, 3, true, 0.1f},
        {"changed Reso. 2", 20, 3, true, 0.3f},
        {"changed Reso. 3", 21, 3, true, 0.4f},
        {"changed Type 1", 22, 3, true, 0.1f},
        {"changed Type 2", 23, 3, true, 0.6f},
        {"changed Type 3", 24, 3, true, 0.9f},
        {"changed Amt. 1", 25, 3, true, 0.2f},
        {"changed Amt. 2", 26, 3, true, 0.5f},
        {"changed Amt. 3", 27, 3, true, 0.7f},
        {"changed Cutoff", 15, 3, true, changed.currentCutoff},
        // The type-modulated versatile filter: the types carry the window's
        // first value, the shifts none.
        {"modulated Type 1", 22, 2, true, typesBefore[0] + typeOffset},
        {"modulated Type 3", 24, 2, true, typesBefore[2] + typeOffset},
        {"modulated Shift 2", 18, 2, true, modulated.shift2 / 80.0f},
        {"modulated Reso.", 16, 2, true, ANY},
        {"modulated Amt. 2", 26, 2, true, modulated.baseAmount[1]},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const VoiceMonitor::Place* place = VoiceMonitor::FindPlace(c.tag);
        ASSERT_NE(place, nullptr);
        const int32_t at = place->first + c.slot;
        ASSERT_EQ(monitor.valid[at], c.posted ? 1 : 0);
        if (c.posted && c.value != ANY)
            EXPECT_NEAR(monitor.values[at], c.value, std::fabs(c.value) * 1e-5f);
    }
    group->fxIdxAmpSplitPoint = 6;
}

TEST_F(GroupModules, DroppedPannerCopiesGiveTheirDelayMemoryBack)
{
    // Every panner copy a voice makes takes delay memory of its own from
    // the voices' pool; a copy dropped by a rebuild or by the voice's end
    // gives it back, so the pool shrinks to where it was.
    AddZone(*program, MakeSample(10 * RATE));
    Block(64, {{0, 0x90, 60, 100}});
    Block(64, {{0, 0x80, 60, 0}});
    Block(RATE / 10);
    ASSERT_EQ(ActiveVoices(), 0);
    MemoryPool& pool = *engine->moduleMemoryPool;
    const uint64_t baseline = pool.GetTotalSize();

    EffectSlotParams& panner = Insert(0, EffectType::SURROUND_PANNER);
    panner.surroundPanner.useSpeakerDelays = true;
    panner.surroundPanner.useDopplerEffect = true;
    Rebuild();
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    const Voice& voice = *engine->voices.first;
    ASSERT_NE(voice.inserts[0], nullptr);
    const auto& firstCopy = *static_cast<const SurroundPannerEffect*>(voice.inserts[0]);
    ASSERT_TRUE(firstCopy.delayMemory.IsAllocated());
    const uint32_t perCopy = firstCopy.delayMemory.GetSize();
    // Enough copies that leaked memory could not hide in the pool's chunk.
    const int32_t rounds = static_cast<int32_t>(3 * MemoryPool::DEFAULT_CHUNK_SIZE / perCopy) + 2;
    for (int32_t k = 0; k < rounds; ++k)
    {
        Insert(0, EffectType::FILTER, 2);
        Rebuild();
        Insert(0, EffectType::SURROUND_PANNER);
        Rebuild();
        Block(64);
    }
    ASSERT_NE(voice.inserts[0], nullptr);
    EXPECT_TRUE(static_cast<const SurroundPannerEffect*>(voice.inserts[0])->delayMemory.IsAllocated());
    Block(64, {{0, 0x80, 60, 0}});
    Block(RATE / 10);
    ASSERT_EQ(ActiveVoices(), 0);
    EXPECT_EQ(pool.GetTotalSize(), baseline);
    EXPECT_EQ(pool.Verify(), "");
}

TEST_F(GroupModules, RebuildsOfOneGroupAndTheRenderNeverMeet)
{
    // Two editing threads rebuild one group while the audio thread renders
    // its voice: each rebuild holds the engine lock for the whole call, so
    // the sanitizer tree sees no race and every rebuild leaves the same
    // modules behind.
    AddZone(*program, MakeSample(10 * RATE));
    Modulator(0, ModulatorKind::LFO, 0, {VOLUME_TARGET, {ModTargetId::FILTER_CUTOFF, 0, 0.5f}});
    Insert(0, EffectType::FILTER, 8);
    Rebuild();
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    const DspObject* objects[2] = {group->intModSlots[0].object, group->insertSlots[0].object};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // At most 2.3 s of the note's 10 s, however slow the rebuilds run.
        for (int32_t k = 0; k < 400 && !stop.load(); ++k)
            Block(256);
    });
    auto edit = [&] {
        for (int32_t k = 0; k < 100; ++k)
            Rebuild();
    };
    std::thread editor(edit);
    edit();
    editor.join();
    stop = true;
    audio.join();
    EXPECT_EQ(group->intModSlots[0].object, objects[0]);
    EXPECT_EQ(group->insertSlots[0].object, objects[1]);
    ASSERT_EQ(ActiveVoices(), 1);
    EXPECT_EQ(engine->voices.first->inserts[0]->serial, group->insertSlots[0].object->serial);
}

// A send that delays its signal by a fixed number of frames (and does
// nothing else): what a voice feeds it must enter its input ring that much
// earlier than the program's latency.
class LatentSend final : public ProcessingModule
{
public:
    explicit LatentSend(int32_t frames) noexcept : latency(frames) {}
    int32_t GetLatency() const noexcept override { return latency; }
    void Process(int32_t, bool) noexcept override {}

private:
    int32_t latency;
};

// A program whose send slot 0 holds a LatentSend with an input ring for
// `ringDelay` frames, and a Send Levels insert sending to it at level 1.
class RingSends : public GroupModules
{
protected:
    void SetUp() override
    {
        GroupModules::SetUp();
        Insert(0, EffectType::SEND_LEVELS).sendLevels.level[0] = 1.0f;
        Rebuild();
        AddZone(*program, MakeSample(4 * RATE, 1.0f));
        ASSERT_TRUE(send.EnableInputRing());
        send.SetChannelCount(2);
    }

    void TearDown() override
    {
        program->sendSlots[0] = ModuleSlot{};
        program->insertLatency = program->sendLatency = 0;
        GroupModules::TearDown();
    }

    // Tests install the send after their notes have started and call the
    // send stage themselves: the program's own send pass never sees it.
    void Install(int32_t ringDelay, int32_t insertLatency, int32_t sendLatency)
    {
        send.SetInputRingLength(ringDelay);
        ASSERT_EQ(send.GetRingChannelCount(), 2);
        ModuleSlot& slot = program->sendSlots[0];
        ASSERT_EQ(slot.object, nullptr);
        slot.object = &send;
        slot.size = static_cast<int32_t>(sizeof(send));
        slot.valid = 1;
        program->insertLatency = insertLatency;
        program->sendLatency = sendLatency;
    }

    // Ring channel c, frame i.
    float Ring(int32_t c, int32_t i) const
    {
        return reinterpret_cast<const float*>(send.inputRing.GetData())[static_cast<size_t>(c) * send.ringLength + i];
    }

    void ClearRing()
    {
        std::memset(send.inputRing.GetData(), 0, send.inputRing.GetSize());
        send.ringReadPosition = 0;
    }

    static SendLevelsEffect& LevelsOf(Voice& voice) { return *static_cast<SendLevelsEffect*>(voice.inserts[0]); }

    LatentSend send{64};
};

TEST_F(RingSends, AVoiceEntersTheRingAtTheProgramLatencyLessTheSendsOwn)
{
    // Send latency 64 of a program whose largest send latency is 256 and
    // whose inserts add none: offset 192, plus the voice's start delay.
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    Install(192, 0, 256);
    ASSERT_FALSE(HasFatalFailure());
    Voice& voice = *engine->voices.first;
    ASSERT_NE(voice.inserts[0], nullptr);
    constexpr int32_t FRAMES = 64;
    GP_Lock lock(engine->engineLock);
    for (const int32_t startDelay : {0, 100})
    {
        ClearRing();
        voice.startDelay = startDelay;
        std::fill_n(engine->voiceBuffers[0][0], FRAMES, 1.0f);
        LevelsOf(voice).currentLevels[0] = 1.0f;
        engine->VoiceRenderer().ProcessVoiceSends(0, engine->sampleTime, voice, FRAMES, 1, LevelsOf(voice));
        const int32_t first = 192 + startDelay;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < send.ringLength; ++i)
                ASSERT_EQ(Ring(c, i), i >= first && i < first + FRAMES ? 1.0f : 0.0f)
                    << "delay " << startDelay << ", channel " << c << ", frame " << i;
    }
    voice.startDelay = 0;
}

TEST_F(RingSends, TwoRenderThreadsFeedingOneRingKeepTheirStagingApart)
{
    // Two voices of one program on the two render shares at once, feeding
    // one ring-fed send: each share stages its own signal, so the ring
    // holds exactly the sum of both (and the sanitizer tree sees no race).
    Block(64, {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}});
    ASSERT_EQ(ActiveVoices(), 2);
    Install(192, 0, 256);
    ASSERT_FALSE(HasFatalFailure());
    Voice* voices[2] = {engine->voices.first, engine->voices.first->next};
    constexpr int32_t FRAMES = 64;
    constexpr int32_t ROUNDS = 300;
    GP_Lock lock(engine->engineLock);
    ClearRing();
    for (int32_t s = 0; s < 2; ++s)
    {
        ASSERT_NE(voices[s]->inserts[0], nullptr);
        voices[s]->startDelay = 0;
        LevelsOf(*voices[s]).currentLevels[0] = 1.0f;
    }
    auto feed = [&](int32_t share) {
        Voice& voice = *voices[share];
        for (int32_t k = 0; k < ROUNDS; ++k)
        {
            // Share 0's voice sends 1.0, share 1's sends 2.0.
            std::fill_n(engine->voiceBuffers[share][0], FRAMES, static_cast<float>(share + 1));
            engine->VoiceRenderer().ProcessVoiceSends(share, engine->sampleTime, voice, FRAMES, 1, LevelsOf(voice));
        }
    };
    std::thread second(feed, 1);
    feed(0);
    second.join();
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 192; i < 192 + FRAMES; ++i)
            ASSERT_EQ(Ring(c, i), 3.0f * ROUNDS) << c << ":" << i;
}

TEST_F(GroupModules, VoiceCopiesFollowTheSharedSignalSwitch)
{
    AddZone(*program, MakeSample(4 * RATE));
    InternalModulator& lfo = Modulator(0, ModulatorKind::LFO, 0, {VOLUME_TARGET});
    lfo.retrigger = false;
    Rebuild();
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    const Voice& voice = *engine->voices.first;
    ASSERT_EQ(voice.modulatorCount, 1);
    const auto& object = *static_cast<const DspModuleBase*>(group->intModSlots[0].object);
    ASSERT_NE(object.sharedBuffer, nullptr);
    EXPECT_EQ(voice.modulators[0]->sharedBuffer, object.sharedBuffer);

    // Sharing off: the group frees the signal, and no copy reads it after.
    lfo.retrigger = true;
    Rebuild();
    EXPECT_EQ(object.sharedBuffer, nullptr);
    EXPECT_EQ(voice.modulators[0]->sharedBuffer, nullptr);
    EXPECT_EQ(voice.modulators[0]->shared, 0);
    Block(2048); // renders from the voice's own buffers (the sanitizer tree sees any stale read)
}

} // namespace

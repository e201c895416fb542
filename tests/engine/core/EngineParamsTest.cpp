// Parameters by tag through a real engine: what the setter stores and
// rebuilds for the group, program, slot and output tags, what the getter
// reads back in each form, the faults at the edges of the addresses
// (indexes outside their arrays, counts beyond them, texts shared between
// threads), and the scripts' engine-parameter statements compiled and run
// against it.

#include "EngineFixture.h"
#include "engine/content/Settings.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/Output.h"
#include "engine/params/EngineParamTable.h"
#include "engine/params/ParamConversion.h"
#include "engine/script/ScriptProgram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using enginetest::EngineFixture;
using enginetest::TestEngine;

namespace
{
// An address of 0x2000 plus an index names an output, so 0x2005 is output 5. Smaller addresses
// name programs.
constexpr int32_t OUTPUT_ADDRESS = 0x2000;

// An engine that records which groups and outputs it rebuilt.
class RebuildEngine : public TestEngine
{
public:
    // The override notes the call and then passes it on, so the rebuild really happens and the
    // live modules stay in step with the parameters. The list keeps the order of the calls, which
    // the test of selected groups depends on.
    void RebuildGroupModules(Group& group, bool reallocate) override
    {
        rebuiltGroups.push_back(&group);
        TestEngine::RebuildGroupModules(group, reallocate);
    }
    // This records calls only and not their outcome: an output is listed even if nothing in it had
    // changed.
    void RebuildOutputInsertEffects(Output& output, bool applyUnderLock, bool recreateAll, bool fromWorker) override
    {
        rebuiltOutputs.push_back(&output);
        TestEngine::RebuildOutputInsertEffects(output, applyUnderLock, recreateAll, fromWorker);
    }
    // The pointers are only compared, never followed. Tests clear the lists right before the call
    // they examine, so that setup work does not count.
    std::vector<Group*> rebuiltGroups;
    std::vector<Output*> rebuiltOutputs;
};

// The fixture for tests that call the setter and getter directly. Its engine counts rebuilds,
// program 0 is loaded, and the helpers fill in the arguments that most tests leave alone. Forms
// are 1 for native, 2 for normalised and 3 for text.
class Params : public EngineFixture
{
protected:
    // The base SetUp is not called, because the engine has to be the recording one. The sample
    // rate and the MIDI port assignment are therefore made here, before the program is created.
    void SetUp() override
    {
        engine = std::make_unique<RebuildEngine>();
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
        program = MakeProgram(0);
    }

    // The cast holds only because SetUp put a RebuildEngine into the pointer; a test that replaces
    // the engine may not use it.
    RebuildEngine& Rebuilds() { return static_cast<RebuildEngine&>(*engine); }
    Group& G(int32_t g = 0) { return *program->GetGroup(g); }

    // By default a value is normalised and goes to the addressed group alone. A group of -1
    // addresses the program itself, and a slot of -1 is passed for tags that have no slot.
    int32_t Set(int32_t tag, ParamValue value, int32_t slot, int32_t group, int32_t generic = -1,
                int32_t form = 2, bool onlyThisGroup = true, int32_t address = 0)
    {
        return engine->SetEngineParameter(address, tag, form, value, slot, group, generic, onlyThisGroup, false);
    }
    ParamValue Get(int32_t tag, int32_t form, int32_t slot, int32_t group, int32_t generic = -1, int32_t address = 0)
    {
        return engine->GetEngineParameter(address, tag, form, slot, group, generic);
    }

    // Type and subtype are written straight into the record, so the modules have to be rebuilt by
    // hand for the live chain to match. The reference stays in use by the tests for reading what a
    // tag stored.
    EffectSlotParams& Insert(Group& group, int32_t slot, EffectType type, int32_t subtype = 0)
    {
        EffectSlotParams& e = *group.EnsureInsertEffect(slot);
        e.type = type;
        e.filter.subtype = subtype;
        group.RebuildModules(false);
        return e;
    }

    // The modulator gets exactly one target entry. Tests that need a second one raise the count
    // themselves.
    InternalModulator& Modulator(Group& group, int32_t slot, ModulatorKind kind, int32_t target = 2)
    {
        InternalModulator& m = *group.EnsureInternalModulator(slot);
        m.kind = kind;
        m.targets.count = 1;
        m.targets.entries[0].target = static_cast<int16_t>(target);
        return m;
    }

    // A missing text is a null pointer, which must not reach the std::string constructor; it
    // becomes a visible marker instead.
    static std::string Text(ParamValue v) { return v.text != nullptr ? std::string(v.text) : std::string("<none>"); }
    // The expected text comes from the same conversion the getter's values are measured against,
    // so a test using it checks which value is shown and not how it is formatted.
    static std::string NormalText(int32_t tag, float native)
    {
        char text[PARAM_TEXT_SIZE] = {};
        ConvertParameterValue(tag, ParamForm::NATIVE, ParamForm::TEXT, native, text, sizeof text);
        return text;
    }
    static float Native(int32_t tag, float normalised)
    {
        return ConvertParameterValue(tag, ParamForm::NORMALISED, ParamForm::NATIVE, normalised, nullptr, 0);
    }

    Program* program = nullptr;
};

TEST_F(Params, FilterTagsStoreOnlyIntoTheirModelsAndRebuildTheGroupOnce)
{
    struct Case
    {
        int32_t subtype;
        int32_t tag;
        // A pointer to member lets one loop check a different field for each case.
        float FilterParams::* field;
        bool stored;
    };
    // Tags 15, 16, 18 and 31 appear twice, once with a subtype that has the field and once with
    // one that lacks it. A tag must not write into a field the current model does not use.
    const Case cases[] = {
        {19, 15, &FilterParams::cutoff, true},     {22, 15, &FilterParams::cutoff, false},
        {2, 16, &FilterParams::resonance, true},   {20, 16, &FilterParams::resonance, false},
        {19, 18, &FilterParams::shiftB, true},     {10, 18, &FilterParams::shiftB, false},
        {19, 27, &FilterParams::bypC, true},       {22, 31, &FilterParams::freq_1, true},
        {24, 39, &FilterParams::gain_3, true},     {19, 31, &FilterParams::freq_1, false},
    };
    for (const Case& c : cases)
    {
        EffectSlotParams& e = Insert(G(), 0, EffectType::FILTER, c.subtype);
        // The old value is read after the insert is set up, since a refused store has to leave
        // exactly this behind.
        const float before = e.filter.*c.field;
        Rebuilds().rebuiltGroups.clear();
        Set(c.tag, ParamValue::Float(0.5f), 0, 0);
        const float expected = c.stored ? Native(c.tag, 0.5f) : before;
        EXPECT_FLOAT_EQ(e.filter.*c.field, expected) << "tag " << c.tag << " subtype " << c.subtype;
        // The rebuild count settles the cases in which the old value happens to equal the
        // converted one: a store brings one rebuild, a refusal none.
        EXPECT_EQ(Rebuilds().rebuiltGroups.size(), c.stored ? 1u : 0u) << "tag " << c.tag;
    }
    // The kind-9 cutoff takes the normalised value unchanged.
    EXPECT_FLOAT_EQ(Native(15, 0.5f), 0.5f);
}

TEST_F(Params, EffectFamilyTagsConvertTheirValueAndKeepTheirFieldsInRange)
{
    EffectSlotParams& e = Insert(G(), 1, EffectType::LOFI);
    // A normalised value is not clamped: 20000 becomes a native 20000,
    // beyond what the sample-rate field takes.
    Set(48, ParamValue::Float(20000.0f), 1, 0);
    // The value beyond the range leaves the field at 0. The next store of 0.1 shows that the field
    // still accepts values inside it.
    EXPECT_FLOAT_EQ(e.lofi.downSample, 0.0f);
    Set(48, ParamValue::Float(0.1f), 1, 0);
    EXPECT_FLOAT_EQ(e.lofi.downSample, 0.1f);
    // 16 is likewise more than the bits field takes, and 0 remains.
    Set(47, ParamValue::Float(16.0f), 1, 0);
    EXPECT_FLOAT_EQ(e.lofi.bits, 0.0f);

    // The group path writes a family's block whatever the slot holds.
    EffectSlotParams& limiter = Insert(G(), 2, EffectType::LIMITER);
    // Tag 60 lands in the compressor block although the slot holds a limiter. The setter and the
    // getter differ here, so a value can be stored that cannot be read back through the same tag.
    Set(60, ParamValue::Float(0.5f), 2, 0);
    EXPECT_FLOAT_EQ(limiter.compressor.attack, Native(60, 0.5f));
    EXPECT_EQ(Get(60, 2, 2, 0).f, 0.0f) << "the read checks the type";

    // An empty slot and a slot outside the inserts store nothing.
    G().EnsureInsertEffect(3);
    Set(12, ParamValue::Float(0.2f), 3, 0);
    EXPECT_FLOAT_EQ(G().GetInsertEffect(3)->outLevel, 1.0f);
    Rebuilds().rebuiltGroups.clear();
    // 8 and -1 lie just outside the insert slots on either side. No rebuild may follow either,
    // because there is no slot to update.
    Set(12, ParamValue::Float(0.2f), 8, 0);
    Set(12, ParamValue::Float(0.2f), -1, 0);
    EXPECT_TRUE(Rebuilds().rebuiltGroups.empty());

    // An unknown effect type id is refused; a known one is stored.
    Set(248, ParamValue::Int(12), 1, 0);
    EXPECT_EQ(e.type, EffectType::LOFI);
    Set(248, ParamValue::Int(static_cast<int32_t>(EffectType::SHAPER)), 1, 0);
    EXPECT_EQ(e.type, EffectType::SHAPER);
}

TEST_F(Params, SpeakerSourceAndStepIndexesOutsideTheirArraysStoreNothingAndReadZero)
{
    EffectSlotParams& e = Insert(G(), 0, EffectType::SURROUND_PANNER);
    SurroundPannerParams& p = e.surroundPanner;
    // With four sources, index 3 is the last one in use. Writing its role must not change how many
    // there are.
    p.sources.count = 4;
    Set(273, ParamValue::Int(7), 0, 0, 3);
    EXPECT_EQ(p.sources.At(3)->role, 7);
    EXPECT_EQ(p.sources.count, 4) << "numSrc keeps its value";
    EXPECT_EQ(Get(273, 1, 0, 0, 3).i, 7);

    // A copy of the whole block is compared afterwards, so a write that strayed into a
    // neighbouring speaker or source would be found and not only one at the index used.
    const SurroundPannerParams before = p;
    // -1 and 16 are the first indexes outside the 16 records on either side; 1000 is far beyond.
    for (int32_t generic : {-1, 16, 1000})
    {
        Set(267, ParamValue::Float(0.9f), 0, 0, generic);
        Set(273, ParamValue::Int(9), 0, 0, generic);
        // The raw bits are compared, so the whole answer has to be zero whichever member a caller
        // reads.
        EXPECT_EQ(Get(267, 1, 0, 0, generic).bits, 0u) << generic;
    }
    EXPECT_TRUE(p.speakers == before.speakers && p.sources == before.sources);

    // A layout id without a layout, a start mode or link without a meaning
    // store nothing.
    const int32_t layout = p.presetSpeakerSetup;
    Set(266, ParamValue::Int(9999), 0, 0);
    EXPECT_EQ(p.presetSpeakerSetup, layout);
    Set(235, ParamValue::Int(9), 0, 0);
    Set(245, ParamValue::Int(-4), 0, 0);
    EXPECT_EQ(G().startCriteria[0].mode, 0);
    EXPECT_EQ(G().startCriteria[0].nextCriteria, 0);

    // Counts are kept to the 16 records there are.
    Set(270, ParamValue::Int(99), 0, 0);
    // Counts are clamped where indexes are refused: 99 becomes 16, and -5 becomes 0 below.
    EXPECT_EQ(p.speakers.count, 16);
    Set(274, ParamValue::Int(-5), 0, 0);
    EXPECT_EQ(p.sources.count, 0);

    InternalModulator& step = Modulator(G(), 0, ModulatorKind::STEP);
    // The step count follows the same rule with its own limit, so 99 becomes 32.
    Set(313, ParamValue::Int(99), 0, 0);
    EXPECT_EQ(step.step.numSteps, 32);
    // Step 40 is past the 32 there are and is dropped; step 5 is stored. Both use the same value,
    // so only the position decides.
    Set(312, ParamValue::Float(0.75f), 0, 0, 40);
    Set(312, ParamValue::Float(0.75f), 0, 0, 5);
    EXPECT_FLOAT_EQ(step.step.steps[5], 0.75f);
    EXPECT_EQ(Get(312, 1, 0, 0, 40).bits, 0u);

    ExternalModulator& ext = *G().EnsureExternalModulator(2);
    ext.kind = EXTERNAL_MODULATOR_KIND;
    ext.source = ModSource::MIDI_CC;
    ext.targets.count = 1;
    ext.targets.entries[0].target = ModTargetId::VOLUME;
    // 128 is the first index after the table's last point, 127. Refusing it before the table is
    // prepared matters, as otherwise a bad index would still change the modulator.
    Set(321, ParamValue::Float(0.3f), 2, 0, 128);
    EXPECT_FALSE(ext.tablePrepared) << "a point outside the table does not even initialise it";
    Set(321, ParamValue::Float(0.3f), 2, 0, 127);
    EXPECT_TRUE(ext.tablePrepared);
    EXPECT_FLOAT_EQ(ext.table[127], 0.3f);
    // After the single write at point 127 its neighbour 126 counts as marked too.
    EXPECT_TRUE(ext.IsPointMarked(126) && ext.IsPointMarked(127));

    // Start criteria exist for slots 0..3 only.
    Set(236, ParamValue::Int(40), 4, 0);
    // The last valid slot is written after the invalid one, which shows that the refused call left
    // the criteria usable.
    Set(236, ParamValue::Int(40), 3, 0);
    EXPECT_EQ(G().startCriteria[3].key_min, 40);
    EXPECT_EQ(Get(236, 1, 4, 0).i, 0);
}

TEST_F(Params, SelectedGroupsActInIndexOrderWithTheAddressedGroupLast)
{
    for (int32_t g = 1; g < 3; ++g)
        ASSERT_GE(program->AddGroup(-1), 0);
    // All three groups hold the same effect in slot 0 and are selected, so any of them may receive
    // the value.
    for (int32_t g = 0; g < 3; ++g)
    {
        Insert(G(g), 0, EffectType::SHAPER);
        G(g).selectedForEdit = 1;
    }
    Rebuilds().rebuiltGroups.clear();
    // With the last argument false the value goes to the selected groups. Group 1 is addressed and
    // comes last: 0, 2, 1.
    Set(57, ParamValue::Float(0.25f), 0, 1, -1, 2, false);
    EXPECT_EQ(Rebuilds().rebuiltGroups, (std::vector<Group*>{&G(0), &G(2), &G(1)}));

    // An addressed group that is not selected is left out altogether. It keeps the 0.25 from the
    // first call while groups 0 and 2 take 0.75.
    G(1).selectedForEdit = 0;
    Rebuilds().rebuiltGroups.clear();
    Set(57, ParamValue::Float(0.75f), 0, 1, -1, 2, false);
    EXPECT_EQ(Rebuilds().rebuiltGroups, (std::vector<Group*>{&G(0), &G(2)}));
    EXPECT_FLOAT_EQ(G(0).GetInsertEffect(0)->shaper.shape, Native(57, 0.75f));
    EXPECT_FLOAT_EQ(G(1).GetInsertEffect(0)->shaper.shape, Native(57, 0.25f));

    // A group whose slot holds another effect is passed over.
    Insert(G(2), 0, EffectType::STEREO);
    G(1).selectedForEdit = 1;
    Rebuilds().rebuiltGroups.clear();
    Set(57, ParamValue::Float(0.5f), 0, 1, -1, 2, false);
    EXPECT_EQ(Rebuilds().rebuiltGroups, (std::vector<Group*>{&G(0), &G(1)}));

    // Modulators are matched by kind and subtype in the other groups.
    Modulator(G(0), 3, ModulatorKind::ENVELOPE);
    Modulator(G(1), 3, ModulatorKind::ENVELOPE);
    Modulator(G(1), 5, ModulatorKind::LFO);
    Modulator(G(2), 3, ModulatorKind::LFO);
    Modulator(G(2), 5, ModulatorKind::ENVELOPE);
    Set(155, ParamValue::Float(0.1f), 3, 1, -1, 1, false);
    EXPECT_FLOAT_EQ(G(0).GetInternalModulator(3)->envelope.ahdsr.sustain, 0.1f);
    EXPECT_FLOAT_EQ(G(1).GetInternalModulator(3)->envelope.ahdsr.sustain, 0.1f);
    EXPECT_FLOAT_EQ(G(2).GetInternalModulator(5)->envelope.ahdsr.sustain, 0.1f);
}

TEST_F(Params, NoteValueTagsKeepTheEffectiveTimeAndSyncedStoresCountNotes)
{
    // The tempo is set explicitly because the expected numbers below depend on it: at 120 BPM a
    // quarter lasts 500 ms and an eighth 250 ms.
    engine->tempo = 120.0f;
    EffectSlotParams& delay = *program->EnsureSendEffect(0);
    delay.type = EffectType::DELAY;
    delay.delay.timeNote.SetFromIndex(5); // a quarter: 500 ms at 120 BPM
    // A synced time is a count of notes, so this is one quarter, or 500 ms.
    delay.delay.time = 1.0f;
    ASSERT_FLOAT_EQ(NoteValue::NoteValueOfIndex(7), 0.5f) << "index 7 is an eighth";
    Set(282, ParamValue::Int(7), 0, -1);
    // The unit changes from a quarter to an eighth, so the count doubles from 1 to 2 and the delay
    // stays at 500 ms.
    EXPECT_FLOAT_EQ(delay.delay.time, 2.0f);
    EXPECT_EQ(Get(282, 1, 0, -1).i, 7);
    // A synced time given in ms is stored as a count of eighths.
    Set(123, ParamValue::Float(750.0f), 0, -1, -1, 1);
    // 750 ms divided by 250 ms for each eighth gives 3.
    EXPECT_FLOAT_EQ(delay.delay.time, 3.0f);
    EXPECT_FLOAT_EQ(Get(123, 1, 0, -1).f, 3.0f);
    // The two forms of a synced time differ in what they describe: the native read returns the
    // count of 3, the normalised one stands for the 750 ms it lasts.
    EXPECT_FLOAT_EQ(Get(123, 2, 0, -1).f,
                    ConvertParameterValue(123, ParamForm::NATIVE, ParamForm::NORMALISED, 750.0f, nullptr, 0));

    InternalModulator& env = Modulator(G(), 0, ModulatorKind::ENVELOPE);
    env.envelope.ahdsr.attackNote.SetFromIndex(5);
    // Two quarters, which is 1000 ms. The normalised read below has to be converted from that time
    // and not from the 2.
    env.envelope.ahdsr.attack = 2.0f;
    EXPECT_FLOAT_EQ(Get(152, 1, 0, 0).f, 2.0f);
    EXPECT_FLOAT_EQ(Get(152, 2, 0, 0).f,
                    ConvertParameterValue(152, ParamForm::NATIVE, ParamForm::NORMALISED, 1000.0f, nullptr, 0));
    // Back to milliseconds: the effective 1000 ms is kept.
    Set(303, ParamValue::Int(0), 0, 0);
    EXPECT_FALSE(env.envelope.ahdsr.attackNote.synced);
    // Without the conversion the 2 would stay in the field and be read as 2 ms once the sync is
    // off.
    EXPECT_FLOAT_EQ(env.envelope.ahdsr.attack, 1000.0f);
}

TEST_F(Params, IntensitiesSnapToSemitonesOnlyWhereAskedAndTargetEntriesStayInTheList)
{
    InternalModulator& lfo = Modulator(G(), 0, ModulatorKind::LFO, ModTargetId::PITCH);
    lfo.targets.count = 2;
    lfo.targets.entries[1].target = ModTargetId::FORMANT_SHIFT;
    // A snap goes to the nearest twelfth: 0.51 is 6.12 semitones and becomes 6/12 = 0.5, and -0.46
    // is -5.52 and becomes -0.5. On the pitch target it takes 16 added to the entry number, so
    // generic 0 keeps 0.51. The formant entry snaps with 1 as well as 17. Generic 99 falls back to
    // entry 0 and stores 0.3 unchanged.
    struct Case
    {
        int32_t generic;
        float value;
        int32_t entry;
        float stored;
    } cases[] = {{16, 0.51f, 0, 0.5f}, {0, 0.51f, 0, 0.51f}, {1, 0.51f, 1, 0.5f}, {17, -0.46f, 1, -0.5f},
                 {99, 0.3f, 0, 0.3f}};
    for (const Case& c : cases)
    {
        Set(181, ParamValue::Float(c.value), 0, 0, c.generic, 1);
        EXPECT_FLOAT_EQ(lfo.targets.entries[c.entry].intensity, c.stored) << "generic " << c.generic;
    }
    Set(297, ParamValue::Int(ModTargetId::VOLUME), 0, 0, 40);
    EXPECT_EQ(lfo.targets.entries[0].target, ModTargetId::VOLUME) << "an entry outside 0..15 is entry 0";
    // The -0.5 left by the generic 17 case times 12 gives -6.0.
    EXPECT_EQ(Text(Get(181, 3, 0, 0, 1)), "-6.0") << "a formant intensity shows semitones";

    // The grain-speed target needs a grain mode; elsewhere it is not stored.
    Set(297, ParamValue::Int(ModTargetId::GRAIN_SPEED), 0, 0, 0);
    // A refused target leaves the entry as it was, so the volume target from the call above
    // remains.
    EXPECT_EQ(lfo.targets.entries[0].target, ModTargetId::VOLUME);
}

TEST_F(Params, PlaybackAndGroupSettingsTakeTheirRawValues)
{
    AddZone(*program, MakeSample(4096));
    Group& g = G();
    // Without the streaming extension a request for streaming plays as the
    // sampler.
    Set(225, ParamValue::Int(3), -1, 0);
    EXPECT_EQ(g.playback.mode, 0);
    // The tag runs opposite to the field: storing 1 clears sliceAutoPlay, and the getter turns it
    // round again and answers 1.
    Set(230, ParamValue::Int(1), -1, 0);
    EXPECT_FALSE(g.playback.sliceAutoPlay);
    EXPECT_EQ(Get(230, 1, -1, 0).flag, 1);
    Set(210, ParamValue::Int(7), -1, 0);
    // The quality is limited to 2, whatever larger number is asked for.
    EXPECT_EQ(g.interpQuality, 2);
    Set(197, ParamValue::Int(3), -1, 0);
    EXPECT_EQ(Get(197, 1, -1, 0).i, 3);
    // The group is still in mode 0 here. The same tag is accepted below once the mode has changed.
    Set(4, ParamValue::Float(0.5f), -1, 0);
    EXPECT_FLOAT_EQ(g.playback.speed, 1.0f) << "speed is a grain-mode setting";

    // Mode 4 (slice machine) needs no analysis; its speed then applies.
    Set(225, ParamValue::Int(4), -1, 0);
    EXPECT_EQ(g.playback.mode, 4);
    // The native form is used, so 0.5 is the speed itself and no range conversion enters the
    // check.
    Set(4, ParamValue::Float(0.5f), -1, 0, -1, 1);
    EXPECT_FLOAT_EQ(g.playback.speed, 0.5f);
    Set(6, ParamValue::Float(10.0f), -1, 0, -1, 1);
    EXPECT_FLOAT_EQ(g.playback.sliceAttack, 10.0f);
    EXPECT_FLOAT_EQ(Get(6, 1, -1, 0).f, 10.0f);
    EXPECT_EQ(Get(2, 1, -1, 0).bits, 0u) << "smooth belongs to the tone and time machines";

    // Start-criterion mode changes compact the list.
    Set(235, ParamValue::Int(static_cast<int32_t>(StartMode::ON_CONTROLLER)), 2, 0);
    EXPECT_EQ(g.startCriteria[0].mode, static_cast<int32_t>(StartMode::ON_CONTROLLER));
    EXPECT_EQ(g.startCriteria[2].mode, 0);
}

TEST_F(Params, ProgramSlotAndOutputTagsReachTheirRecords)
{
    // The outputs are created first, as output 5 would otherwise not be there to address.
    engine->ResetOutputsToDefault();
    // Output 5's slot 2, tag 12: stored, and the outputs' effects updated
    // whether or not anything was stored.
    Output& out = *engine->rack.GetOutput(5);
    out.effects[2].type = EffectType::GAINER;
    Rebuilds().rebuiltOutputs.clear();
    Set(12, ParamValue::Float(0.5f), 2, -1, -1, 2, true, OUTPUT_ADDRESS + 5);
    EXPECT_FLOAT_EQ(out.effects[2].outLevel, Native(12, 0.5f));
    EXPECT_FALSE(Rebuilds().rebuiltOutputs.empty());
    EXPECT_NEAR(Get(12, 2, 2, -1, -1, OUTPUT_ADDRESS + 5).f, 0.5f, 1e-5f);
    Rebuilds().rebuiltOutputs.clear();
    // Slot 4 stores nothing, yet the rebuild is still called. A caller cannot take a rebuild of an
    // output as a sign that its value was accepted.
    Set(12, ParamValue::Float(0.5f), 4, -1, -1, 2, true, OUTPUT_ADDRESS + 5);
    EXPECT_FALSE(Rebuilds().rebuiltOutputs.empty());
    Set(142, ParamValue::Float(0.1f), 0, -1, -1, 2, true, OUTPUT_ADDRESS + 5);
    EXPECT_FLOAT_EQ(engine->rack.GetContainer(0)->volume, 1.0f) << "slot tags do nothing for outputs";
    // 64 is an output index that names nothing, and INT32_MAX is the largest address there is.
    // There is no value to check: the calls only have to return.
    Set(12, ParamValue::Float(0.5f), 0, -1, -1, 2, true, OUTPUT_ADDRESS + 64);
    Set(12, ParamValue::Float(0.5f), 0, -1, -1, 2, true, INT32_MAX);

    // Program, slot and aux levels round-trip through the normalised form.
    for (int32_t tag : {138, 139, 140, 142, 143, 144, 147})
    {
        Set(tag, ParamValue::Float(0.3f), -1, -1);
        EXPECT_NEAR(Get(tag, 2, -1, -1).f, 0.3f, 1e-4f) << tag;
    }
    EXPECT_FLOAT_EQ(program->tune, Native(140, 0.3f));
    // Tag 147 lands in the fourth aux level of slot 0, the slot that program 0 belongs to.
    EXPECT_FLOAT_EQ(engine->rack.auxSendLevels[0][3], Native(147, 0.3f));
    Set(202, ParamValue::Int(12), -1, -1);
    // This is the limit from which the engine works out its voice pool when UpdateVoiceCount runs.
    EXPECT_EQ(program->voiceGroups[0].maxNumVoices, 12);
    Set(199, ParamValue::Int(100), -1, -1);
    EXPECT_EQ(Get(199, 1, -1, -1).i, 100);

    // A send in the insert chain (generic 1) is the insert target.
    EffectSlotParams& chorus = *program->EnsureInsertEffect(1);
    chorus.type = EffectType::CHORUS;
    Set(95, ParamValue::Float(0.2f), 1, -1, 1);
    EXPECT_FLOAT_EQ(chorus.chorus.depth, Native(95, 0.2f));
    // The chorus just placed in insert slot 1 does not count as a send, so the answer is -1 and
    // not its type.
    EXPECT_EQ(Get(278, 1, 1, -1).i, -1) << "no send in slot 1";

    // Addresses that name nothing: no program, a slot index beyond the rack.
    EXPECT_EQ(Get(138, 2, -1, -1, -1, 5).bits, 0u);
    // The setter answers 0 for a missing program as well, so the result gives no text or error to
    // go by.
    EXPECT_EQ(Set(138, ParamValue::Float(0.3f), -1, -1, -1, 2, true, 5), 0);
    EXPECT_EQ(Get(138, 2, -1, -1, -1, -3).bits, 0u);
    // An unknown tag and an unknown form, 7, are also answered with all bits zero.
    EXPECT_EQ(Get(999, 2, -1, -1).bits, 0u);
    EXPECT_EQ(Get(138, 7, -1, -1).bits, 0u);
}

TEST_F(Params, TextsShowSpecialValuesAndLiveStateAndMissingAddressesGiveNoText)
{
    EffectSlotParams& lofi = Insert(G(), 0, EffectType::LOFI);
    lofi.lofi.bits = 1.0f;
    EXPECT_EQ(Text(Get(47, 3, 0, 0)), "off");
    // The text shows the value in effect and not the one stored: 0.02 is displayed as 0.0625, the
    // smallest setting shown, while 0.5 below appears as it is.
    lofi.lofi.bits = 0.02f;
    EXPECT_EQ(Text(Get(47, 3, 0, 0)), NormalText(47, 0.0625f));
    lofi.lofi.bits = 0.5f;
    EXPECT_EQ(Text(Get(47, 3, 0, 0)), NormalText(47, 0.5f));
    lofi.lofi.downSample = 1.0f;
    EXPECT_EQ(Text(Get(48, 3, 0, 0)), "off");

    // The versatile filter shows its live stages: a shift of half the range
    // is 40 semitones, a gain setting of 0.5 is 0 dB.
    Insert(G(), 3, EffectType::FILTER, FILTER_VERSATILE);
    Set(18, ParamValue::Float(0.5f), 3, 0);
    Set(28, ParamValue::Float(0.5f), 3, 0);
    EXPECT_EQ(Text(Get(18, 3, 3, 0)), "40.0");
    EXPECT_EQ(Text(Get(28, 3, 3, 0)), "0.0");
    // Only the text form looks at the live stage. The native form still returns the stored 0.5, so
    // the two must not be compared with each other.
    EXPECT_FLOAT_EQ(Get(18, 1, 3, 0).f, 0.5f);

    EffectSlotParams& stereo = Insert(G(), 1, EffectType::STEREO);
    // The lowest spread has a word of its own as text, but the native read keeps the number.
    stereo.stereo.spread = -1.0f;
    EXPECT_EQ(Text(Get(53, 3, 1, 0)), "mono");
    EXPECT_FLOAT_EQ(Get(53, 1, 1, 0).f, -1.0f);

    // The panner's sources-changed mark, raised by a channel-count change,
    // is read once.
    Insert(G(), 2, EffectType::SURROUND_PANNER);
    // The return of 0 is asserted first, since without the channel change no mark would be raised.
    ASSERT_EQ(engine->SetGroupSampleChannels(0, 0, 4, true), 0);
    // Reading this tag clears the mark, so the getter is not free of side effects here: a second
    // reader finds 0.
    EXPECT_EQ(Get(257, 1, 2, 0).i, 1);
    EXPECT_EQ(Get(257, 1, 2, 0).i, 0);

    Modulator(G(), 4, ModulatorKind::GLIDE);
    EXPECT_EQ(Get(295, 1, 4, 0).i, -1);
    EXPECT_EQ(Get(294, 1, 4, 0).i, static_cast<int32_t>(ModulatorKind::GLIDE));

    // Group 7 does not exist. The text is a null pointer and not an empty string, so a caller has
    // to test it before use.
    EXPECT_EQ(Get(138, 3, -1, 7).text, nullptr);
    EXPECT_EQ(Get(47, 3, 0, 7).text, nullptr);
    EXPECT_EQ(Get(138, 3, -1, 0, -1, 1).text, nullptr) << "no program 1";
}

// Every thread reads its texts into a buffer of its own: one thread's read
// never changes the text another thread holds.
TEST_F(Params, TextReadsOnTwoThreadsKeepTheirOwnTexts)
{
    EffectSlotParams& lofi = Insert(G(), 0, EffectType::LOFI);
    lofi.lofi.bits = 0.25f;
    lofi.lofi.noiseColor = 0.75f;
    const std::string bits = NormalText(47, 0.25f);
    const std::string color = NormalText(50, 0.75f);
    // If the two texts were equal, a mix-up between the threads could not be seen.
    ASSERT_NE(bits, color);
    std::atomic<int32_t> wrong{0};
    auto reader = [&](int32_t tag, const std::string& expected) {
        for (int32_t i = 0; i < 2000; ++i)
        {
            const ParamValue v = engine->GetEngineParameter(0, tag, 3, 0, 0, -1);
            // Giving up the processor between the read and the comparison lets the other thread
            // read its own text in the meantime, which would overwrite this one if they shared a
            // buffer.
            std::this_thread::yield();
            if (v.text == nullptr || expected != v.text)
                ++wrong;
        }
    };
    std::thread a(reader, 47, bits);
    std::thread b(reader, 50, color);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}
} // namespace

// ---------------------------------------------------------------------------
// The scripts' engine-parameter statements over the setter and getter.

namespace
{
// The fixture compiles a script into program 0 or into the rack's first multi script and looks at
// what it changed. The statements stand in "on init" in most tests, so their effect is there as
// soon as the helper returns.
class ParamScripts : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        program = MakeProgram(0);
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        // The order matters: the engine goes while the worker is still able to finish its jobs,
        // and only then is the worker stopped. The master tune is a setting of the whole process
        // and is set back so that later tests are not detuned.
        engine.reset(); // waits for the jobs that name it
        EngineWorker::Stop();
        Settings::Values().masterTuneFactor.store(1.0f);
    }

    // The source is replaced, marked as pending and compiled by the refresh. The mark makes the
    // same text run again on a second call, which the convolution test relies on. A compile error
    // shows in errorText, so each script has to leave that empty.
    ScriptProgram& Instrument(const std::string& text)
    {
        program->scriptSources[0].sourceText = String(text.c_str());
        program->scriptSources[0].rebuildPending = 1;
        engine->RefreshSystemScripts(0, false);
        ScriptProgram* script = program->GetScript(0);
        EXPECT_NE(script, nullptr);
        EXPECT_STREQ(script->errorText.CStr(), "");
        return *script;
    }
    // The same steps for a multi script, whose source and compiled program belong to the rack and
    // not to a program.
    ScriptProgram& Multi(const std::string& text)
    {
        ScriptSource& source = engine->rack.multiScripts[0];
        source.sourceText = String(text.c_str());
        source.rebuildPending = 1;
        engine->RebuildMultiScripts();
        ScriptProgram* script = engine->rack.multiScriptPrograms[0];
        EXPECT_NE(script, nullptr);
        EXPECT_STREQ(script->errorText.CStr(), "");
        return *script;
    }
    static int32_t Read(ScriptProgram& script, const char* name)
    {
        return script.ReadVariable(script.ResolveName(name), 0, 0);
    }
    // An empty string means that no message was waiting.
    std::string Message()
    {
        char text[ScriptMessageText::CAPACITY] = {};
        return engine->TakeScriptMessage(text) ? std::string(text) : std::string();
    }
    float Normalised(int32_t tag, int32_t slot = -1, int32_t group = -1)
    {
        return engine->GetEngineParameter(0, tag, 2, slot, group, -1).f;
    }

    Program* program = nullptr;
};

TEST_F(ParamScripts, InstrumentScriptsWriteAndReadTheirProgramAndRefuseTagsOutsideTheirSet)
{
    EffectSlotParams& shaper = *program->GetGroup(0)->EnsureInsertEffect(0);
    shaper.type = EffectType::SHAPER;
    // The shaper must be live before the script runs, as the type was written directly into the
    // record.
    program->GetGroup(0)->RebuildModules(false);
    // Script values count in millionths of the normalised range, so 500000 is 0.5 and 250000 is
    // 0.25. After the value come the group, the slot and the generic index, the group before the
    // slot, unlike the C++ call. The last statement uses a tag outside the permitted set and
    // produces the warning.
    ScriptProgram& script = Instrument("on init\n"
                                       "declare $tune\ndeclare $bypass\ndeclare $missing\n"
                                       "_set_engine_par(140, 500000, -1, -1, -1)\n"
                                       "$tune := _get_engine_par(140, -1, -1, -1)\n"
                                       "_set_engine_par(57, 250000, 0, 0, -1)\n"
                                       "_set_engine_par(250, 7, 0, 0, -1)\n"
                                       "$bypass := _get_engine_par(250, 0, 0, -1)\n"
                                       "$missing := _get_engine_par(57, 0, 5, -1)\n"
                                       "_set_engine_par(189, 1, -1, -1, -1)\n"
                                       "end on\n");
    EXPECT_NEAR(Normalised(140), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(program->tune, 1.0f) << "the middle of the tune range is no transposition";
    EXPECT_EQ(Read(script, "$tune"), 500000);
    EXPECT_NEAR(Normalised(57, 0, 0), 0.25f, 1e-6f);
    // Any value other than 0 switches the bypass on; the 7 written by the script is read back as
    // 1.
    EXPECT_TRUE(shaper.bypass);
    EXPECT_EQ(Read(script, "$bypass"), 1);
    EXPECT_EQ(Read(script, "$missing"), 0) << "an empty insert slot reads 0";
    EXPECT_EQ(Message(), "SCRIPT WARNING: _set_engine_par(): parameter tag not supported!");
    EXPECT_TRUE(engine->rack.GetContainer(0)->changedTags.test(140)) << "the change is marked for the editor";
}

TEST_F(ParamScripts, MultiScriptsReachTheSlotChannelAndTheMasterTune)
{
    // Slot 64 is out of bounds, and the read answers -1 with a warning. The second statement has
    // slot -1 and so reaches the master tune: 0 is the low end of its range, two semitones down, a
    // factor of 2^(-2/12), about 0.891.
    ScriptProgram& low = Multi("on init\ndeclare $r\n"
                               "$r := _get_engine_par_m(197, 64, 0, 0)\n"
                               "_set_engine_par_m(140, 0, -1, 0, 0)\n"
                               "end on\n");
    EXPECT_EQ(Read(low, "$r"), -1);
    EXPECT_EQ(Message(), "SCRIPT WARNING: _get_engine_par_m(): slot index out of bounds");
    EXPECT_NEAR(Settings::Values().masterTuneFactor.load(), std::exp2(-1.0 / 6.0), 1e-5);

    // 500000 is the middle of the range and brings the factor back to 1. The same tag set serves
    // the slot in the second statement, which names slot 0.
    Multi("on init\n_set_engine_par_m(140, 500000, -1, 0, 0)\n_set_engine_par_m(138, 300000, 0, 0, 0)\nend on\n");
    EXPECT_FLOAT_EQ(Settings::Values().masterTuneFactor.load(), 1.0f);
    EXPECT_NEAR(Normalised(138), 0.3f, 1e-6f) << "slot 0 holds one program: its volume";
}

// A script inside a block holds the engine lock: a program effect's value
// reaches the live module in place, without a rebuild of the program's
// effects (whose lock comes before the engine lock).
TEST_F(ParamScripts, AnEffectValueSetInsideABlockReachesTheLiveModuleInPlace)
{
    AddZone(*program, MakeSample(RATE));
    EffectSlotParams& shaper = *program->EnsureInsertEffect(0);
    shaper.type = EffectType::SHAPER;
    // The rebuild creates the live module, so that there is an object whose address can be
    // compared after the script has run.
    program->RebuildInsertEffects(false);
    const ModuleSlot& live = program->insertSlots[0];
    ASSERT_TRUE(live.IsValid());
    // The address serves as the module's identity: a rebuild would replace the object.
    const DspObject* before = live.object;
    Instrument("on note\n_set_engine_par(57, 750000, -1, 0, -1)\nend on\n");

    Block(512);
    Block(512, {{0, 0x90, 60, 100}});
    const float expected = ConvertParameterValue(57, ParamForm::NORMALISED, ParamForm::NATIVE, 0.75f, nullptr, 0);
    EXPECT_FLOAT_EQ(shaper.shaper.shape, expected);
    // This is an ASSERT because the next line casts the pointer to the shaper type and reads
    // through it.
    ASSERT_EQ(live.object, before) << "the module was not rebuilt";
    // The parameter record was checked above; this looks into the running module, which is what
    // the sound depends on.
    EXPECT_FLOAT_EQ(static_cast<const ShaperEffect*>(live.object)->shape, expected);
    Block(512, {{0, 0x80, 60, 0}});
}

TEST_F(ParamScripts, ConvolutionParametersWaitForTheBackgroundWorker)
{
    EffectSlotParams& send = *program->EnsureSendEffect(0);
    send.type = EffectType::CONVOLUTION;
    program->RebuildSendEffects(false);
    // The group is -1 for the program, the slot is 0 and the generic index 0 goes with the send
    // effect set up above, where a 1 names the insert chain.
    const std::string text = "on init\n_set_engine_par(129, 500000, -1, 0, 0)\nend on\n";
    const float before = send.convolution.preDelay;

    // Without a worker the change is not queued, and nothing sets it directly.
    EngineWorker::Stop();
    Instrument(text);
    // The script still compiles and runs without an error; the pre-delay simply keeps its old
    // value.
    EXPECT_FLOAT_EQ(send.convolution.preDelay, before);

    EngineWorker::Start();
    Instrument(text);
    // The wait is limited to ten seconds, so a job that never finishes fails the test and does not
    // hang it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine->pendingJobCount.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The worker writes the pre-delay on its own thread, so the value may be read only once no job
    // is pending.
    ASSERT_EQ(engine->pendingJobCount.load(), 0);
    EXPECT_FLOAT_EQ(send.convolution.preDelay,
                    ConvertParameterValue(129, ParamForm::NORMALISED, ParamForm::NATIVE, 0.5f, nullptr, 0));
    // A change made by the worker is marked for the editor just like one made directly by a
    // script.
    EXPECT_TRUE(engine->rack.GetContainer(0)->changedTags.test(129));
}
} // namespace

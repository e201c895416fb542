// A voice's modulation routes (VoiceModRoutes) are kept from block to block,
// yet the voice always plays its own modulators' targets: a new note in a
// record and module block another group's voice left behind, a bypass or
// sharing switch moved on a held voice through its group's refresh, and more
// routes than the voice's record holds. The one controller route feeding a
// modulator's inputs, which the record names with the routes, follows the
// same switches.

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/dsp/DspModuleBase.h"
#include "engine/model/Program.h"
#include "engine/params/ExternalModulator.h"
#include "engine/render/VoiceModRouteFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr ModTarget Target(int32_t id, float amount, int16_t object = -1)
{
    return ModTarget{static_cast<int16_t>(id), object, amount};
}

class VoiceModRoutesFixture : public enginetest::DspModulatorFixture
{
protected:
    // A fresh program in slot 0 whose group holds one resting envelope
    // (sustain 1 from the first block on) per entry of `modulators`, each
    // with those targets.
    // `kinds` (when given) makes modulator i of kind kinds[i], an envelope
    // otherwise.
    void MakeInstrument(const std::vector<std::vector<ModTarget>>& modulators,
                        const std::vector<ModulatorKind>& kinds = {})
    {
        if (sample == nullptr)
            sample = MakeSample(RATE);
        Program* program = MakeProgram();
        group = program->GetGroup(0);
        for (size_t i = 0; i < modulators.size(); ++i)
        {
            InternalModulator& record = *group->EnsureInternalModulator(static_cast<int32_t>(i));
            record.kind = i < kinds.size() ? kinds[i] : ModulatorKind::ENVELOPE;
            record.envelope.subtype = EnvelopeSettings::AHDSR;
            record.envelope.ahdsr.attack = record.envelope.ahdsr.hold = record.envelope.ahdsr.decay = 0.0f;
            record.envelope.ahdsr.sustain = 1.0f;
            record.targets.SetDefaults();
            for (const ModTarget& t : modulators[i])
                record.targets.entries[record.targets.count++] = t;
        }
        group->RebuildModules(true);
        AddZone(*program, sample);
    }

    // The peaks of both channels over the last `frames` frames rendered.
    struct Peaks
    {
        double left;
        double right;
    };
    Peaks LastPeaks(int32_t frames) const
    {
        Peaks p{0.0, 0.0};
        for (size_t i = left.size() - static_cast<size_t>(frames); i < left.size(); ++i)
        {
            p.left = std::max(p.left, static_cast<double>(std::fabs(left[i])));
            p.right = std::max(p.right, static_cast<double>(std::fabs(right[i])));
        }
        return p;
    }

    // Moves modulator i's switches the way an edit does: in the group's
    // record, then the group's refresh, which syncs the held voices' copies.
    // `shared`: the modulator runs free (no retrigger), so it shares its
    // signal.
    void Switch(int32_t i, bool bypass, bool shared)
    {
        InternalModulator& record = *group->EnsureInternalModulator(i);
        record.bypass = bypass;
        record.retrigger = !shared;
        group->RebuildModules(false);
    }

    // The routes the engine keeps for the voice equal those a fresh find
    // gives (every field a render reads).
    static void ExpectKeptRoutesCurrent(Voice& voice)
    {
        std::vector<VoiceModRoute> spill(VoiceModRoutes::MAX_ROUTES);
        const VoiceModRouteSpan keptSpan = FindVoiceModRoutes(voice, spill.data());
        const std::vector<VoiceModRoute> keptRoutes(keptSpan.begin(), keptSpan.end());
        const VoiceModRoutes kept = voice.modRoutes;
        ForgetVoiceModRoutes(voice);
        const VoiceModRouteSpan fresh = FindVoiceModRoutes(voice, spill.data());
        const VoiceModRoutes& found = voice.modRoutes;
        ASSERT_EQ(keptRoutes.size(), static_cast<size_t>(fresh.count));
        for (int32_t i = 0; i < fresh.count; ++i)
        {
            SCOPED_TRACE(testing::Message() << "route " << i);
            EXPECT_EQ(keptRoutes[i].target, fresh.first[i].target);
            EXPECT_EQ(keptRoutes[i].object, fresh.first[i].object);
            EXPECT_EQ(keptRoutes[i].amount, fresh.first[i].amount);
            EXPECT_EQ(keptRoutes[i].modulator, fresh.first[i].modulator);
        }
        EXPECT_EQ(kept.takesInputs, found.takesInputs);
        EXPECT_EQ(kept.sharedSignals, found.sharedSignals);
        EXPECT_EQ(kept.controllers, found.controllers);
        EXPECT_EQ(kept.fedInputs, found.fedInputs);
        EXPECT_EQ(kept.volumeEnvelope, found.volumeEnvelope);
        for (int32_t m = 0; m < VoiceModRoutes::MAX_MODULATORS; ++m)
            EXPECT_EQ(kept.controllerInput[m], found.controllerInput[m]) << "modulator " << m;
    }

    // Ends every voice and lets it die away.
    void EndVoices()
    {
        engine->ReleaseAllVoices();
        Block(2048);
        ASSERT_EQ(ActiveVoices(), 0);
    }

    // A held voice with one pan route: a look at its routes, then its pan
    // modulator switched, block by block (ALookBeforeASwitchMoves...).
    void LookThenSwitch();

    Sample* sample = nullptr;
    Group* group = nullptr;
};

// A pan modulator at -1 sends a centred mono voice to the left output
// alone, one at +1 to the right alone.
TEST_F(VoiceModRoutesFixture, ANewVoiceTakesItsOwnGroupsRoutesInAReusedRecord)
{
    MakeInstrument({{Target(ModTargetId::PAN, -1.0f)}});
    Block(64, {{0, 0x90, 60, 100}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 1);
    const Voice* first = engine->voices.first;
    const void* firstBlock = first->moduleMemory;
    const Peaks leftOnly = LastPeaks(1024);
    EXPECT_GT(leftOnly.left, 0.1);
    EXPECT_EQ(leftOnly.right, 0.0);
    EndVoices();

    // Another group of the same layout: its voice takes the same record and
    // the same module block, with the pan the other way.
    MakeInstrument({{Target(ModTargetId::PAN, 1.0f)}});
    Block(64, {{0, 0x90, 60, 100}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 1);
    ASSERT_EQ(engine->voices.first, first) << "the case needs the record reused";
    ASSERT_EQ(engine->voices.first->moduleMemory, firstBlock) << "the case needs the module block reused";
    const Peaks rightOnly = LastPeaks(1024);
    EXPECT_EQ(rightOnly.left, 0.0);
    EXPECT_GT(rightOnly.right, 0.1);
}

TEST_F(VoiceModRoutesFixture, ABypassSwitchedOnAHeldVoiceTakesEffectInTheNextBlock)
{
    MakeInstrument({{Target(ModTargetId::PAN, -1.0f)}});
    Block(64, {{0, 0x90, 60, 100}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 1);
    DspModuleBase& pan = *engine->voices.first->modulators[0];
    struct Step
    {
        uint8_t bypassed;
        bool centred;
    };
    for (const Step step : {Step{1, true}, Step{0, false}, Step{1, true}})
    {
        SCOPED_TRACE(testing::Message() << "bypassed " << int(step.bypassed));
        Switch(0, step.bypassed != 0, false);
        ASSERT_EQ(pan.bypassed, step.bypassed) << "the refresh switches the voice's copy";
        Block(1024);
        const Peaks p = LastPeaks(1024);
        EXPECT_GT(p.left, 0.1);
        if (step.centred)
            EXPECT_EQ(p.left, p.right);
        else
            EXPECT_EQ(p.right, 0.0);
    }
}

// A look at the routes outside a render, then a switch moved before the
// next block: the switch still takes effect there, with the shares (whose
// look before they split comes first) and without them (the render's own
// look is the first).
TEST_F(VoiceModRoutesFixture, ALookBeforeASwitchMovesDoesNotStandForTheNextBlock)
{
    for (const bool shares : {true, false})
    {
        SCOPED_TRACE(testing::Message() << "shares " << shares);
        engine->multiProcessor = shares;
        LookThenSwitch();
        EndVoices();
    }
}

void VoiceModRoutesFixture::LookThenSwitch()
{
    MakeInstrument({{Target(ModTargetId::PAN, -1.0f)}});
    Block(64, {{0, 0x90, 60, 100}});
    Block(1024);
    ASSERT_EQ(ActiveVoices(), 1);
    Voice& voice = *engine->voices.first;
    DspModuleBase& pan = *voice.modulators[0];
    std::vector<VoiceModRoute> spill(VoiceModRoutes::MAX_ROUTES);
    for (const uint8_t bypassed : {uint8_t{1}, uint8_t{0}, uint8_t{1}})
    {
        SCOPED_TRACE(testing::Message() << "bypassed " << int(bypassed));
        ASSERT_EQ(FindVoiceModRoutes(voice, spill.data()).count, bypassed != 0 ? 1 : 0);
        Switch(0, bypassed != 0, false);
        ASSERT_EQ(pan.bypassed, bypassed);
        Block(1024);
        EXPECT_EQ(voice.modRoutes.count, bypassed != 0 ? 0 : 1);
        const Peaks p = LastPeaks(1024);
        EXPECT_GT(p.left, 0.1);
        if (bypassed != 0)
            EXPECT_EQ(p.left, p.right);
        else
            EXPECT_EQ(p.right, 0.0);
    }
}

// Every switch of every kind of copy, moved between blocks through the
// group's refresh, with and without the shares: after each block the routes
// the engine kept are those a fresh find gives, and the copy carries the
// switch (a routes record that kept stale switches would keep the bypassed
// modulator's routes or the old shared-signal mask).
TEST_F(VoiceModRoutesFixture, KeptRoutesFollowEverySwitchMovedBetweenBlocks)
{
    struct Step
    {
        int32_t modulator;
        bool bypass;
        bool shared;
    };
    const Step steps[] = {{0, true, false}, {0, false, false}, {1, false, true}, {1, true, true},
                          {2, true, false}, {1, false, false}, {2, false, true}, {0, false, true},
                          {0, true, true},  {2, true, true},   {0, false, false}};
    for (const bool shares : {false, true})
    {
        SCOPED_TRACE(testing::Message() << "shares " << shares);
        engine->multiProcessor = shares;
        MakeInstrument({{Target(ModTargetId::PAN, -0.5f)},
                        {Target(ModTargetId::VOLUME, 0.25f), Target(ModTargetId::PAN, 0.25f)},
                        {Target(ModTargetId::PITCH, 0.01f)}},
                       {ModulatorKind::ENVELOPE, ModulatorKind::LFO, ModulatorKind::ENVELOPE});
        Block(64, {{0, 0x90, 60, 100}});
        Block(512);
        ASSERT_EQ(ActiveVoices(), 1);
        Voice& voice = *engine->voices.first;
        ASSERT_EQ(voice.modulatorCount, 3);
        ExpectKeptRoutesCurrent(voice);
        bool bypass[3] = {};
        bool shared[3] = {};
        for (const Step& step : steps)
        {
            SCOPED_TRACE(testing::Message() << "modulator " << step.modulator << " bypass " << step.bypass
                                            << " shared " << step.shared);
            // A look in between: the kept routes are the ones the switch
            // must not outlive.
            ExpectKeptRoutesCurrent(voice);
            Switch(step.modulator, step.bypass, step.shared);
            bypass[step.modulator] = step.bypass;
            shared[step.modulator] = step.shared;
            Block(512);
            ASSERT_EQ(ActiveVoices(), 1);
            for (int32_t m = 0; m < 3; ++m)
            {
                EXPECT_EQ(voice.modulators[m]->bypassed, bypass[m] ? 1 : 0) << "modulator " << m;
                EXPECT_EQ(voice.modulators[m]->shared, shared[m] ? 1 : 0) << "modulator " << m;
            }
            EXPECT_EQ(voice.modRoutes.sharedSignals, (shared[0] ? 1u : 0u) | (shared[1] ? 2u : 0u) |
                                                         (shared[2] ? 4u : 0u));
            ExpectKeptRoutesCurrent(voice);
        }
        EndVoices();
        for (int32_t m = 0; m < 3; ++m)
            Switch(m, false, false);
    }
}

// An LFO on the volume whose intensity the mod wheel and the breath
// controller (controllers) and an envelope may drive. The record names a
// controller's route as the LFO's one controller input only while it is the
// LFO's one input route; each switch moved on the held voice moves that
// with the routes, in one render share and in two.
TEST_F(VoiceModRoutesFixture, TheOneControllerInputFollowsSwitchesOnAHeldVoice)
{
    for (const bool shares : {false, true})
    {
        SCOPED_TRACE(testing::Message() << "shares " << shares);
        engine->multiProcessor = shares;
        MakeInstrument({{Target(ModTargetId::VOLUME, 0.5f)}, {Target(ModTargetId::INTENSITY, 0.5f, 0)}},
                       {ModulatorKind::LFO, ModulatorKind::ENVELOPE});
        constexpr float WHEEL_AMOUNT = 1.0f;
        constexpr float BREATH_AMOUNT = 0.25f;
        for (int32_t c = 0; c < 2; ++c)
        {
            ExternalModulator& cc = *group->EnsureExternalModulator(c);
            cc.kind = EXTERNAL_MODULATOR_KIND;
            cc.source = ModSource::MIDI_CC;
            cc.ccNumber = c == 0 ? 1 : 2;
            cc.targets.SetDefaults();
            cc.targets.entries[0] = Target(ModTargetId::INTENSITY, c == 0 ? WHEEL_AMOUNT : BREATH_AMOUNT, 0);
            cc.targets.count = 1;
        }
        group->RebuildModules(true);
        Block(64, {{0, 0x90, 60, 100}});
        Block(512);
        ASSERT_EQ(ActiveVoices(), 1);
        Voice& voice = *engine->voices.first;
        int32_t lfo = -1;
        int32_t controllers = 0;
        for (int32_t m = 0; m < voice.modulatorCount; ++m)
        {
            lfo = voice.modulators[m]->modulatorClass == ModulatorClass::LFO ? m : lfo;
            controllers += voice.modulators[m]->modulatorClass == ModulatorClass::CONTROLLER ? 1 : 0;
        }
        ASSERT_GE(lfo, 0);
        ASSERT_EQ(controllers, 2) << "both controllers render as the voice's own";
        struct Step
        {
            bool wheel;
            bool breath;
            bool envelope;
        };
        for (const Step step : {Step{true, false, false}, Step{true, true, false}, Step{false, true, false},
                                Step{false, true, true}, Step{true, false, true}, Step{false, false, true},
                                Step{true, false, false}, Step{false, false, false}})
        {
            SCOPED_TRACE(testing::Message() << "wheel " << step.wheel << ", breath " << step.breath
                                            << ", envelope " << step.envelope);
            group->GetExternalModulator(0)->bypass = !step.wheel;
            group->GetExternalModulator(1)->bypass = !step.breath;
            group->EnsureInternalModulator(1)->bypass = !step.envelope;
            group->RebuildModules(false);
            Block(512);
            ASSERT_EQ(ActiveVoices(), 1);
            const uint8_t place = voice.modRoutes.controllerInput[lfo];
            if (step.wheel + step.breath + step.envelope == 1 && !step.envelope)
            {
                ASSERT_LT(place, voice.modRoutes.count) << "one controller is the LFO's one input";
                const VoiceModRoute& route = voice.modRoutes.routes[place];
                EXPECT_EQ(voice.modulators[route.modulator]->modulatorClass, ModulatorClass::CONTROLLER);
                EXPECT_EQ(route.target, ModTargetId::INTENSITY);
                EXPECT_EQ(route.amount, step.wheel ? WHEEL_AMOUNT : BREATH_AMOUNT);
            }
            else
                EXPECT_EQ(place, VoiceModRoutes::NO_CONTROLLER_INPUT);
            for (int32_t m = 0; m < voice.modulatorCount; ++m)
                if (m != lfo)
                    EXPECT_EQ(voice.modRoutes.controllerInput[m], VoiceModRoutes::NO_CONTROLLER_INPUT);
            ExpectKeptRoutesCurrent(voice);
        }
        EndVoices();
        group->GetExternalModulator(0)->bypass = false;
        group->GetExternalModulator(1)->bypass = false;
    }
}

// Three modulators of twelve targets each (36 routes, more than a voice's
// record holds): 35 pan routes of amount 0 and one at -1. Wherever the one
// that moves the pan sits in the list, the voice sounds the same, panned.
TEST_F(VoiceModRoutesFixture, RoutesBeyondTheRecordsRoomAllTakeEffect)
{
    static_assert(3 * 12 > VoiceModRoutes::HELD_ROUTES);
    auto render = [&](int32_t moving)
    {
        std::vector<std::vector<ModTarget>> modulators(3);
        for (int32_t r = 0; r < 36; ++r)
            modulators[static_cast<size_t>(r / 12)].push_back(
                Target(ModTargetId::PAN, r == moving ? -1.0f : 0.0f));
        MakeInstrument(modulators);
        left.clear();
        right.clear();
        Block(64, {{0, 0x90, 60, 100}});
        Block(2048);
        EXPECT_EQ(ActiveVoices(), 1);
        EXPECT_EQ(engine->voices.first->modRoutes.count, 36);
        std::vector<float> both = left;
        both.insert(both.end(), right.begin(), right.end());
        EndVoices();
        return both;
    };
    const std::vector<float> last = render(35);
    const std::vector<float> first = render(0);
    ASSERT_EQ(last.size(), first.size());
    EXPECT_EQ(std::memcmp(last.data(), first.data(), last.size() * sizeof(float)), 0);
    double leftPeak = 0.0;
    double rightPeak = 0.0;
    for (size_t i = 0; i < last.size() / 2; ++i)
    {
        leftPeak = std::max(leftPeak, static_cast<double>(std::fabs(last[i])));
        rightPeak = std::max(rightPeak, static_cast<double>(std::fabs(last[last.size() / 2 + i])));
    }
    EXPECT_GT(leftPeak, 0.1);
    EXPECT_EQ(rightPeak, 0.0) << "the route past the record's room pans the voice";
}

} // namespace

// A voice's modulation routes (VoiceModRoutes) are kept from block to block,
// yet the voice always plays its own modulators' targets: a new note in a
// record and module block another group's voice left behind, a bypass
// switched on a held voice, and more routes than the voice's record holds.

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/dsp/DspModuleBase.h"
#include "engine/model/Program.h"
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
    void MakeInstrument(const std::vector<std::vector<ModTarget>>& modulators)
    {
        if (sample == nullptr)
            sample = MakeSample(RATE);
        Program* program = MakeProgram();
        Group* group = program->GetGroup(0);
        for (size_t i = 0; i < modulators.size(); ++i)
        {
            InternalModulator& record = *group->EnsureInternalModulator(static_cast<int32_t>(i));
            record.kind = ModulatorKind::ENVELOPE;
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
        pan.bypassed = step.bypassed; // as the group's refresh switches the copy
        Block(1024);
        const Peaks p = LastPeaks(1024);
        EXPECT_GT(p.left, 0.1);
        if (step.centred)
            EXPECT_EQ(p.left, p.right);
        else
            EXPECT_EQ(p.right, 0.0);
    }
}

// A look at the routes outside a render marks them as checked for the
// sub-block it falls in: a switch moved after it, before the next block,
// still takes effect there, with the shares (whose look before they split
// checks again) and without them (the render's own look is the first).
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
        ASSERT_NE(voice.modRoutes.checkedIn, 0u);
        pan.bypassed = bypassed;
        Block(1024);
        EXPECT_EQ(voice.modRoutes.checkedIn, 0u) << "the render takes the mark";
        EXPECT_EQ(voice.modRoutes.count, bypassed != 0 ? 0 : 1);
        const Peaks p = LastPeaks(1024);
        EXPECT_GT(p.left, 0.1);
        if (bypassed != 0)
            EXPECT_EQ(p.left, p.right);
        else
            EXPECT_EQ(p.right, 0.0);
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

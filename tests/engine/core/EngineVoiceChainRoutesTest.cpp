// The voice chain takes each voice's routes to its inserts' inputs, its
// modulators' inputs and its send levels from that voice alone: voices of
// groups with different routes, rendered one after the other in a share,
// sound together as the sum of each one alone, and each one's routes take
// effect wherever they sit among its other routes. The chain keeps its
// sorting of a voice's routes from block to block: a switch moved on a held
// voice takes effect all the same.

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/dsp/DspModuleBase.h"
#include "engine/model/Program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{

constexpr ModTarget Target(int32_t id, float amount, int16_t object = -1)
{
    return ModTarget{static_cast<int16_t>(id), object, amount};
}

constexpr uint8_t LOW_KEY = 48;  // group 0: modulated filter, inputs and send level
constexpr uint8_t HIGH_KEY = 72; // group 1: the same chain, no modulation

class VoiceChainRoutes : public enginetest::DspModulatorFixture
{
protected:
    // A bright sample (a saw of 40 frames a period), so that a moving
    // low-pass shows in the output.
    Sample* MakeSaw()
    {
        std::vector<float> frames(static_cast<size_t>(RATE / 2));
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.5f * (static_cast<float>(i % 40) / 20.0f - 1.0f);
        const auto file = dir.WriteFile("saw.wav", enginetest::FloatWav(frames, RATE));
        Path path;
        path.ParseNative(file.string().c_str());
        Sample* sample = engine->AcquireSample(path, 0);
        EXPECT_NE(sample, nullptr);
        return sample;
    }

    // Both groups: a low-pass at slot 0 (before the amplifier) and a Send
    // Levels insert at slot 7 feeding send 0. Group 0's modulators, with
    // routes of other kinds between those the chain reads:
    //   0 an LFO on the cutoff (depth `cutoffDepth`) and the pan,
    //   1 an envelope on the LFO's speed (a modulator input) and the volume,
    //   2 an LFO on send level 0 and the pitch.
    // `one`: group 0 has one route: modulator 0 on the cutoff alone and
    // bypassed, 1 on the pan by 0 alone, 2 bypassed.
    void MakeInstrument(float cutoffDepth, bool one = false)
    {
        if (sample == nullptr)
            sample = MakeSaw();
        Program* program = MakeProgram();
        ASSERT_EQ(program->AddGroup(-1), 1);
        for (int32_t g = 0; g < 2; ++g)
        {
            Group& group = *program->GetGroup(g);
            group.volume = group.volumeStart = group.volumeEnd = 1.0f;
            EffectSlotParams& filter = *group.EnsureInsertEffect(0);
            filter.type = EffectType::FILTER;
            filter.filter.subtype = 8; // four-pole low-pass
            filter.filter.cutoff = 0.4f;
            EffectSlotParams& sends = *group.EnsureInsertEffect(7);
            sends.type = EffectType::SEND_LEVELS;
            sends.sendLevels.level[0] = 0.5f;
        }
        Group& group = *program->GetGroup(0);
        std::vector<ModTarget> targets[3] = {
            {Target(ModTargetId::PAN, 0.3f), Target(ModTargetId::FILTER_CUTOFF, cutoffDepth, 0)},
            {Target(ModTargetId::VOLUME, 0.2f), Target(ModTargetId::FREQUENCY, 0.5f, 0)},
            {Target(ModTargetId::PITCH, 0.01f), Target(ModTargetId::SEND_LEVEL_0, 0.6f)},
        };
        if (one)
        {
            targets[0] = {Target(ModTargetId::FILTER_CUTOFF, cutoffDepth, 0)};
            targets[1] = {Target(ModTargetId::PAN, 0.0f)};
        }
        for (int32_t m = 0; m < 3; ++m)
        {
            InternalModulator& record = *group.EnsureInternalModulator(m);
            record.kind = m == 1 ? ModulatorKind::ENVELOPE : ModulatorKind::LFO;
            record.lfo.subtype = LfoSettings::SINE;
            record.frequency = m == 0 ? 3.0f : 2.0f;
            record.envelope.subtype = EnvelopeSettings::AHDSR;
            record.envelope.ahdsr.attack = record.envelope.ahdsr.hold = record.envelope.ahdsr.decay = 0.0f;
            record.envelope.ahdsr.sustain = 0.7f;
            record.targets.SetDefaults();
            for (const ModTarget& t : targets[m])
                record.targets.entries[record.targets.count++] = t;
            record.bypass = one && m != 1;
        }
        for (int32_t g = 0; g < 2; ++g)
            program->GetGroup(g)->RebuildModules(true);
        program->EnsureSendEffect(0)->type = EffectType::GAINER;
        program->RebuildSendEffects(false);
        AddZone(*program, sample, 0, 59, 0);
        AddZone(*program, sample, 60, 127, 1);
    }

    // The keys held over several blocks: both channels, one after the
    // other. The notes end and die away before the next render.
    std::vector<float> Render(const std::vector<uint8_t>& keys)
    {
        left.clear();
        right.clear();
        std::vector<Midi> on;
        for (uint8_t key : keys)
            on.push_back({0, 0x90, key, 100});
        Block(64, on);
        for (int32_t b = 0; b < 6; ++b)
            Block(1024);
        EXPECT_EQ(ActiveVoices(), static_cast<int32_t>(keys.size()));
        std::vector<float> both = left;
        both.insert(both.end(), right.begin(), right.end());
        engine->ReleaseAllVoices();
        Block(4096);
        EXPECT_EQ(ActiveVoices(), 0);
        return both;
    }

    static double LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        EXPECT_EQ(a.size(), b.size());
        double largest = 0.0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
        return largest;
    }

    Sample* sample = nullptr;
};

TEST_F(VoiceChainRoutes, EachVoiceOfAShareTakesItsOwnRoutes)
{
    MakeInstrument(0.5f);
    const std::vector<float> low = Render({LOW_KEY});
    const std::vector<float> high = Render({HIGH_KEY});
    const std::vector<float> together = Render({LOW_KEY, HIGH_KEY});
    const std::vector<float> reversed = Render({HIGH_KEY, LOW_KEY});
    std::vector<float> sum(low.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = low[i] + high[i];
    // The voices' signals add up (in another order than alone): within a
    // few rounding steps of a signal below 2.
    EXPECT_LT(LargestDifference(together, sum), 1e-5);
    EXPECT_LT(LargestDifference(reversed, sum), 1e-5);

    // The low voice's cutoff route moves its filter: without it the voice
    // sounds clearly otherwise.
    MakeInstrument(0.0f);
    EXPECT_GT(LargestDifference(low, Render({LOW_KEY})), 0.01);
    // And the high voice sounds as its own chain makes it, whatever the
    // other group's routes.
    EXPECT_LT(LargestDifference(Render({HIGH_KEY}), high), 1e-7);
}

// The largest difference between two renders (left channel, then right,
// as the switch tests collect them) before the held voice's switch moves,
// and after it.
std::pair<double, double> DifferencesAroundTheSwitch(const std::vector<float>& kept,
                                                     const std::vector<float>& other)
{
    EXPECT_EQ(kept.size(), other.size());
    const size_t half = std::min(kept.size(), other.size()) / 2;
    const size_t switchAt = 64 + 2048;
    double before = 0.0;
    double after = 0.0;
    for (size_t i = 0; i < half; ++i)
        for (size_t c : {size_t{0}, half})
        {
            const double d = std::fabs(static_cast<double>(kept[c + i]) - other[c + i]);
            double& largest = i < switchAt ? before : after;
            largest = std::max(largest, d);
        }
    return {before, after};
}

// Modulator 0 (an LFO on the cutoff) starts bypassed, modulator 1 (an
// envelope on the pan, by 0) not: the voice has one route either way. On a
// held note both switches move at once, which swaps the one route for the
// other; from then on the LFO moves the filter.
TEST_F(VoiceChainRoutes, ASwitchOnAHeldVoiceReachesItsInsertsInputs)
{
    auto render = [&](bool swap)
    {
        MakeInstrument(0.5f, true);
        Group& group = *engine->rack.GetProgram(MakeGlobalProgramIndex(0, 0))->GetGroup(0);
        left.clear();
        right.clear();
        Block(64, {{0, 0x90, LOW_KEY, 100}});
        Block(2048);
        EXPECT_EQ(ActiveVoices(), 1);
        EXPECT_EQ(engine->voices.first->modRoutes.count, 1);
        if (swap)
        {
            group.EnsureInternalModulator(0)->bypass = false;
            group.EnsureInternalModulator(1)->bypass = true;
            group.RebuildModules(false);
        }
        Block(8192);
        EXPECT_EQ(engine->voices.first->modRoutes.count, 1);
        std::vector<float> both = left;
        both.insert(both.end(), right.begin(), right.end());
        engine->ReleaseAllVoices();
        Block(4096);
        EXPECT_EQ(ActiveVoices(), 0);
        return both;
    };
    const std::vector<float> kept = render(false);
    const std::vector<float> swapped = render(true);
    const auto [before, after] = DifferencesAroundTheSwitch(kept, swapped);
    EXPECT_EQ(before, 0.0);
    EXPECT_GT(after, 0.01) << "the LFO switched on moves the held voice's filter";
}

// Modulator 2 (an LFO on send level 0 alone) starts bypassed; on a held
// note it is switched on, and from then on the send's level moves with it.
// The chain keeps which send levels the voice's routes reach with its
// sorting: the switch must reach that as well.
TEST_F(VoiceChainRoutes, ASwitchOnAHeldVoiceReachesItsSendLevel)
{
    auto render = [&](bool switchOn)
    {
        MakeInstrument(0.5f, true);
        Program& program = *engine->rack.GetProgram(MakeGlobalProgramIndex(0, 0));
        Group& group = *program.GetGroup(0);
        InternalModulator& lfo = *group.EnsureInternalModulator(2);
        lfo.targets.SetDefaults();
        lfo.targets.entries[lfo.targets.count++] = Target(ModTargetId::SEND_LEVEL_0, 0.6f);
        lfo.bypass = true;
        group.RebuildModules(true);
        left.clear();
        right.clear();
        Block(64, {{0, 0x90, LOW_KEY, 100}});
        Block(2048);
        EXPECT_EQ(ActiveVoices(), 1);
        if (switchOn)
        {
            lfo.bypass = false;
            group.RebuildModules(false);
        }
        Block(8192);
        std::vector<float> both = left;
        both.insert(both.end(), right.begin(), right.end());
        engine->ReleaseAllVoices();
        Block(4096);
        EXPECT_EQ(ActiveVoices(), 0);
        return both;
    };
    const std::vector<float> kept = render(false);
    const std::vector<float> switched = render(true);
    const auto [before, after] = DifferencesAroundTheSwitch(kept, switched);
    EXPECT_EQ(before, 0.0);
    EXPECT_GT(after, 0.01) << "the LFO switched on moves the held voice's send level";
}

} // namespace

#include "engine/effects/GainerEffect.h"

#include "engine/dsp/ModuleSlot.h"
#include "engine/effects/EffectInit.h"
#include "engine/effects/EffectSlotParams.h"
#include "tests/engine/effects/EffectRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

using namespace effecttest;

// A gainer set up as an insert slot sets it up: channel buffers of its own
// (for the dry capture), the record's header and gain applied directly.
struct GainerRig : Rig<GainerEffect>
{
    explicit GainerRig(float gain, float outLevel = 1.0f, float dryLevel = 0.0f, int channels = 2)
        : Rig<GainerEffect>(channels)
    {
        fx->AllocateChannelBuffers(0, channels);
        SetChannels(channels);
        record.type = EffectType::GAINER;
        record.gainer.gain = gain;
        record.outLevel = outLevel;
        record.outLevelDry = dryLevel;
        slot.object = fx.get();
        InitEffectByType(record, nullptr, slot, nullptr, false);
        fx->SettleRamps();
    }
    ~GainerRig() { slot.Clear(); }

    // A new gain applied the way a running slot gets it: through a
    // temporary and CopySettings under the lock.
    void ChangeGainLocked(float gain)
    {
        record.gainer.gain = gain;
        GP_CriticalSection lock;
        ASSERT_TRUE(lock.Create());
        InitEffectByType(record, nullptr, slot, &lock, false);
        lock.Destroy();
    }

    EffectSlotParams record;
    ModuleSlot slot;
};

class GainerPaths : public BothPaths
{
};

TEST_P(GainerPaths, UnityGainCopiesEveryBit)
{
    GainerRig rig(1.0f);
    const Signals in = {Noise(3, 3000), Noise(4, 3000)};
    const Signals out = rig.Run(in, 300);
    for (size_t c = 0; c < in.size(); ++c)
        EXPECT_EQ(std::memcmp(in[c].data(), out[c].data(), in[c].size() * sizeof(float)), 0) << c;
}

// The gain recursion of a running insert: from 1.0 towards 0.5 by 1/1800 of
// the distance per frame, the same curve on both channels, carried on into
// the next block. A constant input shows the gain itself.
TEST_P(GainerPaths, LockedChangeGlidesOnEveryChannelAcrossBlocks)
{
    GainerRig rig(1.0f);
    rig.Run({Constant(1.0f, 512), Constant(1.0f, 512)}); // running at 1.0
    rig.ChangeGainLocked(0.5f);
    EXPECT_EQ(rig.fx->gainTarget, 0.5f);
    EXPECT_EQ(rig.fx->gainCurrent, 1.0f);

    constexpr int FRAMES = 3000;
    const Signals out = rig.Run({Constant(1.0f, FRAMES), Constant(-2.0f, FRAMES)}, 1000);
    for (int i = 0; i < FRAMES; ++i)
    {
        const double expected = 0.5 + 0.5 * std::pow(1.0 - 1.0 / 1800.0, i);
        ASSERT_NEAR(out[0][static_cast<size_t>(i)], expected, 2e-5) << i;
        ASSERT_EQ(out[1][static_cast<size_t>(i)], -2.0f * out[0][static_cast<size_t>(i)]) << i;
    }
}

// The same change on a module nobody runs applies at once.
TEST_P(GainerPaths, DirectChangeAppliesFromTheFirstFrame)
{
    GainerRig rig(1.0f);
    rig.record.gainer.gain = 0.5f;
    InitEffectByType(rig.record, nullptr, rig.slot, nullptr, false);
    const Signal out = rig.RunMono(Noise(9, 700));
    const Signal in = Noise(9, 700);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], 0.5f * in[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Both, GainerPaths, testing::Bool(), PathName);

// How the wet gain, the output level and the dry level add up in an insert
// and in a send (which has no dry path), after the ramps have settled.
TEST(GainerEffect, WetAndDryStagesMixIntoTheOutputs)
{
    struct Case
    {
        const char* name;
        float gain, outLevel, dryLevel;
        bool send;
        float expected; // output per unit of input
    };
    const Case cases[] = {
        {"wet only", 0.5f, 1.0f, 0.0f, false, 0.5f},
        {"wet and output level", 0.5f, 0.5f, 0.0f, false, 0.25f},
        {"wet plus dry", 0.25f, 1.0f, 0.5f, false, 0.75f},
        {"send ignores its dry level", 0.25f, 1.0f, 0.5f, true, 0.25f},
        {"dry below 2^-16 is skipped", 0.25f, 1.0f, 1.5e-5f, false, 0.25f},
    };
    for (const Case& c : cases)
    {
        GainerRig rig(c.gain, c.outLevel, c.dryLevel);
        rig.fx->usedAsSend = c.send ? 1 : 0;
        const Signal in = Noise(11, 2048);
        const Signal out = rig.RunMono(in, 512);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], c.expected * in[i], 2e-7) << c.name << " frame " << i;
    }
}

// replace = false adds the result to what the outputs hold.
TEST(GainerEffect, AddsToTheOutputsWhenNotReplacing)
{
    GainerRig rig(0.5f);
    Signal target(256, 1.0f);
    const Signal in = Noise(5, 256);
    std::copy(in.begin(), in.end(), rig.buffers[0]);
    rig.fx->SetChannelCount(1);
    rig.fx->SetOutput(target.data(), 0);
    rig.fx->SetBlockLength(256);
    {
        platform::RealtimeScope audio;
        rig.fx->Process(0, false);
    }
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(target[i], 1.0f + 0.5f * in[i]) << i;
}

// At unity a gainer working in place lets its output stage read the inputs
// in place of a copy: the same bits as one writing elsewhere, which copies,
// with the output level settled or ramping, a dry path or none, replacing
// or adding; and a gain after it still finds its scratch buffers.
TEST(GainerEffect, InPlaceAtUnityGivesTheCopysBits)
{
    struct Case
    {
        const char* name;
        float outLevel, dryLevel, nextOutLevel;
        bool send, replace;
    };
    const Case cases[] = {
        {"settled level", 0.5f, 0.0f, 0.5f, true, true},
        {"ramping level", 1.0f, 0.0f, 0.25f, true, true},
        {"insert with dry", 0.7f, 0.5f, 0.7f, false, true},
        {"adding", 0.5f, 0.0f, 0.8f, true, false},
    };
    constexpr int FRAMES = 700;
    for (const Case& c : cases)
    {
        GainerRig inPlace(1.0f, c.outLevel, c.dryLevel);
        GainerRig elsewhere(1.0f, c.outLevel, c.dryLevel);
        Signal targets[2] = {Signal(FRAMES, 0.25f), Signal(FRAMES, -0.5f)};
        for (int c2 = 0; c2 < 2; ++c2)
            elsewhere.fx->SetOutput(targets[c2].data(), c2);
        for (GainerRig* rig : {&inPlace, &elsewhere})
        {
            rig->fx->usedAsSend = c.send ? 1 : 0;
            rig->fx->SetGain(c.nextOutLevel); // ramps from outLevel where they differ
        }
        for (int block = 0; block < 3; ++block)
        {
            if (block == 2)
                for (GainerRig* rig : {&inPlace, &elsewhere})
                    rig->fx->gainTarget = rig->fx->gainCurrent = 0.5f;
            const Signal in[2] = {Noise(static_cast<uint32_t>(20 + block), FRAMES),
                                  Noise(static_cast<uint32_t>(30 + block), FRAMES)};
            for (int ch = 0; ch < 2; ++ch)
            {
                // In place the buffer is both input and what is added to.
                std::copy(in[ch].begin(), in[ch].end(), inPlace.buffers[ch]);
                std::copy(in[ch].begin(), in[ch].end(), elsewhere.buffers[ch]);
                std::copy(in[ch].begin(), in[ch].end(), targets[ch].begin());
            }
            for (GainerRig* rig : {&inPlace, &elsewhere})
            {
                rig->fx->SetBlockLength(FRAMES);
                platform::RealtimeScope audio;
                rig->fx->Process(0, c.replace);
            }
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(inPlace.buffers[ch], targets[ch].data(), FRAMES * sizeof(float)), 0)
                    << c.name << ", block " << block << ", channel " << ch;
        }
    }
}

// A gainer answers that it passes its block in place exactly when the block
// leaves every buffer as it is, bit for bit (its owner then adds the second
// share of a send's input after the block rather than before it): a send at
// a gain in the unity window and a settled output level of 1, working in
// place. A gain or level away from 1, one still gliding, an insert (which
// may capture a dry signal) or outputs elsewhere answer no.
TEST(GainerEffect, PassesInPlaceOnlyWhenTheBlockLeavesItsInputs)
{
    struct Case
    {
        const char* name;
        float gainCurrent, gainTarget, outLevel, nextOutLevel;
        bool send, inPlace, passes;
    };
    const Case cases[] = {
        {"send at unity", 1.0f, 1.0f, 1.0f, 1.0f, true, true, true},
        {"gain inside the unity window", 1.0005f, 0.9995f, 1.0f, 1.0f, true, true, true},
        {"gain of one half", 0.5f, 0.5f, 1.0f, 1.0f, true, true, false},
        {"gain gliding to unity", 0.5f, 1.0f, 1.0f, 1.0f, true, true, false},
        {"output level of one half", 1.0f, 1.0f, 0.5f, 0.5f, true, true, false},
        {"output level moving to 1", 1.0f, 1.0f, 0.5f, 1.0f, true, true, false},
        {"insert", 1.0f, 1.0f, 1.0f, 1.0f, false, true, false},
        {"outputs elsewhere", 1.0f, 1.0f, 1.0f, 1.0f, true, false, false},
    };
    constexpr int FRAMES = 512;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GainerRig rig(1.0f, c.outLevel);
        Signal targets[2] = {Signal(FRAMES, 0.0f), Signal(FRAMES, 0.0f)};
        if (!c.inPlace)
            for (int ch = 0; ch < 2; ++ch)
                rig.fx->SetOutput(targets[ch].data(), ch);
        rig.fx->usedAsSend = c.send ? 1 : 0;
        rig.fx->SetGain(c.nextOutLevel);
        rig.fx->gainCurrent = c.gainCurrent;
        rig.fx->gainTarget = c.gainTarget;
        Signal before[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            before[ch] = Noise(static_cast<uint32_t>(40 + ch), FRAMES);
            before[ch][5] = -0.0f;
            std::copy(before[ch].begin(), before[ch].end(), rig.buffers[ch]);
        }
        rig.fx->SetBlockLength(FRAMES);
        const bool passes = rig.fx->PassesInPlace();
        EXPECT_EQ(passes, c.passes);
        rig.Block(FRAMES);
        if (passes)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ(std::memcmp(rig.buffers[ch], before[ch].data(), FRAMES * sizeof(float)), 0)
                    << "channel " << ch;
    }
}

} // namespace

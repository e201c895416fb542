/*
 * Tests the inverter, the send levels and the factory that creates effect modules. Audio goes
 * through Rig in blocks and is compared sample for sample, without tolerance, because swapping,
 * negating and passing through do not round. Settings are also handed over as for a running
 * effect: applied to a temporary, then moved by CopySettings into the live one. The factory tests
 * create modules in a pool and identify them by their dynamic type.
 */
#include "engine/effects/InverterEffect.h"
#include "engine/effects/SendLevelsEffect.h"

#include "engine/base/MemoryPool.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/StereoModellerEffect.h"
#include "tests/engine/effects/EffectRig.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

using namespace effecttest;

// One combination of flags with the routing it should give. For {true, true, 2, {1, 0}, -1},
// output 0 is input 1 negated and output 1 is input 0 negated. The source array limits a case to
// three channels.
struct InverterCase
{
    bool phase;
    bool panorama;
    int channels;
    // Output c comes from input source[c] times sign.
    int source[3];
    float sign;
};

void PrintTo(const InverterCase& c, std::ostream* os)
{
    *os << (c.phase ? "phase" : "no phase") << ", " << (c.panorama ? "panorama" : "no panorama") << ", "
        << c.channels << " channels";
}

class Inverter : public testing::TestWithParam<InverterCase>
{
};

TEST_P(Inverter, ChannelsAreSwappedOnlyAsAPairAndNegatedByPhase)
{
    const InverterCase c = GetParam();
    Rig<InverterEffect> rig(c.channels);
    rig.fx->ApplySettings(InverterParams{c.phase, c.panorama});
    Signals in;
    // Each channel gets its own frequency, 200, 400 or 600 Hz, so a swapped channel cannot pass
    // for the right one.
    for (int ch = 0; ch < c.channels; ++ch)
        in.push_back(Sine(200.0 * (ch + 1), 0.5, 300));
    // The 300 frames run as blocks of 128, 128 and 44, which covers a short last block.
    const Signals out = rig.Run(in, 128);
    for (int ch = 0; ch < c.channels; ++ch)
        for (size_t i = 0; i < out[0].size(); ++i)
            ASSERT_EQ(out[static_cast<size_t>(ch)][i], c.sign * in[static_cast<size_t>(c.source[ch])][i])
                << "channel " << ch << " frame " << i;
}

// The last two rows set panorama on one and on three channels, where nothing may be swapped; phase
// still negates the single channel.
INSTANTIATE_TEST_SUITE_P(
    Flags, Inverter,
    testing::Values(InverterCase{false, false, 2, {0, 1}, 1.0f}, InverterCase{true, false, 2, {0, 1}, -1.0f},
                    InverterCase{false, true, 2, {1, 0}, 1.0f}, InverterCase{true, true, 2, {1, 0}, -1.0f},
                    InverterCase{true, true, 1, {0}, -1.0f}, InverterCase{false, true, 3, {0, 1, 2}, 1.0f}));

TEST(InverterSettings, HandOverTakesBothFlags)
{
    InverterEffect temporary;
    temporary.ApplySettings(InverterParams{true, true});
    InverterEffect live;
    live.CopySettings(temporary);
    EXPECT_EQ(live.phase, 1);
    EXPECT_EQ(live.panorama, 1);
}

TEST(SendLevels, ProcessLeavesTheChainsAudioUntouched)
{
    Rig<SendLevelsEffect> rig(2);
    rig.fx->SetGain(0.25f); // the output gain does not apply
    // Brings the gain to 0.25 before the run, so if it were applied it would show from the first
    // frame.
    rig.fx->SettleRamps();
    const Signals in = {Sine(300.0, 0.9, 700), Sine(410.0, 0.4, 700)};
    EXPECT_EQ(rig.Run(in, 256), in);
}

// ApplySettings writes both levels and currentLevels, while CopySettings replaces only levels. For
// send 5, both are 0.5 after ApplySettings; after the hand-over its level is 1 and its current
// level is still 0.5.
TEST(SendLevels, SettingsSetTheLevelsAndHandOverLeavesTheFollowingValuesAlone)
{
    SendLevelsEffect fx;
    for (float factor : fx.levelFactors)
        EXPECT_EQ(factor, 1.0f);

    SendLevelsParams settings;
    for (int i = 0; i < SendLevelsParams::SENDS; ++i)
        settings.level[i] = 0.1f * static_cast<float>(i);
    fx.ApplySettings(settings);
    for (int i = 0; i < SendLevelsParams::SENDS; ++i)
    {
        EXPECT_EQ(fx.levels[i], settings.level[i]);
        EXPECT_EQ(fx.currentLevels[i], settings.level[i]);
    }

    SendLevelsEffect temporary;
    temporary.ApplySettings(SendLevelsParams{});
    // The temporary's factor is 1, so the 0.5 survives only if CopySettings leaves the factors
    // alone.
    fx.levelFactors[3] = 0.5f;
    fx.CopySettings(temporary);
    for (int i = 0; i < SendLevelsParams::SENDS; ++i)
    {
        EXPECT_EQ(fx.levels[i], 1.0f);
        EXPECT_EQ(fx.currentLevels[i], settings.level[i]); // follows the levels in the program's chain
    }
    EXPECT_EQ(fx.levelFactors[3], 0.5f);
}

// Turns a class into a plain function pointer, so the table below can pair each effect type with
// its check.
template <typename Effect> bool Is(ProcessingModule* module)
{
    return dynamic_cast<Effect*>(module) != nullptr;
}

TEST(EffectFactory, EachTypeGetsItsClassAndTypesWithoutAModuleGetNone)
{
    MemoryPool pool;
    struct Case
    {
        EffectType type;
        bool (*is)(ProcessingModule*);
    };
    const Case made[] = {{EffectType::COMPRESSOR, &Is<CompressorEffect>},
                         {EffectType::LIMITER, &Is<LimiterEffect>},
                         {EffectType::INVERTER, &Is<InverterEffect>},
                         {EffectType::SHAPER, &Is<ShaperEffect>},
                         {EffectType::LOFI, &Is<LoFiEffect>},
                         {EffectType::STEREO, &Is<StereoModellerEffect>},
                         {EffectType::DISTORTION, &Is<DistortionEffect>},
                         {EffectType::SEND_LEVELS, &Is<SendLevelsEffect>}};
    for (const Case& c : made)
    {
        ProcessingModule* module = CreateEffectModule(pool, c.type);
        ASSERT_NE(module, nullptr) << static_cast<int>(c.type);
        EXPECT_TRUE(c.is(module)) << static_cast<int>(c.type);
        DestroyModuleInPool(pool, module);
    }
    // These numbers, a negative one among them, have no module. The factory answers null for them,
    // so its result must be tested before use.
    for (int type : {0, 1, 12, 13, 21, -4})
        EXPECT_EQ(CreateEffectModule(pool, static_cast<EffectType>(type)), nullptr) << type;

    auto* levels = static_cast<SendLevelsEffect*>(CreateEffectModule(pool, EffectType::SEND_LEVELS));
    for (float factor : levels->levelFactors)
        EXPECT_EQ(factor, 1.0f);
    DestroyModuleInPool(pool, levels);
}

} // namespace

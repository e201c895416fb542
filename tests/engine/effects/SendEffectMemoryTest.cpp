// The ring memory of the delay-based send effects: its size per channel, a
// scratch copy that takes none, and an effect whose memory could not be had
// (silent, inactive, trying again at the next channel-count call).

#include "engine/base/MemoryPool.h"
#include "engine/effects/ChorusEffect.h"
#include "engine/effects/DelayEffect.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/ReverbEffect.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <memory>
#include <ostream>

namespace
{

using namespace effecttest;

// One class of the family, seen through what the tests need of it.
struct MemoryCase
{
    const char* name;
    uint32_t bytesPerChannel;
    std::function<std::unique_ptr<ProcessingModule>(bool scratch)> make;
    std::function<std::vector<EffectDelayLine*>(ProcessingModule&)> lines;
    // The default settings, applied after the rate.
    std::function<void(ProcessingModule&)> apply;
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.name;
}

template <typename Effect> std::unique_ptr<ProcessingModule> Make(bool scratch)
{
    auto fx = std::make_unique<Effect>();
    if (scratch)
        fx->DisableDelayStorage();
    return fx;
}

std::vector<EffectDelayLine*> LinesOfReverb(ProcessingModule& m)
{
    auto& fx = static_cast<ReverbEffect&>(m);
    std::vector<EffectDelayLine*> lines{&fx.predelayLine};
    for (EffectDelayLine& line : fx.allpassLines)
        lines.push_back(&line);
    for (EffectDelayLine& line : fx.combLines)
        lines.push_back(&line);
    return lines;
}

template <typename Effect> std::vector<EffectDelayLine*> LineOf(ProcessingModule& m)
{
    return {&static_cast<Effect&>(m).line};
}

class SendEffectMemory : public testing::TestWithParam<MemoryCase>
{
};

uint32_t Bytes(const std::vector<EffectDelayLine*>& lines)
{
    uint32_t total = 0;
    for (const EffectDelayLine* line : lines)
        total += line->storage.GetSize();
    return total;
}

} // namespace

TEST_P(SendEffectMemory, RingsHoldTheirFramesPerChannelAndAScratchCopyNone)
{
    const MemoryCase& c = GetParam();
    for (const int channels : {1, 2, 6})
    {
        auto fx = c.make(false);
        fx->SetSampleRate(44100.0f);
        fx->SetChannelCount(channels);
        EXPECT_EQ(Bytes(c.lines(*fx)), c.bytesPerChannel * static_cast<uint32_t>(channels)) << channels;

        auto scratch = c.make(true);
        scratch->SetSampleRate(44100.0f);
        scratch->SetChannelCount(channels);
        EXPECT_EQ(Bytes(c.lines(*scratch)), 0u);
        for (const EffectDelayLine* line : c.lines(*scratch))
        {
            EXPECT_EQ(line->channels, channels);
            EXPECT_EQ(line->mask, line->length - 1);
        }
        scratch->SetActive(true);
        EXPECT_FALSE(scratch->IsActive());
    }
}

TEST_P(SendEffectMemory, WithoutItsMemoryTheEffectIsSilentAndInactiveUntilTheNextChannelCount)
{
    const MemoryCase& c = GetParam();
    auto fx = c.make(false);
    dsptest::ProcessingArea area;
    dsptest::Channels buffers(2);
    fx->SetBufferBase(area.data());
    fx->SetSampleRate(44100.0f);
    c.apply(*fx);
    MemoryPool full;
    full.fixed = true;
    EffectDelayLine* starved = c.lines(*fx).back();
    starved->storage.Free();
    starved->storage.SetPool(&full);
    fx->SetChannelCount(2);
    for (int ch = 0; ch < 2; ++ch)
    {
        fx->SetInput(buffers[ch], ch);
        fx->SetOutput(buffers[ch], ch);
    }
    fx->SettleRamps();
    fx->SetActive(true);
    EXPECT_FALSE(fx->IsActive());
    auto block = [&]
    {
        buffers.FillNoise(9);
        fx->SetBlockLength(1024);
        platform::RealtimeScope audio;
        fx->Process(0, true);
        return std::max(testsupport::Peak(std::span<const float>(buffers[0], 1024)),
                        testsupport::Peak(std::span<const float>(buffers[1], 1024)));
    };
    EXPECT_EQ(block(), 0.0f);

    starved->storage.SetPool(nullptr);
    fx->SetChannelCount(2);
    fx->SetActive(true);
    EXPECT_TRUE(fx->IsActive());
    float loudest = 0.0f;
    for (int i = 0; i < 30; ++i)
        loudest = std::max(loudest, block());
    EXPECT_GT(loudest, 0.0f);
}

// The rings of an effect made after a loud one of its kind has gone come
// from the memory the engine's pool got back: the new effect starts from
// silence.
TEST_P(SendEffectMemory, AnEffectMadeAfterALoudOneHasGoneStartsFromSilence)
{
    const MemoryCase& c = GetParam();
    // A pool with one chunk that holds every ring of the family, which it
    // keeps when the rings are freed, so the second effect gets the first's
    // memory back.
    MemoryPool pool;
    pool.AddChunk(4 << 20);
    struct PoolScope
    {
        explicit PoolScope(MemoryPool* pool) : previous(objectMemoryPool) { objectMemoryPool = pool; }
        ~PoolScope() { objectMemoryPool = previous; }
        MemoryPool* previous;
    } scope(&pool);
    dsptest::ProcessingArea area;
    dsptest::Channels buffers(2);
    auto peak = [&](ProcessingModule& fx, bool loud) {
        fx.SetBufferBase(area.data());
        fx.SetSampleRate(44100.0f);
        c.apply(fx);
        fx.SetChannelCount(2);
        for (int ch = 0; ch < 2; ++ch)
        {
            fx.SetInput(buffers[ch], ch);
            fx.SetOutput(buffers[ch], ch);
        }
        fx.SettleRamps();
        float loudest = 0.0f;
        for (uint32_t block = 0; block < 40; ++block)
        {
            if (loud)
                buffers.FillNoise(block + 1);
            else
                buffers.Fill(0.0f);
            fx.SetActive(true);
            fx.SetBlockLength(1024);
            platform::RealtimeScope audio;
            fx.Process(0, true);
            for (int ch = 0; ch < 2; ++ch)
                loudest = std::max(loudest, testsupport::Peak(std::span<const float>(buffers[ch], 1024)));
        }
        return loudest;
    };
    {
        auto first = c.make(false);
        ASSERT_GT(peak(*first, true), 1e-3f);
    }
    auto second = c.make(false);
    EXPECT_LT(peak(*second, false), 1e-20f);
}

INSTANTIATE_TEST_SUITE_P(
    Family, SendEffectMemory,
    testing::Values(
        MemoryCase{"delay", 262144u * 4u, &Make<DelayEffect>, &LineOf<DelayEffect>,
                   [](ProcessingModule& m) { static_cast<DelayEffect&>(m).ApplySettings({}, 120.0f); }},
        MemoryCase{"chorus", 4096u * 4u, &Make<ChorusEffect>, &LineOf<ChorusEffect>,
                   [](ProcessingModule& m) { static_cast<ChorusEffect&>(m).ApplySettings({}, 120.0f); }},
        MemoryCase{"flanger", 4096u * 4u, &Make<FlangerEffect>, &LineOf<FlangerEffect>,
                   [](ProcessingModule& m) { static_cast<FlangerEffect&>(m).ApplySettings({}, 120.0f); }},
        MemoryCase{"reverb", 425984u, &Make<ReverbEffect>, &LinesOfReverb,
                   [](ProcessingModule& m) { static_cast<ReverbEffect&>(m).ApplySettings({}); }}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

TEST(SendEffectTail, BothRenderThreadsMayArmTheTailInOneBlock)
{
    // Feeders on the two render threads mark the same send active while it
    // waits for its block; the send then processes and drains as usual.
    ReverbEffect fx;
    dsptest::ProcessingArea area;
    dsptest::Channels buffers(2);
    fx.SetBufferBase(area.data());
    fx.SetSampleRate(44100.0f);
    fx.ApplySettings({});
    fx.SetChannelCount(2);
    for (int ch = 0; ch < 2; ++ch)
    {
        fx.SetInput(buffers[ch], ch);
        fx.SetOutput(buffers[ch], ch);
    }
    for (int block = 0; block < 50; ++block)
    {
        buffers.FillNoise(static_cast<uint32_t>(block));
        std::thread first([&] { fx.SetActive(true); });
        std::thread second([&] { fx.SetActive(true); });
        first.join();
        second.join();
        EXPECT_TRUE(fx.IsActive());
        fx.SetBlockLength(1024);
        fx.Process(0, true);
    }
    EXPECT_TRUE(fx.IsActive());
}

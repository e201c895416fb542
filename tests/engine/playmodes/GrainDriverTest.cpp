// What the drivers of the grain modes (time machine, time machine 2, tone
// machine) share: the vector and the plain
// path play the same grains, a block split anywhere plays the same as one
// block, speed modulation per output moves the position, and lists that are
// damaged or hostile end the source or let it progress within every block,
// never reading outside the channel (AddressSanitizer watches the channel's
// exact-size block).

#include "GrainFixture.h"

#include "engine/base/VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace grainfixture;

namespace
{
// Pitch factors around 1 for the modulated driver.
const std::vector<float>& PitchFactors()
{
    static const std::vector<float> pitch = []
    {
        std::vector<float> v(1024);
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = static_cast<float>(1.0 + 0.3 * std::sin(0.01 * static_cast<double>(k)));
        return v;
    }();
    return pitch;
}

template <class S>
void Render(S& source, const Channel& channel, Kind kind, float ratio, float* out, int32_t& remaining)
{
    if constexpr (std::is_same_v<S, TimeMachineProcessor>)
    {
        if (kind == Kind::UNITY)
            source.template RenderTimeMachineUnity<SampleFloat32>(0, channel.record, out, remaining);
        else if (kind == Kind::CONSTANT)
            source.template RenderTimeMachineConstant<SampleFloat32>(0, channel.record, out, ratio,
                                                                     remaining);
        else
            source.template RenderTimeMachineModulated<SampleFloat32>(
                0, channel.record, out, PitchFactors().data(), ratio, remaining);
    }
    else if constexpr (std::is_same_v<S, ToneMachineSource>)
    {
        if (kind == Kind::UNITY)
            source.template RenderToneMachineUnity<SampleFloat32>(0, channel.record, out, remaining);
        else if (kind == Kind::CONSTANT)
            source.template RenderToneMachineConstant<SampleFloat32>(0, channel.record, out, ratio, remaining);
        else
            source.template RenderToneMachineModulated<SampleFloat32>(0, channel.record, out,
                                                                      PitchFactors().data(), ratio, remaining);
    }
    else
    {
        if (kind == Kind::UNITY)
            source.template RenderTimeMachine2Unity<SampleFloat32>(0, channel.record, out, remaining);
        else if (kind == Kind::CONSTANT)
            source.template RenderTimeMachine2Constant<SampleFloat32>(0, channel.record, out, ratio,
                                                                      remaining);
        else
            source.template RenderTimeMachine2Modulated<SampleFloat32>(
                0, channel.record, out, PitchFactors().data(), ratio, remaining);
    }
}

// `total` outputs in blocks of `block` (the modulated driver restarts its
// pitch factors every block), committing before each as the render head
// does.
template <class S>
std::vector<float> Play(S& source, const Channel& channel, Kind kind, float ratio, int32_t block,
                        int32_t total)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(block));
    while (static_cast<int32_t>(out.size()) < total && !source.ended)
    {
        source.CommitBlock();
        int32_t remaining = std::min(block, total - static_cast<int32_t>(out.size()));
        const int32_t asked = remaining;
        Render(source, channel, kind, ratio, buffer.data(), remaining);
        out.insert(out.end(), buffer.begin(), buffer.begin() + (asked - remaining));
    }
    return out;
}

// Variants 0 and 1: the time machine on the grid and on segments; 2: time
// machine 2; 3: the tone machine (a grain every 100 outputs).
constexpr int32_t SOURCE_VARIANTS = 4;

template <class Visit>
void WithSource(const Marks& list, PlaybackScratch& scratch, int32_t variant, double rate, Visit&& visit)
{
    if (variant < 2)
    {
        auto source = MakeSource<TimeMachineProcessor>(list, scratch);
        source->hiQuality = static_cast<uint8_t>(variant);
        source->SetSmooth(0.6f);
        source->SetRateFactor(rate);
        visit(*source, variant);
    }
    else if (variant == 2)
    {
        auto source = MakeSource<TimeMachine2Source>(list, scratch);
        source->SetRateFactor(rate);
        visit(*source, variant);
    }
    else
    {
        auto source = MakeSource<ToneMachineSource>(list, scratch);
        source->grainPeriod = 100;
        source->SetSmooth(0.6f);
        source->SetRateFactor(rate);
        visit(*source, variant);
    }
}

struct Drivers : testing::Test
{
    std::unique_ptr<PlaybackScratch> scratch = std::make_unique<PlaybackScratch>();
    Channel channel{30000, Noise};
    // The tone machine's partner read goes on into the new grain by the
    // whole frames its main read took, with a fraction of its own: where two
    // ways of summing float positions land on either side of a frame, the
    // partner moves by one frame. On this slow signal that stays below the
    // tolerance; a grain at the wrong segment (220 frames away) does not.
    Channel slow{30000, [](int32_t k) { return static_cast<float>(0.5 * std::sin(0.002 * k)); }};

    const Channel& ForResampling(const Channel& usual, int32_t variant, Kind kind) const
    {
        return variant == 3 && kind != Kind::UNITY ? slow : usual;
    }
    Marks list = Marks::Even(30000, 220, 0.3f);

    // The three machines, the time machine on the grid and on segments.
    template <class Visit> void ForEachSource(Visit&& visit)
    {
        for (int32_t variant = 0; variant < SOURCE_VARIANTS; ++variant)
            WithSource(list, *scratch, variant, 0.7, visit);
    }
};
} // namespace

TEST_F(Drivers, TheVectorAndThePlainPathPlayTheSameGrains)
{
    if (VectorResamplers() == nullptr || !ResampleKernels().vector)
        GTEST_SKIP() << "no vector path on this processor";
    const Channel smooth(30000, Smooth);
    for (const Kind kind : {Kind::UNITY, Kind::CONSTANT, Kind::MODULATED})
    {
        ForEachSource(
            [&](auto& source, int32_t variant)
            {
                const float ratio = kind == Kind::UNITY ? 1.0f : 1.37f;
                const Channel& data = ForResampling(smooth, variant, kind);
                const std::vector<float> vector = Play(source, data, kind, ratio, 512, 8192);
                source.Start(0.0);
                std::vector<float> plain;
                {
                    ScopedPlainPath forcePlain;
                    plain = Play(source, data, kind, ratio, 512, 8192);
                }
                ASSERT_EQ(vector.size(), plain.size()) << variant;
                // The vector readers step their float positions in another
                // order, and grains carry their fraction on, so the paths
                // drift a few hundredths of a frame apart, on a signal that
                // changes by at most 0.3 per frame. A grain out of place
                // would differ by the signal's size.
                for (size_t k = 0; k < vector.size(); ++k)
                    ASSERT_NEAR(vector[k], plain[k], kind == Kind::UNITY ? 0.0f : 1e-2f)
                        << "variant " << variant << " output " << k;
            });
    }
}

TEST_F(Drivers, ABlockSplitAnywherePlaysTheSameGrains)
{
    for (const Kind kind : {Kind::UNITY, Kind::CONSTANT})
    {
        ForEachSource(
            [&](auto& source, int32_t variant)
            {
                const float ratio = kind == Kind::UNITY ? 1.0f : 1.37f;
                const Channel& data = ForResampling(channel, variant, kind);
                const std::vector<float> whole = Play(source, data, kind, ratio, 1024, 6144);
                source.Start(0.0);
                const std::vector<float> split = Play(source, data, kind, ratio, 37, 6144);
                ASSERT_EQ(whole.size(), split.size());
                for (size_t k = 0; k < whole.size(); ++k)
                    // Unity copies are exact; a resampled read keeps its
                    // position as a float, which rounds differently over
                    // one long read than over several short ones (a few
                    // thousandths of a frame). A grain out of place would
                    // differ by the signal's size.
                    ASSERT_NEAR(whole[k], split[k], kind == Kind::UNITY ? 0.0f : 1e-2f)
                        << "variant " << variant << " output " << k;
            });
    }
}

TEST_F(Drivers, SpeedModulationPerOutputMovesThePosition)
{
    // "grainSpeed" 0.5 is a speed factor of 4^0.5 = 2: the position moves
    // twice as fast as with the offset alone.
    std::vector<float> speed(1024, 0.5f);
    ForEachSource(
        [&](auto& source, int32_t variant)
        {
            source.SetRateFactor(1.0);
            std::vector<float> out(1024);
            int32_t remaining = 1024;
            source.speedArray = speed.data();
            Render(source, channel, Kind::UNITY, 1.0f, out.data(), remaining);
            const double modulated = source.GetPosition();
            EXPECT_EQ(source.speed, 0.5f) << variant;

            source.Start(0.0);
            source.speedArray = nullptr;
            source.speedOffset = 0.5f;
            remaining = 1024;
            Render(source, channel, Kind::UNITY, 1.0f, out.data(), remaining);
            EXPECT_DOUBLE_EQ(source.GetPosition(), modulated) << variant;
            EXPECT_NEAR(modulated, 2.0 * 1024, 1.0) << variant;
        });
}

TEST(DriverLists, HostileListsEndOrProgressInEveryBlock)
{
    auto scratch = std::make_unique<PlaybackScratch>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        int32_t end;
        std::vector<MarkEntry> entries;
    };
    const Case cases[] = {
        {"equal marks", 4000, {{0, 0.9f}, {0, 0.9f}, {0, 0.9f}, {0, 0.9f}, {4000, 0.0f}}},
        {"equal marks inside",
         4000,
         {{0, 0.0f}, {1000, 0.9f}, {1000, 0.9f}, {1000, 0.0f}, {2000, 0.9f}, {4000, 0.0f}}},
        {"marks past the end", 1000, {{0, 0.0f}, {3000, 0.9f}, {5000, 0.0f}, {9000, 0.0f}}},
        {"end past the channel", 100000000, {{0, 0.0f}, {2000, 0.9f}, {50000, 0.0f}, {100000000, 0.0f}}},
        {"descending marks", 4000, {{3000, 0.0f}, {2000, 0.9f}, {1000, 0.0f}, {0, 0.0f}}},
        {"negative marks", 4000, {{-500000, 0.0f}, {-20, 0.9f}, {100, 0.0f}, {4000, 0.0f}}},
        {"one mark", 4000, {{0, 0.9f}}},
        {"no marks", 4000, {}},
        {"levels not numbers", 4000, {{0, nan}, {100, inf}, {200, -inf}, {300, nan}, {4000, 0.0f}}},
        {"huge segment", 2000000000, {{0, 0.0f}, {2000000000, 0.0f}}},
    };
    Channel channel(4000, Noise);
    for (const Case& c : cases)
    {
        Marks list(c.end, c.entries);
        for (int32_t variant = 0; variant < SOURCE_VARIANTS; ++variant)
        {
            for (const Kind kind : {Kind::UNITY, Kind::CONSTANT, Kind::MODULATED})
            {
                auto play = [&](auto& source, int32_t)
                {
                    std::vector<float> out(1024);
                    for (int32_t block = 0; block < 40 && !source.ended; ++block)
                    {
                        source.CommitBlock();
                        int32_t remaining = 1024;
                        Render(source, channel, kind, 1.37f, out.data(), remaining);
                        // A block is either full or the source has ended.
                        ASSERT_TRUE(remaining == 0 || source.ended) << c.name << " variant " << variant;
                        ASSERT_GE(remaining, 0);
                    }
                };
                WithSource(list, *scratch, variant, 0.3, play);
            }
        }
    }
}

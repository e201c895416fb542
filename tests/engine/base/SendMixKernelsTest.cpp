// Feeding sends from a voice's channels in one pass: on both paths it must
// give the bits of the separate steps it replaces (scale a copy by the
// level, multiply it by the modulation, add it to or write it over the
// send's input), for every short length, for starts off the 16-byte grid,
// for one or two channels and one or two sends, with and without
// modulation, at level 0.

#include "engine/base/SendMixKernels.h"

#include "engine/base/MixKernels.h"
#include "tests/engine/base/KernelTestBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct SendCase
{
    const char* name;
    int channels;
    bool replace;
    struct
    {
        float level;
        bool modulated;
    } sends[2];
    int sendCount;
};

// The separate steps, each through the plain mix kernels.
void StepByStep(float* destination, const float* source, float level, const float* modulation, bool replace,
                int count)
{
    std::vector<float> signal(source, source + count);
    mixPlainKernels.applyGainRamp(signal.data(), level, nullptr, count);
    if (modulation != nullptr)
        mixPlainKernels.mixMultiply(signal.data(), modulation, count);
    if (replace)
        std::memcpy(destination, signal.data(), sizeof(float) * static_cast<size_t>(count));
    else
        mixPlainKernels.mixAdd(destination, signal.data(), count);
}

class SendMixPaths : public testing::TestWithParam<SendCase>
{
};

TEST_P(SendMixPaths, GiveTheBitsOfTheSeparateSteps)
{
    const SendCase& c = GetParam();
    std::vector<int> counts;
    for (int n = 1; n <= 19; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {63, 1021, 1024});
    for (const SendMixKernels* table : {&sendMixVectorKernels, &sendMixPlainKernels})
        for (int count : counts)
            for (int offset = 0; offset < 4; ++offset)
            {
                SCOPED_TRACE(testing::Message() << (table == &sendMixPlainKernels ? "plain" : "vector")
                                                << ", count " << count << ", offset " << offset);
                std::vector<OffsetBuffer> sources, modulations, destinations;
                for (int ch = 0; ch < 2; ++ch)
                    sources.emplace_back(count, (offset + ch) % 4, 11 + ch);
                for (int s = 0; s < 2; ++s)
                {
                    modulations.emplace_back(count, (offset + 2 + s) % 4, 13 + s, 0.0f, 1.0f);
                    for (int ch = 0; ch < 2; ++ch)
                        destinations.emplace_back(count, (offset + 3 * s + ch) % 4, 15 + 2 * s + ch);
                }
                if (count > 5)
                {
                    // Values that show a changed order of operations: signed
                    // zeros, a denormal, huge products, an infinity.
                    sources[0][0] = -0.0f;
                    destinations[0][0] = -0.0f;
                    sources[0][1] = 1e-38f;
                    sources[1][2] = 3e38f;
                    modulations[0][3] = 0.0f;
                    sources[1][4] = INFINITY;
                    destinations[1][5] = -2e38f;
                }
                std::vector<OffsetBuffer> expected = destinations;
                SendFeed feeds[2];
                const float* inputs[2] = {sources[0].data(), sources[1].data()};
                for (int s = 0; s < c.sendCount; ++s)
                {
                    const float* modulation = c.sends[s].modulated ? modulations[s].data() : nullptr;
                    feeds[s].gain = c.sends[s].level;
                    feeds[s].modulation = modulation;
                    for (int ch = 0; ch < c.channels; ++ch)
                    {
                        feeds[s].destinations[ch] = destinations[2 * s + ch].data();
                        StepByStep(expected[2 * s + ch].data(), inputs[ch], c.sends[s].level, modulation, c.replace,
                                   count);
                    }
                }
                table->mixIntoSends(inputs, c.channels, feeds, c.sendCount, c.replace, count);
                // Every buffer, those the case does not feed included.
                for (size_t b = 0; b < destinations.size(); ++b)
                    EXPECT_TRUE(destinations[b].SameBits(expected[b])) << "destination " << b;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Sends, SendMixPaths,
    testing::Values(SendCase{"two_sends_stereo_modulated", 2, false, {{0.63f, true}, {0.3f, true}}, 2},
                    SendCase{"two_sends_one_modulated", 2, false, {{0.63f, false}, {0.3f, true}}, 2},
                    SendCase{"two_sends_mono", 1, false, {{0.63f, true}, {1.7f, false}}, 2},
                    SendCase{"one_send_stereo", 2, false, {{0.63f, false}, {}}, 1},
                    SendCase{"one_send_staged", 2, true, {{0.63f, true}, {}}, 1},
                    SendCase{"one_send_mono_staged", 1, true, {{1.7f, false}, {}}, 1},
                    SendCase{"level_zero", 2, false, {{0.0f, true}, {0.0f, false}}, 2}),
    [](const testing::TestParamInfo<SendCase>& info) { return info.param.name; });

} // namespace

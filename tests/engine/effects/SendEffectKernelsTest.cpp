// The send-effect kernels' vector bodies against their plain bodies on the
// same state, bit for bit, for short and odd lengths and positions that
// wrap round the rings.

#include "engine/effects/SendEffectKernels.h"
#include "engine/effects/SendEffectScalar.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SendEffectKernels, ReverbCombsAgree)
{
    constexpr int32_t ring = sendfx::REVERB_RING_FRAMES;
    for (const int32_t frames : {0, 1, 3, 4, 5, 17, 1024})
        for (const int32_t read : {0, 100, ring - 2})
        {
            std::vector<float> rings[2][8];
            ReverbCombPass pass[2];
            std::vector<float> input = testsupport::UniformNoise(static_cast<size_t>(frames), 1);
            std::vector<float> sum[2], level[2];
            float states[2][8];
            for (int k = 0; k < 2; ++k)
            {
                sum[k].assign(static_cast<size_t>(frames), 0.0f);
                level[k].assign(static_cast<size_t>(frames), 0.0f);
                for (int j = 0; j < 8; ++j)
                {
                    rings[k][j] = testsupport::UniformNoise(ring, static_cast<uint32_t>(10 + j));
                    pass[k].rings[j] = rings[k][j].data();
                    // Distances from 1 to well round the ring.
                    pass[k].writePositions[j] = (read + 1 + j * 1013) & (ring - 1);
                    states[k][j] = 0.1f * static_cast<float>(j);
                }
                pass[k].input = input.data();
                pass[k].sum = sum[k].data();
                pass[k].level = level[k].data();
                pass[k].readPosition = read;
                pass[k].states = states[k];
                pass[k].feedback = 0.93f;
                pass[k].weight = 0.71f;
                pass[k].frames = frames;
            }
            sendEffectPlainKernels.reverbCombs(pass[0]);
            sendEffectVectorKernels.reverbCombs(pass[1]);
            EXPECT_EQ(sum[0], sum[1]) << frames << " at " << read;
            EXPECT_EQ(level[0], level[1]) << frames << " at " << read;
            for (int j = 0; j < 8; ++j)
            {
                EXPECT_EQ(rings[0][j], rings[1][j]) << "comb " << j;
                EXPECT_EQ(states[0][j], states[1][j]) << "comb " << j;
                EXPECT_EQ(pass[0].writePositions[j], pass[1].writePositions[j]);
            }
        }
}

TEST(SendEffectKernels, ReverbAllpassAgrees)
{
    constexpr int32_t ring = sendfx::REVERB_RING_FRAMES;
    for (const int32_t frames : {1, 2, 5, 8, 63, 1024})
        for (const int32_t read : {0, 7, ring - 3})
            // Distances of 0, below four (plain), four and more, and near the ring's end.
            for (const int32_t distance : {0, 1, 3, 4, 225, 8190, 8191})
            {
                std::vector<float> rings[2] = {testsupport::UniformNoise(ring, 3), testsupport::UniformNoise(ring, 3)};
                std::vector<float> signal[2] = {testsupport::UniformNoise(static_cast<size_t>(frames), 4),
                                                testsupport::UniformNoise(static_cast<size_t>(frames), 4)};
                std::vector<float> level[2] = {testsupport::UniformNoise(static_cast<size_t>(frames), 5),
                                               testsupport::UniformNoise(static_cast<size_t>(frames), 5)};
                ReverbAllpassPass pass[2];
                for (int k = 0; k < 2; ++k)
                {
                    pass[k].signal = signal[k].data();
                    pass[k].level = level[k].data();
                    pass[k].ring = rings[k].data();
                    pass[k].readPosition = read;
                    pass[k].writePosition = (read + distance) & (ring - 1);
                    pass[k].gain = 0.5f;
                    pass[k].frames = frames;
                }
                sendEffectPlainKernels.reverbAllpass(pass[0]);
                sendEffectVectorKernels.reverbAllpass(pass[1]);
                ASSERT_EQ(signal[0], signal[1]) << frames << " at " << read << " distance " << distance;
                ASSERT_EQ(level[0], level[1]);
                ASSERT_EQ(rings[0], rings[1]);
                ASSERT_EQ(pass[0].writePosition, pass[1].writePosition);
            }
}

TEST(SendEffectKernels, ChorusAgrees)
{
    for (const int32_t frames : {1, 3, 4, 7, 1024})
        for (const int32_t write : {0, 4093})
        {
            std::vector<float> rings[2] = {testsupport::UniformNoise(4096, 6), testsupport::UniformNoise(4096, 6)};
            std::vector<float> output[2] = {std::vector<float>(static_cast<size_t>(frames)),
                                            std::vector<float>(static_cast<size_t>(frames))};
            const std::vector<float> input = testsupport::UniformNoise(static_cast<size_t>(frames), 7);
            SineLfo lfos[2][2];
            float smoothers[2][2] = {{0.1f, -0.2f}, {0.1f, -0.2f}};
            ChorusPass pass[2];
            for (int k = 0; k < 2; ++k)
            {
                for (SineLfo& lfo : lfos[k])
                {
                    lfo.SetSampleRate(44100.0f);
                    lfo.SetFrequency(5.0f);
                    lfo.sine = 0.6f;
                    lfo.cosine = 0.8f;
                }
                pass[k].input = input.data();
                pass[k].output = output[k].data();
                pass[k].ring = rings[k].data();
                pass[k].writePosition = write;
                pass[k].frames = frames;
                pass[k].delays[0] = 882;
                pass[k].delays[1] = 441;
                pass[k].base[0] = static_cast<float>(4096 + ((4096 + write - 882) & 4095));
                pass[k].base[1] = static_cast<float>(4096 + ((4096 + write - 441) & 4095));
                pass[k].depth = 56.25;
                pass[k].lfos[0] = &lfos[k][0];
                pass[k].lfos[1] = &lfos[k][1];
                pass[k].smoothers[0] = &smoothers[k][0];
                pass[k].smoothers[1] = &smoothers[k][1];
            }
            sendEffectPlainKernels.chorus(pass[0]);
            sendEffectVectorKernels.chorus(pass[1]);
            ASSERT_EQ(output[0], output[1]) << frames << " at " << write;
            ASSERT_EQ(rings[0], rings[1]);
            for (int t = 0; t < 2; ++t)
            {
                EXPECT_EQ(lfos[0][t].sine, lfos[1][t].sine);
                EXPECT_EQ(lfos[0][t].cosine, lfos[1][t].cosine);
                EXPECT_EQ(smoothers[0][t], smoothers[1][t]);
            }
        }
}

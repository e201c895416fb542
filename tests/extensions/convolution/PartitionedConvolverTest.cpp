#include "extensions/convolution/PartitionedConvolver.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Runs a mono signal through the convolver in calls of the given sizes
// (cycled).
std::vector<float> Convolve(PartitionedConvolver& convolver, const std::vector<float>& in,
                            const std::vector<int>& calls)
{
    std::vector<float> out(in.size());
    size_t k = 0;
    for (size_t done = 0; done < in.size(); ++k)
    {
        const size_t n = std::min<size_t>(static_cast<size_t>(calls[k % calls.size()]), in.size() - done);
        const float* input = in.data() + done;
        float* output = out.data() + done;
        convolver.Process(&input, &output, static_cast<int32_t>(n));
        done += n;
    }
    return out;
}

void Load(PartitionedConvolver& convolver, const std::vector<float>& response)
{
    const float* r = response.data();
    convolver.Publish(convolver.BuildFilter(&r, 1, static_cast<int32_t>(response.size())));
}

} // namespace

TEST(PartitionedConvolver, AUnitImpulseDelaysTheInputByTheBlockSizeWhateverTheCallSizes)
{
    const std::vector<float> in = testsupport::UniformNoise(5000, 1);
    for (const int block : {1, 64, 256, 1000})
        for (const std::vector<int>& calls : {std::vector<int>{1}, {7, 300, 64}, {1024}})
        {
            PartitionedConvolver convolver(1, block, DefaultSpectrumKernels());
            Load(convolver, {1.0f});
            const std::vector<float> out = Convolve(convolver, in, calls);
            for (size_t i = 0; i < in.size(); ++i)
            {
                const float expected = i < static_cast<size_t>(block) ? 0.0f : in[i - static_cast<size_t>(block)];
                ASSERT_NEAR(out[i], expected, 1e-5f) << "block " << block << " frame " << i;
            }
        }
}

TEST(PartitionedConvolver, ALongNoiseResponseMatchesDirectConvolution)
{
    // One second of noise as the response, 1.5 s of noise as the input; the
    // last frames hear the whole response.
    const std::vector<float> response = testsupport::UniformNoise(44100, 2);
    const std::vector<float> in = testsupport::UniformNoise(66150, 3);
    for (const int block : {256, 1024})
    {
        PartitionedConvolver convolver(1, block, DefaultSpectrumKernels());
        Load(convolver, response);
        const std::vector<float> out = Convolve(convolver, in, {512});
        double squares = 0.0;
        double worst = 0.0;
        for (size_t t = in.size() - 1024; t < in.size(); ++t)
        {
            // y[t] = sum h[k] x[t - block - k]
            double expected = 0.0;
            const size_t at = t - static_cast<size_t>(block);
            for (size_t k = 0; k < response.size(); ++k)
                expected += static_cast<double>(response[k]) * in[at - k];
            squares += expected * expected;
            worst = std::max(worst, std::fabs(expected - out[t]));
        }
        const double rms = std::sqrt(squares / 1024.0);
        EXPECT_LT(worst, 1e-5 * rms) << "block " << block << ": worst " << worst << " of " << rms;
    }
}

TEST(PartitionedConvolver, ChannelsUseTheirResponseModuloTheResponseCount)
{
    PartitionedConvolver convolver(3, 32, DefaultSpectrumKernels());
    const std::vector<float> first{0.0f, 1.0f, 0.0f, 0.0f};
    const std::vector<float> second{0.0f, 0.0f, 0.0f, -0.5f};
    const float* responses[2] = {first.data(), second.data()};
    convolver.Publish(convolver.BuildFilter(responses, 2, 4));
    std::vector<std::vector<float>> in(3, std::vector<float>(200, 0.0f));
    std::vector<std::vector<float>> out(3, std::vector<float>(200, 0.0f));
    for (auto& x : in)
        x[0] = 1.0f;
    const float* inputs[3] = {in[0].data(), in[1].data(), in[2].data()};
    float* outputs[3] = {out[0].data(), out[1].data(), out[2].data()};
    convolver.Process(inputs, outputs, 200);
    EXPECT_NEAR(out[0][33], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1][35], -0.5f, 1e-6f);
    EXPECT_NEAR(out[2][33], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1][33], 0.0f, 1e-6f);
}

TEST(PartitionedConvolver, TheVectorKernelMatchesThePlainOneBitForBit)
{
    for (int32_t bins = 0; bins <= 19; ++bins)
    {
        std::vector<float> acc[2] = {testsupport::UniformNoise(static_cast<size_t>(bins) + 1, 4), testsupport::UniformNoise(static_cast<size_t>(bins) + 1, 4)};
        std::vector<float> accIm[2] = {testsupport::UniformNoise(static_cast<size_t>(bins) + 1, 5),
                                       testsupport::UniformNoise(static_cast<size_t>(bins) + 1, 5)};
        const std::vector<float> x = testsupport::UniformNoise(static_cast<size_t>(bins) + 2, 6);
        const std::vector<float> y = testsupport::UniformNoise(static_cast<size_t>(bins) + 2, 7);
        // Misaligned starts.
        spectrumPlainKernels.multiplyAccumulate(acc[0].data() + 1, accIm[0].data() + 1, x.data() + 1, y.data() + 1,
                                                y.data(), x.data(), bins - 1 > 0 ? bins - 1 : 0);
        spectrumVectorKernels.multiplyAccumulate(acc[1].data() + 1, accIm[1].data() + 1, x.data() + 1, y.data() + 1,
                                                 y.data(), x.data(), bins - 1 > 0 ? bins - 1 : 0);
        ASSERT_EQ(acc[0], acc[1]) << bins;
        ASSERT_EQ(accIm[0], accIm[1]) << bins;
    }
    const std::vector<float> response = testsupport::UniformNoise(3000, 8);
    const std::vector<float> in = testsupport::UniformNoise(8000, 9);
    PartitionedConvolver plain(1, 128, spectrumPlainKernels);
    PartitionedConvolver vector(1, 128, spectrumVectorKernels);
    Load(plain, response);
    Load(vector, response);
    EXPECT_EQ(Convolve(plain, in, {100}), Convolve(vector, in, {100}));
}

TEST(PartitionedConvolver, ANewFilterCarriesTheRunningHistoryOver)
{
    const std::vector<float> response = testsupport::UniformNoise(2000, 10);
    const std::vector<float> in = testsupport::UniformNoise(12000, 11);
    PartitionedConvolver steady(1, 128, DefaultSpectrumKernels());
    PartitionedConvolver republished(1, 128, DefaultSpectrumKernels());
    Load(steady, response);
    Load(republished, response);
    const std::vector<float> expected = Convolve(steady, in, {256});
    std::vector<float> first(in.begin(), in.begin() + 6000);
    std::vector<float> second(in.begin() + 6000, in.end());
    std::vector<float> out = Convolve(republished, first, {256});
    // The same response again, published while the tail of the first half
    // still sounds: nothing changes in what comes out.
    Load(republished, response);
    const std::vector<float> rest = Convolve(republished, second, {256});
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expected[i]) << i;

    // A shorter filter and then none: no fault, then silence after the block
    // that was already computed.
    Load(republished, {0.5f});
    Convolve(republished, testsupport::UniformNoise(1000, 12), {128});
    republished.Publish(nullptr);
    const std::vector<float> silent = Convolve(republished, testsupport::UniformNoise(1000, 13), {128});
    for (size_t i = 128; i < silent.size(); ++i)
        ASSERT_EQ(silent[i], 0.0f) << i;
}

TEST(PartitionedConvolver, AResetClearsWhatStillHadToComeOut)
{
    PartitionedConvolver convolver(1, 64, DefaultSpectrumKernels());
    Load(convolver, testsupport::UniformNoise(500, 14));
    Convolve(convolver, testsupport::UniformNoise(640, 15), {64});
    convolver.RequestReset();
    const std::vector<float> out = Convolve(convolver, std::vector<float>(1000, 0.0f), {64});
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(PartitionedConvolver, FiltersPublishedFromAnotherThreadAreTakenUpWithoutWaiting)
{
    // The audio side processes while a control thread keeps publishing two
    // filters in turn; whatever it takes up, every block is one of the two
    // convolutions of the input (checked on a constant input, where the two
    // settle at different levels).
    PartitionedConvolver convolver(2, 64, DefaultSpectrumKernels());
    const std::vector<float> quiet(300, 0.001f);
    const std::vector<float> loud(300, 0.002f);
    const std::vector<float> in(128, 1.0f);
    std::vector<float> left(128), right(128);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};

    // The first filter is taken up and its response filled before the
    // control thread starts: a take-up never waits, so once the publishing
    // starts a hand-over may be put off for as long as the control thread
    // holds the lock (a preempted thread holds it for a whole time slice).
    Load(convolver, quiet);
    for (int block = 0; block < 4; ++block)
        convolver.Process(inputs, outputs, 128);

    std::atomic<bool> stop{false};
    std::thread control(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
                Load(convolver, i % 2 == 0 ? loud : quiet);
        });
    std::string fault;
    for (int block = 0; block < 400 && fault.empty(); ++block)
    {
        convolver.Process(inputs, outputs, 128);
        if (left != right)
            fault = "the channels differ in block " + std::to_string(block);
        for (float v : left)
            if (fault.empty() && !(std::fabs(v - 0.3f) < 1e-4f || std::fabs(v - 0.6f) < 1e-4f))
                fault = std::to_string(v) + " in block " + std::to_string(block);
    }
    stop = true;
    control.join();
    EXPECT_EQ(fault, "");
}

// The stereo 16-bit conversion's vector body against its plain body, byte
// for byte, and the plain body against the writer's stated rounding.

#include "seq/src/SampleConvertKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Noise past full scale on both sides, with the edge cases in between:
// ties, signed zeros, subnormals, the clamp's edges, infinities and NaN.
std::vector<float> Samples(size_t count, uint32_t seed)
{
    // A fixed seed gives the same samples on every run, so a mismatch can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.25f, 1.25f);
    // Times the 32767 scale, 0.5 lands on the tie 16383.5, while the two nextafter values lie one
    // float step outside the clamp's range.
    const float special[] = {0.5f,
                             -0.5f,
                             0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             std::nextafter(1.0f, 2.0f),
                             std::nextafter(-1.0f, -2.0f),
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             1.5f / 32767.0f,
                             -2.5f / 32767.0f};
    std::vector<float> v(count);
    // Every third sample is special. With 15 of them the pattern repeats after 45 samples, an odd
    // number, so each special value drifts through all positions of a group of four or eight.
    for (size_t i = 0; i < count; ++i)
        v[i] = i % 3 == 0 ? special[(i / 3) % std::size(special)] : noise(rng);
    return v;
}

} // namespace

TEST(SampleConvertKernels, TheVectorBodyWritesThePlainBodysBytes)
{
    // A build or machine without a vector body stops here instead of calling through a null
    // pointer below.
    ASSERT_NE(sampleConvertVectorKernels.stereo16, nullptr);
    std::vector<uint32_t> lengths;
    // Lengths 0 to 19 cover the empty call and short runs with differing remainders.
    for (uint32_t n = 0; n <= 19; ++n)
        lengths.push_back(n);
    for (const uint32_t n : {63u, 1021u, 1024u})
        lengths.push_back(n);
    // The furthest read is offset 3 plus 1024 frames, 1027 samples, so 1100 is enough. Different
    // seeds make swapped channels visible.
    const std::vector<float> left = Samples(1100, 1);
    const std::vector<float> right = Samples(1100, 2);
    for (const uint32_t frames : lengths)
        for (const uint32_t offset : {0u, 1u, 2u, 3u})
        {
            // A frame takes 4 bytes, two per channel. The 8 spare bytes leave at least 5 behind
            // the output at offset 3, and the 0xAB fill exposes a stray write that only one body
            // makes.
            std::vector<uint8_t> plain(4 * frames + 8, 0xAB), vector(4 * frames + 8, 0xAB);
            sampleConvertPlainKernels.stereo16(left.data() + offset, right.data() + offset, plain.data() + offset,
                                               frames);
            sampleConvertVectorKernels.stereo16(left.data() + offset, right.data() + offset, vector.data() + offset,
                                                frames);
            ASSERT_EQ(plain, vector) << frames << " frames from " << offset;
        }
}

TEST(SampleConvertKernels, SamplesAreClampedRoundedHalvesToEvenAndInterleaved)
{
    struct Case
    {
        float x;
        int16_t expected;
    };
    // The clamp comes before the scaling by 32767, so -32768 is never expected, and NaN ends at
    // the lower edge.
    const Case cases[] = {{0.5f, 16384},  // 16383.5 goes to the even neighbour
                          {-0.5f, -16384},
                          {1.0f, 32767},
                          {2.0f, 32767},
                          {-1.0f, -32767},
                          {-7.0f, -32767},
                          {std::numeric_limits<float>::quiet_NaN(), -32767},
                          {-0.0f, 0},
                          {1.5f / 32767.0f, 1}, // 1.4999999986: just below a tie
                          {0.25f, 8192}};       // 8191.75
    for (const SampleConvertKernels* kernels : {&sampleConvertPlainKernels, &sampleConvertVectorKernels})
        for (const Case& c : cases)
        {
            // Five frames, so the vector body takes a step and a rest.
            const float left[5] = {c.x, 0.0f, 0.0f, 0.0f, c.x};
            // Opposite full-scale values on the right show a swap of channels or of the first and
            // last frames.
            const float right[5] = {-1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
            uint8_t out[20] = {};
            kernels->stereo16(left, right, out, 5);
            for (const int frame : {0, 4})
            {
                const auto sample = [&](int k) {
                    // The low byte comes first: 0x01, 0x80 gives 0x8001, which is -32767 as a
                    // signed value.
                    return static_cast<int16_t>(static_cast<uint16_t>(out[k] | (out[k + 1] << 8)));
                };
                EXPECT_EQ(sample(4 * frame), c.expected) << c.x << " in frame " << frame;
                EXPECT_EQ(sample(4 * frame + 2), frame == 0 ? -32767 : 32767);
            }
        }
}

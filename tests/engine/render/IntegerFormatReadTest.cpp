// A 16-bit or 24-bit sample must sound exactly as the same sample stored as
// 32-bit float: the cubic readers take the integer formats' raw elements and
// put the format's scale (a power of two) on the weights of the cubic, which
// must change no bit against reading the decoded values. Real WAV files on
// disk, imported as the player imports them, read through the memory-sample
// loop: constant, steady and moving pitch, forward and reverse, one-shots and
// short loops (so that scalar heads, tails and short segments mix with the
// vector batches), both paths.

#include "RenderRig.h"

#include "engine/base/VectorPath.h"
#include "engine/playmodes/Resamplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

using namespace rendertest;

namespace
{
constexpr int32_t FRAMES = 5000;

// Integer content using the whole range of the format's steps: a slow sine
// with hashed noise on top.
int32_t RawValue(int32_t k, int32_t fullScale)
{
    const uint32_t h = static_cast<uint32_t>(k) * 2654435761u;
    const double v = 0.55 * std::sin(0.017 * k) + (static_cast<double>(h >> 8) / 16777216.0 - 0.5) * 0.6;
    return static_cast<int32_t>(std::lround(v * (fullScale - 1)));
}

struct Mode
{
    const char* name;
    bool pitchArray;  // per-output factors
    bool moving;      // the factors move (else one factor held)
    float blockPitch; // the ratio from the render head
    int32_t direction;
};

struct Shape
{
    const char* name;
    int32_t loopStart; // -1: one-shot
    int32_t loopLength;
    int32_t block;
};

// Reads `count` outputs of the sample in `bytes` with the voice set up for
// the mode and shape; the pitch factors of a moving mode follow a fast
// vibrato.
std::vector<float> ReadAll(const std::string& bytes, SampleFormat expected, const Mode& mode,
                           const Shape& shape, int32_t count)
{
    RenderRig rig;
    rig.LoadWav(bytes);
    EXPECT_EQ(rig.sample.storageFormat, static_cast<int32_t>(expected));
    if (shape.loopStart >= 0)
    {
        ZoneLoop& loop = rig.loops[0];
        loop.loopStart = shape.loopStart;
        loop.loopLength = shape.loopLength;
        loop.loopCount = 0;
        loop.mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
        loop.xfadeLength = 0;
    }
    rig.StartVoice(2, mode.direction);
    int32_t done = 0;
    rig.beforeBlock = [&](int32_t n)
    {
        float* factors = rig.context.Scratch(0).modulation[0];
        for (int32_t k = 0; k < n; ++k)
            factors[k] = mode.moving ? 1.0f + 0.03f * std::sin(0.002f * static_cast<float>(done + k)) : 0.9438743f;
        done += n;
    };
    return rig.Read(count, shape.block, mode.pitchArray, false, false, mode.blockPitch)[0];
}

TEST(IntegerFormatRead, GivesTheBitsOfTheSameSampleDecodedToFloat)
{
    const Mode modes[] = {
        {"constant pitch", false, false, 1.3789f, 1},
        {"steady pitch array", true, false, 1.0594631f, 1},
        {"slow steady pitch array", true, false, 0.5f, 1},
        {"moving pitch array", true, true, 0.7331f, 1},
        {"constant pitch, reverse", false, false, 0.8127f, -1},
        {"steady pitch array, reverse", true, false, 1.2f, -1},
    };
    const Shape shapes[] = {
        {"one-shot, whole blocks", -1, 0, 1024},
        {"short loop, odd blocks", 1200, 45, 100},
        {"loop under 32 frames", 800, 23, 1024},
    };
    struct Format
    {
        SampleFormat format;
        int32_t fullScale;
    };
    const Format formats[] = {{SampleFormat::INT16, 32768}, {SampleFormat::INT24, 8388608}};
    constexpr int32_t COUNT = 4 * 1024 + 300;

    for (bool plain : {true, false})
    {
        if (!plain && VectorResamplers() == nullptr)
            continue;
        std::optional<ScopedPlainPath> scope;
        if (plain)
            scope.emplace();
        for (const Format& f : formats)
        {
            std::vector<int16_t> raw16;
            std::vector<int32_t> raw24;
            std::vector<float> decoded;
            for (int32_t k = 0; k < FRAMES; ++k)
            {
                const int32_t v = RawValue(k, f.fullScale);
                if (f.format == SampleFormat::INT16)
                    raw16.push_back(static_cast<int16_t>(v));
                else
                    raw24.push_back(v);
                // Exact: the integers fit the float's mantissa and the scale
                // is a power of two.
                decoded.push_back(static_cast<float>(v) / static_cast<float>(f.fullScale));
            }
            const std::string intWav = f.format == SampleFormat::INT16 ? Wav16(1, 44100, raw16) : Wav24(1, 44100, raw24);
            const std::string floatWav = WavFloat(1, 44100, decoded);
            for (const Mode& mode : modes)
            {
                for (const Shape& shape : shapes)
                {
                    SCOPED_TRACE(testing::Message()
                                 << (plain ? "plain path, " : "vector path, ")
                                 << (f.format == SampleFormat::INT16 ? "16-bit, " : "24-bit, ") << mode.name
                                 << ", " << shape.name);
                    const std::vector<float> a = ReadAll(intWav, f.format, mode, shape, COUNT);
                    const std::vector<float> b = ReadAll(floatWav, SampleFormat::FLOAT32, mode, shape, COUNT);
                    ASSERT_EQ(a.size(), b.size());
                    size_t sounding = 0;
                    for (size_t k = 0; k < a.size(); ++k)
                    {
                        ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof(float)), 0)
                            << "output " << k << ": " << a[k] << " against " << b[k];
                        sounding += a[k] != 0.0f ? 1 : 0;
                    }
                    // The read really played (a loop keeps it going to the end).
                    EXPECT_GT(sounding, static_cast<size_t>(COUNT / 2));
                }
            }
        }
    }
    if (VectorResamplers() == nullptr)
        GTEST_SKIP() << "the vector path is missing on this processor: only the plain path was compared";
}
} // namespace

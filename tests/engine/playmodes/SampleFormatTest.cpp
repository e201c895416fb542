// Element decoding of the three storage formats, directly and through the
// run copy that every unity-pitch reader uses.

#include "tests/engine/playmodes/ResampleFixture.h"

#include "engine/samples/SampleFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// One stored element and the number it must decode to. The bytes stand in storage order, lowest
// byte first, so 0x123456 is written {0x56, 0x34, 0x12}. The value is a double, which holds each
// expected fraction exactly.
struct DecodeCase
{
    SampleFormat format;
    std::vector<uint8_t> bytes;
    double value;
};

// Builds the test's name from the format and the bytes in hex: INT16 with {0x00, 0x80} becomes
// Int16_0080. GoogleTest needs names that are unique in the suite and made of letters, digits and
// underscores, so a second case with the same format and bytes would clash.
std::string DecodeCaseName(const testing::TestParamInfo<DecodeCase>& info)
{
    std::string name = info.param.format == SampleFormat::INT16   ? "Int16_"
                       : info.param.format == SampleFormat::INT24 ? "Int24_"
                                                                  : "Float32_";
    static const char* HEX = "0123456789ABCDEF";
    for (uint8_t b : info.param.bytes)
    {
        name += HEX[b >> 4];
        name += HEX[b & 15];
    }
    return name;
}

class Decoding : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(Decoding, GivesExactScaledValue)
{
    const DecodeCase& c = GetParam();
    const auto* p = reinterpret_cast<const std::byte*>(c.bytes.data());
    // The decoders belong to separate trait types, so the format known only at run time has to be
    // turned into a choice between them here.
    float v = c.format == SampleFormat::INT16   ? SampleInt16::Decode(p)
              : c.format == SampleFormat::INT24 ? SampleInt24::Decode(p)
                                                : SampleFloat32::Decode(p);
    // Widening a float to double loses nothing, so this is an exact comparison with no tolerance.
    EXPECT_EQ(static_cast<double>(v), c.value);
}

// The integer cases cover both ends of the range and the steps next to zero or to the end. INT24
// divides by 2^23 and INT16 by 2^15: {0xFF, 0xFF, 0x7F} is 8388607 steps, or 1 - 2^-23, while
// {0xFF, 0xFF, 0xFF} must be sign-extended to -1 step.
INSTANTIATE_TEST_SUITE_P(Formats, Decoding,
                         testing::Values(DecodeCase{SampleFormat::INT24, {0x00, 0x00, 0x80}, -1.0},
                                         DecodeCase{SampleFormat::INT24, {0xFF, 0xFF, 0x7F}, 1.0 - 0x1p-23},
                                         DecodeCase{SampleFormat::INT24, {0x00, 0x00, 0x00}, 0.0},
                                         DecodeCase{SampleFormat::INT24, {0xFF, 0xFF, 0xFF}, -0x1p-23},
                                         DecodeCase{SampleFormat::INT24, {0x01, 0x00, 0x80}, -1.0 + 0x1p-23},
                                         DecodeCase{
                                             SampleFormat::INT24, {0x56, 0x34, 0x12}, 0x123456 * 0x1p-23},
                                         DecodeCase{SampleFormat::INT16, {0x00, 0x80}, -1.0},
                                         DecodeCase{SampleFormat::INT16, {0xFF, 0x7F}, 1.0 - 0x1p-15},
                                         DecodeCase{SampleFormat::INT16, {0x01, 0x00}, 0x1p-15},
                                         DecodeCase{SampleFormat::INT16, {0xFF, 0xFF}, -0x1p-15},
                                         DecodeCase{SampleFormat::FLOAT32, {0x00, 0x00, 0xC0, 0x3F}, 1.5}),
                         DecodeCaseName);

TEST(SampleFormat, EncodeRoundsAndClips)
{
    struct Case
    {
        // The input, then what each integer format gives back after encoding and decoding. 2^-2 +
        // 2^-17 is 8192.25 steps of 16 bits and returns as 8192 steps, while 24 bits hold it
        // exactly.
        float in;
        float int16;
        float int24;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 32767.0f / 32768.0f, 8388607.0f / 8388608.0f}, // full scale clips to the largest step
        {-1.0f, -1.0f, -1.0f},
        {-3.0f, -1.0f, -1.0f},
        {0x1p-2f + 0x1p-17f, 0x1p-2f, 0x1p-2f + 0x1p-17f}, // down to the nearest 16-bit step
        {0x1p-2f + 3 * 0x1p-17f, 0x1p-2f + 0x1p-15f, 0x1p-2f + 3 * 0x1p-17f}, // up to the nearest 16-bit step
        {-0x1p-2f - 3 * 0x1p-17f, -0x1p-2f - 0x1p-15f, -0x1p-2f - 3 * 0x1p-17f},
        {0x1p-24f * 3, 0.0f, 0x1p-22f}, // 24-bit rounds 1.5 steps up
    };
    for (const Case& c : cases)
    {
        // Four bytes have room for an element of either integer format, so one buffer serves both.
        std::byte b[4];
        SampleInt16::Encode(b, c.in);
        EXPECT_EQ(SampleInt16::Decode(b), c.int16) << c.in;
        SampleInt24::Encode(b, c.in);
        EXPECT_EQ(SampleInt24::Decode(b), c.int24) << c.in;
    }
}

TEST(SampleFormat, StorageSizesIncludeGuards)
{
    // Storage holds 32 guard elements on top of the frames: 100 frames take 132 elements.
    EXPECT_EQ(StorageBytes(SampleFormat::INT16, 100), 132u * 2);
    EXPECT_EQ(StorageBytes(SampleFormat::INT24, 100), 132u * 3);
    EXPECT_EQ(StorageBytes(SampleFormat::FLOAT32, 100), 132u * 4);
    EXPECT_EQ(ResidentFrames(SampleFormat::INT24, 132u * 3), 100);
    // Bytes that don't fill an element are dropped: 398 / 3 is 132 elements with 2 bytes over,
    // still 100 frames.
    EXPECT_EQ(ResidentFrames(SampleFormat::INT24, 132u * 3 + 2), 100);
    // 128 bytes are 32 floats, just the guards, so no frame is left. With even less storage the
    // count stays at 0 and doesn't go negative.
    EXPECT_EQ(ResidentFrames(SampleFormat::FLOAT32, 128), 0);
    EXPECT_EQ(ResidentFrames(SampleFormat::FLOAT32, 0), 0);
}

template <class F> class RunCopy : public testing::Test
{
};
TYPED_TEST_SUITE(RunCopy, SampleFormats, FormatNames);

// Random bit patterns through the plain and the vector copy, for every length
// up to 80, every output misalignment and limits cutting the run short: the
// values equal the trait's decoding exactly and the counts follow the limit.
TYPED_TEST(RunCopy, ConvertsExactlyOnEveryPath)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 200;
    // The fixed seed gives the same bit patterns on every run, so a failure can be repeated.
    Random random(7);
    TestChannel<F> channel(FRAMES, [](int32_t) { return 0.0f; });
    for (int32_t k = 0; k < FRAMES; ++k)
    {
        uint32_t bits = random.Next();
        // Keeps the sign and the mantissa and forces the exponent, which puts the magnitude in
        // [0.5, 1). A random exponent could give a NaN, which never equals itself.
        if constexpr (F::FORMAT == SampleFormat::FLOAT32)
            bits = (bits & 0x807FFFFFu) | 0x3F000000u; // finite, so that equality is meaningful
        std::memcpy(channel.Element(k), &bits, F::BYTES);
    }
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        // A path without a table is skipped, not failed.
        if (!table)
            continue;
        for (int32_t count = 0; count <= 80; ++count)
        {
            for (int32_t misalign = 0; misalign < 4; ++misalign)
            {
                // The highest start is 16 and the longest count 80, so 200 never cuts a run. 3
                // lies below the starts 6, 11 and 16, where nothing may be copied.
                for (int32_t limit : {200, 60, 35, 31, 3})
                {
                    SCOPED_TRACE(testing::Message() << PathName(path) << " count " << count << " misalign "
                                                    << misalign << " limit " << limit);
                    // Starts at 1, 6, 11 or 16, so the source offset changes along with the
                    // output's.
                    const int32_t start = 1 + misalign * 5;
                    OutputBuffer out(count, misalign);
                    int32_t position = start;
                    int32_t left = count;
                    table->For(F::FORMAT).copyForward(channel.slot, out.data(), position, left, limit);
                    // The count clamped to what lies between start and limit, and never below 0.
                    // With start 6, limit 35 and count 80, 29 elements are copied, position ends
                    // at 35 and 51 are left.
                    int32_t expected =
                        count < limit - start ? count : (limit - start > 0 ? limit - start : 0);
                    EXPECT_EQ(out.Written(), expected);
                    EXPECT_EQ(position, start + expected);
                    EXPECT_EQ(left, count - expected);
                    // Position runs one ahead of the frame index: a run starting at position 1
                    // delivers frame 0 first.
                    for (int32_t k = 0; k < expected; ++k)
                        ASSERT_EQ(out[k], channel.At(start - 1 + k)) << k;
                }
            }
        }
    }
}
} // namespace

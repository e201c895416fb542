/*
 * Writes WAV files with WavWriter and compares what libsndfile reads back with the values that
 * went in. The tests follow the order a caller uses: Open, any number of Write calls, Close, and
 * only then the reading. They cover several channel counts, unusual float values, a file without
 * frames and refused calls. Failures come back as false with a text in the error string, which the
 * assertions print or search.
 */
#include "host/WavWriter.h"

#include "tests/host/WavRead.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace
{

using host::WavWriter;

// A distinct, exactly representable value for every sample, so any swap of
// channels or frames shows.
float SampleValue(int channel, int frame)
{
    // Both terms are multiples of 1/1024, so no rounding occurs and exact comparison is fair:
    // channel 1, frame 3 gives 0.25 - 3/1024 = 0.2470703125.
    return static_cast<float>(channel + 1) * 0.125f - static_cast<float>(frame) / 1024.0f;
}

// The parameter is the number of channels in the file.
class WavWriterChannels : public testing::TestWithParam<int>
{
};

TEST_P(WavWriterChannels, WritesFloatSamplesThatAnotherReaderGetsBackExactly)
{
    const int channels = GetParam();
    testsupport::TempDir dir;
    const auto path = dir / "out.wav";
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, channels, 48000, error)) << error;

    // Blocks of uneven sizes, as a render delivers them.
    const int blockSizes[] = {7, 64, 1, 200};
    // 200 is the largest block size. The buffers are never resized after this, so the pointers
    // collected below stay valid for each Write.
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(200));
    std::vector<const float*> pointers;
    for (auto& buffer : buffers)
        pointers.push_back(buffer.data());
    int frame = 0;
    for (int size : blockSizes)
    {
        // Numbering goes on from the previous block, so the second block starts at frame 7 and a
        // lost or repeated frame at a seam shows up.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < size; ++i)
                buffers[static_cast<size_t>(c)][static_cast<size_t>(i)] = SampleValue(c, frame + i);
        ASSERT_TRUE(writer.Write(pointers, size, error)) << error;
        frame += size;
    }
    // 7 + 64 + 1 + 200 = 272.
    EXPECT_EQ(writer.FramesWritten(), 272u);
    ASSERT_TRUE(writer.Close(error)) << error;

    hosttest::ReadAudio audio = hosttest::ReadWav(path);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    // More than two channels call for the extensible header, which libsndfile reports as WAVEX.
    EXPECT_EQ(audio.format & SF_FORMAT_TYPEMASK, channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV);
    EXPECT_EQ(audio.channels, channels);
    EXPECT_EQ(audio.sampleRate, 48000);
    ASSERT_EQ(audio.data[0].size(), 272u);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 272; ++i)
            ASSERT_EQ(audio.data[static_cast<size_t>(c)][static_cast<size_t>(i)], SampleValue(c, i)) << c << " " << i;

    // The header's sizes match the file: RIFF size = file size - 8.
    std::string bytes = testsupport::ReadFileBytes(path);
    // The size is stored low byte first. Going through unsigned char keeps a byte above 0x7F from
    // being sign-extended over the higher ones.
    const auto riff = static_cast<uint32_t>(static_cast<unsigned char>(bytes[4]) |
                                            static_cast<unsigned char>(bytes[5]) << 8 |
                                            static_cast<unsigned char>(bytes[6]) << 16 |
                                            static_cast<unsigned char>(bytes[7]) << 24);
    EXPECT_EQ(riff, bytes.size() - 8);
}

INSTANTIATE_TEST_SUITE_P(Counts, WavWriterChannels, testing::Values(1, 2, 3, 8));

TEST(WavWriter, KeepsValuesBeyondFullScaleAndSpecialValues)
{
    testsupport::TempDir dir;
    const auto path = dir / "wide.wav";
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, 1, 44100, error));
    // Two values beyond full scale, a tiny one, negative zero and the smallest subnormal:
    // clipping, rounding or flushing to zero would alter at least one.
    const float values[] = {4.0f, -7.5f, 1e-30f, -0.0f, std::numeric_limits<float>::denorm_min()};
    const float* channel = values;
    ASSERT_TRUE(writer.Write({&channel, 1}, 5, error));
    ASSERT_TRUE(writer.Close(error));
    hosttest::ReadAudio audio = hosttest::ReadWav(path);
    ASSERT_TRUE(audio.ok);
    ASSERT_EQ(audio.data[0].size(), 5u);
    // Bits are compared because -0.0f == 0.0f holds, which would hide a lost sign.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(audio.data[0][static_cast<size_t>(i)]), std::bit_cast<uint32_t>(values[i]));
}

TEST(WavWriter, AnEmptyRenderIsAValidFileWithNoFrames)
{
    testsupport::TempDir dir;
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(dir / "empty.wav", 2, 44100, error));
    ASSERT_TRUE(writer.Close(error));
    hosttest::ReadAudio audio = hosttest::ReadWav(dir / "empty.wav");
    // Zero frames read equals zero frames announced, so ReadWav reports success, and data still
    // holds two empty vectors.
    EXPECT_TRUE(audio.ok);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_TRUE(audio.data[0].empty());
}

TEST(WavWriter, RefusesWhatItCannotWrite)
{
    testsupport::TempDir dir;
    WavWriter writer;
    std::string error;
    // The parent folders do not exist, and Open is expected to fail instead of creating them.
    EXPECT_FALSE(writer.Open(dir / "no" / "such" / "folder.wav", 2, 44100, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(writer.Open(dir / "zero.wav", 0, 44100, error));
    EXPECT_FALSE(writer.Open(dir / "rate.wav", 2, 0, error));

    const float* none[1] = {nullptr};
    EXPECT_FALSE(writer.Write(none, 1, error)); // nothing open
    // The same writer opens normally after three refused attempts, so a failed Open must leave it
    // usable.
    ASSERT_TRUE(writer.Open(dir / "two.wav", 2, 44100, error));
    float sample = 0.0f;
    const float* one[1] = {&sample};
    EXPECT_FALSE(writer.Write(one, 1, error)); // one channel for a two-channel file
    EXPECT_NE(error.find("1 channels for a file of 2"), std::string::npos) << error;
    // The refused Write must leave the file open and in a state that can still be closed.
    EXPECT_TRUE(writer.Close(error));
}

} // namespace

/*
 * Feeds complete audio files, built in memory, to the importer and examines what the sample then
 * holds: storage format, header fields, guard areas, read slots and frame values. Further tests
 * set options such as the engine rate, preload size or target rate before the load, since the load
 * is what applies them. A table of damaged or unsupported files checks that each is refused with
 * its own error code and an explanation. The last test shows that a failed load leaves earlier
 * data in place.
 */
#include "engine/samples/Sample.h"

#include "AudioFixtures.h"
#include "platform/audiofile/PF_AudioStream.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace fixtures;

namespace
{

// The stream and often the string are gone once this returns, so later reads of the sample rely on
// its own memory.
int32_t Load(Sample& sample, const std::string& bytes, int32_t groupChannels = 0, bool purge = false)
{
    platform::MemoryAudioStream stream(bytes.data(), bytes.size());
    return sample.LoadFromStream(stream, groupChannels, purge, 0);
}

// Stops at the resident frames, so a sample with a preload limit gives only its head.
std::vector<float> Channel(const Sample& sample, int32_t channel)
{
    std::vector<float> out;
    for (int32_t i = 0; i < sample.ResidentFrames(); ++i)
        out.push_back(sample.FrameValue(channel, i));
    return out;
}

struct FormatCase
{
    const char* name;
    std::string bytes;
    int32_t channels;
    int32_t frames;
    SampleFormat storage;
    std::vector<float> expected; // interleaved source values on the float scale
};

// Source values on the renderer's scale: 8-bit data arrive as 16-bit
// values (×256), so every format divides by its own full scale.
std::vector<float> Scaled(const std::vector<int32_t>& values, int32_t bits)
{
    std::vector<float> out;
    // Dividing by 2^(bits - 1) is exact in float for up to 24 bits. A 16-bit 16384 gives 0.5, and
    // so does an 8-bit 64, which is stored as 64 × 256 = 16384.
    for (int32_t v : values)
        out.push_back(float(std::ldexp(double(v), -(bits - 1))));
    return out;
}

std::vector<FormatCase> FormatCases()
{
    const int32_t rate = 44100;
    std::vector<FormatCase> cases;
    auto add = [&](const char* name, std::string bytes, int32_t channels, int32_t frames, SampleFormat storage,
                   std::vector<float> expected) {
        cases.push_back({name, std::move(bytes), channels, frames, storage, std::move(expected)});
    };
    auto i16m = SineInts(1001, 1, 441.0, rate, 16);
    add("wav16_mono_odd_length", Wav(1, 1, rate, 16, PackInts(i16m, 16, false)), 1, 1001, SampleFormat::INT16,
        Scaled(i16m, 16));
    auto i16s = SineInts(2000, 2, 441.0, rate, 16);
    // The importer has to step over chunks it has no use for. The content "odd" is 3 bytes, and
    // RIFF pads such a chunk to an even length, so a reader that ignores the padding loses its
    // place.
    add("wav16_stereo_extra_chunks",
        Wav(1, 2, rate, 16, PackInts(i16s, 16, false), Chunk("junk", "odd") + Chunk("LIST", "INFO" + Chunk("INAM", "sine")),
            Chunk("fact", Le32(2000))),
        2,
        2000, SampleFormat::INT16, Scaled(i16s, 16));
    auto i24s = SineInts(777, 2, 441.0, rate, 24);
    add("wav24_stereo", Wav(1, 2, rate, 24, PackInts(i24s, 24, false)), 2, 777, SampleFormat::INT24,
        Scaled(i24s, 24));
    auto fm = SineFloats(1500, 1, 441.0, rate);
    add("wav_float_mono", Wav(3, 1, rate, 32, PackFloats(fm, false)), 1, 1500, SampleFormat::FLOAT32, fm);
    auto i8 = SineInts(600, 1, 441.0, rate, 8);
    // WAV keeps 8-bit samples unsigned with silence at 128, unlike the wider formats; the last
    // argument asks for that form.
    add("wav8_unsigned_mono", Wav(1, 1, rate, 8, PackInts(i8, 8, false, true)), 1, 600, SampleFormat::INT16,
        Scaled(i8, 8));
    // The compression type "NONE" marks an AIFC file whose samples are plain big-endian integers.
    auto a16 = SineInts(1001, 2, 441.0, rate, 16);
    add("aiff16_stereo_extra_chunk", Aiff(2, 1001, 16, rate, PackInts(a16, 16, true), "NONE", Chunk("NAME", "sine", true)),
        2, 1001, SampleFormat::INT16, Scaled(a16, 16));
    // 999 × 3 = 2997 bytes, a sound data length that is odd.
    auto a24 = SineInts(999, 1, 441.0, rate, 24);
    add("aiff24_mono", Aiff(1, 999, 24, rate, PackInts(a24, 24, true)), 1, 999, SampleFormat::INT24, Scaled(a24, 24));
    auto af = SineFloats(800, 2, 441.0, rate);
    add("aifc_float_stereo", Aiff(2, 800, 32, rate, PackFloats(af, true), "fl32"), 2, 800, SampleFormat::FLOAT32, af);
    return cases;
}

class SampleFormats : public testing::TestWithParam<FormatCase>
{
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

TEST_P(SampleFormats, LoadIntoTheFilesStorageFormatWithExactValues)
{
    const FormatCase& c = GetParam();
    Sample sample;
    ASSERT_EQ(Load(sample, c.bytes), 0) << sample.lastError.CStr();
    EXPECT_EQ(sample.storageFormat, int32_t(c.storage));
    EXPECT_EQ(sample.channelCount, c.channels);
    EXPECT_EQ(sample.frameCount, c.frames);
    EXPECT_EQ(sample.sampleRate, 44100);
    EXPECT_EQ(sample.purged, 0);
    EXPECT_TRUE(sample.IsDataLoaded());

    const int32_t bytes = BytesPerElement(c.storage);
    const SampleDataArray* array = sample.DataArray(int32_t(c.storage));
    ASSERT_EQ(array->GetCount(), uint32_t(c.channels));
    // There is one array per storage format, numbered 1 to 3, and only the one in use may have
    // entries.
    for (int32_t s = 1; s <= 3; ++s)
        if (s != int32_t(c.storage))
            EXPECT_EQ(sample.DataArray(s)->GetCount(), 0u) << "format " << s;
    for (int32_t ch = 0; ch < c.channels; ++ch)
    {
        const SampleChannelRecord* record = array->At(ch);
        // Each channel has its own block with 16 guard elements on either side: 1001 frames of 16
        // bits take 2002 + 64 = 2066 bytes.
        ASSERT_EQ(record->block.GetSize(), uint32_t(c.frames * bytes + 32 * bytes));
        const auto* start = reinterpret_cast<const std::byte*>(record->block.GetData());
        // Frame 0 lies behind the leading guard, not at the start of the block; code that reads
        // frames must start from here.
        EXPECT_EQ(record->FrameZero(c.storage), start + 16 * bytes);
        // Guards on both sides are zero.
        for (int32_t i = 0; i < 16 * bytes; ++i)
        {
            ASSERT_EQ(start[i], std::byte{0}) << "leading guard byte " << i;
            ASSERT_EQ(start[(16 + c.frames) * bytes + i], std::byte{0}) << "trailing guard byte " << i;
        }
        // Both render shares' slots describe the block at rest.
        for (const SampleReadSlot& slot : record->slots)
        {
            EXPECT_EQ(slot.storageBase, start);
            EXPECT_EQ(slot.readPointer, start + 16 * bytes);
            EXPECT_EQ(slot.frameCount, c.frames);
            EXPECT_EQ(slot.readOffset, 0);
        }
        // The file interleaves its channels while the sample keeps them apart, so frame i of
        // channel ch is compared with index i × channels + ch.
        for (int32_t i = 0; i < c.frames; ++i)
            ASSERT_EQ(sample.FrameValue(ch, i), c.expected[size_t(i * c.channels + ch)]) << "channel " << ch << " frame " << i;
    }
    // The data are the sine that was written: channel c at 441 × (c + 1) Hz.
    std::vector<float> first = Channel(sample, 0);
    EXPECT_NEAR(testsupport::EstimateFrequency(first, 44100.0), 441.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Files, SampleFormats, testing::ValuesIn(FormatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(SampleImport, RateRatioFollowsTheEngineRate)
{
    struct Case
    {
        int32_t fileRate, engineRate;
        // File rate over engine rate: the number of file frames consumed per output frame. A 22050
        // Hz file in a 44100 Hz engine gives 0.5.
        double ratio;
    };
    // An engine rate of 0 gives the neutral ratio 1, so nothing is divided by zero.
    const Case cases[] = {{48000, 44100, 48000.0 / 44100.0}, {22050, 44100, 0.5}, {48000, 0, 1.0}};
    for (const Case& c : cases)
    {
        Sample sample;
        sample.SetEngineRate(c.engineRate);
        ASSERT_EQ(Load(sample, Wav(1, 1, c.fileRate, 16, PackInts(SineInts(100, 1, 100, c.fileRate, 16), 16, false))), 0);
        EXPECT_DOUBLE_EQ(sample.rateRatio, c.ratio) << c.fileRate << " in " << c.engineRate;
        EXPECT_DOUBLE_EQ(sample.loopScaleFactor, 1.0);
    }
    Sample fresh;
    EXPECT_DOUBLE_EQ(fresh.rateRatio, 1.0);
}

TEST(SampleImport, PurgeKeepsTheHeaderOnly)
{
    Sample sample;
    std::string file = Wav(1, 2, 48000, 24, PackInts(SineInts(1234, 2, 440, 48000, 24), 24, false));
    ASSERT_EQ(Load(sample, file, 0, false), 0);
    ASSERT_TRUE(sample.IsDataLoaded());
    // Loads the same file again over the full sample, so the test also shows that purging releases
    // frames already held.
    ASSERT_EQ(Load(sample, file, 0, true), 0);
    EXPECT_EQ(sample.purged, 1);
    EXPECT_FALSE(sample.IsDataLoaded());
    EXPECT_EQ(sample.ChannelRecords(), nullptr);
    EXPECT_EQ(sample.frameCount, 1234);
    EXPECT_EQ(sample.channelCount, 2);
    EXPECT_EQ(sample.sampleRate, 48000);
    EXPECT_EQ(sample.storageFormat, int32_t(SampleFormat::INT24));
    // With the first flag set, a purged sample counts as nothing; without it, the full size is
    // reported: 1234 × 2 × 3 = 7404 bytes.
    EXPECT_EQ(sample.GetMemoryBytes(true, false), 0.0);
    EXPECT_EQ(sample.GetMemoryBytes(false, false), 1234.0 * 2 * 3);
}

TEST(SampleImport, PreloadLimitsTheResidentHead)
{
    Sample sample;
    sample.preloadSize = 300;
    auto values = SineInts(5000, 2, 440, 44100, 16);
    ASSERT_EQ(Load(sample, Wav(1, 2, 44100, 16, PackInts(values, 16, false))), 0);
    EXPECT_EQ(sample.frameCount, 5000);
    EXPECT_EQ(sample.ResidentFrames(), 300);
    EXPECT_EQ(sample.firstResidentFrame, 0);
    // 600 bytes for the head and 64 for the two guards: the block is sized by the resident frames,
    // not by the file's 5000.
    EXPECT_EQ(sample.ChannelRecords()[1].block.GetSize(), uint32_t(300 * 2 + 64));
    EXPECT_EQ(sample.FrameValue(1, 299), float(values[299 * 2 + 1]) / 32768.0f);
    // Just past the head the answer is silence, even though frame 300 exists in the file.
    EXPECT_EQ(sample.FrameValue(1, 300), 0.0f);
    // The second flag limits the count to the resident head: 1200 bytes against 20000 for the
    // whole sample.
    EXPECT_EQ(sample.GetMemoryBytes(false, true), 300.0 * 2 * 2);
    EXPECT_EQ(sample.GetMemoryBytes(false, false), 5000.0 * 2 * 2);
}

TEST(SampleImport, ConvertsToTheTargetRate)
{
    Sample sample;
    // Both rates must be set before the load, which converts the data and works out the ratio.
    sample.targetRate = 44100;
    sample.SetEngineRate(44100);
    const int32_t frames = 48000;
    auto values = SineInts(frames, 1, 1000.0, 48000, 24);
    ASSERT_EQ(Load(sample, Wav(1, 1, 48000, 24, PackInts(values, 24, false))), 0) << sample.lastError.CStr();
    EXPECT_EQ(sample.sampleRate, 44100);
    EXPECT_EQ(sample.fileSampleRate, 48000);
    EXPECT_EQ(sample.storageFormat, int32_t(SampleFormat::INT24));
    // One second of audio stays one second: 48000 frames become 44100.
    EXPECT_EQ(sample.frameCount, 44100);
    // The ratio is taken from the converted rate, not the file's; otherwise playback would correct
    // the pitch twice.
    EXPECT_DOUBLE_EQ(sample.rateRatio, 1.0);
    // Original rate over converted rate, about 1.088, relates positions counted at the file's rate
    // to the converted data.
    EXPECT_DOUBLE_EQ(sample.loopScaleFactor, 48000.0 / 44100.0);
    std::vector<float> data = Channel(sample, 0);
    // 2000 frames are left off at each end, where a converter's filter reaches beyond the signal
    // and the level is not steady.
    std::span<const float> middle(data.data() + 2000, data.size() - 4000);
    EXPECT_NEAR(testsupport::EstimateFrequency(middle, 44100.0), 1000.0, 0.5);
    // Level kept: a sine at 0.8 of full scale has an RMS of 0.8 / sqrt(2).
    EXPECT_NEAR(testsupport::Rms(middle), 0.8 / std::sqrt(2.0), 0.01);
}

TEST(SampleImport, LoopsOfTheSamplerChunkAreRead)
{
    auto values = SineInts(4000, 1, 441, 44100, 16);
    std::string file = Wav(1, 1, 44100, 16, PackInts(values, 16, false), "", SmplChunk(1000, 2999, 3));
    Sample sample;
    ASSERT_EQ(Load(sample, file), 0);
    ASSERT_EQ(sample.loopCount, 1);
    EXPECT_EQ(sample.loops[0].start, 1000);
    // The sampler chunk names the last frame inside the loop, so the length is 2999 - 1000 + 1.
    EXPECT_EQ(sample.loops[0].length, 2000);
    EXPECT_EQ(sample.loops[0].count, 3);
    EXPECT_EQ(sample.loops[0].alternating, 0);
}

TEST(SampleImport, FloatsThatAreNotFiniteBecomeSilence)
{
    std::vector<float> values = {0.5f, INFINITY, -0.25f, NAN, -INFINITY, 1.5f};
    Sample sample;
    ASSERT_EQ(Load(sample, Wav(3, 1, 44100, 32, PackFloats(values, false))), 0);
    // Only NaN and the infinities are replaced. 1.5 lies above full scale but is finite, so it is
    // kept and not clipped.
    const float expected[] = {0.5f, 0.0f, -0.25f, 0.0f, 0.0f, 1.5f};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(sample.FrameValue(0, i), expected[i]) << i;
}

namespace
{

struct BadCase
{
    const char* name;
    std::string bytes;
    SampleError error;
    // 0 sets no demand on the channel count; only the case that tests the demand gives another
    // value.
    int32_t groupChannels = 0;
};

std::vector<BadCase> BadCases()
{
    std::string pcm = PackInts(SineInts(100, 1, 441, 44100, 16), 16, false);
    std::string good = Wav(1, 1, 44100, 16, pcm);
    std::vector<BadCase> cases;
    // 50 of the 200 sample bytes are missing, while the data chunk still declares 200.
    cases.push_back({"truncated_data", good.substr(0, good.size() - 50), SampleError::CORRUPT_FILE});
    cases.push_back({"header_cut", good.substr(0, 10), SampleError::CORRUPT_FILE});
    std::string huge = good;
    // Byte 40 follows 12 bytes of RIFF header, 24 of format chunk and the "data" tag. The size is
    // so near 2^31 that adding the chunk's position would overflow a signed 32-bit integer.
    std::memcpy(&huge[40], Le32(0x7FFFFFF0).data(), 4); // the data chunk's size
    cases.push_back({"huge_data_size", huge, SampleError::CORRUPT_FILE});
    std::string hugeFmt = good;
    // Added to the chunk's content offset of 20, this size wraps to 4 in 32-bit arithmetic and
    // would look harmless, so a bounds check must not form that sum in 32 bits.
    std::memcpy(&hugeFmt[16], Le32(0xFFFFFFF0).data(), 4); // the fmt chunk's size
    cases.push_back({"huge_format_chunk", hugeFmt, SampleError::CORRUPT_FILE});
    cases.push_back({"zero_channels", Wav(1, 0, 44100, 16, pcm), SampleError::CORRUPT_FILE});
    cases.push_back({"zero_hertz", Wav(1, 1, 0, 16, pcm), SampleError::CORRUPT_FILE});
    cases.push_back({"adpcm_codec", Wav(2, 1, 44100, 4, pcm), SampleError::UNSUPPORTED_FEATURE});
    cases.push_back({"unknown_codec", Wav(0x4242, 1, 44100, 16, pcm), SampleError::UNSUPPORTED_FEATURE});
    // 198 bytes are 33 whole frames of three 16-bit channels, so the channel count is the only
    // thing wrong.
    cases.push_back({"three_channels", Wav(1, 3, 44100, 16, pcm.substr(0, 198)), SampleError::UNSUPPORTED_FEATURE});
    // The file itself is sound; it is refused because it has one channel where the group asks for
    // four.
    cases.push_back({"group_of_four_channels", good, SampleError::WRONG_CHANNEL_COUNT, 4});
    cases.push_back({"text_file", std::string("just some text, not audio at all"), SampleError::UNSUPPORTED_FORMAT});
    cases.push_back({"empty_file", std::string(), SampleError::UNSUPPORTED_FORMAT});
    // 28 = 4 + 8 + 16, so the RIFF size is right. The format bytes hold no known codec either, yet
    // the missing data chunk is the error expected.
    cases.push_back({"no_data_chunk", "RIFF" + Le32(28) + "WAVE" + Chunk("fmt ", std::string(16, '\1')),
                     SampleError::CORRUPT_FILE});
    std::string aiff = Aiff(1, 100, 16, 44100, PackInts(SineInts(100, 1, 441, 44100, 16), 16, true));
    // The first 54 bytes are the headers: 12 for FORM, 26 for COMM and 16 for SSND up to the
    // samples. The 200 bytes behind them are far too few for the 5000 frames declared.
    cases.push_back({"aiff_frames_beyond_sound_data", Aiff(1, 5000, 16, 44100, aiff.substr(54)), SampleError::CORRUPT_FILE});
    cases.push_back({"aiff_zero_hertz", Aiff(1, 100, 16, 0.0, aiff.substr(54)), SampleError::CORRUPT_FILE});
    cases.push_back({"aifc_unknown_compression", Aiff(1, 100, 16, 44100, aiff.substr(54), "ima4"),
                     SampleError::UNSUPPORTED_FEATURE});
    return cases;
}

class HostileFiles : public testing::TestWithParam<BadCase>
{
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

TEST_P(HostileFiles, AreRefusedWithAnExplanation)
{
    const BadCase& c = GetParam();
    Sample sample;
    EXPECT_EQ(Load(sample, c.bytes, c.groupChannels), ToCode(c.error)) << sample.lastError.CStr();
    // A refusal must leave a text as well as a code.
    EXPECT_FALSE(sample.lastError.IsEmpty());
    EXPECT_FALSE(sample.IsDataLoaded());
    EXPECT_EQ(sample.frameCount, 0) << "the header of a refused file is not taken";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFiles, testing::ValuesIn(BadCases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(SampleImport, ExplanationNamesThePositionOfTheDamage)
{
    std::string pcm = PackInts(SineInts(100, 1, 441, 44100, 16), 16, false);
    std::string file = Wav(1, 1, 44100, 16, pcm);
    Sample sample;
    ASSERT_EQ(Load(sample, file.substr(0, file.size() - 50)), ToCode(SampleError::CORRUPT_FILE));
    std::string text = sample.lastError.CStr();
    EXPECT_NE(text.find("'data'"), std::string::npos) << text;
    // The position is where the chunk's own header begins: 12 bytes of RIFF header plus 24 of
    // format chunk make 36.
    EXPECT_NE(text.find("byte 36"), std::string::npos) << text;
}

TEST(SampleImport, AFailedLoadKeepsThePreviousData)
{
    auto values = SineInts(500, 1, 441, 44100, 16);
    Sample sample;
    ASSERT_EQ(Load(sample, Wav(1, 1, 44100, 16, PackInts(values, 16, false))), 0);
    // The importer must not touch the sample's fields or blocks until the new file has proved
    // readable.
    ASSERT_NE(Load(sample, "garbage"), 0);
    EXPECT_TRUE(sample.IsDataLoaded());
    EXPECT_EQ(sample.frameCount, 500);
    // One of the earlier frames is read back, since the count alone would not show that the data
    // survived.
    EXPECT_EQ(sample.FrameValue(0, 100), float(values[100]) / 32768.0f);
}

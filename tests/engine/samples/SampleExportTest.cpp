/*
 * Loads samples from memory, writes them out as WAV and loads the result again, expecting the same
 * frames, header values and loops. The parameter table covers the three storage formats, one of
 * them coming from an AIFF source. Further tests cover the refusals: a sample that does not hold
 * all its frames yields no output, and a target that takes no bytes yields a write error.
 */
#include "engine/samples/Sample.h"

#include "AudioFixtures.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace fixtures;

namespace
{

// The stream exists only for this call; the sample must have copied what it needs by the time it
// returns.
int32_t Load(Sample& sample, const void* bytes, size_t size)
{
    platform::MemoryAudioStream stream(bytes, size);
    return sample.LoadFromStream(stream, 0, false, 0);
}

struct ExportCase
{
    const char* name;
    std::string file;
    SampleFormat storage;
};

class WavExport : public testing::TestWithParam<ExportCase>
{
};

void PrintTo(const ExportCase& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

TEST_P(WavExport, WrittenFileLoadsBackWithIdenticalFrames)
{
    const ExportCase& c = GetParam();
    Sample original;
    ASSERT_EQ(Load(original, c.file.data(), c.file.size()), 0) << original.lastError.CStr();
    // The source files carry no loops, so two are set by hand, one of them alternating and with a
    // repeat count. Both fit the shortest case: 700 + 200 = 900 of 999 frames.
    original.loopCount = 2;
    original.loops[0] = SampleLoop{100, 400, 0, 0};
    original.loops[1] = SampleLoop{700, 200, 4, 1};

    platform::MemoryAudioStream out;
    ASSERT_EQ(original.WriteWavToStream(out), 0) << original.lastError.CStr();

    Sample copy;
    ASSERT_EQ(Load(copy, out.Bytes().data(), out.Bytes().size()), 0) << copy.lastError.CStr();
    EXPECT_EQ(copy.storageFormat, int32_t(c.storage));
    EXPECT_EQ(copy.channelCount, original.channelCount);
    EXPECT_EQ(copy.frameCount, original.frameCount);
    EXPECT_EQ(copy.sampleRate, original.sampleRate);
    // Exact equality is fair because the copy has the same storage format, so no value is rounded
    // on the way.
    for (int32_t ch = 0; ch < original.channelCount; ++ch)
        for (int32_t i = 0; i < original.frameCount; ++i)
            ASSERT_EQ(copy.FrameValue(ch, i), original.FrameValue(ch, i)) << "channel " << ch << " frame " << i;
    ASSERT_EQ(copy.loopCount, 2);
    for (int32_t l = 0; l < 2; ++l)
    {
        EXPECT_EQ(copy.loops[l].start, original.loops[l].start) << l;
        // The WAV sampler chunk stores a loop's last frame, not its length, so a slip of one in
        // writing or reading would show here.
        EXPECT_EQ(copy.loops[l].length, original.loops[l].length) << l;
        EXPECT_EQ(copy.loops[l].count, original.loops[l].count) << l;
        EXPECT_EQ(copy.loops[l].alternating, original.loops[l].alternating) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavExport,
    testing::Values(
        ExportCase{"int16_stereo", Wav(1, 2, 44100, 16, PackInts(SineInts(1001, 2, 300, 44100, 16), 16, false)),
                   SampleFormat::INT16},
        ExportCase{"int24_mono", Aiff(1, 999, 24, 48000, PackInts(SineInts(999, 1, 300, 48000, 24), 24, true)),
                   SampleFormat::INT24},
        ExportCase{"float_stereo", Wav(3, 2, 96000, 32, PackFloats(SineFloats(1200, 2, 300, 96000), false)),
                   SampleFormat::FLOAT32}),
    [](const testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST(WavExport, RefusesASampleWithoutAllItsFrames)
{
    std::string file = Wav(1, 1, 44100, 16, PackInts(SineInts(3000, 1, 300, 44100, 16), 16, false));
    Sample purged;
    platform::MemoryAudioStream in(file.data(), file.size());
    // The purge flag keeps the header and drops the frames, so the load itself succeeds.
    ASSERT_EQ(purged.LoadFromStream(in, 0, true, 0), 0);
    Sample head;
    // Must be set before loading: only the first 100 of 3000 frames are then resident.
    head.preloadSize = 100;
    ASSERT_EQ(Load(head, file.data(), file.size()), 0);
    Sample empty;
    for (Sample* sample : {&purged, &head, &empty})
    {
        platform::MemoryAudioStream out;
        EXPECT_EQ(sample->WriteWavToStream(out), ToCode(SampleError::NO_DATA));
        // The refusal has to come before the first byte, or the target would be left with a
        // headless or partial file.
        EXPECT_TRUE(out.Bytes().empty());
    }
}

TEST(WavExport, ReportsATargetThatRefusesBytes)
{
    std::string file = Wav(1, 1, 44100, 16, PackInts(SineInts(100000, 1, 300, 44100, 16), 16, false));
    Sample sample;
    ASSERT_EQ(Load(sample, file.data(), file.size()), 0);
    char readOnly[4] = {};
    platform::MemoryAudioStream target(readOnly, sizeof readOnly); // borrowed bytes cannot be written
    EXPECT_EQ(sample.WriteWavToStream(target), ToCode(SampleError::WRITE_FAILED));
}

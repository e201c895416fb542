/*
 * Checks that the engine model reaches a Sample through the sample link once
 * InstallSampleModelLink has connected it. The fixture installs the link, imports a short sine
 * from memory and resets the link after each test. The tests read and set sample fields through
 * the link, start a voice on a zone and look for snap positions.
 */
#include "engine/samples/SampleModelLink.h"

#include "AudioFixtures.h"
#include "engine/model/SampleLink.h"
#include "engine/model/Zone.h"
#include "engine/samples/Sample.h"
#include "platform/audiofile/PF_AudioStream.h"
#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fixtures;

namespace
{

class ModelLink : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallSampleModelLink();
        // 100 Hz at 44100 Hz: a rising zero crossing every 441 frames.
        std::string file = Wav(1, 1, 44100, 16, PackInts(SineInts(4410, 1, 100, 44100, 16), 16, false));
        platform::MemoryAudioStream stream(file.data(), file.size());
        ASSERT_EQ(sample.LoadFromStream(stream, 0, false, 0), 0);
    }
    void TearDown() override { ResetSampleLink(); }

    Sample sample;
};

} // namespace

TEST_F(ModelLink, ZonesSeeTheSamplesFields)
{
    EXPECT_EQ(SampleFrameCount(&sample), 4410);
    EXPECT_EQ(SampleChannelCount(&sample), 1);
    // 4410 mono frames of 2 bytes each: 8820 bytes.
    EXPECT_EQ(SampleMemoryBytes(&sample, true, false), 4410.0 * 2);
    sample.volatileMark = 1;
    EXPECT_TRUE(IsSampleVolatile(&sample));
    SetSampleCounted(&sample, true);
    EXPECT_EQ(sample.counted, 1);
    EXPECT_TRUE(IsSampleCounted(&sample));
}

TEST_F(ModelLink, AVoiceStartedOnAZoneMarksItsSampleUsed)
{
    Zone zone;
    zone.sample = &sample;
    ASSERT_EQ(sample.touched, 0);
    {
        platform::RealtimeScope audio;
        zone.NoteVoiceStarted();
    }
    EXPECT_EQ(sample.touched, 1);
}

TEST_F(ModelLink, SnapPositionsAreTheRisingZeroCrossings)
{
    ASSERT_FALSE(sample.slices.HasData());
    ASSERT_TRUE(EnsureSampleSnapData(&sample));
    // 4410 frames hold ten periods of 441. The start at frame 0 counts as the first crossing, and
    // the eleventh would fall on frame 4410, just past the end.
    ASSERT_EQ(sample.slices.Count(), 10);
    EXPECT_EQ(sample.slices.Position(0), 0);
    // The wave passes zero right at 441 * k, so rounding to 16 bits may put the crossing on a
    // neighbouring frame.
    for (int32_t k = 1; k < 10; ++k)
        EXPECT_NEAR(sample.slices.Position(k), 441 * k, 1) << k;
    // Found again, not computed again; a new import empties them.
    EXPECT_TRUE(EnsureSampleSnapData(&sample));
    std::string file = Wav(1, 1, 44100, 16, PackInts(SineInts(100, 1, 100, 44100, 16), 16, false));
    platform::MemoryAudioStream stream(file.data(), file.size());
    ASSERT_EQ(sample.LoadFromStream(stream, 0, true, 0), 0);
    EXPECT_FALSE(sample.slices.HasData());
    EXPECT_FALSE(EnsureSampleSnapData(&sample)) << "a purged sample has no data to find them in";
}

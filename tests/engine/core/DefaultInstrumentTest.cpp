// The renderer's built-in instrument: its generated tone, measured, and the
// program it fills.

#include "engine/core/DefaultInstrument.h"

#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/SampleLink.h"
#include "engine/model/Zone.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleModelLink.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <span>
#include <vector>

namespace
{

using namespace defaultinstrument;

class DefaultInstrument : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallSampleModelLink();
        ASSERT_EQ(MakeTone(sample), 0) << sample.lastError.CStr();
        for (int32_t f = 0; f < sample.frameCount; ++f)
            frames.push_back(sample.FrameValue(0, f));
    }
    void TearDown() override { ResetSampleLink(); }

    std::span<const float> Span(int32_t from, int32_t count) const
    {
        return std::span<const float>(frames).subspan(static_cast<size_t>(from), static_cast<size_t>(count));
    }

    Sample sample;
    std::vector<float> frames;
};

TEST_F(DefaultInstrument, TheToneIsAnA4ThatLoopsWithoutAStepAndFadesToSilence)
{
    EXPECT_EQ(sample.frameCount, FRAMES);
    EXPECT_EQ(sample.channelCount, 1);
    EXPECT_EQ(sample.sampleRate, 44100);
    EXPECT_TRUE(sample.IsDataLoaded());

    // Pitch and level of the sustain section: the partials' amplitudes add
    // up to LEVEL, and as they never peak together the sum stays a little
    // below it.
    EXPECT_NEAR(testsupport::EstimateFrequency(Span(LOOP_START, LOOP_FRAMES), RATE), ROOT_HZ, 0.05);
    const float sustain = testsupport::Peak(Span(LOOP_START, LOOP_FRAMES));
    EXPECT_GT(sustain, 0.7 * LEVEL);
    EXPECT_LE(sustain, LEVEL);
    // The attack starts from nothing and is done after 10 ms.
    EXPECT_EQ(frames[0], 0.0f);
    EXPECT_LT(std::fabs(frames[10]), 0.01f);
    EXPECT_NEAR(testsupport::Peak(Span(ATTACK_FRAMES, 400)), sustain, 1e-3f);

    // Looping: the frame after the loop's last is its first, so the jump
    // back is no larger than a step inside the loop.
    const int32_t end = LOOP_START + LOOP_FRAMES;
    EXPECT_NEAR(frames[static_cast<size_t>(end)], frames[LOOP_START], 1.0f / 32767.0f);
    float largestStep = 0.0f;
    for (int32_t f = LOOP_START + 1; f < end; ++f)
        largestStep = std::max(largestStep, std::fabs(frames[static_cast<size_t>(f)] - frames[static_cast<size_t>(f - 1)]));
    EXPECT_LE(std::fabs(frames[LOOP_START] - frames[static_cast<size_t>(end - 1)]), largestStep);

    // After the release the tone fades within 300 ms and the sample ends silent.
    EXPECT_GT(testsupport::Peak(Span(end, 441)), 0.9f * sustain);
    EXPECT_LE(testsupport::FindEnd(Span(end, FRAMES - end), 1.0f / 32767.0f),
              static_cast<size_t>(RELEASE_FRAMES));
    EXPECT_EQ(testsupport::Peak(Span(FRAMES - SILENT_FRAMES, SILENT_FRAMES)), 0.0f);
}

TEST_F(DefaultInstrument, FillsAProgramWithOneZoneOverEveryKey)
{
    Program program;
    ASSERT_TRUE(FillProgram(program, sample));
    EXPECT_STREQ(program.name.CStr(), NAME);
    ASSERT_EQ(program.GetGroupCount(), 1);
    ASSERT_EQ(program.GetZoneCount(), 1);
    EXPECT_TRUE(program.IsLoaded());
    Zone& zone = *program.GetZone(0);
    EXPECT_EQ(zone.sample, &sample);
    EXPECT_EQ(zone.rootKey, ROOT_KEY);
    EXPECT_EQ(zone.playable, 1);
    for (int32_t key : {0, 21, 69, 108, 127})
        for (int32_t velocity : {1, 64, 127})
            EXPECT_TRUE(zone.Covers(key, velocity)) << key << " " << velocity;
    const int32_t* index = program.GetKeyZoneIndex().Data();
    for (int32_t key = 0; key < 128; ++key)
        ASSERT_EQ(index[index[key]], 0) << key;

    // The sustain loop repeats until the release and lies inside the sample.
    const ZoneLoop& loop = zone.loops[0];
    EXPECT_EQ(loop.mode, static_cast<uint8_t>(LoopMode::UNTIL_RELEASE));
    EXPECT_TRUE(loop.IsEntered());
    EXPECT_EQ(loop.loopStart, LOOP_START);
    EXPECT_EQ(loop.loopLength, LOOP_FRAMES);
    EXPECT_EQ(loop.loopCount, 0);
    const ZoneLoop before = loop;
    zone.ClampLoopsToSample();
    EXPECT_EQ(zone.loops[0].loopStart, before.loopStart);
    EXPECT_EQ(zone.loops[0].loopLength, before.loopLength);
    for (int32_t other = 1; other < 8; ++other)
        EXPECT_FALSE(zone.loops[other].IsInUse()) << other;

    // Only an empty program is filled.
    EXPECT_FALSE(FillProgram(program, sample));
    EXPECT_EQ(program.GetZoneCount(), 1);
}

// The tone's file is written again when it has gone with its folder (a
// cleaning of temporary folders), so a later installation still finds it.
TEST(DefaultInstrumentFile, IsWrittenAgainWhenItHasGone)
{
    const Path first = GetToneFile();
    ASSERT_FALSE(first.IsEmpty());
    std::string text;
    first.ToNativeString(text);
    const std::filesystem::path file(text);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove_all(file.parent_path());

    const Path again = GetToneFile();
    ASSERT_FALSE(again.IsEmpty());
    std::string againText;
    again.ToNativeString(againText);
    EXPECT_EQ(testsupport::ReadFileBytes(againText), ToneWaveFile());
}

// Removing the tone's file takes its folder with it at once (a process that
// ends without its static destructors leaves nothing behind), and the next
// request writes the same bytes again into a fresh folder.
TEST(DefaultInstrumentFile, RemovalTakesTheFolderAndTheNextRequestWritesItAgain)
{
    auto native = [](const Path& path)
    {
        std::string text;
        path.ToNativeString(text);
        return std::filesystem::path(text);
    };
    const std::filesystem::path first = native(GetToneFile());
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(std::filesystem::exists(first));
    RemoveToneFile();
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(first.parent_path()));
    RemoveToneFile(); // nothing left to remove

    const std::filesystem::path again = native(GetToneFile());
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again.parent_path(), first.parent_path());
    EXPECT_EQ(testsupport::ReadFileBytes(again), ToneWaveFile());
}

} // namespace

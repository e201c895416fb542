// The render command over a player whose engine sounds: the length and the
// blocks of a render, the host and engine state around it, what is heard
// and when, repeatability, and the files it refuses or overwrites.

#include "VODivevoUI/Dialogs/RenderCommand.h"

#include "ab/src/EngineHost.h"
#include "gp/src/Common/GP_Path.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/ShellPlugin.h"
#include "tests/VODivevoUI/RenderTestSupport.h"
#include "tests/plugin/EnginePluginStart.h"
#include "tests/plugin/PlayerPluginSongs.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace playertest;
using rendertest::ReadWave;
using rendertest::SynthEngine;
using rendertest::WaveFile;

class RenderCommand : public testing::Test
{
protected:
    void SetUp() override { MakePlayer(48000.0f); }

    void MakePlayer(float rate)
    {
        player.reset();
        player = std::make_unique<PlayerPlugin>(plugintest::TestHost::Callback, [this] {
            engine = new SynthEngine();
            return engine;
        });
        ASSERT_NE(player->GetEffect(), nullptr);
        player->GetEffect()->SetSampleRate(rate);
    }

    void Load(const std::string& song) { ASSERT_TRUE(player->LoadMidiFile(GP_Path(dir.WriteFile("song.mid", song).string()))); }

    RenderFileResult Render(const std::string& name, const RenderFileOptions& options = {})
    {
        return RenderPlayerToWaveFile(*player, GP_Path((dir / name).string()), options);
    }

    WaveFile Read(const std::string& name) { return ReadWave(testsupport::ReadFileBytes(dir / name)); }

    int32_t SuspendCount() const { return player->GetHost()->GetSuspendCount(); }

    plugintest::TestHost host;
    testsupport::TempDir dir;
    SynthEngine* engine = nullptr;
    std::unique_ptr<PlayerPlugin> player;
};

// Two notes at 120 beats per minute (48 clocks a second): A4 for the first
// half second, E5 from 1.0 s to 1.5 s. The last event is at clock 72, so the
// song is one bar (96 clocks, 2 s) long.
std::string TwoNotes()
{
    return SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 69, 100), NoteOff(24, 69), NoteOn(48, 76, 100),
                                NoteOff(72, 76)})});
}

TEST_F(RenderCommand, RendersTheSongAndFiveSecondsInBlocksOf1024)
{
    for (float rate : {44100.0f, 48000.0f, 22050.0f})
    {
        SCOPED_TRACE(rate);
        MakePlayer(rate);
        Load(TwoNotes());
        const auto r = static_cast<uint64_t>(rate);
        ASSERT_EQ(player->GetSongLengthSamples(), 2 * r);
        const RenderFileResult result = Render("out.wav");
        ASSERT_EQ(result.status, RenderFileStatus::OK) << result.detail;
        EXPECT_EQ(result.sampleRate, r);
        EXPECT_EQ(result.totalFrames, 7 * r);
        EXPECT_EQ(result.framesWritten, 7 * r);

        const WaveFile wave = Read("out.wav");
        ASSERT_TRUE(wave.ok);
        EXPECT_EQ(wave.rate, r);
        EXPECT_EQ(wave.formatTag, 1);
        EXPECT_EQ(wave.left.size(), 7 * r);

        uint64_t rendered = 0;
        for (size_t b = 0; b < engine->blocks.size(); ++b)
        {
            const bool last = b + 1 == engine->blocks.size();
            if (!last)
                EXPECT_EQ(engine->blocks[b].frames, 1024) << b;
            rendered += static_cast<uint64_t>(engine->blocks[b].frames);
        }
        EXPECT_EQ(rendered, 7 * r);
        EXPECT_EQ(static_cast<uint64_t>(engine->blocks.back().frames), (7 * r) % 1024 == 0 ? 1024 : (7 * r) % 1024);
    }
}

TEST_F(RenderCommand, TheHostIsSuspendedAndTheEngineOfflineAndWaitingForJobsOnlyWhileItRenders)
{
    Load(TwoNotes());
    for (int32_t alreadySuspended : {0, 1})
    {
        SCOPED_TRACE(alreadySuspended);
        engine->blocks.clear();
        if (alreadySuspended != 0)
            player->SuspendProcessing(true);
        ASSERT_EQ(Render("out.wav").status, RenderFileStatus::OK);
        ASSERT_FALSE(engine->blocks.empty());
        for (const SynthEngine::BlockRecord& block : engine->blocks)
        {
            ASSERT_TRUE(block.offline);
            ASSERT_EQ(block.suspendCount, alreadySuspended + 1);
            // Its loads' suspends render their fades at once: no block of the
            // render comes while they run.
            ASSERT_TRUE(block.waitsForJobs);
        }
        EXPECT_FALSE(engine->offline);
        EXPECT_FALSE(engine->hostWaitsForJobs.load()) << "a suspend after the render waits for host blocks again";
        EXPECT_EQ(SuspendCount(), alreadySuspended);
        EXPECT_FALSE(player->IsPlaying());
        if (alreadySuspended != 0)
            player->SuspendProcessing(false);
    }
}

struct Before
{
    const char* name;
    void (*prepare)(PlayerPlugin& player);
};

class RenderHeard : public RenderCommand, public testing::WithParamInterface<Before>
{
};

// Whatever state the player was in, the render plays the song from its
// start: both notes at their times and pitches, silence after each release.
TEST_P(RenderHeard, TheNotesAtTheirTimesAndPitches)
{
    Load(TwoNotes());
    GetParam().prepare(*player);
    ASSERT_EQ(Render("out.wav").status, RenderFileStatus::OK);
    const WaveFile wave = Read("out.wav");
    ASSERT_TRUE(wave.ok);
    const std::span<const float> left(wave.left);
    constexpr size_t R = 48000;
    // Event times are placed to the sample: at 120 beats per minute and
    // 48000 Hz every clock is 1000 samples.

    // The first note sounds from the song's first frame.
    EXPECT_EQ(testsupport::FindOnset(left, 0.05f), 0);
    EXPECT_NEAR(testsupport::EstimateFrequency(left.subspan(R / 20, R * 2 / 5), R), 440.0, 0.5);
    EXPECT_EQ(testsupport::FindEnd(left.subspan(0, R * 3 / 4), 0.001f), R / 2);
    EXPECT_EQ(testsupport::Peak(left.subspan(R / 2, R / 2)), 0.0f);
    // The second at 1.0 s, a fifth higher, until 1.5 s; then silence to the end.
    EXPECT_EQ(testsupport::FindOnset(left.subspan(R * 3 / 4), 0.05f), static_cast<long>(R / 4));
    EXPECT_NEAR(testsupport::EstimateFrequency(left.subspan(R + R / 20, R * 2 / 5), R), 659.26, 0.7);
    EXPECT_EQ(testsupport::FindEnd(left, 0.001f), R + R / 2);
    EXPECT_EQ(testsupport::Peak(left.subspan(R + R / 2)), 0.0f);
    EXPECT_EQ(std::vector<float>(wave.right.begin(), wave.right.end()), wave.left);
}

INSTANTIATE_TEST_SUITE_P(
    States, RenderHeard,
    testing::Values(
        Before{"fresh", [](PlayerPlugin&) {}},
        // A patch load leaves three seconds of silence to count down.
        Before{"silence after a load", [](PlayerPlugin& player) { player.SetSilenceCountdown(3 * 48000); }},
        Before{"silence until set", [](PlayerPlugin& player) { player.SetSilenceCountdown(PlayerPlugin::SILENCE_UNTIL_SET); }},
        // Playing in the middle of the second note, with it held.
        Before{"playing", [](PlayerPlugin& player) {
                   player.Start();
                   std::vector<float> left(1000), right(1000);
                   float* table[2] = {left.data(), right.data()};
                   for (int b = 0; b < 60; ++b)
                       player.Process(nullptr, table, 0, 2, 1000);
               }}),
    [](const testing::TestParamInfo<Before>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST_F(RenderCommand, ASecondRenderWritesTheSameBytesAlsoThroughTheWriterThread)
{
    // A tempo change halfway: 48 clocks at 120 (1 s), then 144 at 90 (4 s).
    Load(SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 69, 100), NoteOff(40, 69), Tempo(48, 90), NoteOn(48, 72, 90),
                              NoteOn(60, 76, 80), NoteOff(100, 72), NoteOff(100, 76)})}));
    const RenderFileResult first = Render("first.wav");
    ASSERT_EQ(first.status, RenderFileStatus::OK);
    EXPECT_EQ(first.totalFrames, 10u * 48000);
    ASSERT_EQ(Render("second.wav").status, RenderFileStatus::OK);
    const std::string a = testsupport::ReadFileBytes(dir / "first.wav");
    EXPECT_EQ(a.size(), 44u + 10u * 48000 * 4);
    EXPECT_TRUE(a == testsupport::ReadFileBytes(dir / "second.wav"));
    // The same through the writer thread, which reports every frame written.
    RenderFileOptions threaded;
    threaded.writerThread = true;
    const RenderFileResult third = Render("third.wav", threaded);
    ASSERT_EQ(third.status, RenderFileStatus::OK);
    EXPECT_EQ(third.framesWritten, 10u * 48000);
    EXPECT_TRUE(a == testsupport::ReadFileBytes(dir / "third.wav"));
}

TEST_F(RenderCommand, TheHostsOwnBlocksAndNotesStayOutOfARender)
{
    // The host goes on with its own audio thread while the render runs:
    // every block brings a live note (key 60, on and off within the block).
    // Those notes and blocks belong to the host: the file is the one a
    // render without them writes, and the host hears silence meanwhile.
    Load(TwoNotes());
    ASSERT_EQ(Render("alone.wav").status, RenderFileStatus::OK);

    std::atomic<bool> stop{false};
    std::atomic<int32_t> hostBlocks{0};
    std::thread hostAudio([&] {
        ShellPlugin& effect = *player->GetEffect();
        std::vector<float> left, right;
        while (!stop.load())
        {
            plugintest::EventList events;
            events.Add(0, 0x90, 60, 100);
            events.Add(100, 0x80, 60, 0);
            plugintest::RenderStereoBlock(effect, 256, &events, left, right);
            hostBlocks.fetch_add(1);
        }
    });
    while (hostBlocks.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const RenderFileResult busy = Render("busy.wav");
    const int32_t duringRender = hostBlocks.load();
    while (hostBlocks.load() < duringRender + 2) // the host outlives the render
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    hostAudio.join();

    ASSERT_EQ(busy.status, RenderFileStatus::OK);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "alone.wav") == testsupport::ReadFileBytes(dir / "busy.wav"));
}

TEST_F(RenderCommand, OverwritingALongerFileLeavesNoStaleBytes)
{
    dir.WriteFile("out.wav", std::string(20 * 48000 * 4, '\x55'));
    Load(TwoNotes());
    ASSERT_EQ(Render("out.wav").status, RenderFileStatus::OK);
    EXPECT_EQ(std::filesystem::file_size(dir / "out.wav"), 44u + 7u * 48000 * 4);
    EXPECT_TRUE(Read("out.wav").ok);
}

TEST_F(RenderCommand, AFileOrFormatItCannotOpenChangesNothing)
{
    struct Case
    {
        const char* target;
        uint32_t bits;
        RenderFileStatus status;
    };
    const Case cases[] = {
        {"missing folder/out.wav", 16, RenderFileStatus::CANNOT_OPEN_FILE},
        {"", 16, RenderFileStatus::CANNOT_OPEN_FILE}, // the folder itself
        {"out.wav", 12, RenderFileStatus::CANNOT_OPEN_STREAM},
    };
    Load(TwoNotes());
    player->SetSilenceCountdown(777);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        RenderFileOptions options;
        options.bitsPerSample = c.bits;
        const RenderFileResult result =
            RenderPlayerToWaveFile(*player, GP_Path((dir.Path() / c.target).string() + (*c.target ? "" : "/")), options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.detail.empty());
        EXPECT_TRUE(engine->blocks.empty());
        EXPECT_EQ(SuspendCount(), 0);
        EXPECT_FALSE(engine->offline);
        EXPECT_EQ(player->GetSilenceCountdown(), 777u);
    }
}

TEST_F(RenderCommand, ProgressIsReportedUpToTheEnd)
{
    Load(TwoNotes());
    std::vector<float> seen;
    RenderFileOptions options;
    options.pollMilliseconds = 1;
    options.progress = [&seen](float fraction) { seen.push_back(fraction); };
    ASSERT_EQ(Render("out.wav", options).status, RenderFileStatus::OK);
    ASSERT_FALSE(seen.empty());
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
}

} // namespace
